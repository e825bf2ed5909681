#!/usr/bin/env bash
# The Windows programs under Wine against the Linux programs of the same
# sources: the same run gives the same base, the same console text and the
# same exit code on both hosts (for a Hudson base, a JAM area, a Squish
# area and a *.MSG area); the base lock works between a Linux process and a
# Windows process in both directions, for every format; read-only files are
# refused.
#
#   windows_e2e.sh WINDOWS_BUILD LINUX_BUILD SOURCE_DIR
#
# Skips (77) without a Linux build. Sample bases and configurations come
# from the Linux build's make-sample-base and make-sample-config.
set -uo pipefail
win_build=$1 linux_build=$2 source_dir=$3

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
skip() {
  echo "SKIP: $*"
  exit 77
}
failures=0

[ -n "$linux_build" ] && [ -x "$linux_build/voceral" ] ||
  skip "no Linux build given (cmake -DVOCERAL_LINUX_BUILD_DIR=...)"
for tool in make-sample-base make-sample-jam-base make-sample-squish-base make-sample-config region-lock-holder hudson-dump; do
  [ -x "$linux_build/$tool" ] || skip "the Linux build has no $tool"
done
export WINEPREFIX=$win_build/wine-prefix
wine_run=$source_dir/tools/wine-run
linux_voceral=$linux_build/voceral
win_voceral=$win_build/voceral.exe

scratch=$(mktemp -d "${TMPDIR:-/tmp}/voceral-windows.XXXXXX")
holders=()
cleanup() {
  local pid
  for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done
  chmod -R u+w "$scratch" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

base_files=(MSGINFO.BBS MSGIDX.BBS MSGHDR.BBS MSGTXT.BBS MSGTOIDX.BBS)

# make_run DIR: a board directory with a sample base of four messages, an
# advertisement and a configuration under which a posting is due today.
make_run() {
  local dir=$1
  mkdir -p "$dir/msgbase"
  "$linux_build/make-sample-base" "$dir/msgbase" 4 >/dev/null
  printf '%s\r\n' 'Visite nuestro BBS: archivos y juegos las 24 horas.' \
    $'Nodo 1: 33600 bps \xFE precios en \x9B' >"$dir/ANUNCIO.TXT"
  "$linux_build/make-sample-config" "$dir/VOCERAL.CFG" \
    from="Sysop" to="All" subject="Publicidad del BBS" adfile="anuncio.txt" \
    basedir='MSGBASE\' board=1 interval=7 zone=4 net=341 node=7 \
    lastyear=$(($(date +%Y) - 1)) lastday=1 >/dev/null
}

# run_linux DIR [ARGS...] / run_windows DIR [ARGS...]: one run in DIR with
# the door kit's variables cleared (then those of extra_env set), Linux in a
# code page 437 locale (the bytes Windows writes into a file); sets
# $status and leaves the output in DIR.out and DIR.err (the Windows line ends
# made LF, to compare).
extra_env=()
run_linux() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && env -u KV_DEBUG -u RASEM LC_ALL=C.CP437 VOCERAL_STATE_DIR=. "${extra_env[@]}" \
    "$linux_voceral" "$@") \
    </dev/null >"$dir.out" 2>"$dir.err" || status=$?
}
run_windows() {
  local dir=$1
  shift
  status=0
  (cd "$dir" && env -u KV_DEBUG -u RASEM VOCERAL_STATE_DIR=. "${extra_env[@]}" \
    "$wine_run" "$win_voceral" "$@") \
    </dev/null >"$dir.raw" 2>"$dir.err" || status=$?
  tr -d '\r' <"$dir.raw" >"$dir.out"
}

same_files() {
  local a=$1 b=$2 f
  for f in "${base_files[@]}"; do
    cmp -s "$a/msgbase/$f" "$b/msgbase/$f" || { echo "$f differs"; return 1; }
  done
  cmp -s "$a/VOCERAL.CFG" "$b/VOCERAL.CFG" || { echo "VOCERAL.CFG differs"; return 1; }
}

