#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs them from their seed corpora.
# Usage: run-fuzzers.sh BUILD_DIR [SECONDS_PER_TARGET | --build | --target NAME]
#   without a second argument: builds, then runs every target as the test
#     suite does: a fixed random seed, a fixed number of inputs per target and
#     a fresh corpus, so a clean run here is a clean run everywhere and a
#     finding reproduces;
#   --build: only builds (the test suite's first step);
#   --target NAME: runs one built target as the test suite does;
#   SECONDS: builds, then explores each target for that long with a new random
#     seed, growing the corpus kept in BUILD_DIR across runs.
# Exits non-zero when a target finds a crash, a leak or undefined behaviour.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$1"
mode="${2:-}"

# Each target's seed folder and its number of inputs in the suite's run:
# about 10 s each on this project's 2-core machine with other tests beside it.
declare -A seedsOf=([fuzz_tiff]=tiff [fuzz_pic]=pic [fuzz_stk]=stk [fuzz_ics]=ics [fuzz_raw_sections]=raw
  [fuzz_ome_xml]=ome_xml [fuzz_stage_reply]=stage_reply [fuzz_settings]=settings
  [fuzz_numeric_text]=numeric_text [fuzz_zarr_chunk]=zarr_chunk [fuzz_zarr3_metadata]=zarr3_metadata
  [fuzz_zarr3_shard]=zarr3_shard)
declare -A inputsOf=([fuzz_tiff]=25000 [fuzz_pic]=30000 [fuzz_stk]=40000 [fuzz_ics]=30000 [fuzz_raw_sections]=30000
  [fuzz_ome_xml]=80000 [fuzz_stage_reply]=6000000 [fuzz_settings]=20000 [fuzz_numeric_text]=170000
  [fuzz_zarr_chunk]=230000 [fuzz_zarr3_metadata]=100000 [fuzz_zarr3_shard]=150000)
targets=(fuzz_tiff fuzz_pic fuzz_stk fuzz_ics fuzz_raw_sections fuzz_ome_xml fuzz_stage_reply fuzz_settings
  fuzz_numeric_text fuzz_zarr_chunk fuzz_zarr3_metadata fuzz_zarr3_shard)

build_targets() {
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_UNITY_BUILD=ON > "$build.configure.log" 2>&1 \
    || { cat "$build.configure.log"; exit 1; }
  cmake --build "$build" > "$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
}

run() { # target [seconds]
  local target="$1" seconds="${2:-}" seeds corpus dict=() budget
  seeds="$here/seeds/${seedsOf[$target]}"
  # Targets that read text get the words of their format.
  [ -f "$here/${seedsOf[$target]}.dict" ] && dict=(-dict="$here/${seedsOf[$target]}.dict")
  if [ -n "$seconds" ]; then
    corpus="$build/corpus/$target"
    budget=(-max_total_time="$seconds")
  else
    corpus="$build/suite-corpus/$target"
    rm -rf "$corpus"
    budget=(-seed=1 -runs="${inputsOf[$target]}")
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

case "$mode" in
  --build) build_targets ;;
  --target)
    [ -n "${seedsOf[${3:-}]:-}" ] || { echo "unknown fuzz target: ${3:-}" >&2; exit 2; }
    run "$3"
    ;;
  *)
    build_targets
    status=0
    for target in "${targets[@]}"; do run "$target" "$mode" || status=1; done
    exit $status
    ;;
esac
