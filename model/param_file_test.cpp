/*
 * Tests the parameter file of one laser through write_params, read_params, read_back_params,
 * set_slots and with_slots. Each fixture test gets its own TempDir, writes or hand-builds a file
 * there, and compares the written bytes, split into CR LF records by records_of, against fixed
 * text. It also compares the set read back against the model values. The sample set and
 * kSampleFile are kept in step digit for digit, so a change to the writer's format or unit
 * conversion shows up as a byte difference. Further cases check how titles are quoted, how phases
 * are folded, how skipped values keep the caller's data, and how a short file fails.
 */
#include "model/param_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::read_file;
using dfb::testing::TempDir;
using dfb::testing::write_file;

// Constants the e_peak and phase checks compare against with EXPECT_EQ, so their digits must stay
// exactly as they are; 180 degrees in the file reads back as kPiFloat.
constexpr double kHc = 1.9864775901806079e-19;
constexpr double kCharge = 1.6020000460965951e-19;
constexpr double kPiFloat = 3.1415927410125732;

// Splits text at each CR LF; for "a\r\nb\r\n" it gives {"a", "b"}, and start ends at 6, the text's
// size.
std::vector<std::string> records_of(const std::string& text) {
  std::vector<std::string> records;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    records.push_back(text.substr(start, end - start));
  }
  // Text after the last CR LF would otherwise be dropped silently, hiding a writer that ends its
  // last record without CR LF.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return records;
}

// A parameter set whose file is known digit for digit.
ParamSet sample() {
  ParamSet p;
  p.title = "ICDFB AR-HR";
  p.bragg_number = 1;
  p.cavity_length = 300.0;
  p.period = 0.24;
  // kappa_re is minus K_index, so -0.005 appears in the file as 0.5000000E-02.
  p.kappa_re = -0.005;
  p.kappa_im = 0.0;
  p.g_peak = -0.0025;
  p.gain2 = 0.5;
  // The gain-peak energy of a 1.55 um photon, which the file shows as 0.1550000E+04 nm.
  p.e_peak = kHc / (1.55 * kCharge);
  p.adj_factor = 1.5e-9;
  p.ng = 3.2;
  p.dndl = 0.0;
  // Amplitude reflectivity whose square, the power reflectivity 0.32, is what the file holds.
  p.r_rear = std::sqrt(0.32);
  p.r_front = std::sqrt(0.32);
  p.phase_rear = kPiFloat;
  // The front phase is -1.5 pi, or -270 degrees; the writer folds it by a full turn to the 90
  // degrees of record 16.
  p.minus_phase_front = 1.5 * kPiFloat;
  p.log_scale = 1;
  p.read_wavelength = 0;
  // Flags 6, 7, 12, 13, 18 and 19 are 0 because no record carries them; a read always sets them to
  // 0.
  p.fit_flags = {1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0};
  return p;
}

// Real fields are 13 characters, written as 0.ddddddd or -.ddddddd with an exponent; a blank and
// the flag follow where the record has one. K_gain shows -.0000000E+00 because the writer negates
// a +0 kappa_im.
const char* const kSampleFile =
    "ICDFB AR-HR         \r\n"
    "  1              bragg number\r\n"
    "0.3000000E+03    cavity length [um]\r\n"
    "0.2400000E+00 1  period of the grating [um]\r\n"
    "0.5000000E-02 1  K_index : index coupling coefficient [1/um]\r\n"
    "-.0000000E+00 0  K_gain  : gain coupling coefficient [1/um]\r\n"
    "-.2500000E-02 1  net peak gain [1/um]\r\n"
    "0.5000000E+00 1  net gain curvature [1/(um eV**2)]\r\n"
    "0.1550000E+04 0  gain peak wavelength [nm]\r\n"
    "0.1500000E-08 1  average adjustment factor\r\n"
    "0.3200000E+01 1  refractive index at bragg wavelength\r\n"
    "0.0000000E+00 1  wavelength dispersion of refractive index [1/um]\r\n"
    "0.3200000E+00 0  power reflectivity on rear facet\r\n"
    "0.3200000E+00 0  power reflectivity on front facet\r\n"
    "0.1800000E+03 1  phase of the grating on rear facet [degree]\r\n"
    "0.9000000E+02 0  phase of the grating on front facet [degree]\r\n"
    "         1 log scale (when 1, log scale)\r\n"
    "         0 read wavelength from data file (when 1, from file)\r\n";

