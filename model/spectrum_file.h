#pragma once
// The measured spectrum ("spec.dat", "errspec.dat": wavelength in nm and
// intensity per line) and the wavelength grid used when there is none.
//
// spectrum_data holds, for n measured points, the wavelengths in um in
// entries 0..n-1 and the measured values (linear or dB, as read) in entries
// n..2n-1; for a computed grid, 400 wavelengths and no values.

#include <array>
#include <optional>
#include <string>

namespace dfb {

inline constexpr int kSpectrumDataSize = 400;
inline constexpr int kMaxMeasuredPoints = 200;   // points kept from a file
inline constexpr int kGridPoints = 400;          // wavelengths of a computed grid
inline constexpr int kSpectrumFileCapacity = 4000;  // points a file is meant to hold

using SpectrumData = std::array<double, kSpectrumDataSize>;

// Wavelength (um) and measured value of point i (0-based) of n measured points.
inline double wavelength_at(const SpectrumData& data, int i) { return data[static_cast<std::size_t>(i)]; }
inline double measured_at(const SpectrumData& data, int ndata, int i) {
  return data[static_cast<std::size_t>(ndata + i)];
}

// read_wavelength == 1: reads the pairs of `fname` (created empty when
// missing) until its end; a pair counts only when both values were read.
// Up to 200 pairs are kept as they are; more are reduced to 200 by bins of
// m/200 records, each bin keeping its last record, and ndata = 200. Entries
// beyond 2*ndata are left unchanged. Wavelengths are converted from nm to um.
// A file of more than 4000 points is reduced by the same rule.
//
// Any other read_wavelength: no file is opened; ndata = 400 wavelengths
// around `braggwave` (um): a 14 nm span for braggwave >= 1 um, 7 nm below,
// the first point one step above braggwave minus half the span, the last at
// braggwave plus half the span.
void read_spectrum(SpectrumData& spectrum_data, int& ndata, double braggwave, int read_wavelength,
                   const std::string& fname);

// The line of `fname` (counted from 1, blank lines included) on which the
// record begins that read_spectrum keeps as measured point `point` (0-based):
// how a user finds the point in the file. 0 when the file has no such point.
long long spectrum_point_line(const std::string& fname, int point);

// The first record of the measured spectrum `fname` whose wavelength is not
// a positive finite number, as the line that tells the user: "<fname> line
// <n> (<wavelength> nm, <value>): the wavelength is not a positive number (a
// header or other text line reads as 0)", the line the record begins on
// counted from 1 with blank lines included, the values as read. Nothing
// when every wavelength is positive, an empty file included (a missing one
// is created empty, as by read_spectrum). Every record is judged, not only the 200 points kept: the
// starting-value programs use every record, and a header line must be
// refused however long the file is.
std::optional<std::string> wavelength_fault(const std::string& fname);

}  // namespace dfb
