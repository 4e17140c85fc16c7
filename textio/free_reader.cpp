#include "textio/free_reader.h"

#include <cerrno>
#include <climits>
#include <type_traits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "textio/file_error.h"
#include "textio/record_writer.h"

namespace dfb {

namespace {

// Quoted text longer than this keeps only its first characters: no text
// target is nearly that wide, and an unclosed quote then cannot gather the
// rest of a huge file in memory.
constexpr std::size_t kMaxQuotedLength = 4096;
// Repeat counts beyond this are taken as this many; a read never has more
// targets.
constexpr std::uint64_t kMaxRepeat = 1000000000;
// The UTF-8 byte-order mark that some editors write at the start of a file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool ends_value(char c) { return c == ' ' || c == ',' || c == '/'; }

bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// The longest start of `value` that forms a real number, rewritten for
// strtod/strtof ("1.5D-3" -> "1.5e-3", "0.1234567-100" -> "0.1234567e-100");
// empty when the value does not start with a number.
std::string real_prefix(std::string_view value) {
  std::string out;
  std::size_t i = 0;
  const std::size_t n = value.size();
  if (i < n && is_sign(value[i])) out += value[i++];
  if (starts_with_word(value.substr(i), "INF")) return out + "inf";
  if (starts_with_word(value.substr(i), "NAN")) return out + "nan";
  int digits = 0;
  for (; i < n && is_digit(value[i]); ++i, ++digits) out += value[i];
  if (i < n && value[i] == '.') {
    out += value[i++];
    for (; i < n && is_digit(value[i]); ++i, ++digits) out += value[i];
  }
  if (digits == 0) return "";
  std::size_t j = i;
  const bool letter = j < n && (value[j] == 'E' || value[j] == 'e' || value[j] == 'D' || value[j] == 'd');
  if (letter) ++j;
  std::string exponent;
  if (j < n && is_sign(value[j])) {
    exponent += value[j++];
  } else if (!letter) {
    return out;
  }
  const std::size_t first_digit = j;
  for (; j < n && is_digit(value[j]); ++j) exponent += value[j];
  if (j > first_digit) out += "e" + exponent;
  return out;
}

double to_double(std::string_view value) {
  const std::string text = real_prefix(value);
  return text.empty() ? 0.0 : std::strtod(text.c_str(), nullptr);
}

float to_float(std::string_view value) {
  const std::string text = real_prefix(value);
  return text.empty() ? 0.0f : std::strtof(text.c_str(), nullptr);
}

int to_int(std::string_view value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < value.size() && is_sign(value[i])) negative = value[i++] == '-';
  long long magnitude = 0;
  constexpr long long kBeyondInt = static_cast<long long>(INT_MAX) + 2;
  for (; i < value.size() && is_digit(value[i]); ++i) {
    magnitude = magnitude * 10 + (value[i] - '0');
    if (magnitude > kBeyondInt) magnitude = kBeyondInt;
  }
  const long long signed_value = negative ? -magnitude : magnitude;
  if (signed_value > INT_MAX) return INT_MAX;
  if (signed_value < INT_MIN) return INT_MIN;
  return static_cast<int>(signed_value);
}

std::string fit_width(const std::string& text, int width) {
  const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
  std::string out = text.substr(0, w);
  out.resize(w, ' ');
  return out;
}

}  // namespace

struct FreeReader::Item {
  enum class Kind { value, null, slash } kind = Kind::value;
  std::string text;
  bool quoted = false;
  std::uint64_t repeat = 1;
};

FreeReader::FreeReader(std::string_view name, int unit) : name_(trimmed_file_name(name)), unit_(unit) {
  file_ = std::fopen(name_.c_str(), "rb");
  if (file_ == nullptr && errno == ENOENT) {
    // A missing input is created empty and then read as a file without records.
    if (std::FILE* created = std::fopen(name_.c_str(), "ab")) {
      std::fclose(created);
      file_ = std::fopen(name_.c_str(), "rb");
    }
  }
  if (file_ == nullptr) {
    throw FatalFileError(FileErrorKind::open_failed, name_, FileStatement::open, unit_,
                         std::strerror(errno));
  }
  open_ = true;
}

FreeReader::FreeReader(Text text, std::string_view name, int unit)
    : name_(trimmed_file_name(name)), unit_(unit), text_(std::move(text.content)), open_(true) {}

FreeReader::~FreeReader() {
  if (file_ != nullptr) std::fclose(file_);
}

void FreeReader::close() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  open_ = false;
}

// The next character of the file or text; EOF at its end.
int FreeReader::next_char() {
  if (file_ != nullptr) return std::getc(file_);
  if (text_pos_ < text_.size()) return static_cast<unsigned char>(text_[text_pos_++]);
  return EOF;
}

ReadMask FreeReader::read(std::initializer_list<ReadTarget> targets) {
  const std::optional<ReadMask> mask = read_targets(targets);
  if (!mask) throw FatalFileError(FileErrorKind::end_of_file, name_, FileStatement::read, unit_);
  return *mask;
}