// Gives each test a fresh directory, so files left by one test are never seen by another.
class ParamFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  TempDir dir_;
};

// Byte-exact comparison, CR LF endings and label blanks included.
TEST_F(ParamFileTest, WritesTheLabelledRecords) {
  write_params(sample(), path("dfb.new"));
  EXPECT_EQ(read_file(path("dfb.new")), kSampleFile);
}

// Record 1 is the 20-character title, record 2 a 3-character integer field, and record 3 a
// 13-character real with no flag. Records 4 to 16 are 15 characters before their label, and
// records 17 and 18 have 10-character integer fields.
TEST_F(ParamFileTest, RecordsHaveTheirFixedLengths) {
  write_params(sample(), path("dfb.new"));
  const std::vector<std::string> records = records_of(read_file(path("dfb.new")));
  ASSERT_EQ(records.size(), 18u);
  EXPECT_EQ(records[0].size(), 20u);
  EXPECT_EQ(records[1].size(), 3u + 26u);
  EXPECT_EQ(records[2].size(), 13u + 22u);
  EXPECT_EQ(records[3].size(), 43u);
  for (int r = 4; r <= 16; ++r) {
    EXPECT_EQ(records[static_cast<std::size_t>(r - 1)].size(),
              15 + kParamRecords[static_cast<std::size_t>(r - 1)].label.size())
        << "record " << r;
  }
  EXPECT_EQ(records[16].size(), 10u + 30u);
  EXPECT_EQ(records[17].size(), 10u + 51u);
}

// write_params must not fold phases or zero unrecorded fields in the caller's set.
TEST_F(ParamFileTest, WriteLeavesItsArgumentUnchanged) {
  const ParamSet p = sample();
  ParamSet copy = p;
  write_params(copy, path("dfb.new"));
  EXPECT_EQ(copy.title, p.title);
  EXPECT_EQ(set_slots(copy), set_slots(p));
  EXPECT_EQ(copy.fit_flags, p.fit_flags);
}

// Reads kSampleFile back into a default set, so every checked field must come from the file.
TEST_F(ParamFileTest, ReadsTheSampleBackInModelUnits) {
  write_file(path("dfb.new"), kSampleFile);
  ParamSet p;
  read_params(path("dfb.new"), p);
  EXPECT_EQ(p.title, "ICDFB               ");  // unquoted: only the first word
  EXPECT_EQ(p.bragg_number, 1);
  EXPECT_EQ(p.cavity_length, 300.0);
  EXPECT_EQ(p.period, 0.24);
  EXPECT_EQ(p.kappa_re, -0.005);
  EXPECT_EQ(p.kappa_im, 0.0);
  EXPECT_FALSE(std::signbit(p.kappa_im));  // -(-0) is +0
  EXPECT_EQ(p.g_peak, -0.0025);
  EXPECT_EQ(p.e_peak, kHc / (1.55 * kCharge));
  EXPECT_NEAR(p.e_peak, 1.24 / 1.55, 1e-5);  // hc/e = 1.24 eV um with e = 1.602e-19
  EXPECT_EQ(p.adj_factor, 1.5e-9);
  EXPECT_EQ(p.ng, 3.2);
  EXPECT_EQ(p.r_rear, std::sqrt(0.32));
  EXPECT_EQ(p.r_front, std::sqrt(0.32));
  EXPECT_EQ(p.phase_rear, kPiFloat);  // 180 degrees
  EXPECT_NEAR(p.minus_phase_front, -0.5 * kPiFloat, 1e-15);  // front phase 90 degrees
  EXPECT_EQ(p.log_scale, 1);
  EXPECT_EQ(p.read_wavelength, 0);
  EXPECT_EQ(p.fit_flags, sample().fit_flags);
  EXPECT_EQ(p.int_loss, 0.0);
  EXPECT_EQ(p.confinement, 1.0);
}

