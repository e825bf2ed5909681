#!/usr/bin/env bash
# deb_package_test.sh BUILD_DIR SOURCE_DIR CPACK VERSION PROGRAM...
#
# CPack's DEB generator builds the package voceral with its version and
# shared-library dependencies; unpacked with dpkg-deb, it holds voceral byte
# for byte, hudson-dump stripped, the compressed manual pages and the
# package documents, and the unpacked voceral makes a
# posting run on a sample base made by the tools named in MAKE_SAMPLE_BASE and
# MAKE_SAMPLE_CONFIG (without them, it shows the missing-configuration run).
set -euo pipefail
build=$1 source=$2 cpack=$3 version=$4
shift 4
programs=("$@")
. "$(dirname "$0")/lib.sh"

command -v dpkg-deb >/dev/null || skip "dpkg-deb not installed"
command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps (dpkg-dev) not installed"
make_scratch

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$scratch"/pkg/*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = voceral ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version), expected $version"
case "$(field Depends)" in
  *libc6*) ;;
  *) fail "Depends lacks the C library (shared-library dependencies not computed): $(field Depends)" ;;
esac
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Section)" ] || fail "no Section"

root=$scratch/root
dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
  expect_installed_program "$build/$program" "$root/usr/bin/$program"
done
expect_package_documents "$source" "$root/usr" "$root/usr/bin/voceral"

voceral=$root/usr/bin/voceral
# The program reads terminfo through the system's terminal library, linked
# the ordinary way: the package depends on it, and the program loads no
# library by a name of its own at run time (a fixed name such as
# libtinfo.so.6 is missing on other distributions).
if LC_ALL=C nm -D --undefined-only "$voceral" | grep -qw dlopen; then
  fail "voceral loads a library at run time (dlopen)"
fi
if ! LC_ALL=C readelf -d "$voceral" | grep -q 'NEEDED.*lib\(tinfo\|ncurses\)'; then
  fail "voceral links no terminal library: $(LC_ALL=C readelf -d "$voceral" | grep NEEDED)"
fi
case "$(field Depends)" in
  *libtinfo*|*libncurses*) ;;
  *) fail "the package does not depend on the terminal library: $(field Depends)" ;;
esac
make_base=${MAKE_SAMPLE_BASE:-} make_config=${MAKE_SAMPLE_CONFIG:-}
if [ -z "$make_base" ] || [ -z "$make_config" ]; then
  echo "no sample tools: checking the missing-configuration run only"
  expect_missing_config "$voceral"
  echo "PASS"
  exit 0
fi

# A posting run of the unpacked program on a sample base of four messages.
run=$scratch/run
mkdir -p "$run/msgbase"
"$make_base" "$run/msgbase" 4 >/dev/null || fail "make-sample-base failed"
printf '%s\r\n' 'Visite nuestro BBS: archivos y juegos las 24 horas.' 'Nodo 1: 33600 bps' >"$run/ANUNCIO.TXT"
# Last posting on 1 January of last year: due today, and after this run's
# posting the next run today waits for the 7 days.
"$make_config" "$run/VOCERAL.CFG" \
  from="Sysop" to="All" subject="Publicidad del BBS" adfile="ANUNCIO.TXT" \
  basedir='MSGBASE\' board=1 interval=7 zone=4 net=341 node=7 \
  lastyear=$(($(date +%Y) - 1)) lastday=1 >/dev/null || fail "make-sample-config failed"

declare -A before
for f in MSGINFO MSGIDX MSGHDR MSGTXT MSGTOIDX; do
  before[$f]=$(file_size "$run/msgbase/$f.BBS")
done

run_program "$voceral" "$run"
[ "$status" -eq 0 ] || { show_run; fail "posting run: exit $status, expected 0"; }
case "$out" in
  *"Publicidad agregada con Exito!"*) ;;
  *) show_run; fail "posting run did not report a posting" ;;
esac
# One record more in each parallel file; MSGINFO.BBS keeps its one record.
for spec in MSGIDX:3 MSGHDR:187 MSGTOIDX:36 MSGINFO:0; do
  f=${spec%%:*} grow=${spec##*:}
  [ "$(file_size "$run/msgbase/$f.BBS")" -eq $((before[$f] + grow)) ] ||
    fail "$f.BBS: $(file_size "$run/msgbase/$f.BBS") bytes after the posting, expected $((before[$f] + grow))"
done
[ "$(file_size "$run/msgbase/MSGTXT.BBS")" -gt "${before[MSGTXT]}" ] || fail "MSGTXT.BBS did not grow"
[ "$(file_size "$run/VOCERAL.CFG")" -eq 670 ] || fail "VOCERAL.CFG is not 670 bytes after the posting"

if [ -x "$root/usr/bin/hudson-dump" ]; then
  status=0
  (LC_ALL=C.UTF-8 "$root/usr/bin/hudson-dump" "$run/msgbase") >"$scratch/dump" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/dump"; fail "hudson-dump: exit $status on the posted base"; }
  for text in 'Visite nuestro BBS: archivos y juegos las 24 horas.' '--- Voceral v2.0' \
      ' * Origin: >>> Voceral v2.0 By Zarko Velun <<< (4:341/7)' 'Publicidad del BBS'; do
    grep -qF -- "$text" "$scratch/dump" || { cat "$scratch/dump"; fail "hudson-dump does not show: $text"; }
  done
fi

# The stored schedule state holds the next run back, and the base stays as it is.
cp -r "$run/msgbase" "$scratch/after-first"
run_program "$voceral" "$run"
[ "$status" -eq 0 ] || { show_run; fail "second run: exit $status, expected 0"; }
case "$out" in
  *"Todavia no han pasado 7 dias desde la ultima publicacion"*) ;;
  *) show_run; fail "second run on the same day did not wait" ;;
esac
for f in MSGINFO MSGIDX MSGHDR MSGTXT MSGTOIDX; do
  expect_same_file "$scratch/after-first/$f.BBS" "$run/msgbase/$f.BBS"
done

echo "PASS"
