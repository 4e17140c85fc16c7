/*
 * Turns the peak and valley indices from the extrema finder into wavelengths and intensities of
 * the spectrum copy. It then writes them to the peak list file as pairs of records, one for the
 * peak and one for the valley after it.
 */
#include "estimate/peak_file.h"

#include <cstddef>

#include "textio/file_error.h"
#include "textio/number_format.h"
#include "textio/record_writer.h"

namespace dfb {
namespace {

void add_points(const SpectrumCopy& s, const std::vector<int>& indices, std::vector<double>& wavelength,
                std::vector<double>& intensity) {
  for (int i : indices) {
    // An index that is negative or past the wavelength array gives 0 and 0 instead of a read, so
    // each list keeps one entry per index.
    const bool named = i >= 0 && static_cast<std::size_t>(i) < s.wavelength.size();
    wavelength.push_back(named ? static_cast<double>(s.wavelength[static_cast<std::size_t>(i)]) : 0.0);
    intensity.push_back(named ? static_cast<double>(s.intensity[static_cast<std::size_t>(i)]) : 0.0);
  }
}

}  // namespace

PeakList make_peak_list(const SpectrumCopy& spectrum, const Extrema& extrema) {
  PeakList list;
  add_points(spectrum, extrema.peaks, list.peak_wavelength, list.peak_intensity);
  add_points(spectrum, extrema.valleys, list.valley_wavelength, list.valley_intensity);
  return list;
}

void write_peak_file(const std::string& name, const PeakList& list) {
  RecordWriter out(name, unit::peak_file);
  for (std::size_t k = 0; k < list.peak_wavelength.size(); ++k) {
    // Multiplying by 1000 turns um into nm, e.g. 1.55 becomes 1550.
    out.write(free_line(list.peak_wavelength[k] * 1000.0, " ", list.peak_intensity[k]));
    // If there are fewer valleys than peaks, the valley record is 0 and 0, so every peak still
    // gets two records.
    const bool has_valley = k < list.valley_wavelength.size();
    out.write(free_line(has_valley ? list.valley_wavelength[k] * 1000.0 : 0.0, " ",
                        has_valley ? list.valley_intensity[k] : 0.0));
  }
  out.close();
}

}  // namespace dfb
