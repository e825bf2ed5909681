#!/usr/bin/env bash
# voceral.exe SETUP under Wine, in Wine's console on a terminal (tmux): the
# same keys give the same screen, the same VOCERAL.CFG and the same exit code
# as the Linux program's SETUP; Ctrl-C ends it with "^C" and 255 without
# writing; a console narrower than 80 columns is refused with 99; Ctrl-C ends a
# posting run in its wait with "^C" and 255.
#
#   setup_wine_e2e.sh WINDOWS_BUILD LINUX_BUILD SOURCE_DIR
set -uo pipefail
win_build=$1 linux_build=$2 source_dir=$3
command -v tmux >/dev/null || { echo "SKIP: tmux not installed"; exit 77; }
[ -n "$linux_build" ] && [ -x "$linux_build/voceral" ] || { echo "SKIP: no Linux build"; exit 77; }
export WINEPREFIX=$win_build/wine-prefix LC_ALL=C.UTF-8
work=$(mktemp -d "${TMPDIR:-/tmp}/voceral-setup-wine.XXXXXX")
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
tmx() { tmux -S "$work/socket" -f /dev/null "$@"; }
trap 'tmx kill-server 2>/dev/null; rm -rf "$work"' EXIT

# start NAME HOST COLUMNS ROWS: SETUP of the host's program in a fresh
# directory $work/NAME; its exit code goes to $work/NAME.exit.
start() {
  local name=$1 host=$2 columns=$3 rows=$4 program
  tmx kill-server 2>/dev/null
  mkdir -p "$work/$name"
  if [ "$host" = windows ]; then
    program="'$source_dir/tools/wine-run' '$win_build/voceral.exe'"
  else
    program="'$linux_build/voceral'"
  fi
  tmx new-session -d -s e2e -x "$columns" -y "$rows" -c "$work/$name" \
    "env -u KV_DEBUG -u RASEM $program SETUP; echo \$? > '$work/$name.exit'; exec sleep 600"
}
screen() { tmx capture-pane -p -t e2e; }
wait_for_text() {
  for _ in $(seq 300); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "screen never showed: $1"
  screen >&2
  return 1
}
wait_for_exit() {
  for _ in $(seq 300); do
    [ -s "$work/$1.exit" ] && { cat "$work/$1.exit"; return; }
    sleep 0.05
  done
  echo "never ended"
}
# type_answers: every question answered, with corrections on the way
# (Backspace, arrows, Home, Insert).
type_answers() {
  local answers=("Juan Pere" "Álvaro Ínsua" "Chla" "anuncio.txt" 'c:\bbs\msg' "44" "30" "4" "0" "12")
  local q
  for q in "${!answers[@]}"; do
    tmx send-keys -t e2e -l "${answers[$q]}"
    case $q in
      0) tmx send-keys -t e2e BSpace; tmx send-keys -t e2e -l "ez" ;;
      2) tmx send-keys -t e2e Left Left; tmx send-keys -t e2e -l "X" ;;
      # Home as xterm sends it: Wine's console does not read the "ESC [ 1 ~"
      # that tmux sends for the Home key.
      3) tmx send-keys -t e2e -l $'\e[H'; tmx send-keys -t e2e -l "_" ;;
    esac
    tmx send-keys -t e2e Enter
    sleep 0.2
  done
}

for host in linux windows; do
  start "typed-$host" $host 80 25
  wait_for_text "El que envia la publicidad" || continue
  type_answers
  eval "${host}_exit=\$(wait_for_exit typed-$host)"
  screen >"$work/typed-$host.screen"
done
[ "$windows_exit" = "$linux_exit" ] || fail "typed: Windows exit $windows_exit, Linux $linux_exit"
cmp -s "$work/typed-linux/VOCERAL.CFG" "$work/typed-windows/VOCERAL.CFG" ||
  fail "typed: the two VOCERAL.CFG differ: $(cmp "$work/typed-linux/VOCERAL.CFG" "$work/typed-windows/VOCERAL.CFG" 2>&1)"
# The form as both left it (the rows of the questions and their answers;
# below them the warnings, which name each host's own paths).
diff <(sed -n 1,14p "$work/typed-linux.screen") <(sed -n 1,14p "$work/typed-windows.screen") >"$work/screen.diff" ||
  fail "typed: the screens differ: $(cat "$work/screen.diff")"
grep -qF "Tema: ChXla" "$work/typed-windows.screen" || fail "typed: $(cat "$work/typed-windows.screen")"
# Accented capitals that code page 437 lacks are stored as their base letters.
grep -qF "   A: Alvaro Insua" "$work/typed-windows.screen" || fail "typed: $(cat "$work/typed-windows.screen")"
grep -qF "Aviso: File: el anuncio" "$work/typed-windows.screen" ||
  fail "typed: no warning about the missing advertisement: $(cat "$work/typed-windows.screen")"

start break windows 80 25
wait_for_text "El que envia la publicidad"
tmx send-keys -t e2e -l abc
wait_for_text "  De: abc"
tmx send-keys -t e2e C-c
code=$(wait_for_exit break)
[ "$code" = 255 ] || fail "Ctrl-C: exit $code, expected 255"
screen | grep -qF "  De: abc^C▒" || fail "Ctrl-C: $(screen)"
[ ! -e "$work/break/VOCERAL.CFG" ] || fail "Ctrl-C: a VOCERAL.CFG was written"

start small windows 79 25
code=$(wait_for_exit small)
[ "$code" = 99 ] || fail "79 x 25: exit $code, expected 99"
wait_for_text "como minimo (esta es de 79x25)"

# Ctrl-C in the console during a posting run's wait (the two seconds of the
# tracing notice): "^C", exit 255, nothing posted.
tmx kill-server 2>/dev/null
mkdir -p "$work/ctrlc/msgbase"
"$linux_build/make-sample-base" "$work/ctrlc/msgbase" 2 >/dev/null
printf 'Anuncio\r\n' >"$work/ctrlc/ANUNCIO.TXT"
"$linux_build/make-sample-config" "$work/ctrlc/VOCERAL.CFG" from=Sysop to=All subject=S \
  adfile=ANUNCIO.TXT basedir='MSGBASE\' board=1 interval=7 >/dev/null
cp -r "$work/ctrlc/msgbase" "$work/ctrlc.before"
tmx new-session -d -s e2e -x 80 -y 25 -c "$work/ctrlc" \
  "env -u RASEM KV_DEBUG=on '$source_dir/tools/wine-run' '$win_build/voceral.exe'; echo \$? > '$work/ctrlc.exit'; exec sleep 600"
wait_for_text "Debugging Log enabled"
# Bright white through the console's attributes, as Wine's console shows it.
tmx capture-pane -p -e -t e2e | grep -qF $'\e[97mDebugging Log enabled' ||
  fail "the notice is not bright white: $(tmx capture-pane -p -e -t e2e | cat -v | head -3)"
tmx send-keys -t e2e C-c
code=$(wait_for_exit ctrlc)
[ "$code" = 255 ] || fail "Ctrl-C in a run: exit $code, expected 255: $(screen)"
# (The terminal itself may echo a "^C" in front of the program's own.)
screen | grep -qE '^(\^C)+$' || fail "Ctrl-C in a run: no ^C line: $(screen)"
diff -r "$work/ctrlc.before" "$work/ctrlc/msgbase" >/dev/null || fail "Ctrl-C in a run: the base changed"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "PASS"
