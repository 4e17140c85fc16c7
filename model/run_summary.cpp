/*
 * Prints a run summary to the console and then writes one record per computed point to a file. The
 * summary goes out before the file is opened, so it still appears when creating the file throws
 * FatalFileError.
 */
#include "model/run_summary.h"

#include <algorithm>

#include "textio/file_error.h"
#include "textio/number_format.h"
#include "textio/record_writer.h"

namespace dfb {

void write_spectrum(std::span<const double> spec_front, std::span<const double> spec_rear,
                    std::span<const double> wavelengths, double wz, double braggwave,
                    double gain_peak_wl, double max_rt_gain, int ndata, int log_scale,
                    int read_wavelength, const std::string& fname, std::ostream& console) {
  write_free_line(console, "wz= ", wz);
  write_free_line(console, "bragg wavelength = ", braggwave * 1000);
  write_free_line(console, "gain peak wavelength = ", gain_peak_wl * 1000);
  write_free_line(console, "max round trip gain = ", max_rt_gain);
  // The test is strict, so a gain of exactly 1 or NaN prints no banner.
  if (max_rt_gain > 1.0) write_free_line(console, "*****  above threshold !!  *****");
  write_free_line(console, ndata, " points were calculated");
  write_free_line(console, log_scale == 0 ? "linear scale" : "log scale");
  write_free_line(console, read_wavelength == 1 ? "read from file" : "not from file");

  // ndata is clamped to at least 0 and capped by every array. For example, ndata 5 with
  // two-element arrays writes 2 records while the console still reports 5.
  const std::size_t points =
      std::min({static_cast<std::size_t>(std::max(ndata, 0)), spec_front.size(), spec_rear.size(),
                wavelengths.size()});
  RecordWriter out(fname, unit::model_spectrum);
  for (std::size_t i = 0; i < points; ++i) {
    // Wavelengths are held in um and written in nm, so 1.55 goes out as 0.1550000E+04. Each record
    // is three 13-character fields with one blank between them.
    out.write(exp13(wavelengths[i] * 1000) + " " + exp13(spec_front[i]) + " " + exp13(spec_rear[i]));
  }
  out.close();
}

}  // namespace dfb
