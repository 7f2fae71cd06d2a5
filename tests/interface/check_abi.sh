#!/usr/bin/env bash
# Compares the built library with the ABI baseline (abi/libzq_base.abi, written by
# scripts/update-abi) and fails when a host built against the baseline could break.
#
# abidiff's exit status is a bit set; what each bit does to the test:
#   1  abidiff failed                 fails: nothing was compared
#   2  usage error (say, a bad file)  fails: nothing was compared
#   8  an incompatible change         fails: a function or variable was removed or its
#                                     type changed
#   4  some change                    fails, unless every change is an addition of a
#                                     function or variable: a change to a type that hosts
#                                     see (the size or a member of a public class, even a
#                                     private member) sets this bit alone
# The baseline keeps the types defined only inside the library (those a public class holds
# by pointer, such as HttpDownloader::RunState) as declarations, so their layout is no part
# of the comparison.
#
# Exits 77 (a skip) when abidiff is not installed.
set -uo pipefail
baseline=$1
library=$2

if ! command -v abidiff >/dev/null; then
  echo "abidiff is not installed (package abigail-tools; scripts/install-deps installs it)"
  exit 77
fi

abidiff "$baseline" "$library"
status=$?
fix="if the change is intended, run scripts/update-abi and commit the baseline with it"
if ((status & 3)); then
  echo "FAIL: abidiff could not compare $library with $baseline (status $status)"
  exit 1
fi
if ((status & 8)); then
  echo "FAIL: the library's ABI is incompatible with $baseline (abidiff $status): a function or"
  echo "variable of the baseline was removed or changed; $fix"
  exit 1
fi
if ((status & 4)); then
  # The same comparison without the additions: whatever it still reports, a host sees.
  abidiff --no-added-syms "$baseline" "$library" >/dev/null
  if (($? & 4)); then
    echo "FAIL: the library's ABI differs from $baseline (abidiff $status) in more than"
    echo "additions: a host built against the baseline may break; $fix"
    exit 1
  fi
  echo "pass: only additions, which hosts built against the baseline do not notice;"
  echo "scripts/update-abi records them in the baseline"
  exit 0
fi
echo "pass: the library's ABI is the baseline's"