// Takes values with more than seven digits, and flags and switches outside 0 and 1, to show that
// only reals are rounded; integers pass unchanged.
TEST_F(ParamFileTest, RoundTripKeepsSevenDigits) {
  ParamSet p;
  p.title = "GCDFB";
  p.bragg_number = 2;
  p.cavity_length = 312.3456789;
  p.period = 0.2401234567;
  p.kappa_re = 0.0123456789;
  p.kappa_im = -0.00098765432;
  p.g_peak = 0.0031415926;
  p.gain2 = -12.3456789;
  p.e_peak = 0.812345678;
  p.adj_factor = 3.3333333e-10;
  p.ng = 3.56789012;
  p.dndl = -0.234567891;
  p.r_rear = 0.98765432;
  p.r_front = 0.0123456789;
  p.phase_rear = 1.23456789;
  p.minus_phase_front = 4.56789012;
  p.log_scale = 2;
  p.read_wavelength = -1;
  p.fit_flags = {1, 0, 2, 9, 1, 0, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0};
  write_params(p, path("dfb.new"));
  ParamSet q;
  read_params(path("dfb.new"), q);
  EXPECT_EQ(q.title, "GCDFB               ");
  EXPECT_EQ(q.bragg_number, 2);
  EXPECT_EQ(q.log_scale, 2);
  EXPECT_EQ(q.read_wavelength, -1);
  EXPECT_EQ(q.fit_flags, p.fit_flags);
  // Slots are compared with a relative tolerance of 6e-7, a little over the half unit in the
  // seventh digit that rounding may cost.
  const ParamSlots a = set_slots(p);
  ParamSlots b = set_slots(q);
  // the front phase, -261.7 degrees, comes back folded by a full turn
  EXPECT_NEAR(b[slot::minus_phase_front] + 2 * kPiFloat, a[slot::minus_phase_front], 6e-7 * 4.57);
  // With the folded phase checked, the loop below can compare every slot the same way.
  b[slot::minus_phase_front] = a[slot::minus_phase_front];
  for (int k = 0; k < kSlotCount; ++k) {
    EXPECT_NEAR(b[static_cast<std::size_t>(k)], a[static_cast<std::size_t>(k)],
                6e-7 * std::fabs(a[static_cast<std::size_t>(k)]))
        << "slot " << k + 1;
  }
  // cavity_length is not a slot, so it is checked on its own.
  EXPECT_NEAR(q.cavity_length, p.cavity_length, 5e-7 * p.cavity_length);
  // A set read from the file writes the same file again.
  write_params(q, path("again.new"));
  EXPECT_EQ(read_file(path("again.new")), read_file(path("dfb.new")));
}

// A quoted title is read whole, but it is written unquoted as its 20 characters, so a later read
// takes only the first word. The facet code then turns blank.
TEST_F(ParamFileTest, QuotedTitleIsReadWholeOnlyUntilItIsRewritten) {
  std::string text = kSampleFile;
  text.replace(0, 20, "'ICDFB AR-HR' free comment");
  write_file(path("dfb.new"), text);
  ParamSet p;
  read_params(path("dfb.new"), p);
  EXPECT_EQ(p.title, "ICDFB AR-HR         ");
  EXPECT_EQ(dfb_type(p), "ICDFB");
  EXPECT_EQ(facet_code(p), "AR-HR");
  write_params(p, path("dfb.new"));
  read_params(path("dfb.new"), p);
  EXPECT_EQ(p.title, "ICDFB               ");
  EXPECT_EQ(dfb_type(p), "ICDFB");
  EXPECT_EQ(facet_code(p), "     ");
}

