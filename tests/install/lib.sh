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

file_size() {
  stat -c %s "$1"
}
