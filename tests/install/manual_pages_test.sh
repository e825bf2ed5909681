#!/usr/bin/env bash
# manual_pages_test.sh DOC_DIR
#
# The manual pages format without a single groff warning (-ww) in the man
# macros: a misspelt macro or escape would otherwise show up as garbage in
# man(1).
set -euo pipefail
doc=$1
. "$(dirname "$0")/lib.sh"
command -v groff >/dev/null || skip "groff not installed"

for page in voceral.1 hudson-dump.1; do
  warnings=$(groff -man -Tutf8 -ww -z "$doc/$page" 2>&1) || fail "groff failed on $page: $warnings"
  [ -z "$warnings" ] || fail "groff warnings in $page: $warnings"
done

echo "PASS"