// A title is one free-format text value. Written as it stands, a title
// without a word (empty or blank: the reader skips a blank line), one that
// begins with a comma, a slash or a bare repeat count, or one that opens a
// quote it does not close (a repeat count before it included) would not read
// back from its record, and every later record would move. Such titles are written as a quoted empty text; all others as their
// 20 characters.
TEST_F(ParamFileTest, EveryTitleIsWrittenSoThatTheFileReadsBack) {
  // Each case follows record 1 through read, rewrite and read. "'A B'C" holds quotes, is written
  // as it stands, and reads back as the quoted A B. "3*ICDFB" reads back as ICDFB.
  const struct {
    const char* in_file;        // record 1 as a user wrote it
    const char* written;        // record 1 as rewritten (20 characters)
    const char* read_back;      // the title then read back
  } cases[] = {
      {"''", "''                  ", "                    "},
      {"\"\"", "''                  ", "                    "},
      {"' '", "''                  ", "                    "},
      {"', ICDFB'", "''                  ", "                    "},
      {"'/ICDFB'", "''                  ", "                    "},
      {"\"'ICDFB\"", "''                  ", "                    "},
      {"'3*'", "''                  ", "                    "},
      {"\"2*'abc\"", "''                  ", "                    "},
      {"\"'A B'C\"", "'A B'C              ", "A B                 "},
      {"'3*ICDFB'", "3*ICDFB             ", "ICDFB               "},
      {"' ICDFB'", " ICDFB              ", "ICDFB               "},
      {"'ICDFB AR-HR'", "ICDFB AR-HR         ", "ICDFB               "},
  };
  // Only record 1 changes between cases; records 2 to 18 come from kSampleFile, so the later
  // checks show whether they stayed in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in_file);
    std::string text = kSampleFile;
    text.replace(0, 20, c.in_file);
    write_file(path("dfb.new"), text);
    ParamSet p;
    read_params(path("dfb.new"), p);
    write_params(p, path("dfb.new"));

    const std::vector<std::string> records = records_of(read_file(path("dfb.new")));
    ASSERT_EQ(records.size(), 18u);
    EXPECT_EQ(records[0], c.written);
    ParamSet back;
    read_params(path("dfb.new"), back);
    EXPECT_EQ(back.title, c.read_back);
    EXPECT_EQ(back.bragg_number, 1);
    EXPECT_EQ(back.fit_flags, p.fit_flags);
    EXPECT_EQ(back.log_scale, 1);
    EXPECT_EQ(back.read_wavelength, 0);
  }
}