# --- A posting run: the same bytes from both programs ----------------------
# The header holds the time to the minute: runs that straddle a minute are
# made again.
echo "== posting run on both hosts"
for attempt in 1 2 3; do
  rm -rf "$scratch/post-linux" "$scratch/post-windows"
  make_run "$scratch/post-linux"
  cp -r "$scratch/post-linux" "$scratch/post-windows"
  minute=$(date +%Y%m%d%H%M)
  run_linux "$scratch/post-linux"
  linux_status=$status
  run_windows "$scratch/post-windows"
  windows_status=$status
  [ "$(date +%Y%m%d%H%M)" = "$minute" ] && break
done
[ "$linux_status" -eq 0 ] || fail "Linux posting run: exit $linux_status"
[ "$windows_status" -eq 0 ] || fail "Windows posting run: exit $windows_status: $(cat "$scratch/post-windows.out" "$scratch/post-windows.err")"
grep -q $'\xFE Publicidad agregada con Exito!' "$scratch/post-windows.out" ||
  fail "the Windows run did not post: $(cat "$scratch/post-windows.out")"
differs=$(same_files "$scratch/post-linux" "$scratch/post-windows") ||
  fail "the two hosts wrote different files: $differs"
cmp -s "$scratch/post-linux.out" "$scratch/post-windows.out" ||
  fail "console text differs: $(diff <(od -c "$scratch/post-linux.out") <(od -c "$scratch/post-windows.out") | head -20)"
# Redirected, the Windows console writes code page 437 bytes and CR LF.
grep -q $'\r$' "$scratch/post-windows.raw" || fail "redirected Windows output has no CR LF line ends"
(cd "$scratch" && LC_ALL=C.CP437 "$linux_build/hudson-dump" post-windows/msgbase) >"$scratch/dump" 2>&1 ||
  fail "hudson-dump finds the Windows-posted base inconsistent: $(cat "$scratch/dump")"
# And the Windows hudson-dump reads it alike.
(cd "$scratch" && "$wine_run" "$win_build/hudson-dump.exe" post-windows/msgbase) 2>&1 |
  tr -d '\r' >"$scratch/dump-windows"
tr -d '\r' <"$scratch/dump" | cmp -s - "$scratch/dump-windows" ||
  fail "hudson-dump.exe shows the base differently: $(diff "$scratch/dump" "$scratch/dump-windows" | head)"

# --- A posting run into a JAM area: the same bytes from both programs ------
# The header holds the posting's time to the second (DateWritten,
# DateProcessed, and the MSGID serial, clock-based, with its CRC), which two
# runs cannot share: those bytes, and only those, may differ.
echo "== JAM posting run on both hosts"
make_jam_run() {
  local dir=$1
  mkdir -p "$dir/jam"
  "$linux_build/make-sample-jam-base" "$dir/jam/general.jhr" 3 >/dev/null
  printf '%s\r\n' 'Visite nuestro BBS: archivos y juegos las 24 horas.' \
    $'Nodo 1: 33600 bps \xFE precios en \x9B' >"$dir/ANUNCIO.TXT"
  "$linux_build/make-sample-config" "$dir/VOCERAL.CFG" \
    from="Sysop" to="All" subject="Publicidad del BBS" adfile="anuncio.txt" \
    basedir='JAM\GENERAL.JHR' board=1 interval=7 zone=4 net=341 node=7 \
    lastyear=$(($(date +%Y) - 1)) lastday=1 >/dev/null
}
make_jam_run "$scratch/jam-linux"
cp -r "$scratch/jam-linux" "$scratch/jam-windows"
header=$(stat -c %s "$scratch/jam-linux/jam/general.jhr")
run_linux "$scratch/jam-linux"
[ "$status" -eq 0 ] || fail "Linux JAM posting run: exit $status"
run_windows "$scratch/jam-windows"
[ "$status" -eq 0 ] || fail "Windows JAM posting run: exit $status: $(cat "$scratch/jam-windows.out")"
grep -q $'\xFE Publicidad agregada con Exito!' "$scratch/jam-windows.out" ||
  fail "the Windows run did not post into the JAM area: $(cat "$scratch/jam-windows.out")"
# The new header starts at the old end of the .JHR file: MSGIDcrc at +16,
# the dates at +36 and +44, and the MSGID serial after the subfields
# OADDRESS "4:341/7", SENDERNAME "Sysop", RECEIVERNAME "All", SUBJECT
# "Publicidad del BBS" and the MSGID's "4:341/7 ": at +157.
allowed=" "
for at in 16 36 44; do
  for i in 0 1 2 3; do allowed+="$((header + at + i)) "; done
