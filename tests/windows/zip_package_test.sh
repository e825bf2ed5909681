#!/usr/bin/env bash
# CPack's ZIP for Windows: voceral-<version>-win64.zip holds both programs,
# README.TXT and the manuals as Windows text files (UTF-16LE, CR LF), the
# licence and the Task Scheduler example, all at the top; both programs need
# no DLL of their own; the unpacked voceral.exe
# passes its integrity check under Wine.
#
#   zip_package_test.sh BUILD_DIR SOURCE_DIR CPACK VERSION
set -euo pipefail
build=$1 source_dir=$2 cpack=$3 version=$4
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/voceral-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
zip=$scratch/out/voceral-$version-win64.zip
[ -f "$zip" ] || fail "no $(basename "$zip"): $(ls "$scratch/out")"
unzip -q "$zip" -d "$scratch/unpacked"
for f in voceral.exe hudson-dump.exe README.TXT VOCERAL.TXT HUDSON-DUMP.TXT LICENSE TAREA.CMD; do
  [ -f "$scratch/unpacked/$f" ] || fail "$f missing from the zip: $(ls "$scratch/unpacked")"
done
cmp -s "$build/voceral.exe" "$scratch/unpacked/voceral.exe" || fail "voceral.exe changed on its way into the zip"
# The texts are UTF-16LE after the byte-order mark FF FE, the form both
# Notepad and cmd's "type" read as Unicode (8-bit text "type" shows in the
# console's code page: UTF-8 "■" as "Γûá"), with CR LF line ends.
for f in README.TXT VOCERAL.TXT HUDSON-DUMP.TXT; do
  [ "$(head -c 2 "$scratch/unpacked/$f" | od -An -tx1 | tr -d ' ')" = fffe ] ||
    fail "$f does not start with the UTF-16LE byte-order mark"
  tail -c +3 "$scratch/unpacked/$f" | iconv -f UTF-16LE -t UTF-8 >"$scratch/$f.utf8" ||
    fail "$f is not UTF-16LE"
  head -1 "$scratch/$f.utf8" | grep -q $'\r$' || fail "$f has no CR LF line ends"
  if grep -q $'[^\r]$' "$scratch/$f.utf8"; then fail "$f has a line without CR LF"; fi
done
cmp -s <(sed 's/$/\r/' "$source_dir/README.md") "$scratch/README.TXT.utf8" ||
  fail "README.TXT does not hold README.md"
grep -qF "■ EXE Auto Checking Error!" "$scratch/README.TXT.utf8" || fail "README.TXT lost its ■"
grep -q "SETUP" "$scratch/VOCERAL.TXT.utf8" || fail "VOCERAL.TXT is not the manual"
if grep -q $'\x08' "$scratch/VOCERAL.TXT.utf8"; then fail "VOCERAL.TXT has overstrikes"; fi
# The licence is ASCII as written, with CR LF line ends like the other texts.
cmp -s <(sed 's/$/\r/' "$source_dir/LICENSE") "$scratch/unpacked/LICENSE" ||
  fail "LICENSE is not LICENSE with CR LF line ends"
grep -q "The Voceral developers" "$scratch/unpacked/LICENSE" && grep -q "MIT License" "$scratch/unpacked/LICENSE" ||
  fail "LICENSE is not the MIT licence of the Voceral developers"
grep -q "schtasks /Create .*voceral.exe --quiet --strict" "$scratch/unpacked/TAREA.CMD" ||
  fail "TAREA.CMD does not create the daily task"

# Linked statically: the programs import only DLLs every Windows has.
for f in voceral.exe hudson-dump.exe; do
  for dll in $(x86_64-w64-mingw32-objdump -p "$scratch/unpacked/$f" | awk '/DLL Name/ {print $3}'); do
    case ${dll,,} in
      kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll) ;;
      *) fail "$f needs $dll" ;;
    esac
  done
done

# In an empty directory the unpacked program passes its integrity check and
# asks for its configuration (exit 1).
mkdir "$scratch/run"
status=0
(cd "$scratch/run" && WINEPREFIX=$build/wine-prefix "$source_dir/tools/wine-run" \
  "$scratch/unpacked/voceral.exe") </dev/null >"$scratch/out.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || fail "unpacked voceral.exe: exit $status: $(cat "$scratch/out.txt")"
grep -q "VOCERAL.CFG" "$scratch/out.txt" || fail "unpacked voceral.exe: $(cat "$scratch/out.txt")"
echo "PASS"