// Every title of one to three characters over the characters that mean
// something to the reader (quotes, repeat star, slash, comma, a digit, a
// letter, blank): the written file reads back with all 18 records intact,
// and record 1 holds the title's own 20 characters exactly when they, put
// there by hand, read back as a title with the records below intact (a file
// on disk, read by read_params); otherwise the quoted empty title.
TEST_F(ParamFileTest, GeneratedTitlesAllReadBackAndKeepTheirCharactersWhereTheyCan) {
  // Eight characters in one to three places give 8 + 64 + 512 = 584 titles.
  const std::string alphabet = "'\"*/,2a ";
  std::vector<std::string> titles;
  for (char a : alphabet) {
    titles.emplace_back(1, a);
    for (char b : alphabet) {
      titles.push_back(std::string{a, b});
      for (char c : alphabet) titles.push_back(std::string{a, b, c});
    }
  }
  // The reference is the sample as read from its own file, so comparisons are against rounded and
  // folded values rather than sample() itself.
  ParamSet reference;
  write_params(sample(), path("reference.new"));
  read_params(path("reference.new"), reference);
  const std::vector<std::string> reference_records = records_of(read_file(path("reference.new")));
  // Compares every read field except the title, which is exactly what a misplaced record 1 would
  // disturb.
  const auto intact = [&reference](const ParamSet& q) {
    return q.bragg_number == reference.bragg_number && q.cavity_length == reference.cavity_length &&
           set_slots(q) == set_slots(reference) && q.fit_flags == reference.fit_flags &&
           q.log_scale == reference.log_scale && q.read_wavelength == reference.read_wavelength;
  };
  // A sentinel no read can leave, since a title read is 20 characters; if it survives, the read
  // took no title from record 1.
  const std::string no_title = "\x01";  // no read can give a title of one character

  for (const std::string& title : titles) {
    SCOPED_TRACE("title [" + title + "]");
    std::string field = title;
    field.resize(20, ' ');

    // The title field put there by hand, followed by the reference's records 2 to 18 unchanged.
    std::string by_hand = field + "\r\n";
    for (std::size_t r = 1; r < reference_records.size(); ++r) by_hand += reference_records[r] + "\r\n";
    write_file(path("by_hand.new"), by_hand);
    ParamSet hand;
    hand.title = no_title;
    bool reads_back = false;
    // A title that shifts the records can run the read out of lines, so a FatalFileError counts as
    // not reading back.
    try {
      read_params(path("by_hand.new"), hand);
      reads_back = hand.title != no_title && intact(hand);
    } catch (const FatalFileError&) {
    }

    ParamSet p = sample();
    p.title = field;
    write_params(p, path("dfb.new"));
    const std::vector<std::string> records = records_of(read_file(path("dfb.new")));
    ASSERT_EQ(records.size(), 18u);
    // The writer must keep the title's own characters exactly when the hand-made file read back,
    // and otherwise write the quoted empty text.
    EXPECT_EQ(records[0], reads_back ? field : "''                  ");
    ParamSet back;
    ASSERT_NO_THROW(read_params(path("dfb.new"), back));
    EXPECT_TRUE(intact(back));
    EXPECT_EQ(back.title, reads_back ? hand.title : std::string(20, ' '));
  }
}

// What a program learns in memory about the file it is about to write is
// what the written file reads back as.
TEST_F(ParamFileTest, ReadBackInMemoryIsTheWrittenFileReadAgain) {
  // Phases out of the sample's range, a blank title, a NaN gain, a zero gain-peak energy and a
  // Bragg number too wide for its field, besides the plain sample.
  ParamSet outside = sample();
  outside.phase_rear = 3.9;  // folded on writing
  outside.minus_phase_front = -4.1;
  outside.cavity_length = 123.456789012;
  ParamSet odd = sample();
  odd.title = " ";
  odd.g_peak = std::nan("");
  odd.e_peak = 0.0;
  odd.bragg_number = 1000;
  for (const ParamSet& p : {sample(), outside, odd}) {
    write_params(p, path("dfb.new"));
    // Starting from p means fields the file leaves out keep p's values on both paths.
    ParamSet from_disk = p;
    read_params(path("dfb.new"), from_disk);
    const ParamSet in_memory = read_back_params(p, path("dfb.new"));

    // Written again, both give the same file byte for byte (NaN included).
    write_params(from_disk, path("a.new"));
    write_params(in_memory, path("b.new"));
    EXPECT_EQ(read_file(path("a.new")), read_file(path("b.new")));
    const ParamSlots a = set_slots(from_disk);
    const ParamSlots b = set_slots(in_memory);
    for (int k = 0; k < kSlotCount; ++k) {
      // NaN never equals itself, so two NaNs count as a match.
      EXPECT_TRUE(a[k] == b[k] || (std::isnan(a[k]) && std::isnan(b[k]))) << "slot " << k + 1;
    }
    EXPECT_EQ(in_memory.cavity_length, from_disk.cavity_length);
    EXPECT_EQ(in_memory.title, from_disk.title);
  }
}

