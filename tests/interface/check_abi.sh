#!/usr/bin/env bash
# Compares the built library with the ABI baseline. abidiff's result is a bit set: 1 error,
# 2 usage error, 4 a change, 8 an incompatible change. Additions alone pass.
set -uo pipefail
baseline=$1
library=$2
headers=$3
abidiff --headers-dir1 "$headers" --headers-dir2 "$headers" "$baseline" "$library"
status=$?
if (( status & 11 )); then
  echo "the library's ABI is incompatible with $baseline (abidiff $status);"
  echo "if the change is intended, run scripts/update-abi and commit the baseline with it"
  exit 1
fi
exit 0
