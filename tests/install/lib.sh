# Shared helpers of the install and package checks. Sourced, not run.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

skip() {
  echo "SKIP: $*"
  exit 77
}

# make_scratch: a fresh directory, removed when the script ends.
make_scratch() {
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/voceral-install.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
}

# run_program PROGRAM DIR [ARGS...]: runs PROGRAM in DIR with the door kit's
# variables cleared; sets $status, $out and $err.
run_program() {
  local program=$1 dir=$2
  shift 2
  status=0
  (cd "$dir" && env -u KV_DEBUG -u RASEM "$program" "$@") \
    >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
  out=$(cat "$scratch/stdout")
  err=$(cat "$scratch/stderr")
}

show_run() {
  echo "--- exit $status; stdout:"
  echo "$out"
  echo "--- stderr:"
  echo "$err"
}

# expect_missing_config PROGRAM: in an empty directory the program passes its
# integrity check and reports the missing configuration with exit code 1.
expect_missing_config() {
  local program=$1 dir
  dir=$(mktemp -d "$scratch/empty.XXXXXX")
  run_program "$program" "$dir"
  case "$out" in
    *"EXE Auto Checking Error!"*) show_run; fail "$program failed its integrity check" ;;
  esac
  [ "$status" -eq 1 ] || { show_run; fail "$program: exit $status in an empty directory, expected 1"; }
  case "$out" in
    *" Falta archivo de configuracion VOCERAL.CFG!"*" Para crearlo:             VOCERAL.EXE SETUP"*) ;;
    *) show_run; fail "$program: missing-configuration lines not shown" ;;
  esac
  [ -z "$(ls -A "$dir")" ] || fail "$program wrote into the empty directory: $(ls -A "$dir")"
}

# expect_same_file A B
expect_same_file() {
  cmp -s "$1" "$2" || fail "$2 differs from $1"
}

# expect_installed_program BUILT INSTALLED: voceral byte for byte (its seal
# must survive); any other program as the build made it, stripped as Debian
# strips binaries.
expect_installed_program() {
  local built=$1 installed=$2
  if [ "$(basename "$built")" = voceral ] || ! command -v strip >/dev/null; then
    expect_same_file "$built" "$installed"
    return
  fi
  strip --remove-section=.comment --remove-section=.note --strip-unneeded \
    -o "$scratch/stripped.$(basename "$built")" "$built"
  expect_same_file "$scratch/stripped.$(basename "$built")" "$installed"
}

# expect_package_documents SOURCE_DIR ROOT VOCERAL: under ROOT (a prefix such
# as <dest>/usr), the manual pages compressed with their source text, the
# changelog and the README compressed, the copyright file in the
# machine-readable format with the Expat licence, the examples for unattended
# runs,
# and voceral's lintian overrides: its symbol table exactly when the installed
# VOCERAL keeps one (a Release build links it without one, before the seal).
expect_package_documents() {
  local source=$1 root=$2 voceral=$3 page
  for page in voceral.1 hudson-dump.1; do
    [ -f "$root/share/man/man1/$page.gz" ] || fail "share/man/man1/$page.gz not installed"
    gzip -dc "$root/share/man/man1/$page.gz" | cmp -s "$source/doc/$page" - ||
      fail "share/man/man1/$page.gz does not hold doc/$page"
  done
  gzip -dc "$root/share/doc/voceral/changelog.gz" | grep -q '^voceral (' ||
    fail "share/doc/voceral/changelog.gz is not a changelog of voceral"
  head -1 "$root/share/doc/voceral/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "share/doc/voceral/copyright is not in the machine-readable format"
  grep -q '^License: Expat$' "$root/share/doc/voceral/copyright" &&
    grep -q '^Copyright: 2026 The Voceral developers$' "$root/share/doc/voceral/copyright" ||
    fail "share/doc/voceral/copyright does not give the Expat licence of The Voceral developers"
  gzip -dc "$root/share/doc/voceral/README.md.gz" | cmp -s "$source/README.md" - ||
    fail "share/doc/voceral/README.md.gz does not hold README.md"
  local example
  for example in voceral@.service voceral@.timer cron.d-voceral; do
    cmp -s "$source/packaging/examples/$example" "$root/share/doc/voceral/examples/$example" ||
      fail "share/doc/voceral/examples/$example is not packaging/examples/$example"
  done
  local overrides=$root/share/lintian/overrides/voceral
  if LC_ALL=C readelf -S "$voceral" | grep -q '\.symtab'; then
    grep -q '^voceral: unstripped-binary-or-object \[usr/bin/voceral\]$' "$overrides" ||
      fail "no lintian override for voceral's seal"
  elif grep -q 'unstripped-binary-or-object' "$overrides" 2>/dev/null; then
    fail "a lintian override of the symbol table installed for a voceral without one"
  fi
}

file_size() {
  stat -c %s "$1"
}
