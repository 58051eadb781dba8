#!/usr/bin/env bash
# Builds the fuzz targets with the sanitizers and runs each briefly over its corpus in
# tests/fuzz/corpus/: a fixed seed and a fixed number of runs, so a pass is repeatable. New
# inputs go to a scratch folder, never into the source tree; an input that fails is kept in
# build-fuzz/artifacts/. FUZZ_RUNS sets the runs per target (each stops after 30 s at most).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
jobs=$(nproc)
runs="${FUZZ_RUNS:-20000}"
targets=(fuzz_json fuzz_front_matter fuzz_front_matter_paths)
corpus=(json front_matter front_matter_paths)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVEL_SANITIZE=ON \
  -DKORVEL_FUZZ=ON -DKORVEL_WITH_SHELL=OFF -DKORVEL_WITH_TESTS=OFF
cmake --build build-fuzz -j "$jobs" --target "${targets[@]}"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  mkdir -p "$scratch/$target" build-fuzz/artifacts
  echo "== $target: $runs runs over tests/fuzz/corpus/${corpus[$i]}"
  # -rss_limit_mb and -timeout turn a memory or time bomb into a failure.
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/$target" -seed=1 -runs="$runs" -max_total_time=30 -max_len=4096 -use_value_profile=1 \
    -rss_limit_mb=2048 -timeout=10 -artifact_prefix="build-fuzz/artifacts/$target-" \
    "$scratch/$target" "tests/fuzz/corpus/${corpus[$i]}"
done
