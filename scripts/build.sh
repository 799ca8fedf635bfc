#!/usr/bin/env bash
# Configures and builds one tree: win64 (programs and tests, run under Wine),
# win32 (compile check) or native (portable core under the sanitizers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tree=${1:?usage: build.sh win64|win32|native|fuzz|bench}
out="$root/build/$tree"
case "$tree" in
  win64) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw64.cmake") ;;
  win32) args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw32.cmake" -DCORVAN_TESTS=OFF) ;;
  native) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCORVAN_SANITIZE=ON) ;;
  fuzz) args=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DCORVAN_FUZZ=ON) ;;
  # Native benchmarks: optimised like the programs, without the sanitizers.
  bench) args=(-DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DCORVAN_TESTS=OFF) ;;
  *) echo "unknown tree: $tree" >&2; exit 2 ;;
esac
# A compiler cache, where the machine has one, serves every checkout of the
# project alike: paths below the checkout count as relative.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root"
  args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$out" -G Ninja "${args[@]}" >/dev/null
cmake --build "$out" -j "$(nproc)"
