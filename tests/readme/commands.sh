#!/usr/bin/env bash
# Runs every command the front page (README.md) shows on a "    $ " line, in
# order, from a scratch directory in which build/ is this build and examples/
# the tree's own, headless (VX_DISPLAY=none). A command that fails, runs
# longer than a minute or reports an "error:" event (the debugger's way of
# saying a start failed) fails the test with its output.
#   commands.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build" "$work/build"
ln -s "$src/examples" "$work/examples"

mapfile -t commands < <(sed -n 's/^    \$ //p' "$src/README.md")
if [ ${#commands[@]} -eq 0 ]; then
  echo "README.md shows no \"    \$ \" command lines"
  exit 1
fi
status=0
for cmd in "${commands[@]}"; do
  if (cd "$work" && VX_DISPLAY=none timeout 60 bash -o pipefail -c "$cmd") >"$work/.out" 2>&1 &&
     ! grep -q '^error:' "$work/.out"; then
    echo "ok: $cmd"
  else
    echo "FAILED: $cmd"
    cat "$work/.out"
    status=1
  fi
done
exit $status
