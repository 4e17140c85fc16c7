#include "textio/free_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>

#include "textio/file_error.h"
#include "textio/test_support.h"

namespace dfb {
namespace {

using dfb::testing::TempDir;
using dfb::testing::write_file;

constexpr int kUnit = 10;

class FreeReaderTest : public ::testing::Test {
 protected:
  // A file with `content`, ready to be read.
  std::string file(const std::string& content) {
    const std::string name = (dir_ / ("in" + std::to_string(count_++))).string();
    write_file(name, content);
    return name;
  }
  TempDir dir_;
  int count_ = 0;
};

TEST_F(FreeReaderTest, EachReadStartsOnANewLineAndIgnoresTheRestOfIt) {
  FreeReader in(file("1 2 3 label\n\n  \n4,5\n6\n7 8\n"), kUnit);
  int a = 0, b = 0;
  in.read({&a});
  EXPECT_EQ(a, 1);  // 2 and 3 are behind the value the read needs
  in.read({&a, &b});  // blank lines skipped; comma separates
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
  in.read({&a, &b});  // a value continued on the next line
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 7);
  EXPECT_FALSE(in.try_read({&a}));  // 8 was on the line just used
}

TEST_F(FreeReaderTest, SlashEndsTheReadAndLeavesTheRestUnchanged) {
  FreeReader in(file("7 / 8\n9/\n/\n'abc/def'x/ 3\n"), kUnit);
  int a = -1, b = -1;
  EXPECT_EQ(in.read({&a, &b}), 0b01u);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, -1);
  in.read({&a, &b});
  EXPECT_EQ(a, 9);
  EXPECT_EQ(b, -1);
  EXPECT_EQ(in.read({&a, &b}), 0u);
  EXPECT_EQ(a, 9);
  std::string text;
  double x = -1.0;
  in.read({TextTarget{&text, 8}, &x});  // slash inside quotes is text
  EXPECT_EQ(text, "abc/def ");
  EXPECT_EQ(x, -1.0);
}

TEST_F(FreeReaderTest, RepeatCountsAndNullValues) {
  FreeReader in(file("3*2.5 7\n2* 9\n1,,3\n,5\n2*,4\n1 , , 3\n2*'ab' x\n0*5\n"), kUnit);
  double d[4] = {-1, -1, -1, -1};
  EXPECT_EQ(in.read({&d[0], &d[1], &d[2], &d[3]}), 0b1111u);
  EXPECT_EQ(d[0], 2.5);
  EXPECT_EQ(d[1], 2.5);
  EXPECT_EQ(d[2], 2.5);
  EXPECT_EQ(d[3], 7.0);

  int a = -1, b = -2, c = -3;
  EXPECT_EQ(in.read({&a, &b, &c}), 0b100u);  // 2* is two null values
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 9);
  EXPECT_EQ(in.read({&a, &b, &c}), 0b101u);  // consecutive commas
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, -2);
  EXPECT_EQ(c, 3);
  a = b = -1;
  EXPECT_EQ(in.read({&a, &b}), 0b10u);  // a comma opening the read
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 5);
  a = b = c = -1;
  EXPECT_EQ(in.read({&a, &b, &c}), 0b100u);  // 2* then its comma
  EXPECT_EQ(c, 4);
  a = b = c = -1;
  EXPECT_EQ(in.read({&a, &b, &c}), 0b101u);  // blanks around commas
  EXPECT_EQ(a, 1);
  EXPECT_EQ(c, 3);
  std::string s1, s2, s3;
  in.read({TextTarget{&s1, 3}, TextTarget{&s2, 3}, TextTarget{&s3, 3}});
  EXPECT_EQ(s1, "ab ");
  EXPECT_EQ(s2, "ab ");
  EXPECT_EQ(s3, "x  ");
  in.read({&a});  // a zero count is no repeat: the number stops at '*'
  EXPECT_EQ(a, 0);
}

TEST_F(FreeReaderTest, QuotedAndUnquotedText) {
  FreeReader in(file("'ICDFB AR-HR' rest\nICDFB AR-HR\n\"it\"\"s\", 'don''t'\n"
                     "abcdefghijklmnopqrstuvwxyz\n'split\nline'\n'ab'cd 5\n"),
                kUnit);
  std::string title, other;
  in.read({TextTarget{&title, 20}});
  EXPECT_EQ(title, "ICDFB AR-HR         ");
  in.read({TextTarget{&title, 20}});
  EXPECT_EQ(title, "ICDFB               ");  // unquoted text ends at a blank
  in.read({TextTarget{&title, 5}, TextTarget{&other, 5}});
  EXPECT_EQ(title, "it\"s ");
  EXPECT_EQ(other, "don't");
  in.read({TextTarget{&title, 20}});
  EXPECT_EQ(title, "abcdefghijklmnopqrst");
  in.read({TextTarget{&title, 10}});
  EXPECT_EQ(title, "splitline ");  // the line end is not part of the text
  int n = 0;
  in.read({TextTarget{&title, 4}, &n});  // characters stuck to the quote dropped
  EXPECT_EQ(title, "ab  ");
  EXPECT_EQ(n, 5);
}