// The plain file uses LF endings, a comma between value and flag, plain numbers, no labels and no
// newline at the end. It must give the same set, since the reader takes values in free format and
// ignores what follows them.
TEST_F(ParamFileTest, HandWrittenFileWithoutLabelsReadsAlike) {
  write_file(path("labelled.new"), kSampleFile);
  write_file(path("plain.new"),
             "ICDFB\n1\n300\n0.24 1\n0.005,1\n0 0\n-0.0025 1\n0.5 1\n1550 0\n1.5e-9 1\n"
             "3.2 1\n0 1\n0.32 0\n0.32 0\n180 1\n90 0\n1\n0");
  ParamSet a, b;
  read_params(path("labelled.new"), a);
  read_params(path("plain.new"), b);
  EXPECT_EQ(a.title, b.title);
  EXPECT_EQ(set_slots(a), set_slots(b));
  EXPECT_EQ(a.fit_flags, b.fit_flags);
  EXPECT_EQ(a.log_scale, b.log_scale);
  EXPECT_EQ(a.read_wavelength, b.read_wavelength);
}

// With its flag gone, record 7's read takes the next line's value as the flag, so each later
// record moves up one line and the file ends before record 18.
TEST_F(ParamFileTest, RecordMissingItsFlagShiftsTheRestIntoEndOfFile) {
  std::string text = kSampleFile;
  const std::string record7 = "-.2500000E-02 1  net peak gain [1/um]";
  text.replace(text.find(record7), record7.size(), "-.2500000E-02");
  write_file(path("dfb.new"), text);
  ParamSet p = sample();
  p.cavity_length = 123.0;
  try {
    read_params(path("dfb.new"), p);
    FAIL() << "read a file that is one line short";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.kind, FileErrorKind::end_of_file);
    EXPECT_EQ(e.unit, unit::param_file);
  }
  // The caller's set stays as it was because a failed read changes nothing in `params`.
  EXPECT_EQ(p.cavity_length, 123.0);  // no partial result
}

TEST_F(ParamFileTest, MissingOrShortFileIsFatalAndLeftBehind) {
  ParamSet p;
  // A file that does not exist is fatal.
  EXPECT_THROW(read_params(path("dfb.new"), p), FatalFileError);
  EXPECT_EQ(read_file(path("dfb.new")), "");
  std::string text = kSampleFile;
  // The file is cut just before record 18.
  write_file(path("short.new"), text.substr(0, text.rfind("         0 read")));
  EXPECT_THROW(read_params(path("short.new"), p), FatalFileError);
}

// A slash ends a record and keeps everything after it: here, K_index with its flag, or just the
// rear phase's flag. Two commas are null values, keeping both the gain peak and its flag.
TEST_F(ParamFileTest, SlashOrNullValueKeepsTheCallersValues) {
  std::string text = kSampleFile;
  text.replace(text.find("0.5000000E-02 1"), 15, "/ 0.5000000E-02");  // K_index
  text.replace(text.find("0.1800000E+03 1"), 15, "0.1800000E+03 /");  // rear phase flag
  text.replace(text.find("0.1550000E+04 0"), 15, ",,             ");  // gain peak
  write_file(path("dfb.new"), text);
  ParamSet p;
  p.kappa_re = 0.75;
  p.e_peak = 1.25;
  p.fit_flags[slot::kappa_re] = 7;
  p.fit_flags[slot::e_peak] = 8;
  p.fit_flags[slot::phase_rear] = 9;
  read_params(path("dfb.new"), p);
  EXPECT_EQ(p.kappa_re, 0.75);
  EXPECT_EQ(p.fit_flags[slot::kappa_re], 7);
  EXPECT_EQ(p.e_peak, 1.25);
  EXPECT_EQ(p.fit_flags[slot::e_peak], 8);
  // The rear phase before the slash is still read and converted.
  EXPECT_EQ(p.phase_rear, kPiFloat);
  EXPECT_EQ(p.fit_flags[slot::phase_rear], 9);
}

