#!/usr/bin/env bash
# Prints which folders of src/ include which (one edge a line, "from -> to"), then checks the
# layering: no folder below the program includes shell/, and no two folders include each other.
# Exits 1 when either rule is broken.
set -euo pipefail
cd "$(dirname "$0")/../src"
edges=$(grep -rhoE --include='*.h' --include='*.cpp' '^#include "[a-z_]+/' . -H |
        sed -E 's|^\./([a-z_]+)/[^:]*:#include "([a-z_]+)/$|\1 -> \2|' | awk '$1 != $3' | sort -u)
echo "$edges"
status=0
while read -r from _ to; do
  [ -z "$from" ] && continue
  if [ "$to" = shell ] && [ "$from" != shell ]; then echo "upward include: $from -> shell" >&2; status=1; fi
  if grep -qx "$to -> $from" <<<"$edges"; then echo "cycle: $from <-> $to" >&2; status=1; fi
done <<<"$edges"
exit $status
