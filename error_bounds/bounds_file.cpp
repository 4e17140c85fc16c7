/*
 * Formats and writes the error-bounds file. make_row turns a slot's fitted value and its two
 * search results into a label and three display values. bounds_row renders those values in the
 * 13-character exponent form. write_error_bounds_file writes both header records, then one row per
 * searched slot.
 */
#include "error_bounds/bounds_file.h"

#include "model/cavity_terms.h"
#include "textio/file_error.h"
#include "textio/number_format.h"
#include "textio/record_writer.h"

namespace dfb {
namespace {

struct Row {
  const char* label;  // 12 characters
  double first;
  double second;
  double third;
};

// Radians to degrees: pi gives 180.
double degrees(double radians) { return (radians * 360.0) / kTwoPi; }

Row make_row(int slot_index, double fitted, double plus_value, double minus_value) {
  switch (slot_index) {
    case slot::kappa_re:
      // Each value is negated, so the pass-2 (minus) result comes first as the lower value.
      return {"Ki          ", -minus_value, -fitted, -plus_value};
    case slot::kappa_im:
      return {"Kg          ", -minus_value, -fitted, -plus_value};
    case slot::phase_rear: {
      Row row{"phase_rear  ", degrees(minus_value), degrees(fitted), degrees(plus_value)};
      // Only the fitted value decides the shift: fitted 350 degrees shows as -10, and a bound at 5
      // degrees moves to -355.
      if (row.second > 180.0 && row.second <= 360.0) {
        row.first -= 360.0;
        row.second -= 360.0;
        row.third -= 360.0;
      }
      return row;
    }
    default: {  // slot::minus_phase_front
      // Negating reverses the order, so the plus result, the lowest front phase, comes first. A
      // fitted -180 is shifted to 180.
      Row row{"phase_front ", -degrees(plus_value), -degrees(fitted), -degrees(minus_value)};
      if (row.second >= -360.0 && row.second <= -180.0) {
        row.first += 360.0;
        row.second += 360.0;
        row.third += 360.0;
      }
      return row;
    }
  }
}

}  // namespace

std::string error_header_record(double measured_err, int ndata) {
  return free_line("measured err is ", measured_err, " ", ndata, " points");
}

std::string column_header_record() { return "parameter   under         fitted       over"; }

std::string bounds_row(int slot_index, double fitted, double plus_value, double minus_value) {
  const Row row = make_row(slot_index, fitted, plus_value, minus_value);
  return std::string(row.label) + exp13(row.first) + " " + exp13(row.second) + " " +
         exp13(row.third);
}

void write_error_bounds_file(const std::string& name, double measured_err, int ndata,
                             const FitFlags& flags, const ParamSlots& fitted,
                             const SlotBounds& bounds) {
  RecordWriter file(name, unit::error_file);
  file.write(error_header_record(measured_err, ndata));
  file.write(column_header_record());
  // Rows follow kSearchedSlots order, and unflagged slots leave no row.
  for (int k : kSearchedSlots) {
    if (!is_searched(flags, k)) continue;
    file.write(bounds_row(k, fitted[k], bounds.plus[k], bounds.minus[k]));
  }
  file.close();
}

}  // namespace dfb