done
for i in 0 1 2 3 4 5 6 7; do allowed+="$((header + 157 + i)) "; done
for f in general.jhr general.jdt general.jdx general.jlr; do
  if [ "$(stat -c %s "$scratch/jam-linux/jam/$f")" != "$(stat -c %s "$scratch/jam-windows/jam/$f")" ]; then
    fail "the two hosts wrote JAM files of different lengths: $f"
    continue
  fi
  while read -r offset _; do
    [ "$f" = general.jhr ] && [[ $allowed == *" $((offset - 1)) "* ]] && continue
    fail "the two hosts wrote different JAM files: $f at byte $((offset - 1))"
    break
  done < <(cmp -l "$scratch/jam-linux/jam/$f" "$scratch/jam-windows/jam/$f")
done
cmp -s "$scratch/jam-linux/VOCERAL.CFG" "$scratch/jam-windows/VOCERAL.CFG" ||
  fail "the JAM runs stored different VOCERAL.CFG files"
(cd "$scratch" && "$linux_build/hudson-dump" jam-windows/jam/general.jhr) >"$scratch/jam-dump" 2>&1 ||
  fail "hudson-dump finds the Windows-posted JAM area inconsistent: $(cat "$scratch/jam-dump")"

# --- A posting run into a *.MSG area: the same file from both programs ----
# The area holds a tosser's 1.MSG and 5.MSG in upper case: both hosts must
# create 6.MSG. The file holds the posting's time to the second (the
# DateTime text, bytes 144 to 162) and the MSGID serial (8 hex digits after
# "^AMSGID: 4:341/7 ", from byte 207): those bytes, and only those, may
# differ.
echo "== *.MSG posting run on both hosts"
make_msg_run() {
  local dir=$1
  mkdir -p "$dir/echo"
  head -c 191 /dev/zero >"$dir/echo/1.MSG"
  { printf 'Tosser'; head -c 184 /dev/zero; printf 'Hola\r\0'; } >"$dir/echo/5.MSG"
  printf '%s\r\n' 'Visite nuestro BBS: archivos y juegos las 24 horas.' \
    $'Nodo 1: 33600 bps \xFE precios en \x9B' >"$dir/ANUNCIO.TXT"
  "$linux_build/make-sample-config" "$dir/VOCERAL.CFG" \
    from="Sysop" to="All" subject="Publicidad del BBS" adfile="anuncio.txt" \
    basedir='ECHO\*.MSG' board=1 interval=7 zone=4 net=341 node=7 \
    lastyear=$(($(date +%Y) - 1)) lastday=1 >/dev/null
}
make_msg_run "$scratch/msg-linux"
cp -r "$scratch/msg-linux" "$scratch/msg-windows"
run_linux "$scratch/msg-linux"
[ "$status" -eq 0 ] || fail "Linux *.MSG posting run: exit $status"
run_windows "$scratch/msg-windows"
[ "$status" -eq 0 ] || fail "Windows *.MSG posting run: exit $status: $(cat "$scratch/msg-windows.out")"
grep -q $'\xFE Publicidad agregada con Exito!' "$scratch/msg-windows.out" ||
  fail "the Windows run did not post into the *.MSG area: $(cat "$scratch/msg-windows.out")"
for side in linux windows; do
  [ "$(ls "$scratch/msg-$side/echo" | tr '\n' ' ')" = "1.MSG 5.MSG 6.MSG " ] ||
    fail "the $side run left the area as: $(ls "$scratch/msg-$side/echo" | tr '\n' ' ')"
done
allowed=" "
for i in $(seq 144 162) $(seq 207 214); do allowed+="$i "; done
if [ "$(stat -c %s "$scratch/msg-linux/echo/6.MSG" 2>/dev/null)" != \
  "$(stat -c %s "$scratch/msg-windows/echo/6.MSG" 2>/dev/null)" ]; then
  fail "the two hosts wrote *.MSG files of different lengths"
else
  while read -r offset _; do
    [[ $allowed == *" $((offset - 1)) "* ]] && continue
    fail "the two hosts wrote different *.MSG files: 6.MSG at byte $((offset - 1))"
    break
  done < <(cmp -l "$scratch/msg-linux/echo/6.MSG" "$scratch/msg-windows/echo/6.MSG")