TEST_F(FreeReaderTest, IntegersConvertUpToTheFirstForeignCharacter) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {
      {"12.7", 12},          {"-12.7", -12},       {"+42", 42},
      {"1e3", 1},            {"12abc", 12},        {"abc", 0},
      {"-", 0},              {".5", 0},            {"'12'", 0},
      {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN}, {"-99999999999999999999", INT_MIN},
  };
  for (const Case& c : cases) {
    FreeReader in(file(std::string(c.text) + "\n"), kUnit);
    int value = -7;
    in.read({&value});
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST_F(FreeReaderTest, RealsConvertUpToTheFirstForeignCharacter) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"1.5", 1.5},
      {"-.5", -0.5},
      {"1550", 1550.0},
      {"1.5abc", 1.5},
      {"1.5.3", 1.5},
      {"1.5D2", 150.0},
      {"1.5d-2", 0.015},
      {"2E3", 2000.0},
      {"1.5e", 1.5},
      {"1.5e+", 1.5},
      {"1.5-", 1.5},
      {"0.1234567E+01", 1.234567},
      {"-.1234567E+01", -1.234567},
      {"0.1234567-100", 1.234567e-101},  // exponent written without its letter
      {"0.1234567+100", 1.234567e99},
      {"-.1234567+100", -1.234567e99},
      {"abc", 0.0},
      {".", 0.0},
      {"1e400", kInf},
      {"-1e99999999999999999999", -kInf},
      {"1e-400", 0.0},
      {"INF", kInf},
      {"-INF", -kInf},
      {"Infinity", kInf},
  };
  for (const Case& c : cases) {
    FreeReader in(file(std::string(c.text) + " tail\n"), kUnit);
    double value = -7.0;
    in.read({&value});
    EXPECT_EQ(value, c.value) << c.text;
  }
  FreeReader nan_in(file("NaN\n"), kUnit);
  double value = 0.0;
  nan_in.read({&value});
  EXPECT_TRUE(std::isnan(value));
}

TEST_F(FreeReaderTest, MinusZeroKeepsItsSign) {
  FreeReader in(file("-.0000000E+00\n"), kUnit);
  double value = 1.0;
  in.read({&value});
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(std::signbit(value));
}

TEST_F(FreeReaderTest, FloatTargetRoundsTheDecimalTextOnce) {
  // Just above the midpoint between 1 and the next float: the nearest
  // double is the midpoint itself, which would then round to 1.
  FreeReader in(file("1.0000000596046447753906250001 0.1\n"), kUnit);
  float a = 0.0f, b = 0.0f;
  in.read({&a, &b});
  EXPECT_EQ(a, 1.00000011920928955078125f);
  EXPECT_EQ(b, 0.1f);
}

TEST_F(FreeReaderTest, TabsSeparateAndCarriageReturnsAreDropped) {
  FreeReader in(file("1\t2\r\n\r\n3,\t4\r\n"), kUnit);
  int a = 0, b = 0;
  in.read({&a, &b});
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  in.read({&a, &b});
  EXPECT_EQ(a, 3);
  EXPECT_EQ(b, 4);
}

TEST_F(FreeReaderTest, LastLineWithoutLineFeedIsRead) {
  FreeReader in(file("1\n2 3"), kUnit);
  int a = 0, b = 0;
  in.read({&a});
  in.read({&a, &b});
  EXPECT_EQ(a, 2);
  EXPECT_EQ(b, 3);
}

