#include "model/param_file.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "textio/file_error.h"
#include "textio/free_reader.h"
#include "textio/number_format.h"
#include "textio/record_writer.h"

namespace dfb {

namespace {

constexpr double kHc = 1.9864775901806079e-19;              // h*c, J*um
constexpr double kElementaryCharge = 1.6020000460965951e-19;  // C (single-precision 1.602e-19)
constexpr double kPiSingle = 3.1415927410125732;             // pi as a float, widened
constexpr double kTwoPiSingle = 6.2831854820251465;          // 2*pi from the same float pi

constexpr int kFirstFlaggedRecord = 4;
constexpr int kLastFlaggedRecord = 16;
constexpr int kFlaggedRecordCount = kLastFlaggedRecord - kFirstFlaggedRecord + 1;

// Values of records 4 to 16 in the file's units, indexed by record number.
class FlaggedValues {
 public:
  double& operator[](int record) { return values_[static_cast<std::size_t>(record - kFirstFlaggedRecord)]; }
  double operator[](int record) const { return values_[static_cast<std::size_t>(record - kFirstFlaggedRecord)]; }

 private:
  std::array<double, kFlaggedRecordCount> values_{};
};

std::string title_field(const std::string& title) {
  std::string field = title.substr(0, kTitleWidth);
  field.resize(kTitleWidth, ' ');
  return field;
}

using ParamRecords = std::array<std::string, kParamRecordCount>;

const ParamRecord& record(int number) { return kParamRecords[static_cast<std::size_t>(number - 1)]; }

// Phase written to the file, in degrees, folded into (-180, 180] for a rear
// phase held in [0, 2*pi); other phases are written unfolded.
double rear_phase_degrees(double phase_rear) {
  const double p = (phase_rear * 360) / kTwoPiSingle;
  return (p > 180 && p <= 360) ? p - 360 : p;
}

double front_phase_degrees(double minus_phase_front) {
  const double q = ((-minus_phase_front) * 360) / kTwoPiSingle;
  return (q >= -360 && q <= -180) ? q + 360 : q;
}

// The values of records 4 to 16 as the file holds them, and which of them
// the file gave (not those left out by a slash or a null value).
struct RecordValues {
  FlaggedValues value;
  std::array<bool, kParamRecordCount + 1> given{};  // by record number
};

// Reads the 18 records from `in` into `p` (title, grating order, cavity
// length, fit flags and switches) and returns the values of records 4 to 16
// unconverted.
RecordValues read_record_values(FreeReader& in, ParamSet& p) {
  RecordValues read;
  in.read({TextTarget{&p.title, kTitleWidth}});
  in.read({&p.bragg_number});
  in.read({&p.cavity_length});
  for (int r = kFirstFlaggedRecord; r <= kLastFlaggedRecord; ++r) {
    int& flag = p.fit_flags[static_cast<std::size_t>(record(r).flag_slot)];
    read.given[static_cast<std::size_t>(r)] = (in.read({&read.value[r], &flag}) & 1u) != 0;
  }
  in.read({&p.log_scale});
  in.read({&p.read_wavelength});
  in.close();
  return read;
}

// Reads the 18 records from `in` and converts them into `params` (left as it
// was when the records end early).
void read_records(FreeReader& in, ParamSet& params) {
  ParamSet p = params;
  const RecordValues read = read_record_values(in, p);
  const FlaggedValues& value = read.value;
  const auto& given = read.given;
  auto has = [&given](int r) { return given[static_cast<std::size_t>(r)]; };

  p.int_loss = 0.0;
  p.confinement = 1.0;
  p.disp2 = 0.0;
  p.disp3 = 0.0;
  p.fphase_rear = 0.0;
  p.fphase_front = 0.0;
  p.slot18 = 0.0;
  p.slot19 = 0.0;
  for (int s : {slot::disp2, slot::disp3, slot::fphase_rear, slot::fphase_front, slot::unused18,
                slot::unused19}) {
    p.fit_flags[static_cast<std::size_t>(s)] = 0;
  }

  if (has(4)) p.period = value[4];
  if (has(7)) p.g_peak = value[7];
  if (has(8)) p.gain2 = value[8];
  if (has(10)) p.adj_factor = value[10];
  if (has(12)) p.dndl = value[12];

  if (has(5)) p.kappa_re = -value[5];
  if (has(6)) p.kappa_im = -value[6];
  if (has(13)) p.r_rear = std::sqrt(value[13]);
  if (has(14)) p.r_front = std::sqrt(value[14]);
  if (has(9)) {
    const double wavelength = value[9] / 1000.0;  // nm to um
    p.e_peak = kHc / (wavelength * kElementaryCharge);
  }
  if (has(15)) p.phase_rear = ((2 * value[15]) * kPiSingle) / 360;
  if (has(16)) p.minus_phase_front = -(((2 * value[16]) * kPiSingle) / 360);
  if (has(11)) p.ng = (1 - (2 * p.dndl) * p.period) * value[11];

  params = p;
}

std::string file_text(const ParamRecords& records) {
  std::string text;
  for (const std::string& r : records) {
    text += r;
    text += kLineEnd;
  }
  return text;
}

// Whether the reader takes `field`, written as record 1, back as a title
// that ends on its own line: the read gives the title a value (not a null
// value, a slash or a bare repeat count), and the next read starts on line
// 2, so every later record reads from its own line. A blank title (the
// reader skips the blank line) or a quote that it does not close (the
// quoted text runs on to the end of the file) fails.
bool reads_back_as_title(const std::string& field) {
  std::string text = field;
  text += kLineEnd;
  text += "  1";  // any record 2
  text += kLineEnd;
  FreeReader in(FreeReader::Text{std::move(text)}, "", unit::param_file);
  std::string title;
  int order = 0;
  try {
    const bool given = (in.read({TextTarget{&title, kTitleWidth}}) & 1u) != 0;
    in.read({&order});
    return given && in.line_of_last_read() == 2;
  } catch (const FatalFileError&) {
    return false;
  }
}

// Record 1: the 20 characters of the title when they read back as a title,
// otherwise the quoted empty text padded to 20 characters, which reads back
// as an empty title.
std::string title_record(const std::string& title) {
  const std::string field = title_field(title);
  if (reads_back_as_title(field)) return field;
  std::string empty = "''";
  empty.resize(kTitleWidth, ' ');
  return empty;
}

// The 18 records as written, without their line ends.
ParamRecords format_records(const ParamSet& p) {
  FlaggedValues value;
  value[4] = p.period;
  value[5] = -p.kappa_re;  // +0 is written as minus zero
  value[6] = -p.kappa_im;
  value[7] = p.g_peak;
  value[8] = p.gain2;
  value[9] = (kHc / (p.e_peak * kElementaryCharge)) * 1000;
  value[10] = p.adj_factor;
  value[11] = p.ng + ((2 * p.dndl) * p.ng * p.period) / (1 - (2 * p.dndl) * p.period);
  value[12] = p.dndl;
  value[13] = p.r_rear * p.r_rear;
  value[14] = p.r_front * p.r_front;
  value[15] = rear_phase_degrees(p.phase_rear);
  value[16] = front_phase_degrees(p.minus_phase_front);

  ParamRecords records;
  auto at = [&records](int r) -> std::string& { return records[static_cast<std::size_t>(r - 1)]; };
  at(1) = title_record(p.title);
  at(2) = int_field(p.bragg_number, 3) + std::string(record(2).label);
  at(3) = exp13(p.cavity_length) + std::string(record(3).label);
  for (int r = kFirstFlaggedRecord; r <= kLastFlaggedRecord; ++r) {
    const int flag = p.fit_flags[static_cast<std::size_t>(record(r).flag_slot)];
    at(r) = exp13(value[r]) + int_field(flag, 2) + std::string(record(r).label);
  }
  at(17) = int_field(p.log_scale, 10) + std::string(record(17).label);
  at(18) = int_field(p.read_wavelength, 10) + std::string(record(18).label);
  return records;
}

}  // namespace

void read_params(const std::string& fname, ParamSet& params) {
  FreeReader in(fname, unit::param_file);
  read_records(in, params);
}

void write_params(const ParamSet& p, const std::string& fname) {
  RecordWriter out(fname, unit::param_file);
  for (const std::string& r : format_records(p)) out.write(r);
  out.close();
}

double file_record_value(const std::string& fname, int number) {
  FreeReader in(fname, unit::param_file);
  ParamSet scratch;
  const RecordValues read = read_record_values(in, scratch);
  const bool in_range = number >= kFirstFlaggedRecord && number <= kLastFlaggedRecord;
  if (!in_range || !read.given[static_cast<std::size_t>(number)]) return std::nan("");
  return read.value[number];
}

ParamSet read_back_params(const ParamSet& p, const std::string& fname) {
  FreeReader in(FreeReader::Text{file_text(format_records(p))}, fname, unit::param_file);
  ParamSet back = p;
  read_records(in, back);
  return back;
}

// The parameter-set field behind each slot, in slot order (slot k at index
// k - 1): the one mapping that packs a parameter set into slots and writes
// fitted slots back.
constexpr std::array<double ParamSet::*, kSlotCount> kSlotFields = {
    &ParamSet::g_peak,       &ParamSet::gain2,        &ParamSet::e_peak,       &ParamSet::ng,
    &ParamSet::dndl,         &ParamSet::disp2,        &ParamSet::disp3,        &ParamSet::kappa_re,
    &ParamSet::kappa_im,     &ParamSet::r_rear,       &ParamSet::r_front,      &ParamSet::fphase_rear,
    &ParamSet::fphase_front, &ParamSet::period,       &ParamSet::adj_factor,   &ParamSet::phase_rear,
    &ParamSet::minus_phase_front, &ParamSet::slot18,  &ParamSet::slot19,
};

ParamSlots set_slots(const ParamSet& p) {
  ParamSlots s{};
  for (int k = 0; k < kSlotCount; ++k) s[k] = p.*kSlotFields[k];
  // Every parameter set has facet reflection phases of 0.
  s[slot::fphase_rear] = 0.0;
  s[slot::fphase_front] = 0.0;
  return s;
}

ParamSet with_slots(ParamSet base, const ParamSlots& s) {
  for (int k = 0; k < kSlotCount; ++k) base.*kSlotFields[k] = s[k];
  return base;
}

std::string dfb_type(const ParamSet& params) { return title_field(params.title).substr(0, 5); }

std::string facet_code(const ParamSet& params) { return title_field(params.title).substr(6, 5); }

}  // namespace dfb
