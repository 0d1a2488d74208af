#pragma once
// Number formatting and scanning for the converter's text, always in the classic "C" rules
// whatever the user's locale: '.' as decimal point, no grouping.
#include <cstddef>
#include <cstdint>
#include <string>

namespace textnum {

// Decimal digits with a leading '-' for negatives.
void appendInt(std::u16string& out, int64_t value);
void appendInt(std::string& out, int64_t value);

// Fixed notation with `digits` decimals; `showSign` writes '+' before values that are not negative.
// False (nothing appended) when the memory for a long text is refused.
bool appendFixed(std::u16string& out, double value, int digits, bool showSign);
// The same text into buf[0 .. capacity), which fixedTextCapacity(digits) always holds; its
// length, 0 when it does not fit.
size_t formatFixed(char* buf, size_t capacity, double value, int digits, bool showSign);
constexpr size_t fixedTextCapacity(int digits) { return static_cast<size_t>(digits < 0 ? 0 : digits) + 322; }

// The default format of a text stream: at most 6 significant digits, no trailing zeros,
// exponent form when the decimal exponent is below -4 or at least 6 (1.23457e+06).
std::string general(double value);

// The 32-bit and real values of a command-line text, read as the C runtime's atoi and atof read
// them (leading blanks, the leading number only, 0 when there is none), except that integers
// saturate at the 32-bit limits instead of wrapping.
int32_t atoiSaturating(const char* text);
double atofClassic(const char* text);

// Converts a real to a 32-bit integer by truncation toward zero, saturating at the limits;
// NaN gives 0.
int32_t truncSaturating(double value);

// Scanner over UTF-16 text that ends at `end` (or at a zero unit). The reads mirror the
// extraction of a text stream: white space is skipped, a read that fails consumes nothing.
struct Scanner {
  const char16_t* pos;
  const char16_t* end;

  static bool isSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
  void skipSpace() {
    while (pos < end && isSpace(*pos)) ++pos;
  }
  bool atEnd() {
    skipSpace();
    return pos >= end;
  }
  // An optional sign and decimal digits; fails outside the 32-bit range.
  bool readInt(int32_t& value);
  // An optional sign, digits with an optional point and fraction, an optional exponent.
  bool readDouble(double& value);
  // Every unit up to the next white space; fails when only white space remains.
  bool readWord(const char16_t*& wordBegin, const char16_t*& wordEnd);
};

}  // namespace textnum