// Record 2 given as 12.7 must read as 12, the whole part, without failing.
TEST_F(ParamFileTest, IntegerRecordsTakeTheWholePartOnly) {
  std::string text = kSampleFile;
  text.replace(0, text.find("\r\n") + 2, "ICDFB\r\n");
  text.replace(text.find("  1              bragg"), 3, "12.7");
  write_file(path("dfb.new"), text);
  ParamSet p;
  read_params(path("dfb.new"), p);
  EXPECT_EQ(p.bragg_number, 12);
}

// Rear 1.5 pi is written as -90 degrees, and a minus-front phase of 1.5 pi as +90. Rear -0.5 pi
// and 3 pi, and their front counterparts, are written without folding. A zero minus-front phase
// gives -0 degrees.
TEST_F(ParamFileTest, PhasesAreFoldedOnWriting) {
  struct Case {
    double phase_rear;
    double minus_phase_front;
    const char* rear_degrees;
    const char* front_degrees;
  } cases[] = {
      {kPiFloat, kPiFloat, "0.1800000E+03", "0.1800000E+03"},
      {1.5 * kPiFloat, 1.5 * kPiFloat, "-.9000000E+02", "0.9000000E+02"},
      {0.5 * kPiFloat, 0.5 * kPiFloat, "0.9000000E+02", "-.9000000E+02"},
      {2 * kPiFloat, 2 * kPiFloat, "0.0000000E+00", "0.0000000E+00"},
      {0.0, 0.0, "0.0000000E+00", "-.0000000E+00"},
      {-0.5 * kPiFloat, -0.5 * kPiFloat, "-.9000000E+02", "0.9000000E+02"},  // unfolded
      {3 * kPiFloat, 3 * kPiFloat, "0.5400000E+03", "-.5400000E+03"},       // unfolded
  };
  for (const Case& c : cases) {
    ParamSet p = sample();
    p.phase_rear = c.phase_rear;
    p.minus_phase_front = c.minus_phase_front;
    write_params(p, path("dfb.new"));
    const std::vector<std::string> records = records_of(read_file(path("dfb.new")));
    ASSERT_EQ(records.size(), 18u);
    EXPECT_EQ(records[14].substr(0, 13), c.rear_degrees) << c.phase_rear;
    EXPECT_EQ(records[15].substr(0, 13), c.front_degrees) << c.minus_phase_front;
  }
}

// K_index and K_gain are both written negated, so a +0 field shows as -0. Reading negates again,
// so the value comes back as +0.
TEST_F(ParamFileTest, KGainZeroIsWrittenAsMinusZeroAndReadAsPlusZero) {
  ParamSet p = sample();
  p.kappa_im = 0.0;
  p.kappa_re = 0.0;
  write_params(p, path("dfb.new"));
  const std::vector<std::string> records = records_of(read_file(path("dfb.new")));
  EXPECT_EQ(records[4].substr(0, 13), "-.0000000E+00");
  EXPECT_EQ(records[5].substr(0, 13), "-.0000000E+00");
  ParamSet q;
  read_params(path("dfb.new"), q);
  EXPECT_EQ(q.kappa_im, 0.0);
  EXPECT_FALSE(std::signbit(q.kappa_im));
}

// The bragg number's field is 3 characters wide: 999 and -99 fit, while 1000 and -100 fill it with
// asterisks.
TEST_F(ParamFileTest, BraggNumberOutsideItsFieldIsAsterisks) {
  struct Case {
    int bragg;
    const char* field;
  } cases[] = {{1000, "***"}, {999, "999"}, {-99, "-99"}, {-100, "***"}};
  for (const Case& c : cases) {
    ParamSet p = sample();
    p.bragg_number = c.bragg;
    write_params(p, path("dfb.new"));
    EXPECT_EQ(records_of(read_file(path("dfb.new")))[1].substr(0, 3), c.field) << c.bragg;
  }
}

