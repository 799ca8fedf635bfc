#!/usr/bin/env bash
# Configures and builds one tree: win64 (programs and tests, run under Wine),
# win32 (compile check) or native (portable core under the sanitizers);
# all of it, or only the targets named after the tree.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:?usage: build.sh win64|win32|native|fuzz|bench [TARGET...]}
shift
targets=()
for t in "$@"; do targets+=(--target "$t"); done
# The fuzz tree exists for its fuzzers alone.
if [ "$tree" = fuzz ] && [ ${#targets[@]} -eq 0 ]; then targets=(--target fuzzers); fi
out="$root/build/$tree"
# The programs and their tests build optimised as they ship; the compile
# check and the sanitizer tree unoptimised, which compiles three to four
# times faster (the sanitizers keep line tables for their reports).
unoptimised=(-DCMAKE_BUILD_TYPE=Debug)
case "$tree" in
  win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake" -DCMAKE_BUILD_TYPE=Release) ;;
  win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" -DCORVAN_TESTS=OFF
               "${unoptimised[@]}" -DCMAKE_CXX_FLAGS_DEBUG=-O0 -DCMAKE_C_FLAGS_DEBUG=-O0) ;;
  native) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCORVAN_SANITIZE=ON
                "${unoptimised[@]}" "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1") ;;
  fuzz) args=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVAN_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  # Native benchmarks: optimised like the programs, without the sanitizers.
  bench) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCORVAN_TESTS=OFF -DCMAKE_BUILD_TYPE=Release) ;;
  *) echo "unknown tree: $tree" >&2; exit 2 ;;
esac
# A compiler cache, where the machine has one, serves every checkout of the
# project alike: paths below the checkout count as relative.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root"
  # Without these the cache declines every compile that uses a
  # precompiled header, which is most of them.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$out" -G Ninja "${args[@]}" >/dev/null
. "$root/scripts/processors.sh"
cmake --build "$out" -j "$processors" "${targets[@]}"
