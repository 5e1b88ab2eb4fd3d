#!/usr/bin/env bash
# expect-check-failures.sh <check script> <objdump> <bad exe> <bad dll> <bits>
# Passes when the deliverable check rejects the bad pair for each planted fault.
set -uo pipefail
check=$1; shift
out=$("$check" "$@" 2>&1); rc=$?
echo "$out"
[ $rc -ne 0 ] || { echo "the check accepted deliberately bad deliverables"; exit 1; }
fail=0
for want in "subsystem is not 2" "imports a MinGW runtime DLL" "exports:" "Extra"; do
  grep -qF -- "$want" <<<"$out" || { echo "MISSED: $want"; fail=1; }
done
exit $fail
