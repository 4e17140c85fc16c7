// Random and truncated inputs for the free-format reader: every read must
// end (with values, a slash or end of file) without crashing, hanging or
// undefined behaviour; run under the sanitizers.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "textio/file_error.h"
#include "textio/free_reader.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::TempDir;
using dfb::testing::write_file;

std::string random_content(std::mt19937& rng) {
  static const std::string kAlphabet = "0123456789012345.eEdD+-*/,'\" \t\r\n\nINFNaxyz";
  std::uniform_int_distribution<int> length(0, 400);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(kAlphabet.size()) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> raw(0, 9);
  std::string content;
  const int n = length(rng);
  for (int i = 0; i < n; ++i) {
    content += raw(rng) == 0 ? static_cast<char>(byte(rng)) : kAlphabet[static_cast<std::size_t>(pick(rng))];
  }
  return content;
}

// Reads the whole file with mixed targets; returns the number of reads that
// did not meet the end of the file.
int read_all(const std::string& name) {
  FreeReader in(name, unit::param_file);
  int reads = 0;
  for (int round = 0;; ++round) {
    int i = 0;
    double d = 0.0;
    float f = 0.0f;
    std::string text;
    std::optional<ReadMask> mask;
    switch (round % 4) {
      case 0: mask = in.try_read({&d, &i}); break;
      case 1: mask = in.try_read({TextTarget{&text, 20}}); break;
      case 2: mask = in.try_read({&f, &f, &d}); break;
      default: mask = in.try_read({&i}); break;
    }
    if (!mask) return reads;
    ++reads;
  }
}

TEST(FreeReaderFuzz, RandomInputsEndCleanly) {
  TempDir dir;
  const std::string name = (dir / "fuzz.dat").string();
  std::mt19937 rng(20240611u);
  for (int iteration = 0; iteration < 2000; ++iteration) {
    const std::string content = random_content(rng);
    write_file(name, content);
    const auto lines = std::count(content.begin(), content.end(), '\n') + 1;
    // every read takes at least one line of its own
    EXPECT_LE(read_all(name), lines) << iteration;
  }
}

TEST(FreeReaderFuzz, TruncatedParameterFileIsCompleteOrEndOfFile) {
  const std::string full =
      "'ICDFB AR-HR'\r\n  1  bragg number\r\n0.3000000E+03 cavity\r\n"
      "0.2400000E+00 1  period\r\n0.5000000E-02 1\r\n-.0000000E+00 0\r\n"
      "0.1000000-100 1\r\n3*0.5 /\r\n0.1550000+100 1\r\n, 2\r\n\t0.3\t1\r\n"
      "1.5d-3 1\r\n0.32 0\r\n0.32 0\r\n0.18E+03 1\r\n-.9E+02 1\r\n1\r\n1";
  TempDir dir;
  const std::string name = (dir / "dfb.new").string();
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    write_file(name, full.substr(0, cut));
    try {
      FreeReader in(name, unit::param_file);
      std::string title;
      int n = 0;
      double x = 0.0;
      in.read({TextTarget{&title, 20}});
      in.read({&n});
      in.read({&x});
      for (int record = 4; record <= 16; ++record) in.read({&x, &n});
      in.read({&n});
      in.read({&n});
    } catch (const FatalFileError& e) {
      EXPECT_EQ(e.kind, FileErrorKind::end_of_file) << cut;
    }
  }
}

TEST(FreeReaderFuzz, HugeValuesAndLines) {
  TempDir dir;
  const std::string name = (dir / "big.dat").string();
  const std::string many_zeros(5000, '0');
  write_file(name, "1" + many_zeros + "e-5000 1e+" + many_zeros + "7\n" +
                       std::string(1000000, 'x') + "\n" + many_zeros + "*3 " + many_zeros +
                       "2*4\n'" + std::string(100000, 'q') + "\n");
  FreeReader in(name, unit::spectrum_file);
  double a = 0.0, b = 0.0;
  in.read({&a, &b});
  EXPECT_EQ(a, 1.0);
  EXPECT_EQ(b, 1e7);
  int i = -1;
  in.read({&i});
  EXPECT_EQ(i, 0);
  int j = -1, k = -1;
  in.read({&i, &j, &k});  // a zero repeat count is a plain number; then 2*4
  EXPECT_EQ(i, 0);
  EXPECT_EQ(j, 4);
  EXPECT_EQ(k, 4);
  std::string text;
  EXPECT_THROW(in.read({TextTarget{&text, 20}}), FatalFileError);  // unclosed quote
}

}  // namespace
}  // namespace dfb
