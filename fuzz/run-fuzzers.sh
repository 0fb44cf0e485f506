#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from its
# seed corpus. Usage: run-fuzzers.sh BUILD_DIR SECONDS_PER_TARGET
# Exits non-zero when a target finds a crash, a leak or undefined behaviour.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
seconds="${2:-10}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_UNITY_BUILD=ON \
  > "$build.configure.log" 2>&1 \
  || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" > "$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }

run() { # target seed-folder
  local target="$1" seeds="$here/seeds/$2" corpus="$build/corpus/$1" dict=()
  mkdir -p "$corpus"
  # Targets that read text get the words of their format.
  [ -f "$here/$2.dict" ] && dict=(-dict="$here/$2.dict")
  echo "== $target"
  "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 "${dict[@]}" \
    -artifact_prefix="$build/$target-" "$corpus" "$seeds" 2>&1 | grep -E "^(stat::number_of_executed_units|==|SUMMARY|ERROR)|Done" || true
  # libFuzzer leaves a crash-/leak-/timeout- file for every finding.
  if ls "$build/$target-"* > /dev/null 2>&1; then
    echo "$target found a problem:"; ls "$build/$target-"*; return 1
  fi
}

status=0
run fuzz_tiff tiff || status=1
run fuzz_pic pic || status=1
run fuzz_stk stk || status=1
run fuzz_ics ics || status=1
run fuzz_raw_sections raw || status=1
run fuzz_ome_xml ome_xml || status=1
run fuzz_stage_reply stage_reply || status=1
run fuzz_settings settings || status=1
run fuzz_numeric_text numeric_text || status=1
run fuzz_zarr_chunk zarr_chunk || status=1
exit $status