fi
cmp -s "$scratch/msg-linux/VOCERAL.CFG" "$scratch/msg-windows/VOCERAL.CFG" ||
  fail "the *.MSG runs stored different VOCERAL.CFG files"
(cd "$scratch" && "$linux_build/hudson-dump" 'msg-windows/echo/*.MSG') >"$scratch/msg-dump" 2>&1 ||
  fail "hudson-dump finds the Windows-posted *.MSG area inconsistent: $(cat "$scratch/msg-dump")"

# --- A posting run into a Squish area: the same bytes from both programs ---
# The new frame holds the posting's time: the XMSG's two DOS dates (+164 to
# +171 of the XMSG, which follows the 28-byte frame header at the old
# end_frame), its FTS-0001 date (+218, 20 bytes) and the MSGID serial in
# the control information after "^AMSGID: 4:341/7 " (+16 of it, 8 bytes):
# those bytes, and only those, may differ.
echo "== Squish posting run on both hosts"
make_squish_run() {
  local dir=$1
  mkdir -p "$dir/squish"
  "$linux_build/make-sample-squish-base" "$dir/squish/ads.sqd" 3 >/dev/null
  printf '%s\r\n' 'Visite nuestro BBS: archivos y juegos las 24 horas.' \
    $'Nodo 1: 33600 bps \xFE precios en \x9B' >"$dir/ANUNCIO.TXT"
  "$linux_build/make-sample-config" "$dir/VOCERAL.CFG" \
    from="Sysop" to="All" subject="Publicidad del BBS" adfile="anuncio.txt" \
    basedir='SQUISH\ADS.SQD' board=1 interval=7 zone=4 net=341 node=7 \
    lastyear=$(($(date +%Y) - 1)) lastday=1 >/dev/null
}
make_squish_run "$scratch/squish-linux"
cp -r "$scratch/squish-linux" "$scratch/squish-windows"
frame=$(stat -c %s "$scratch/squish-linux/squish/ads.sqd")
run_linux "$scratch/squish-linux"
[ "$status" -eq 0 ] || fail "Linux Squish posting run: exit $status"
run_windows "$scratch/squish-windows"
[ "$status" -eq 0 ] || fail "Windows Squish posting run: exit $status: $(cat "$scratch/squish-windows.out")"
grep -q $'\xFE Publicidad agregada con Exito!' "$scratch/squish-windows.out" ||
  fail "the Windows run did not post into the Squish area: $(cat "$scratch/squish-windows.out")"
xmsg=$((frame + 28))
allowed=" "
for i in $(seq 164 171) $(seq 218 237) $(seq 254 261); do allowed+="$((xmsg + i)) "; done
for f in ads.sqd ads.sqi ads.sql; do
  if [ "$(stat -c %s "$scratch/squish-linux/squish/$f")" != "$(stat -c %s "$scratch/squish-windows/squish/$f")" ]; then
    fail "the two hosts wrote Squish files of different lengths: $f"
    continue
  fi
  while read -r offset _; do
    [ "$f" = ads.sqd ] && [[ $allowed == *" $((offset - 1)) "* ]] && continue
    fail "the two hosts wrote different Squish files: $f at byte $((offset - 1))"
    break
  done < <(cmp -l "$scratch/squish-linux/squish/$f" "$scratch/squish-windows/squish/$f")
done
cmp -s "$scratch/squish-linux/VOCERAL.CFG" "$scratch/squish-windows/VOCERAL.CFG" ||
  fail "the Squish runs stored different VOCERAL.CFG files"
(cd "$scratch" && "$linux_build/hudson-dump" squish-windows/squish/ads.sqd) >"$scratch/squish-dump" 2>&1 ||
  fail "hudson-dump finds the Windows-posted Squish area inconsistent: $(cat "$scratch/squish-dump")"

