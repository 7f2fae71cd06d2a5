#!/usr/bin/env bash
# Checks the shared library's dynamic symbol table against the lists in symbols/:
# "export NAME" must be defined and exported, "hidden NAME" must not be exported.
# NAME is the demangled, qualified name without its parameter list.
set -euo pipefail
library=$1
lists_dir=$2

exported=$(nm -D --defined-only -C "$library" | awk '{ $1 = ""; $2 = ""; sub(/^  /, ""); print }' |
  sed -E 's/\(.*$//' | sort -u)

status=0
while read -r kind name; do
  case "$kind" in
    export)
      if ! grep -qxF -- "$name" <<<"$exported"; then
        echo "not exported: $name"
        status=1
      fi
      ;;
    hidden)
      if grep -qE -- "(^|::)$(sed 's/[][\.*^$]/\\&/g' <<<"$name")\$" <<<"$exported"; then
        echo "exported but internal: $name"
        status=1
      fi
      ;;
  esac
done < <(cat "$lists_dir"/*.txt | sed -e 's/#.*//' -e '/^[[:space:]]*$/d')

# Nothing leaves the library that the lists do not name: no internal helper, no instance of a
# standard template.
listed=$(cat "$lists_dir"/*.txt | sed -n 's/^export //p' | sort -u)
if unlisted=$(comm -23 <(echo "$exported") <(echo "$listed") | grep .); then
  echo "exported but not in the lists:"
  echo "$unlisted"
  status=1
fi
[ "$status" -eq 0 ] && echo "symbol table matches the lists"
exit "$status"
