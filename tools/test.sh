#!/usr/bin/env bash
# Installs, builds and runs every test: the backend's unit tests under the sanitizers, then the
# program's end-to-end tests in a real window under Xvfb.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
bash tools/install-deps.sh
jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKORVEL_SANITIZE=ON -DKORVEL_WITH_SHELL=OFF
cmake --build build-san -j "$jobs" --target korvel_tests

(cd frontend && npx vitest run)
ctest --test-dir build-san -L unit --output-on-failure -j "$jobs"
bash tools/fuzz.sh
xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- \
  ctest --test-dir build -L e2e --output-on-failure
