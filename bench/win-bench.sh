# Sourced by the run-wine.sh scripts: the Windows bench build folder, configured once with the
# libraries the Windows program's build (scripts/build-windows) found, so every bench shares it.
# Needs root and the current folder at it; sets app (the program's build) and dir (the benches').
#   NDF_WIN_APP_BUILD     the Windows program's build folder instead of build-win-app
#   NDF_WIN_BENCH_BUILD   the benches' build folder instead of build-win-bench
win_bench_configure() {
  app=${NDF_WIN_APP_BUILD:-build-win-app}
  dir=${NDF_WIN_BENCH_BUILD:-build-win-bench}
  local prefix zxcvbn
  prefix=$(sed -n 's/^NDF_MINGW_PREFIX:[A-Z]*=//p' "$app/CMakeCache.txt" 2>/dev/null || true)
  zxcvbn=$(sed -n 's/^NDF_ZXCVBN_PREFIX:[A-Z]*=//p' "$app/CMakeCache.txt" 2>/dev/null || true)
  [ -n "$prefix" ] && [ -n "$zxcvbn" ] ||
    { echo "run scripts/build-windows first (no $app/CMakeCache.txt naming its libraries)" >&2; exit 1; }
  [ -f "$dir/CMakeCache.txt" ] ||
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DNDF_MINGW_PREFIX="$prefix" \
      -DNDF_ZXCVBN_PREFIX="$zxcvbn" -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
      -DNDF_BUILD_TESTS=OFF -DNDF_BUILD_BENCH=ON >/dev/null
}
