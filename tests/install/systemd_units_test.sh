#!/usr/bin/env bash
# systemd_units_test.sh SOURCE_DIR VOCERAL
#
# The shipped examples for unattended runs: systemd-analyze verify takes the
# service and timer pair for a board in /srv/bbs (the template's instance
# srv-bbs) without a word (any warning fails); its ExecStart is pointed at
# the built program, since the package is not installed here. The cron.d
# file is a system crontab line (with a user field) and, like the units,
# runs the program with --quiet and --strict, in the board's directory (-C).
set -euo pipefail
source_dir=$1 voceral=$2
. "$(dirname "$0")/lib.sh"
make_scratch
examples=$source_dir/packaging/examples

for f in voceral@.service voceral@.timer cron.d-voceral; do
  [ -f "$examples/$f" ] || fail "packaging/examples/$f missing"
done
grep -qx 'ExecStart=/usr/bin/voceral --quiet --strict' "$examples/voceral@.service" ||
  fail "voceral@.service does not run /usr/bin/voceral --quiet --strict"
line=$(grep -v '^#' "$examples/cron.d-voceral" | grep -v '^$')
[ "$(printf '%s\n' "$line" | wc -l)" -eq 1 ] || fail "cron.d-voceral: expected one job line: $line"
read -r minute hour dom month dow user rest <<<"$line"
[ -n "$rest" ] && [ "$user" = bbs ] || fail "cron.d-voceral: no user field: $line"
case $rest in
  *"/usr/bin/voceral -C /srv/bbs --quiet --strict"*) ;;
  *) fail "cron.d-voceral does not run /usr/bin/voceral -C /srv/bbs --quiet --strict: $rest" ;;
esac
# The job's command (without the logging pipe), the built program for the
# installed one and a scratch board for /srv/bbs, run from elsewhere: it
# looks for VOCERAL.CFG in the board's directory.
mkdir "$scratch/board"
job=${rest%% 2>&1 |*}
job=${job//\/usr\/bin\/voceral/$voceral}
job=${job//\/srv\/bbs/$scratch/board}
status=0
(cd / && env -u KV_DEBUG -u RASEM sh -c "$job") >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
out=$(cat "$scratch/stdout") err=$(cat "$scratch/stderr")
[ "$status" -eq 1 ] || { show_run; fail "cron.d-voceral job: exit $status without a VOCERAL.CFG, expected 1"; }
case $err in
  *"buscar VOCERAL.CFG en $scratch/board:"*) ;;
  *) show_run; fail "cron.d-voceral job did not run in the board's directory" ;;
esac
[ -z "$(tail -c1 "$examples/cron.d-voceral")" ] || fail "cron.d-voceral does not end with a line end"

command -v systemd-analyze >/dev/null || skip "systemd-analyze not installed"
for unit in service timer; do
  sed "s|/usr/bin/voceral|$voceral|" "$examples/voceral@.$unit" >"$scratch/voceral@srv-bbs.$unit"
done
(cd "$scratch" && systemd-analyze verify --man=no ./voceral@srv-bbs.service ./voceral@srv-bbs.timer) \
  >"$scratch/verify.log" 2>&1 || { cat "$scratch/verify.log"; fail "systemd-analyze verify failed"; }
[ ! -s "$scratch/verify.log" ] || { cat "$scratch/verify.log"; fail "systemd-analyze verify warned"; }
grep -qx 'WorkingDirectory=/%I' "$examples/voceral@.service" ||
  fail "voceral@.service does not run in the instance's directory"
echo "PASS"