std::optional<ReadMask> FreeReader::try_read(std::initializer_list<ReadTarget> targets) {
  return read_targets(targets);
}

std::optional<ReadMask> FreeReader::read_targets(std::initializer_list<ReadTarget> targets) {
  read_line_ = 0;
  if (!next_line()) return std::nullopt;
  ReadMask mask = 0;
  bool after_value = false;
  Item item;
  std::uint64_t left = 0;  // copies of `item` still to hand out
  int index = 0;
  for (const ReadTarget& target : targets) {
    if (left == 0) {
      if (!next_item(item, after_value)) return std::nullopt;
      if (item.kind == Item::Kind::slash) break;
      left = item.repeat;
    }
    --left;
    if (item.kind == Item::Kind::value) {
      std::visit(
          [&item](auto&& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, int*>) {
              *t = item.quoted ? 0 : to_int(item.text);
            } else if constexpr (std::is_same_v<T, double*>) {
              *t = item.quoted ? 0.0 : to_double(item.text);
            } else if constexpr (std::is_same_v<T, float*>) {
              *t = item.quoted ? 0.0f : to_float(item.text);
            } else {
              *t.text = fit_width(item.text, t.width);
            }
          },
          target);
      if (index < 32) mask |= ReadMask{1} << index;
    }
    ++index;
  }
  return mask;
}

// Loads the next line into line_, carriage returns dropped and tabs turned
// into blanks; false at the end of the file.
bool FreeReader::next_line() {
  line_.clear();
  pos_ = 0;
  if (!open_) return false;
  int c = next_char();
  if (c == EOF) {
    if (file_ != nullptr && std::ferror(file_)) {
      throw FatalFileError(FileErrorKind::read_failed, name_, FileStatement::read, unit_,
                           std::strerror(errno));
    }
    return false;
  }
  for (; c != EOF && c != '\n'; c = next_char()) {
    if (c == '\r') continue;
    line_ += c == '\t' ? ' ' : static_cast<char>(c);
  }
  if (c == EOF && file_ != nullptr && std::ferror(file_)) {
    throw FatalFileError(FileErrorKind::read_failed, name_, FileStatement::read, unit_,
                         std::strerror(errno));
  }
  if (++line_number_ == 1 && line_.starts_with(kByteOrderMark)) line_.erase(0, kByteOrderMark.size());
  return true;
}

// Moves to the next character that is not a blank, over line ends; false at
// the end of the file.
bool FreeReader::skip_blanks() {
  for (;;) {
    while (pos_ < line_.size() && line_[pos_] == ' ') ++pos_;
    if (pos_ < line_.size()) return true;
    if (!next_line()) return false;
  }
}

// The next value, null value or slash; false at the end of the file.
// `after_value` says whether a value was just taken whose separating comma
// (if any) has not been passed yet.
bool FreeReader::next_item(Item& item, bool& after_value) {
  item = Item{};
  if (!skip_blanks()) return false;
  if (read_line_ == 0) read_line_ = line_number_;
  if (line_[pos_] == ',' && after_value) {
    ++pos_;
    after_value = false;
    if (!skip_blanks()) return false;
  }
  const char first = line_[pos_];
  if (first == '/') {
    item.kind = Item::Kind::slash;
    return true;
  }
  if (first == ',') {
    ++pos_;
    item.kind = Item::Kind::null;
    return true;
  }
  // Repeat count r*
  std::size_t p = pos_;
  std::uint64_t count = 0;
  for (; p < line_.size() && is_digit(line_[p]); ++p) {
    count = count * 10 + static_cast<std::uint64_t>(line_[p] - '0');
    if (count > kMaxRepeat) count = kMaxRepeat;
  }
  if (p > pos_ && p < line_.size() && line_[p] == '*' && count >= 1) {
    item.repeat = count;
    pos_ = p + 1;
    if (pos_ >= line_.size() || ends_value(line_[pos_])) {
      item.kind = Item::Kind::null;
      after_value = true;
      return true;
    }
  }
  if (line_[pos_] == '\'' || line_[pos_] == '"') {
    if (!lex_quoted(item.text)) return false;
    item.quoted = true;
    std::string rest;  // characters stuck to the closing quote are dropped
    lex_unquoted(rest);
  } else {
    lex_unquoted(item.text);
  }
  after_value = true;
  return true;
}

bool FreeReader::lex_quoted(std::string& text) {
  const char quote = line_[pos_++];
  for (;;) {
    if (pos_ >= line_.size()) {
      if (!next_line()) return false;
      continue;
    }
    const char c = line_[pos_++];
    if (c == quote) {
      if (pos_ < line_.size() && line_[pos_] == quote) {
        ++pos_;
      } else {
        return true;
      }
    }
    if (text.size() < kMaxQuotedLength) text += c;
  }
}

void FreeReader::lex_unquoted(std::string& text) {
  const std::size_t start = pos_;
  while (pos_ < line_.size() && !ends_value(line_[pos_])) ++pos_;
  text.assign(line_, start, pos_ - start);
}

}  // namespace dfb
