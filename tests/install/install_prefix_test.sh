#!/usr/bin/env bash
# install_prefix_test.sh BUILD_DIR SOURCE_DIR CMAKE PROGRAM...
#
# `cmake --install` into a scratch prefix puts voceral into bin/ byte for byte
# (the integrity seal survives) and hudson-dump stripped, the compressed
# manual pages into share/man/man1/, the package documents into
# share/doc/voceral/ and share/lintian/; the installed voceral runs; a stripped copy refuses to run;
# an install asked to strip is refused before anything is copied.
set -euo pipefail
build=$1 source=$2 cmake=$3
shift 3
programs=("$@")
. "$(dirname "$0")/lib.sh"
make_scratch

prefix=$scratch/prefix
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 ||
  { cat "$scratch/install.log"; fail "cmake --install failed"; }

for program in "${programs[@]}"; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program not installed"
  expect_installed_program "$build/$program" "$prefix/bin/$program"
done
expect_package_documents "$source" "$prefix" "$prefix/bin/voceral"

expect_missing_config "$prefix/bin/voceral"

# Stripping breaks the seal: the program must refuse to run.
if command -v strip >/dev/null; then
  cp "$prefix/bin/voceral" "$scratch/voceral-stripped"
  strip "$scratch/voceral-stripped"
  run_program "$scratch/voceral-stripped" "$scratch"
  [ "$status" -eq 2 ] || { show_run; fail "stripped copy: exit $status, expected 2"; }
  case "$out" in
    *"EXE Auto Checking Error!"*) ;;
    *) show_run; fail "stripped copy: no integrity error line" ;;
  esac
fi

# An install that would strip is refused, and installs nothing.
if "$cmake" --install "$build" --prefix "$scratch/stripped" --strip >"$scratch/strip.log" 2>&1; then
  fail "cmake --install --strip was not refused"
fi
[ ! -e "$scratch/stripped/bin/voceral" ] || fail "--strip installed bin/voceral"

echo "PASS"
