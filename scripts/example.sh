#!/usr/bin/env bash
# The suite's main job on the example laser, from a fresh machine:
# installs what is missing, builds the programs, then in a fresh working
# directory run/example/ estimates starting values from the measured spectrum,
# fits them, computes the fitted spectrum and searches the error bounds of the
# coupling coefficient and the grating phases.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
cmake --preset release >/dev/null
cmake --build --preset release --target dfb_estimate dfb_fit dfb_calc_spectrum dfb_error_bounds >/dev/null
bin="$PWD/build/release/bin"

work=run/example
rm -rf "$work"
mkdir -p "$work"
cp examples/dfb.template "$work/dfb.new"
cp examples/spec.dat "$work/spec.dat"
cd "$work"

echo "== dfb_estimate: starting values from the Fabry-Perot peaks =="
"$bin/dfb_estimate"
echo "== dfb_fit: least-squares fit of the flagged parameters =="
"$bin/dfb_fit" | tail -n 3
echo "== fitted dfb.new =="
cat dfb.new
echo "== dfb_calc_spectrum: the fitted spectrum at the measured wavelengths =="
"$bin/dfb_calc_spectrum"
echo "== dfb_error_bounds: bounds of K_index and the grating phases =="
cp dfb.new errparam.dat
cp spec.dat errspec.dat
"$bin/dfb_error_bounds" > error_bounds.log
cat err.new
echo "(results in $work: dfb.new, peak.new, fspec.new, err.new)"
