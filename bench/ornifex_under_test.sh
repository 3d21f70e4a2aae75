# Sourced by the accuracy and calibration benchmarks: sets `repo` and `data`,
# and `ornifex` to the binary named as the script's first argument, or to a
# Release build in build-bench/ made for the measurement.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
data="$repo/../shared/data"
[ -d "$data" ] || { echo "$(basename "$0"): $data is missing"; exit 1; }
if [ $# -ge 1 ]; then
  ornifex=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
else
  cmake -S "$repo" -B "$repo/build-bench" -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF >/dev/null
  cmake --build "$repo/build-bench" -j"$(nproc)" --target ornifex >/dev/null
  ornifex="$repo/build-bench/ornifex"
fi