// Nonzero unrecorded fields and flags must neither reach the file nor survive a read into a set
// that held them.
TEST_F(ParamFileTest, FlagsAndFieldsInNoRecordAreNotWrittenAndReadAsZero) {
  ParamSet p = sample();
  for (int s : {slot::disp2, slot::disp3, slot::fphase_rear, slot::fphase_front, slot::unused18,
                slot::unused19}) {
    p.fit_flags[static_cast<std::size_t>(s)] = 1;
  }
  p.disp2 = p.disp3 = p.fphase_rear = p.fphase_front = p.slot18 = p.slot19 = 0.5;
  p.int_loss = 0.25;
  p.confinement = 0.5;
  write_params(p, path("dfb.new"));
  EXPECT_EQ(read_file(path("dfb.new")), kSampleFile);
  ParamSet q = p;
  read_params(path("dfb.new"), q);
  EXPECT_EQ(q.fit_flags, sample().fit_flags);
  EXPECT_EQ(q.disp2, 0.0);
  EXPECT_EQ(q.disp3, 0.0);
  EXPECT_EQ(q.fphase_rear, 0.0);
  EXPECT_EQ(q.fphase_front, 0.0);
  EXPECT_EQ(q.slot18, 0.0);
  EXPECT_EQ(q.slot19, 0.0);
  EXPECT_EQ(q.int_loss, 0.0);
  EXPECT_EQ(q.confinement, 1.0);
}

// The file stores the index at the Bragg wavelength; 3.3 divided by 1.1 gives 3.0 in the file, and
// reading multiplies back to 3.3.
TEST_F(ParamFileTest, IndexAtTheBraggWavelengthConvertsBothWays) {
  ParamSet p = sample();
  p.dndl = -0.25;
  p.period = 0.2;
  p.ng = 3.3;
  write_params(p, path("dfb.new"));
  // n_bragg = ng / (1 - 2 dndl period) = 3.3 / 1.1
  EXPECT_EQ(records_of(read_file(path("dfb.new")))[10].substr(0, 13), "0.3000000E+01");
  ParamSet q;
  read_params(path("dfb.new"), q);
  EXPECT_NEAR(q.ng, 3.3, 1e-15);
}

// Numbering slot k with the value k shows field by field which slot with_slots fills. set_slots
// reads the same fields back, except slots 12 and 13, which it reports as 0.
TEST(ParamSlotsTest, SetSlotsAndWithSlotsMapTheSameFields) {
  ParamSlots numbered{};
  for (int k = 0; k < kSlotCount; ++k) numbered[static_cast<std::size_t>(k)] = k + 1;
  const ParamSet p = with_slots(ParamSet{}, numbered);
  struct Case {
    double value;
    int slot_number;
  } cases[] = {
      {p.g_peak, 1},        {p.gain2, 2},        {p.e_peak, 3},        {p.ng, 4},
      {p.dndl, 5},          {p.disp2, 6},        {p.disp3, 7},         {p.kappa_re, 8},
      {p.kappa_im, 9},      {p.r_rear, 10},      {p.r_front, 11},      {p.fphase_rear, 12},
      {p.fphase_front, 13}, {p.period, 14},      {p.adj_factor, 15},   {p.phase_rear, 16},
      {p.minus_phase_front, 17}, {p.slot18, 18}, {p.slot19, 19},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value, c.slot_number);
  ParamSlots expected = numbered;
  expected[slot::fphase_rear] = 0.0;  // the facet reflection phases are always 0 in the slots
  expected[slot::fphase_front] = 0.0;
  EXPECT_EQ(set_slots(p), expected);
  // fields outside the slots are kept
  ParamSet base = sample();
  // with_slots replaces only the 19 slot fields; the title, cavity length, flags and switches stay
  // those of base.
  const ParamSet q = with_slots(base, numbered);
  EXPECT_EQ(q.title, base.title);
  EXPECT_EQ(q.cavity_length, base.cavity_length);
  EXPECT_EQ(q.fit_flags, base.fit_flags);
  EXPECT_EQ(q.log_scale, base.log_scale);
}

}  // namespace
}  // namespace dfb