// A UTF-8 byte-order mark is skipped at the very start of a file: the first
// value reads as it would without it. Anywhere else it is a character of
// the line (a number behind it then reads as 0).
TEST_F(FreeReaderTest, ByteOrderMarkIsSkippedAtTheStartOfTheFileOnly) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char* what;
    std::string content;
    int reads;  // which read gives the value checked
    const char* title;
    double number;
  } cases[] = {
      {"quoted title", bom + "'ICDFB AR-HR' 1\n", 1, "ICDFB AR-HR", 0},
      {"unquoted title", bom + "ICDFB AR-HR\n", 1, "ICDFB", 0},
      {"spectrum point", bom + "1550.5 -30.25\n", 1, "1550.5", 1550.5},
      {"mark alone on the first line, a blank line", bom + "\r\n1549 2\n", 1, "1549", 1549},
      {"mark at the start of a later line", "1\n" + bom + "2\n", 2, "\xEF\xBB\xBF" "2", 0},
      {"a second mark", bom + bom + "5\n", 1, "\xEF\xBB\xBF" "5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FreeReader text_in(file(c.content), kUnit);
    FreeReader number_in(file(c.content), kUnit);
    std::string title;
    double number = -1;
    for (int r = 0; r < c.reads; ++r) {
      text_in.read({TextTarget{&title, 20}});
      number_in.read({&number});
    }
    EXPECT_EQ(title, (c.title + std::string(20, ' ')).substr(0, 20));
    EXPECT_EQ(number, c.number);
  }
}

// The line on which a read found its first value, blank lines counted: how
// a program names a spectrum point by its line in the file.
TEST_F(FreeReaderTest, LineOfLastReadIsTheLineOfItsFirstValue) {
  FreeReader in(file("\n\n1 2\n3\n\n4 5\n'a\nb'\n,\n"), kUnit);
  double a = 0, b = 0;
  std::string text;
  in.read({&a, &b});
  EXPECT_EQ(in.line_of_last_read(), 3);
  in.read({&a, &b});  // 3, then 4 from two lines further down
  EXPECT_EQ(b, 4);
  EXPECT_EQ(in.line_of_last_read(), 4);
  in.read({TextTarget{&text, 4}});  // a quoted text over two lines
  EXPECT_EQ(in.line_of_last_read(), 7);
  in.read({&a});  // a null value
  EXPECT_EQ(in.line_of_last_read(), 9);
  EXPECT_FALSE(in.try_read({&a}).has_value());
  EXPECT_EQ(in.line_of_last_read(), 0);
}

TEST_F(FreeReaderTest, EndOfFileIsFatalForReadAndReportedByTryRead) {
  const std::string name = file("1\n\n");
  {
    FreeReader in(name, kUnit);
    double a = 0.0, b = -1.0;
    EXPECT_FALSE(in.try_read({&a, &b}));
    EXPECT_EQ(a, 1.0);  // taken before the end
    EXPECT_EQ(b, -1.0);
  }
  FreeReader in(name, kUnit);
  int a = 0, b = 0;
  try {
    in.read({&a, &b});
    FAIL() << "no error at end of file";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.kind, FileErrorKind::end_of_file);
    EXPECT_EQ(e.statement, FileStatement::read);
    EXPECT_EQ(e.unit, kUnit);
    EXPECT_EQ(e.file, name);
  }
}

TEST_F(FreeReaderTest, UnclosedQuoteMeetsTheEndOfFile) {
  FreeReader in(file("'never closed\nmore\n"), kUnit);
  std::string text;
  EXPECT_THROW(in.read({TextTarget{&text, 20}}), FatalFileError);
}

TEST_F(FreeReaderTest, MissingFileIsCreatedEmpty) {
  const std::filesystem::path name = dir_ / "dfb.new";
  {
    FreeReader in(name.string() + "   ", kUnit);  // trailing blanks are no part of the name
    int a = 0;
    EXPECT_FALSE(in.try_read({&a}));
  }
  ASSERT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(std::filesystem::file_size(name), 0u);
}

TEST_F(FreeReaderTest, ReadOnlyFileCanBeRead) {
  const std::string name = file("5\n");
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  FreeReader in(name, kUnit);
  int a = 0;
  in.read({&a});
  EXPECT_EQ(a, 5);
}

TEST_F(FreeReaderTest, FilesThatCannotBeOpenedOrReadAreFatal) {
  const std::string in_missing_dir = (dir_ / "no_such_dir" / "spec.dat").string();
  try {
    FreeReader in(in_missing_dir, 11);
    FAIL() << "opened a file in a missing directory";
  } catch (const FatalFileError& e) {
    EXPECT_EQ(e.kind, FileErrorKind::open_failed);
    EXPECT_EQ(e.statement, FileStatement::open);
    EXPECT_EQ(e.unit, 11);
  }
  // A directory opens but cannot be read.
  EXPECT_THROW(
      {
        FreeReader in(dir_.path().string(), 11);
        int a = 0;
        in.read({&a});
      },
      FatalFileError);
}

}  // namespace
}  // namespace dfb
