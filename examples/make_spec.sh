#!/usr/bin/env bash
# Makes the example's measured spectrum examples/spec.dat from the known laser
# examples/truth.dfb: dfb_calc_spectrum computes its front-facet spectrum in
# dB on the 400-point grid around the Bragg wavelength (14 nm), and awk adds
# Gaussian noise of 0.05 dB from a fixed seed, so the file is reproducible.
# Usage: bash examples/make_spec.sh [path to dfb_calc_spectrum]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
calc="${1:-$here/../build/release/bin/dfb_calc_spectrum}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/truth.dfb" "$work/dfb.new"
(cd "$work" && "$calc" >/dev/null)
awk 'BEGIN { srand(20261217); pi = 3.141592653589793 }
     {
       u1 = rand(); u2 = rand(); if (u1 < 1e-12) u1 = 1e-12
       noise = 0.05 * sqrt(-2 * log(u1)) * cos(2 * pi * u2)
       printf "%.4f %.4f\n", $1, $2 + noise
     }' "$work/fspec.new" > "$here/spec.dat"
