#pragma once
// Free-format (list-directed) reading of one text file, read by read.
//
// - Each read starts on a new line and takes as many lines as it needs;
//   blank lines are skipped. Whatever follows the last value a read needs
//   on its line is ignored.
// - Values are separated by blanks, a comma or line ends; a tab counts as a
//   blank and carriage returns are dropped. Two commas in a row (or a comma
//   opening the read) give a null value, which leaves its target unchanged.
// - A slash ends the read; the remaining targets keep their values.
// - r*v stands for r copies of v, r* alone for r null values.
// - Text is quoted with apostrophes or double quotes (a doubled quote stands
//   for one; a quoted value may go on over line ends, which are not part of
//   it), or unquoted, ending at a blank, comma, slash or line end. A text
//   target has a width: longer text is cut, shorter text padded with blanks.
// - A number is converted up to the first character that cannot belong to
//   it; the rest of that value is dropped without an error. Integers take a
//   sign and digits only ("12.7" and "12e3" both give 12) and saturate at
//   the limits of int. Reals take a sign, digits with an optional point and
//   an exponent written with E, e, D or d, or with its sign alone and no
//   letter ("0.1234567-100"); an exponent too large gives an infinity, one
//   too small zero. The words INF and NaN (any case, optionally signed) read
//   as infinity and not-a-number, so the fixed-layout fields written by the
//   suite read back. A float target is converted once, directly from the
//   decimal text to the nearest float. A value with no number at its start
//   (a quoted value included) gives 0.
// - The last line of a file need not end with a line feed.
// - A UTF-8 byte-order mark (EF BB BF), which some editors put at the start
//   of a text file, is skipped at the very start of the file and nowhere
//   else.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace dfb {

struct TextTarget {
  std::string* text;
  int width;
};

using ReadTarget = std::variant<int*, double*, float*, TextTarget>;

// Bit i is set when target i (i < 32) received a value in the read; a
// target left by a slash, a null value or end of file has its bit clear.
using ReadMask = std::uint32_t;

class FreeReader {
 public:
  // Opens `name` (trailing blanks ignored) for reading only; a file that
  // does not exist is created empty first. FatalFileError (OPEN, `unit`)
  // when the system refuses either.
  FreeReader(std::string_view name, int unit);
  ~FreeReader();
  FreeReader(const FreeReader&) = delete;
  FreeReader& operator=(const FreeReader&) = delete;

  // Reads `text` as if it were the content of the file `name`: the same
  // rules, the same end of file and the same error reports, without touching
  // the disk (how a program learns what a file it is about to write will give
  // back).
  struct Text {
    std::string content;
  };
  FreeReader(Text text, std::string_view name, int unit);

  // One read. End of file while a target still waits for a value is
  // FatalFileError (end of file, READ).
  ReadMask read(std::initializer_list<ReadTarget> targets);
  // One read that reports end of file as std::nullopt instead; the targets
  // filled before the end keep their new values.
  std::optional<ReadMask> try_read(std::initializer_list<ReadTarget> targets);

  // The line of the file (counted from 1, blank lines included) on which the
  // last read found its first value, null value or slash; 0 when it found
  // none.
  long long line_of_last_read() const { return read_line_; }

  void close();

 private:
  struct Item;

  std::optional<ReadMask> read_targets(std::initializer_list<ReadTarget> targets);
  int next_char();
  bool next_line();
  bool skip_blanks();
  bool next_item(Item& item, bool& after_value);
  bool lex_quoted(std::string& text);
  void lex_unquoted(std::string& text);

  std::string name_;
  int unit_;
  std::FILE* file_ = nullptr;
  std::string text_;             // the content read when there is no file
  std::size_t text_pos_ = 0;
  bool open_ = false;
  std::string line_;
  std::size_t pos_ = 0;
  long long line_number_ = 0;  // lines loaded so far
  long long read_line_ = 0;
};

}  // namespace dfb
