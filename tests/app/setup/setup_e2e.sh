#!/usr/bin/env bash
# End-to-end test of `voceral SETUP` in a real terminal emulator: tmux, on a
# server of its own, with an 80 x 25 window. Types the answers with
# send-keys, reads the screen with capture-pane, and checks the screen after
# the frame and each title, the stored VOCERAL.CFG, the exit codes, that the
# terminal mode is restored, and that a posting run after set-up posts.
#
# Usage: setup_e2e.sh <path of the voceral program>
# Exit code 77 (skipped) when tmux is not installed.
set -euo pipefail

program=$(realpath "$1")
command -v tmux >/dev/null || { echo "tmux not installed: skipped"; exit 77; }

export LC_ALL=C.UTF-8
work=$(mktemp -d)
socket=""
failures=0

tmx() { tmux -S "$socket" -f /dev/null "$@"; }
cleanup() {
  local s
  for s in "$work"/*.socket; do
    if [[ -e "$s" ]]; then tmux -S "$s" kill-server 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

repeat() {
  local out="" i
  for ((i = 0; i < $2; i++)); do out+=$1; done
  printf '%s' "$out"
}

# Starts `voceral <args>` in `dir` in a session of the given size, on a tmux
# server of its own, with the variables of $run_env (for example "TERM=dumb")
# added to its environment. The pane records the terminal mode before and
# after, and the exit code, in $work/<name>.*, then stays open so the screen
# can still be read.
run_env=""
start() {
  local name=$1 dir=$2 columns=$3 rows=$4
  shift 4
  new_server "$name"
  tmx new-session -d -s e2e -x "$columns" -y "$rows" -c "$dir" \
    "stty -g > '$work/$name.before'; env $run_env '$program' $*; echo \$? > '$work/$name.exit'; \
stty -g > '$work/$name.after'; exec sleep 3600"
}

new_server() {
  if [[ -n "$socket" ]]; then tmx kill-server 2>/dev/null || true; fi
  socket="$work/$1.socket"
}

# The pane's cursor as "column row", both from 1.
cursor() {
  local xy
  xy=$(tmx display-message -p -t e2e '#{cursor_x} #{cursor_y}')
  echo "$((${xy% *} + 1)) $((${xy#* } + 1))"
}

# The whole screen of question q (from 0) while it is edited, with the given
# answers to the questions up to q: frame, title, every answer, the rest of
# the rows empty.
check_form() {
  local q=$1 where=$2 k
  shift 2
  local answers=("$@")
  expect_eq "$(line 1)" "$TOP" "$where: row 1"
  expect_eq "$(line 2)" "$(title "$q")" "$where: row 2"
  expect_eq "$(line 3)" "$BOTTOM" "$where: row 3"
  expect_eq "$(line 4)" "" "$where: row 4"
  for ((k = 0; k <= q; k++)); do
    expect_eq "$(line $((5 + k)))" "$(question_row "$k" "${answers[$k]}")" "$where: row $((5 + k))"
  done
  for ((k = 5 + q + 1; k <= 15; k++)); do
    expect_eq "$(line "$k")" "" "$where: row $k"
  done
}

screen() { tmx capture-pane -p -t e2e; }

# Line n (from 1) of the screen, trailing blanks dropped as capture-pane does.
line() { screen | sed -n "${1}p"; }

# Waits until the screen shows `text` (at most 10 seconds).
wait_for_text() {
  local i
  for ((i = 0; i < 200; i++)); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "screen never showed: $1"
  screen >&2
  return 1
}

# Waits until the screen no longer shows `text` (at most 10 seconds).
wait_until_gone() {
  local i
  for ((i = 0; i < 200; i++)); do
    if ! screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.05
  done
  fail "screen still shows: $1"
  return 1
}

# Waits for the program of session `name` to end and prints its exit code.
wait_for_exit() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [[ -s "$work/$1.exit" ]]; then
      cat "$work/$1.exit"
      return 0
    fi
    sleep 0.05
  done
  echo "never ended"
}

# The process id of the one child of process $1 (the program the pane's
# shell runs).
child_of() {
  local children=""
  if [[ -r "/proc/$1/task/$1/children" ]]; then
    read -r children _ <"/proc/$1/task/$1/children" || true
  elif command -v pgrep >/dev/null; then
    children=$(pgrep -P "$1" | head -n 1)
  fi
  echo "$children"
}

expect_eq() {
  if [[ "$1" != "$2" ]]; then fail "$3: expected [$2], got [$1]"; fi
}

mode_restored() {
  local i
  # The pane records the mode after the exit code.
  for ((i = 0; i < 100; i++)); do
    if [[ -s "$work/$1.after" ]]; then break; fi
    sleep 0.02
  done
  if ! cmp -s "$work/$1.before" "$work/$1.after"; then
    fail "$1: terminal mode not restored ($(cat "$work/$1.before") -> $(cat "$work/$1.after"))"
  fi
}

# Unsigned little-endian number of `size` bytes at `offset` of a file.
number_at() {
  local bytes value=0 shift=0 b
  read -ra bytes <<<"$(od -An -tu1 -j "$2" -N "$3" "$1")"
  for b in "${bytes[@]}"; do
    value=$((value + (b << shift)))
    shift=$((shift + 8))
  done
  echo "$value"
}

# The text of the short string at `offset`.
text_at() {
  local length
  length=$(number_at "$1" "$2" 1)
  dd if="$1" bs=1 skip=$(($2 + 1)) count="$length" status=none
}

readonly TOP="╓$(repeat ─ 78)╖"
readonly BOTTOM="╙$(repeat ─ 78)╜"
readonly DESCRIPTIONS=(
  "El que envia la publicidad"
  "Destinatario"
  "Razon por la cual se envia la publicidad"
  "Archivo que contiene la publicidad"
  "Directorio donde se encuentra la Base Hudson"
  "Area donde se colocara la publicidad"
  "Dias entre cada envio de la publicidad"
  "Zone de la direccion del que envia la publicidad (Zone:Net/Node)"
  "Net de la direccion del que envia la publicidad (Zone:Net/Node)"
  "Node de la direccion del que envia la publicidad (Zone:Net/Node)"
)
readonly LABELS=("  De: " "   A: " "Tema: " "File: " " Dir: " "Area: " "Dias: " "Zone: " " Net: " "Node: ")
readonly WIDTHS=(35 35 72 72 69 3 3 3 5 5)

title() {
  local d=${DESCRIPTIONS[$1]}
  printf '║ ·∙■∙· %s%s║' "$d" "$(repeat ' ' $((71 - ${#d})))"
}

# What row 5 + q shows with `answer` typed (capture-pane drops trailing blanks).
question_row() {
  printf '%s%s%s' "${LABELS[$1]}" "$2" "$(repeat ▒ $((${WIDTHS[$1]} - ${#2})))"
}

# Enter on question `from` (from 0) and every later one, each checked first.
enter_from() {
  local q
  for ((q = $1; q < 10; q++)); do
    check_question_screen "$q"
    tmx send-keys -t e2e Enter
  done
}

# Checks the frame and the title of question q (from 0), and its empty field.
check_question_screen() {
  local q=$1
  wait_for_text "${DESCRIPTIONS[$q]}" || return 0
  expect_eq "$(line 1)" "$TOP" "question $((q + 1)): row 1"
  expect_eq "$(line 2)" "$(title "$q")" "question $((q + 1)): row 2"
  expect_eq "$(line 3)" "$BOTTOM" "question $((q + 1)): row 3"
  expect_eq "$(line 4)" "" "question $((q + 1)): row 4"
  expect_eq "$(line $((5 + q)))" "$(question_row "$q" "")" "question $((q + 1)): its field"
}

today_year=$(date +%Y)
today_day=$((10#$(date +%j)))

# --- A complete questionnaire with typed answers and editing keys ----------
dir="$work/typed"
mkdir -p "$dir"
start typed "$dir" 80 25 SETUP
check_question_screen 0
# "Jxan", Home, Right, Del, "u", End, " Perez" -> "Juan Perez"; Enter.
tmx send-keys -t e2e Jxan Home Right DC u End ' Perez' Enter
check_question_screen 1
tmx send-keys -t e2e todos Tab
check_question_screen 2
# "Hola", Home, Ins, "Ch" -> "Chla"; Esc closes the field too.
tmx send-keys -t e2e Hola Home IC Ch Escape
check_question_screen 3
tmx send-keys -t e2e anuncio.txt Up
check_question_screen 4
tmx send-keys -t e2e -l 'c:\bbs\msg'
tmx send-keys -t e2e Down
check_question_screen 5
tmx send-keys -t e2e 300 PPage
check_question_screen 6
# "3", "x" (not a digit), "0", Backspace, "0" -> "30".
tmx send-keys -t e2e 3 x 0 BSpace 0 NPage
check_question_screen 7
tmx send-keys -t e2e 4 F1
check_question_screen 8
tmx send-keys -t e2e 65536 F10
check_question_screen 9
tmx send-keys -t e2e 12 Enter
expect_eq "$(wait_for_exit typed)" 1 "complete questionnaire: exit code"
mode_restored typed
# The questionnaire is still on the screen, the typed answers in their fields.
expect_eq "$(line 1)" "$TOP" "after the end: row 1"
expect_eq "$(line 2)" "$(title 9)" "after the end: row 2"
expect_eq "$(line 3)" "$BOTTOM" "after the end: row 3"
answers=("Juan Perez" "todos" "Chla" "anuncio.txt" 'c:\bbs\msg' "300" "30" "4" "65536" "12")
for q in "${!answers[@]}"; do
  expect_eq "$(line $((5 + q)))" "$(question_row "$q" "${answers[$q]}")" "after the end: row $((5 + q))"
done
cfg="$dir/VOCERAL.CFG"
expect_eq "$(stat -c %s "$cfg")" 670 "typed: file size"
expect_eq "$(text_at "$cfg" 0)" "Juan Perez" "typed: FromName"
expect_eq "$(text_at "$cfg" 36)" "todos" "typed: ToName"
expect_eq "$(text_at "$cfg" 72)" "Chla" "typed: Subject"
expect_eq "$(text_at "$cfg" 145)" "ANUNCIO.TXT" "typed: AdFile"
expect_eq "$(text_at "$cfg" 401)" 'C:\BBS\MSG\' "typed: BaseDir"
expect_eq "$(number_at "$cfg" 657 1)" 44 "typed: Board"
expect_eq "$(number_at "$cfg" 658 2)" 30 "typed: IntervalDays"
expect_eq "$(number_at "$cfg" 660 2)" "$today_year" "typed: LastYear"
expect_eq "$(number_at "$cfg" 662 2)" $(((today_day - 30 + 65536) % 65536)) "typed: LastDay"
expect_eq "$(number_at "$cfg" 664 2)" 4 "typed: Zone"
expect_eq "$(number_at "$cfg" 666 2)" 0 "typed: Net"
expect_eq "$(number_at "$cfg" 668 2)" 12 "typed: Node"

# --- Enter on every question -----------------------------------------------
dir="$work/enter"
mkdir -p "$dir"
start enter "$dir" 80 24 SETUP  # the window most emulators open
for q in 0 1 2 3 4 5 6 7 8 9; do
  check_question_screen "$q"
  tmx send-keys -t e2e Enter
done
expect_eq "$(wait_for_exit enter)" 1 "all Enter: exit code"
mode_restored enter
expected="$work/enter.expected"
head -c 660 /dev/zero >"$expected"
printf "\\x$(printf %02x $((today_year & 255)))\\x$(printf %02x $((today_year >> 8)))" >>"$expected"
printf "\\x$(printf %02x $((today_day & 255)))\\x$(printf %02x $((today_day >> 8)))" >>"$expected"
head -c 6 /dev/zero >>"$expected"
if ! cmp -s "$expected" "$dir/VOCERAL.CFG"; then fail "all Enter: VOCERAL.CFG differs"; fi

# --- Ctrl-C: exit 255, the earlier file untouched ----------------------------
dir="$work/break"
mkdir -p "$dir"
cp "$work/typed/VOCERAL.CFG" "$dir/VOCERAL.CFG"
start break "$dir" 80 25 SETUP
check_question_screen 0
tmx send-keys -t e2e abc
wait_for_text "  De: abc"
tmx send-keys -t e2e C-c
expect_eq "$(wait_for_exit break)" 255 "Ctrl-C: exit code"
mode_restored break
expect_eq "$(line 5)" "  De: abc^C$(repeat ▒ 30)" "Ctrl-C: the field row"
expect_eq "$(cursor)" "1 6" "Ctrl-C: the cursor below the field's row"
if ! cmp -s "$work/typed/VOCERAL.CFG" "$dir/VOCERAL.CFG"; then fail "Ctrl-C: earlier file changed"; fi

# --- SIGTERM and SIGHUP while a field waits: 128 + signal, mode restored ----
for signal in TERM HUP; do
  dir="$work/sig$signal"
  mkdir -p "$dir"
  start "sig$signal" "$dir" 80 25 SETUP
  check_question_screen 0
  tmx send-keys -t e2e xyz
  wait_for_text "  De: xyz"
  shell_pid=$(tmx display-message -p -t e2e '#{pane_pid}')
  program_pid=$(child_of "$shell_pid")
  if [[ -z "$program_pid" ]]; then
    fail "SIG$signal: program not found"
    continue
  fi
  kill -"$signal" "$program_pid"
  expected_code=$((128 + $(kill -l "$signal")))
  expect_eq "$(wait_for_exit "sig$signal")" "$expected_code" "SIG$signal: exit code"
  mode_restored "sig$signal"
  # The line is ended: what the shell prints next starts below the field.
  expect_eq "$(cursor)" "1 6" "SIG$signal: the cursor below the field's row"
  expect_eq "$(line 5)" "$(question_row 0 xyz)" "SIG$signal: the field row"
  if [[ -e "$dir/VOCERAL.CFG" ]]; then fail "SIG$signal: a file was written"; fi
done

# --- Windows too small, terminals without cursor addressing, no terminal ----
# Refused with one line on the error stream, exit code 99, nothing written.
for size in "79 25" "80 15"; do
  read -r columns rows <<<"$size"
  name="small${columns}x$rows"
  dir="$work/$name"
  mkdir -p "$dir"
  start "$name" "$dir" "$columns" "$rows" "SETUP 2>'$work/$name.err'"
  expect_eq "$(wait_for_exit "$name")" 99 "$columns x $rows: exit code"
  mode_restored "$name"
  grep -qF "SETUP necesita una terminal de 80x16 como minimo (esta es de ${columns}x$rows)" \
    "$work/$name.err" || fail "$columns x $rows: no line saying so on the error stream"
  if [[ -e "$dir/VOCERAL.CFG" ]]; then fail "$columns x $rows: a file was written"; fi
done

# The smallest window taken: 80 x 16, the form on rows 1 to 15.
dir="$work/smallest"
mkdir -p "$dir"
start smallest "$dir" 80 16 "SETUP 2>'$work/smallest.err'"
enter_from 0
expect_eq "$(wait_for_exit smallest)" 1 "80 x 16: exit code"
# Empty answers name no advertisement and no base: a warning for each.
grep -qF "Aviso: File: no se dio el archivo del anuncio" "$work/smallest.err" ||
  fail "80 x 16: no warning about the empty advertisement name: $(cat "$work/smallest.err")"
grep -qF "Aviso: Dir: la base Hudson $dir/MSGINFO.BBS no existe" "$work/smallest.err" ||
  fail "80 x 16: no warning about the missing base: $(cat "$work/smallest.err")"
expect_eq "$(line 14)" "$(question_row 9 "")" "80 x 16: the last question on row 14"
expect_eq "$(cursor)" "1 15" "80 x 16: the line ended below the form"
cmp -s "$expected" "$dir/VOCERAL.CFG" || fail "80 x 16: VOCERAL.CFG differs"

for term in dumb vt50h-no-cup; do
  dir="$work/term-$term"
  mkdir -p "$dir"
  if [[ "$term" == vt50h-no-cup ]]; then
    # A compiled entry with clear-screen but no cursor addressing.
    tic -x -o "$work/terminfo" /dev/stdin <<<'vt50h-no-cup|no cursor addressing, clear=\EH\EJ, cols#80, lines#24,' 2>/dev/null ||
      {
        echo "tic failed: skipping $term"
        continue
      }
    run_env="TERM=$term TERMINFO=$work/terminfo"
  else
    run_env="TERM=$term"
  fi
  start "term-$term" "$dir" 80 25 "SETUP 2>'$work/term-$term.err'"
  run_env=""
  expect_eq "$(wait_for_exit "term-$term")" 99 "TERM=$term: exit code"
  mode_restored "term-$term"
  grep -qF "SETUP necesita una terminal: la entrada y la salida deben ser una terminal" \
    "$work/term-$term.err" || fail "TERM=$term: no line saying so on the error stream"
  if screen | grep -qF "╓"; then fail "TERM=$term: the frame was drawn"; fi
  if [[ -e "$dir/VOCERAL.CFG" ]]; then fail "TERM=$term: a file was written"; fi
done

dir="$work/pipe"
mkdir -p "$dir"
set +e
(cd "$dir" && "$program" SETUP </dev/null >"$work/pipe.out" 2>"$work/pipe.err")
code=$?
set -e
expect_eq "$code" 99 "no terminal: exit code"
grep -qF "SETUP necesita una terminal: la entrada y la salida deben ser una terminal" "$work/pipe.err" ||
  fail "no terminal: no line saying so on the error stream"
if grep -qF "SETUP necesita" "$work/pipe.out"; then fail "no terminal: the line went to standard output"; fi
if [[ -e "$dir/VOCERAL.CFG" ]]; then fail "no terminal: a file was written"; fi

# --- Resized during setup: notice while too small, the whole form after ------
dir="$work/resize"
mkdir -p "$dir"
start resize "$dir" 80 25 SETUP
check_question_screen 0
tmx send-keys -t e2e Juan Enter
check_question_screen 1
tmx send-keys -t e2e to
wait_for_text "   A: to▒" || true
tmx resize-window -t e2e -x 60 -y 20
wait_for_text "■ SETUP necesita 80x16 (esta es de 60x20)" || true
expect_eq "$(line 5)" "" "too small: the form not shown"
tmx send-keys -t e2e xx  # not taken while the form cannot be shown
# Typed keys are read in order, and a window change is taken before the next
# read: once the next notice is out, the "xx" has gone.
tmx resize-window -t e2e -x 70 -y 20
wait_for_text "■ SETUP necesita 80x16 (esta es de 70x20)" || true
tmx resize-window -t e2e -x 80 -y 24
wait_for_text "   A: to▒" || true
check_form 1 "resized back" "Juan" "to"
expect_eq "$(cursor)" "9 6" "resized back: the cursor in the field"
# Resized while large enough: repainted all the same (over what something
# else wrote on the form).
noise() { printf '\033[H\033[2Jruido\r\n' >"$(tmx display-message -p -t e2e '#{pane_tty}')"; }
noise
wait_for_text "ruido" || true
tmx resize-window -t e2e -x 100 -y 30
wait_until_gone "ruido" || true
wait_for_text "   A: to▒" || true
check_form 1 "made larger" "Juan" "to"
# Ctrl-L repaints what something else wrote over the form.
noise
wait_for_text "ruido" || true
tmx send-keys -t e2e C-l
wait_until_gone "ruido" || true
wait_for_text "   A: to▒" || true
check_form 1 "after Ctrl-L" "Juan" "to"
expect_eq "$(cursor)" "9 6" "after Ctrl-L: the cursor in the field"
tmx send-keys -t e2e dos Enter
enter_from 2
expect_eq "$(wait_for_exit resize)" 1 "resize: exit code"
mode_restored resize
expect_eq "$(text_at "$dir/VOCERAL.CFG" 0)" "Juan" "resize: FromName"
expect_eq "$(text_at "$dir/VOCERAL.CFG" 36)" "todos" "resize: ToName"

# --- Suspended from outside and brought back with fg --------------------------
# In an interactive shell, where job control stops the program.
dir="$work/suspend"
mkdir -p "$dir"
new_server suspend
tmx new-session -d -s e2e -x 80 -y 25 -c "$dir" "env PS1='$ ' bash --norc --noprofile -i"
wait_for_text '$' || true
tmx send-keys -t e2e -l "'$program' SETUP"
tmx send-keys -t e2e Enter
check_question_screen 0
tmx send-keys -t e2e ab
wait_for_text "  De: ab▒" || true
program_pid=$(child_of "$(tmx display-message -p -t e2e "#{pane_pid}")")
tty=$(tmx display-message -p -t e2e '#{pane_tty}')
if [[ -z "$program_pid" ]]; then
  fail "suspend: program not found"
else
  kill -TSTP "$program_pid"
  wait_for_text "Stopped" || true
  expect_eq "$(cut -d' ' -f3 "/proc/$program_pid/stat")" T "suspend: the program stopped"
  tmx send-keys -t e2e fg Enter
  wait_until_gone "Stopped" || true
  wait_for_text "  De: ab▒" || true
  check_form 0 "after fg" "ab"
  if screen | grep -qF "Stopped"; then fail "after fg: the shell's lines still on the form"; fi
  if ! stty -a -F "$tty" | grep -q -- "-icanon"; then fail "after fg: not back in raw mode"; fi
  if ! stty -a -F "$tty" | grep -q -- "-echo "; then fail "after fg: echo is on"; fi
  tmx send-keys -t e2e c Enter
  enter_from 1
  for ((i = 0; i < 200; i++)); do
    if ! kill -0 "$program_pid" 2>/dev/null; then break; fi
    sleep 0.05
  done
  # The status of fg is the program's.
  tmx send-keys -t e2e -l "echo \$? > '$work/suspend.exit'"
  tmx send-keys -t e2e Enter
  expect_eq "$(wait_for_exit suspend)" 1 "suspend: exit code"
  expect_eq "$(text_at "$dir/VOCERAL.CFG" 0)" "abc" "suspend: FromName"
fi

# --- Letters code page 437 lacks, and a locale that is not UTF-8 --------------
dir="$work/letters"
mkdir -p "$dir"
start letters "$dir" 80 25 SETUP
check_question_screen 0
tmx send-keys -t e2e -l "Álvarez Peña Õ€"
tmx send-keys -t e2e Enter
check_question_screen 1
expect_eq "$(line 5)" "$(question_row 0 "Alvarez Peña O")" "letters: the field"
for q in 1 2 3 4 5 6 7 8 9; do tmx send-keys -t e2e Enter; done
expect_eq "$(wait_for_exit letters)" 1 "letters: exit code"
expect_eq "$(text_at "$dir/VOCERAL.CFG" 0 | od -An -tx1 | tr -d ' \n')" \
  "$(printf 'Alvarez Pe\xa4a O' | od -An -tx1 | tr -d ' \n')" "letters: FromName"

# Under LC_ALL=C (ASCII) on this UTF-8 terminal: readable fallbacks on the
# screen, and the typed UTF-8 bytes, which ASCII lacks, dropped.
dir="$work/clocale"
mkdir -p "$dir"
run_env="LC_ALL=C"
start clocale "$dir" 80 25 SETUP
run_env=""
wait_for_text "El que envia la publicidad" || true
expect_eq "$(line 1)" "+$(repeat - 78)+" "C locale: row 1"
expect_eq "$(line 2)" "$(title 0 | sed 's/║/|/g; s/·/./g; s/∙/./g; s/■/#/')" "C locale: row 2"
expect_eq "$(line 3)" "+$(repeat - 78)+" "C locale: row 3"
tmx send-keys -t e2e -l "Peña"
wait_for_text "  De: Pea#" || true
expect_eq "$(line 5)" "  De: Pea$(repeat '#' 32)" "C locale: the field"
for q in 0 1 2 3 4 5 6 7 8 9; do tmx send-keys -t e2e Enter; done
expect_eq "$(wait_for_exit clocale)" 1 "C locale: exit code"
expect_eq "$(text_at "$dir/VOCERAL.CFG" 0)" "Pea" "C locale: FromName"

# --- The configuration cannot be stored: said before the first question -----
# A read-only VOCERAL.CFG, and a directory that takes no new file (made
# immutable, which holds for root too; skipped where chattr cannot).
dir="$work/readonly"
mkdir -p "$dir"
cp "$work/typed/VOCERAL.CFG" "$dir/VOCERAL.CFG"
chmod 444 "$dir/VOCERAL.CFG"
readonly_cases=(readonly)
if mkdir -p "$work/immutable" && chattr +i "$work/immutable" 2>/dev/null; then
  readonly_cases+=(immutable)
fi
for name in "${readonly_cases[@]}"; do
  dir="$work/$name"
  start "$name" "$dir" 80 25 "SETUP 2>'$work/$name.err'"
  expect_eq "$(wait_for_exit "$name")" 5 "$name: exit code"
  mode_restored "$name"
  if screen | grep -qF "${DESCRIPTIONS[0]}"; then fail "$name: a question was asked"; fi
  expect_eq "$(head -1 "$work/$name.err")" "Runtime error 5" "$name: the error line"
  grep -qF "Motivo: " "$work/$name.err" && grep -qF "$dir" "$work/$name.err" ||
    fail "$name: no reason naming $dir: $(cat "$work/$name.err")"
done
if ! cmp -s "$work/typed/VOCERAL.CFG" "$work/readonly/VOCERAL.CFG"; then fail "read-only VOCERAL.CFG: changed"; fi
if [[ " ${readonly_cases[*]} " == *" immutable "* ]]; then
  chattr -i "$work/immutable"
  if [[ -n "$(ls -A "$work/immutable")" ]]; then fail "immutable directory: something was left"; fi
fi

# --- Esc closes every field; the earlier file is kept as VOCERAL.BAK ---------
dir="$work/escape"
mkdir -p "$dir/base"
head -c 406 /dev/zero >"$dir/base/MSGINFO.BBS"
printf 'Visite nuestro BBS\r\n' >"$dir/ad.txt"
cp "$work/typed/VOCERAL.CFG" "$dir/VOCERAL.CFG"
start escape "$dir" 80 25 "SETUP 2>'$work/escape.err'"
escape_answers=("Sysop" "Todos" "Publicidad" "ad.txt" "$dir/base" "1" "7" "4" "900" "12")
for q in "${!escape_answers[@]}"; do
  check_question_screen "$q"
  tmx send-keys -t e2e -l "${escape_answers[$q]}"
  tmx send-keys -t e2e Escape
done
expect_eq "$(wait_for_exit escape)" 1 "Esc on every field: exit code"
mode_restored escape
expect_eq "$(text_at "$dir/VOCERAL.CFG" 0)" "Sysop" "Esc: FromName"
expect_eq "$(text_at "$dir/VOCERAL.CFG" 145)" "AD.TXT" "Esc: AdFile"
expect_eq "$(number_at "$dir/VOCERAL.CFG" 668 2)" 12 "Esc: Node, the last field"
cmp -s "$work/typed/VOCERAL.CFG" "$dir/VOCERAL.BAK" || fail "Esc: the earlier file is not VOCERAL.BAK"
# Both names exist: no warning.
expect_eq "$(cat "$work/escape.err")" "" "Esc: the error stream"

# --- A posting run on the day of setup posts ---------------------------------
dir="$work/post"
mkdir -p "$dir/base"
head -c 406 /dev/zero >"$dir/base/MSGINFO.BBS"
for f in MSGIDX.BBS MSGHDR.BBS MSGTXT.BBS MSGTOIDX.BBS; do : >"$dir/base/$f"; done
printf 'Visite nuestro BBS\r\n' >"$dir/ad.txt"
start post "$dir" 80 25 SETUP
post_answers=("Sysop" "Todos" "Publicidad" "ad.txt" "$dir/base" "1" "7" "4" "900" "12")
for q in "${!post_answers[@]}"; do
  check_question_screen "$q"
  tmx send-keys -t e2e -l "${post_answers[$q]}"
  tmx send-keys -t e2e Enter
done
expect_eq "$(wait_for_exit post)" 1 "setup before posting: exit code"
set +e
(cd "$dir" && "$program" >"$work/post.out" 2>&1)
code=$?
set -e
expect_eq "$code" 0 "posting run after setup: exit code"
grep -qF "■ Publicidad agregada con Exito!" "$work/post.out" ||
  fail "posting run after setup did not post: $(cat "$work/post.out")"
if [[ ! -s "$dir/base/MSGHDR.BBS" ]]; then fail "posting run after setup: no message header in the base"; fi
# The posting run's console lines take the locale's character set too: ASCII
# with fallbacks in the C locale.
(cd "$dir" && LC_ALL=C "$program" >"$work/post-c.out" 2>&1) || true
grep -qF "# Todavia no han pasado 7 dias desde la ultima publicacion" "$work/post-c.out" ||
  fail "posting run in the C locale: $(od -c "$work/post-c.out" | head -5)"
if LC_ALL=C grep -q $'[\x80-\xff]' "$work/post-c.out"; then fail "posting run in the C locale: bytes above 127"; fi

if ((failures > 0)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "setup end-to-end: all checks passed"
