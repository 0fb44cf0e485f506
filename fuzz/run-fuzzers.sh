#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each from its seed corpus.
# Usage: run-fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET]
#   without SECONDS: the test suite's run, the same on every machine: a fixed
#     random seed, a fixed number of inputs per target and a fresh corpus, so
#     a clean run here is a clean run everywhere and a finding reproduces;
#   with SECONDS: an exploration for that long per target with a new random
#     seed, growing the corpus kept in BUILD_DIR across runs.
# Exits non-zero when a target finds a crash, a leak or undefined behaviour.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="${2:-}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" > "$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }

run() { # target seed-folder inputs-in-the-suite's-run
  local target="$1" seeds="$here/seeds/$2" inputs="$3" corpus dict=() budget
  # Targets that read text get the words of their format.
  [ -f "$here/$2.dict" ] && dict=(-dict="$here/$2.dict")
  if [ -n "$seconds" ]; then
    corpus="$build/corpus/$target"
    budget=(-max_total_time="$seconds")
  else
    corpus="$build/suite-corpus/$target"
    rm -rf "$corpus"
    budget=(-seed=1 -runs="$inputs")
  fi
  mkdir -p "$corpus"
  rm -f "$build/$target-"*
  echo "== $target"
  "$build/$target" "${budget[@]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$build/$target-" "$corpus" "$seeds" > "$build/$target.log" 2>&1 || true
  grep -E "^(stat::number_of_executed_units|SUMMARY|ERROR)|Done|runtime error|check failed" "$build/$target.log" || true
  # libFuzzer leaves a crash-/leak-/timeout- file for every finding.
  if ls "$build/$target-"* > /dev/null 2>&1; then
    echo "$target found a problem (its whole output: $build/$target.log):"; ls "$build/$target-"*; return 1
  fi
}

# The suite's numbers of inputs take about 10 s per target on this project's
# 2-core machine while the other tests run beside them.
status=0
run fuzz_tiff tiff 25000 || status=1
run fuzz_pic pic 30000 || status=1
run fuzz_stk stk 40000 || status=1
run fuzz_ics ics 30000 || status=1
run fuzz_raw_sections raw 30000 || status=1
run fuzz_ome_xml ome_xml 80000 || status=1
run fuzz_stage_reply stage_reply 6000000 || status=1
run fuzz_settings settings 20000 || status=1
run fuzz_numeric_text numeric_text 170000 || status=1
run fuzz_zarr_chunk zarr_chunk 230000 || status=1
exit $status
