#!/usr/bin/env bash
# Runs one end-to-end test file with node's test runner, against the program in
# $KORVEL_BUILD_DIR (default: build/). Needs an X display and a D-Bus session; tools/test.sh
# provides both with xvfb-run and dbus-run-session.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
test_file="$(realpath "${1:?usage: run.sh FILE.test.mjs}")"
export KORVEL_BUILD_DIR="${KORVEL_BUILD_DIR:-$root/build}"
if [ -z "${DISPLAY:-}" ]; then
  echo "run.sh: no X display (run under xvfb-run, as tools/test.sh does)" >&2
  exit 1
fi
if [ ! -x "$KORVEL_BUILD_DIR/korvel-e2e" ]; then
  echo "run.sh: $KORVEL_BUILD_DIR/korvel-e2e is not built" >&2
  exit 1
fi
cd "$root/tests"
exec node --test "$test_file"