# --- Exit codes of the run sequence: the same on both hosts ---------------
echo "== exit codes on both hosts"
# case NAME EXPECTED_EXIT SETUP [ARGS...]: SETUP is a function run on a fresh
# board directory before both runs.
check_case() {
  local name=$1 expected=$2 setup=$3
  shift 3
  local dir
  for host in linux windows; do
    dir=$scratch/case-$name-$host
    make_run "$dir"
    "$setup" "$dir"
    "run_$host" "$dir" "$@"
    eval "${host}_status=\$status"
  done
  [ "$linux_status" -eq "$expected" ] || fail "$name: Linux exit $linux_status, expected $expected"
  [ "$windows_status" -eq "$expected" ] ||
    fail "$name: Windows exit $windows_status, expected $expected: $(cat "$dir.out" "$dir.err")"
  cmp -s "$scratch/case-$name-linux.out" "$scratch/case-$name-windows.out" ||
    fail "$name: console text differs: $(diff "$scratch/case-$name-linux.out" "$scratch/case-$name-windows.out" | head)"
  # The reason lines name host paths, which differ; the rest is the same,
  # and a reason is given on both hosts or on neither.
  cmp -s <(grep -av 'Motivo: ' "$scratch/case-$name-linux.err") \
    <(tr -d '\r' <"$scratch/case-$name-windows.err" | grep -av 'Motivo: ') ||
    fail "$name: error text differs: $(cat "$scratch/case-$name-linux.err" "$scratch/case-$name-windows.err")"
  [ "$(grep -ac 'Motivo: ' "$scratch/case-$name-linux.err")" = \
    "$(grep -ac 'Motivo: ' "$scratch/case-$name-windows.err")" ] ||
    fail "$name: reason lines differ: $(cat "$scratch/case-$name-linux.err" "$scratch/case-$name-windows.err")"
}
no_change() { :; }
no_config() { rm "$1/VOCERAL.CFG"; }
no_ad() { rm "$1/ANUNCIO.TXT"; }
short_config() { head -c 669 "$1/VOCERAL.CFG" >"$1/short" && mv "$1/short" "$1/VOCERAL.CFG"; }
posted_today() {
  "$linux_build/make-sample-config" "$1/VOCERAL.CFG" from="Sysop" to="All" subject="S" \
    adfile="ANUNCIO.TXT" basedir='MSGBASE\' board=1 interval=7 lastyear="$(date +%Y)" \
    lastday="$(date +%j | sed 's/^0*//')" >/dev/null
}
base_is_directory() { rm "$1/msgbase/MSGHDR.BBS" && mkdir "$1/msgbase/MSGHDR.BBS"; }
check_case posting 0 no_change
check_case missing-config 1 no_config
check_case missing-ad 1 no_ad
check_case short-config 100 short_config
check_case not-due 0 posted_today
check_case header-file-is-a-directory 5 base_is_directory
check_case setup-without-console 99 no_change SETUP
extra_env=('RASEM=NO\SUCH\DIR')
check_case rasem-missing 6 no_change
extra_env=('RASEM=msgbase\')
check_case rasem-present 0 no_change
extra_env=()

# The trace log: DEBUG<node>.KVD beside the program, the same lines on both
# hosts (after their time stamps).
echo "== trace log on both hosts"
for host in linux windows; do
  mkdir -p "$scratch/trace-$host/prog"
  make_run "$scratch/trace-$host/board"
done
cp "$linux_voceral" "$scratch/trace-linux/prog/voceral"
cp "$win_voceral" "$scratch/trace-windows/prog/VOCERAL.EXE"
(cd "$scratch/trace-linux/board" && env -u RASEM KV_DEBUG=on LC_ALL=C ../prog/voceral /N5) \
  </dev/null >/dev/null 2>&1 || fail "traced Linux run failed"
(cd "$scratch/trace-windows/board" && env -u RASEM KV_DEBUG=on "$wine_run" ../prog/VOCERAL.EXE /N5) \
  </dev/null >/dev/null 2>&1 || fail "traced Windows run failed"
for host in linux windows; do
  [ -f "$scratch/trace-$host/prog/DEBUG005.KVD" ] || fail "$host: no DEBUG005.KVD beside the program: $(ls "$scratch/trace-$host/prog")"
  grep -q "Locking Message Base" "$scratch/trace-$host/prog/DEBUG005.KVD" 2>/dev/null ||
    fail "$host: the trace log lacks the posting's lines"
done
cmp -s <(cut -c28- "$scratch/trace-linux/prog/DEBUG005.KVD") <(cut -c28- "$scratch/trace-windows/prog/DEBUG005.KVD") ||
  fail "the trace logs differ: $(diff <(cut -c28- "$scratch/trace-linux/prog/DEBUG005.KVD") <(cut -c28- "$scratch/trace-windows/prog/DEBUG005.KVD") | head)"

# --- Arguments beyond ASCII --------------------------------------------------
# The command line is taken as Unicode and converted as names are (code page
# 437), not read in the ANSI code page: a directory with an accent is found,
# and a node text with one names the trace log with that very letter.
echo "== arguments beyond ASCII on Windows"
dir=$scratch/unicode-args
mkdir -p "$dir/base año" "$dir/prog"
"$linux_build/make-sample-base" "$dir/base año" 2 >/dev/null
status=0
(cd "$dir" && "$wine_run" "$win_build/hudson-dump.exe" "base año") </dev/null >"$dir.dump" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || fail "hudson-dump.exe \"base año\": exit $status: $(cat "$dir.dump")"
make_run "$dir/board"
cp "$win_voceral" "$dir/prog/VOCERAL.EXE"
(cd "$dir/board" && env -u RASEM -u KV_DEBUG "$wine_run" ../prog/VOCERAL.EXE "/N é" /DEBUG) \
  </dev/null >/dev/null 2>&1 || fail "voceral.exe \"/N é\" /DEBUG failed"
# The node text " é" is padded to three characters: "0 é".
[ -f "$dir/prog/DEBUG0 é.KVD" ] || fail "no \"DEBUG0 é.KVD\" beside the program: $(ls "$dir/prog")"

# The integrity seal: one byte changed in the program's file.
cp "$win_voceral" "$scratch/damaged.exe"
printf '\x01' | dd of="$scratch/damaged.exe" bs=1 seek=1000 conv=notrunc status=none
make_run "$scratch/integrity"
status=0
(cd "$scratch/integrity" && "$wine_run" "$scratch/damaged.exe") </dev/null >"$scratch/integrity.out" 2>&1 ||
  status=$?
[ "$status" -eq 2 ] || fail "a damaged voceral.exe: exit $status, expected 2"
grep -q "EXE Auto Checking Error" "$scratch/integrity.out" || fail "a damaged voceral.exe ran: $(cat "$scratch/integrity.out")"

# --- The lock between the hosts, both directions ---------------------------
echo "== base lock between a Linux and a Windows process"
# hold HOLDER... : starts a lock holder on the given command line, waits
# until it holds the lock; its standard input is fd 7 (closing it releases).
hold() {
  rm -f "$scratch/hold.fifo" "$scratch/hold.out"
  mkfifo "$scratch/hold.fifo"
  "$@" <"$scratch/hold.fifo" >"$scratch/hold.out" 2>&1 &
  holders+=($!)
  exec 7>"$scratch/hold.fifo"
  for _ in $(seq 100); do
    grep -q . "$scratch/hold.out" 2>/dev/null && break
    sleep 0.1
  done
  grep -q '^locked' "$scratch/hold.out" || { fail "the lock holder did not lock: $(cat "$scratch/hold.out")"; return 1; }
}
release() {
  exec 7>&-
  wait "${holders[-1]}" 2>/dev/null
}
for direction in linux-holds windows-holds; do
  dir=$scratch/lock-$direction
  make_run "$dir"
  cp -r "$dir/msgbase" "$dir.before"
  if [ $direction = linux-holds ]; then
    hold "$linux_build/region-lock-holder" "$dir/msgbase/MSGINFO.BBS" || continue
    # The other host's holder is refused with the lock violation...
    other=$( (cd "$dir" && "$wine_run" "$win_build/region-lock-holder.exe" 'msgbase\msginfo.bbs') </dev/null | tr -d '\r')
    # ...and the other host's program does not post.
    run_windows "$dir"
  else
    hold "$wine_run" "$win_build/region-lock-holder.exe" "$dir/msgbase/MSGINFO.BBS" || continue
    other=$("$linux_build/region-lock-holder" "$dir/msgbase/MSGINFO.BBS" </dev/null)
    run_linux "$dir"
  fi
  release
  [ "$other" = "refused 33" ] || fail "$direction: the other host's lock attempt gave '$other', expected 'refused 33'"
  [ "$status" -eq 0 ] || fail "$direction: locked-out run: exit $status"
  grep -q $'\xFE Error al agregar la publicidad!' "$dir.out" ||
    fail "$direction: locked-out run did not report the failed posting: $(cat "$dir.out")"
  for f in "${base_files[@]}"; do
    cmp -s "$dir.before/$f" "$dir/msgbase/$f" || fail "$direction: $f changed under the lock"
  done
done

# The same for a JAM area's lock, byte 0 of its .JHR file.
jam_files=(general.jhr general.jdt general.jdx general.jlr)
for direction in linux-holds windows-holds; do
  dir=$scratch/jam-lock-$direction
  make_jam_run "$dir"
  cp -r "$dir/jam" "$dir.before"
  if [ $direction = linux-holds ]; then
    hold "$linux_build/region-lock-holder" --jam "$dir/jam/general.jhr" || continue
    other=$( (cd "$dir" && "$wine_run" "$win_build/region-lock-holder.exe" --jam 'jam\general.jhr') </dev/null | tr -d '\r')
    run_windows "$dir"
  else
    hold "$wine_run" "$win_build/region-lock-holder.exe" --jam "$dir/jam/general.jhr" || continue
    other=$("$linux_build/region-lock-holder" --jam "$dir/jam/general.jhr" </dev/null)
    run_linux "$dir"
  fi
  release
  [ "$other" = "refused 33" ] || fail "JAM $direction: the other host's lock attempt gave '$other', expected 'refused 33'"
  [ "$status" -eq 0 ] || fail "JAM $direction: locked-out run: exit $status"
  grep -q $'\xFE Error al agregar la publicidad!' "$dir.out" ||
    fail "JAM $direction: locked-out run did not report the failed posting: $(cat "$dir.out")"
  for f in "${jam_files[@]}"; do
    cmp -s "$dir.before/$f" "$dir/jam/$f" || fail "JAM $direction: $f changed under the lock"
  done
done

# The same for a Squish area's lock, byte 0 of its .SQD file.
squish_files=(ads.sqd ads.sqi ads.sql)
for direction in linux-holds windows-holds; do
  dir=$scratch/squish-lock-$direction
  make_squish_run "$dir"
  cp -r "$dir/squish" "$dir.before"
  if [ $direction = linux-holds ]; then
    hold "$linux_build/region-lock-holder" --squish "$dir/squish/ads.sqd" || continue
    other=$( (cd "$dir" && "$wine_run" "$win_build/region-lock-holder.exe" --squish 'squish\ads.sqd') </dev/null | tr -d '\r')
    run_windows "$dir"
  else
    hold "$wine_run" "$win_build/region-lock-holder.exe" --squish "$dir/squish/ads.sqd" || continue
    other=$("$linux_build/region-lock-holder" --squish "$dir/squish/ads.sqd" </dev/null)
    run_linux "$dir"
  fi
  release
  [ "$other" = "refused 33" ] || fail "Squish $direction: the other host's lock attempt gave '$other', expected 'refused 33'"
  [ "$status" -eq 0 ] || fail "Squish $direction: locked-out run: exit $status"
  grep -q $'\xFE Error al agregar la publicidad!' "$dir.out" ||
    fail "Squish $direction: locked-out run did not report the failed posting: $(cat "$dir.out")"
  for f in "${squish_files[@]}"; do
    cmp -s "$dir.before/$f" "$dir/squish/$f" || fail "Squish $direction: $f changed under the lock"
  done
done

# --- Claims of one configuration between processes ----------------------
# Runs of one configuration take turns through the claim, a byte-range lock
# of VOCERAL.CFG itself: a claim is held by one process at a time, of either
# host (a Windows run under Wine and a Linux run share a directory).
echo "== configuration claims between processes of both hosts"
linux_holder=("$linux_build/region-lock-holder")
windows_holder=("$wine_run" "$win_build/region-lock-holder.exe")
for pair in linux-linux windows-windows linux-windows windows-linux; do
  dir=$scratch/claim-$pair
  make_run "$dir"
  first=${pair%-*}_holder[@]
  second=${pair#*-}_holder[@]
  # The holder by full name, the others by a relative name in another case.
  hold "${!first}" --claim "$dir/VOCERAL.CFG" || continue
  other=$( (cd "$dir" && "${!second}" --claim voceral.cfg) </dev/null | tr -d '\r')
  release
  [ "$other" = "refused 33" ] || fail "$pair: a second claim gave '$other', expected 'refused 33'"
  after=$( (cd "$dir" && "${!second}" --claim VOCERAL.CFG) </dev/null | tr -d '\r')
  [ "$after" = "locked" ] || fail "$pair: no claim after the holder ended: '$after'"
done

# --- A configuration another program holds open without sharing ----------
# The file exists: whatever the sharing, the run ends with the sharing
# violation and its reason (never "Falta archivo"), and nothing is posted.
echo "== VOCERAL.CFG held open by another program"
for sharing in none read; do
  dir=$scratch/shared-config-$sharing
  make_run "$dir"
  cp "$dir/VOCERAL.CFG" "$dir.cfg"
  cp -r "$dir/msgbase" "$dir.before"
  hold "$wine_run" "$win_build/share-holder.exe" "$sharing" "$dir/VOCERAL.CFG" || continue
  run_windows "$dir"
  shown=$( (cd "$dir" && "$wine_run" "$win_voceral" --show) </dev/null 2>&1 | tr -d '\r')
  release
  [ "$status" -eq 32 ] || fail "VOCERAL.CFG shared $sharing: exit $status, expected 32: $(cat "$dir.out" "$dir.err")"
  grep -q "Falta archivo" "$dir.out" && fail "VOCERAL.CFG shared $sharing: reported missing"
  grep -q "^Runtime error 32" "$dir.err" || fail "VOCERAL.CFG shared $sharing: $(cat "$dir.err")"
  grep -q "VOCERAL.CFG.*error 32 (archivo en uso por otro programa)" "$dir.err" ||
    fail "VOCERAL.CFG shared $sharing: no reason: $(cat "$dir.err")"
  case $shown in
    *"Falta archivo"*) fail "VOCERAL.CFG shared $sharing: --show reports it missing: $shown" ;;
  esac
  cmp -s "$dir.cfg" "$dir/VOCERAL.CFG" || fail "VOCERAL.CFG shared $sharing: replaced"
  for f in "${base_files[@]}"; do
    cmp -s "$dir.before/$f" "$dir/msgbase/$f" || fail "VOCERAL.CFG shared $sharing: $f changed"
  done
done

# --- A stray temporary file that does not name a process -------------------
# A temporary file of a replacement whose name holds no 32-bit process id is
# no temporary file of a run: the run posts, stores and leaves it alone.
echo "== a stray temporary file beside VOCERAL.CFG"
dir=$scratch/stray-temporary
make_run "$dir"
echo "stray" >"$dir/~VOCERAL.CFG.9999999999.0.tmp"
cp "$dir/VOCERAL.CFG" "$dir.cfg"
run_windows "$dir"
[ "$status" -eq 0 ] || fail "stray temporary file: exit $status: $(cat "$dir.out" "$dir.err")"
grep -q $'\xFE Publicidad agregada con Exito!' "$dir.out" ||
  fail "stray temporary file: no posting: $(cat "$dir.out")"
cmp -s "$dir.cfg" "$dir/VOCERAL.CFG" && fail "stray temporary file: the schedule was not stored"
[ "$(cat "$dir/~VOCERAL.CFG.9999999999.0.tmp")" = stray ] || fail "stray temporary file: removed"

# --- Read-only files under Wine ----------------------------------------------
echo "== read-only files on Windows"
# A read-only configuration is not replaced: the posting happens, the store
# is refused with access denied.
dir=$scratch/readonly-config
make_run "$dir"
cp "$dir/VOCERAL.CFG" "$dir.cfg"
chmod a-w "$dir/VOCERAL.CFG"
run_windows "$dir"
[ "$status" -eq 5 ] || fail "read-only VOCERAL.CFG: exit $status, expected 5: $(cat "$dir.out" "$dir.err")"
cmp -s "$dir.cfg" "$dir/VOCERAL.CFG" || fail "read-only VOCERAL.CFG was replaced"
# A read-only base file does not open for writing: access denied, and the
# base is left as it was.
dir=$scratch/readonly-base
make_run "$dir"
chmod a-w "$dir/msgbase/MSGHDR.BBS"
cp -r "$dir/msgbase" "$dir.before"
run_windows "$dir"
[ "$status" -eq 5 ] || fail "read-only MSGHDR.BBS: exit $status, expected 5: $(cat "$dir.out" "$dir.err")"
grep -q "Runtime error 5" "$dir.err" || fail "read-only MSGHDR.BBS: $(cat "$dir.err")"
for f in "${base_files[@]}"; do
  cmp -s "$dir.before/$f" "$dir/msgbase/$f" || fail "read-only MSGHDR.BBS: $f changed"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "PASS"
