#!/usr/bin/env bash
# Builds the fuzz targets with Clang in build-fuzz/ and runs each for
# SECONDS (default 20). The seeds in fuzz/corpus/ stay as they are; what the
# fuzzer finds grows in build-fuzz/corpus/. A crash stops with its input
# saved as build-fuzz/crash-TARGET-*, to be turned into a regression test.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
cc=${FUZZ_CC:-clang-14}
cxx=${FUZZ_CXX:-clang++-14}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DLUDO_FUZZ=ON >/dev/null
targets=(input_script settings client_json server_request rules)
cmake --build build-fuzz -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "fuzz: $t for ${secs}s"
  log="build-fuzz/fuzz-$t.log"
  rc=0
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "build-fuzz/fuzz/fuzz_$t" \
    -max_total_time="$secs" -max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash-$t-" "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1 || rc=$?
  # libFuzzer's progress lines stay in the log; the summary and any failure show here.
  grep -E "^(stat::number_of_executed_units|==[0-9]+==|fuzz check|SUMMARY|artifact_prefix|Test unit written)" "$log" || true
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $t failed (exit $rc); the input is in build-fuzz/crash-$t-*, the log in $log"
    exit 1
  fi
done
