#!/bin/sh
# check-layers over a small tree of allowed and forbidden includes: it must
# fail and name exactly the forbidden ones (layers.expected).
here=$(cd "$(dirname "$0")" && pwd)
out=$(python3 "$here/../check-layers" "$here/layers" 2>/dev/null)
rc=$?
if [ "$rc" -ne 1 ]; then
  echo "check-layers exited with $rc on a tree with bad includes, expected 1"
  exit 1
fi
printf '%s\n' "$out" | diff -u "$here/layers.expected" - || exit 1
