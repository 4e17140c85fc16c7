#include "model/spectrum_file.h"

#include <cmath>

#include "model/input_checks.h"
#include "textio/file_error.h"
#include "textio/free_reader.h"

namespace dfb {

namespace {

// Reads the pairs of `fname` in file order, handing pair i (from 1) to
// take(i, wavelength_nm, value, line), `line` the line of the file on which
// the pair begins; returns the number of pairs.
template <class Take>
long long read_pairs(const std::string& fname, Take take) {
  FreeReader in(fname, unit::spectrum_file);
  long long count = 0;
  for (;;) {
    double wavelength = 0.0;
    double value = 0.0;
    if (!in.try_read({&wavelength, &value})) break;
    ++count;
    take(count, wavelength, value, in.line_of_last_read());
  }
  in.close();
  return count;
}

// The bin of record i of m (m > 200): k with k <= i / (m/200) < k + 1, or
// -1 for a quotient of 200 (the last record, for most m), which has no bin.
long long bin_of(long long i, long long m) {
  const double step = static_cast<double>(m) / kMaxMeasuredPoints;
  const long long k = static_cast<long long>(static_cast<double>(i) / step);
  return k < 0 || k >= kMaxMeasuredPoints ? -1 : k;
}

// Puts record i of m (m > 200) into its bin: bin k holds the records with
// k <= i / (m/200) < k + 1, and a later record of the bin overwrites an
// earlier one. A quotient of 200 (the last record, for most m) has no bin.
void put_in_bin(SpectrumData& data, long long i, long long m, double wavelength, double value) {
  const long long k = bin_of(i, m);
  if (k < 0) return;
  data[static_cast<std::size_t>(k)] = wavelength;
  data[static_cast<std::size_t>(kMaxMeasuredPoints + k)] = value;
}

void make_grid(SpectrumData& data, int& ndata, double braggwave) {
  ndata = kGridPoints;
  for (int i = 1; i <= kGridPoints; ++i) {
    const double wavelength = braggwave >= 1.0 ? (1000 * braggwave - 7) + (14.0 * i) / 400
                                               : (1000 * braggwave - 3.5) + (7.0 * i) / 400;
    data[static_cast<std::size_t>(i - 1)] = wavelength / 1000;
  }
}

}  // namespace

void read_spectrum(SpectrumData& data, int& ndata, double braggwave, int read_wavelength,
                   const std::string& fname) {
  if (read_wavelength != 1) {
    make_grid(data, ndata, braggwave);
    return;
  }
  std::array<double, kSpectrumFileCapacity> wavelengths{};
  std::array<double, kSpectrumFileCapacity> values{};
  const long long m = read_pairs(fname, [&](long long i, double wavelength, double value, long long) {
    if (i > kSpectrumFileCapacity) return;
    wavelengths[static_cast<std::size_t>(i - 1)] = wavelength;
    values[static_cast<std::size_t>(i - 1)] = value;
  });

  if (m <= kMaxMeasuredPoints) {
    ndata = static_cast<int>(m);
    for (int i = 0; i < ndata; ++i) {
      data[static_cast<std::size_t>(i)] = wavelengths[static_cast<std::size_t>(i)];
      data[static_cast<std::size_t>(ndata + i)] = values[static_cast<std::size_t>(i)];
    }
  } else if (m <= kSpectrumFileCapacity) {
    ndata = kMaxMeasuredPoints;
    for (long long i = 1; i <= m; ++i) {
      put_in_bin(data, i, m, wavelengths[static_cast<std::size_t>(i - 1)],
                 values[static_cast<std::size_t>(i - 1)]);
    }
  } else {
    // Beyond the scratch capacity: a second pass over the file puts each
    // record into its bin as it is read.
    ndata = kMaxMeasuredPoints;
    read_pairs(fname, [&](long long i, double wavelength, double value, long long) {
      if (i <= m) put_in_bin(data, i, m, wavelength, value);
    });
  }

  for (int i = 0; i < ndata; ++i) data[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(i)] / 1000;
}

long long spectrum_point_line(const std::string& fname, int point) {
  const long long m = read_pairs(fname, [](long long, double, double, long long) {});
  long long line = 0;
  read_pairs(fname, [&](long long i, double, double, long long pair_line) {
    const bool kept = m <= kMaxMeasuredPoints ? i == point + 1 : bin_of(i, m) == point;
    if (kept) line = pair_line;  // in a bin the last record counts
  });
  return line;
}

std::optional<std::string> wavelength_fault(const std::string& fname) {
  std::optional<std::string> fault;
  read_pairs(fname, [&](long long, double wavelength, double value, long long line) {
    if (fault || (wavelength > 0.0 && std::isfinite(wavelength))) return;
    fault = fname + " line " + std::to_string(line) + " (" + value_text(wavelength) + " nm, " +
            value_text(value) + "): the wavelength is not a positive number (a header or other text line " +
            "reads as 0)";
  });
  return fault;
}

}  // namespace dfb
