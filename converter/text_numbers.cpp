/*
 * Converts between numbers and text. It appends integers and fixed-point values to narrow or
 * UTF-16 strings, makes saturating int32 conversions, and provides a Scanner that reads integers,
 * doubles and words from UTF-16 text. Parsing of narrow text uses a shared "C" locale, so the
 * process locale's decimal separator does not change results. appendFixed sizes its buffer with
 * fixedTextCapacity, and formatFixed keeps the first byte free for a sign.
 */
#include "converter/text_numbers.h"

#include <locale.h>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "midi/midi_memory.h"

namespace textnum {

void appendInt(std::u16string& out, int64_t value) {
  // E.g. 305 appends '3', then 305 / 10 % 10 = 0, then 5. Negative and larger values go through
  // to_chars, and 24 bytes hold any int64 with its sign.
  if (value >= 0 && value < 1000) {  // the common case: notes, counts, volumes
    if (value >= 100) out.push_back(static_cast<char16_t>(u'0' + value / 100));
    if (value >= 10) out.push_back(static_cast<char16_t>(u'0' + value / 10 % 10));
    out.push_back(static_cast<char16_t>(u'0' + value % 10));
    return;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void appendInt(std::string& out, int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

// Worked example: 2.5 with one digit is written as "2.5" from buf + 1. With showSign, buf[0]
// becomes '+' and 4 is returned. Without it the text moves down one place and 3 is returned. A
// negative value keeps its own '-'. Returns 0 when the text does not fit.
size_t formatFixed(char* buf, size_t capacity, double value, int digits, bool showSign) {
  if (digits < 0) digits = 0;
  if (capacity < 2) return 0;
  // One place kept in front for the sign.
  const auto r = std::to_chars(buf + 1, buf + capacity, value, std::chars_format::fixed, digits);
  if (r.ec != std::errc()) return 0;
  if (showSign && buf[1] != '-') {
    buf[0] = '+';
    return static_cast<size_t>(r.ptr - buf);
  }
  std::memmove(buf, buf + 1, static_cast<size_t>(r.ptr - buf - 1));
  return static_cast<size_t>(r.ptr - buf - 1);
}

bool appendFixed(std::u16string& out, double value, int digits, bool showSign) {
  // The integer part of a double has at most 309 digits; many decimals need a block of their own.
  char small[512];
  struct Free {
    void operator()(char* p) const { tonvera::MIDIFree(p); }
  };
  std::unique_ptr<char, Free> large;
  char* buf = small;
  const size_t capacity = fixedTextCapacity(digits);
  // Only a capacity above 512 bytes takes a heap block, freed by the deleter on every return.
  if (capacity > sizeof small) {
    large.reset(static_cast<char*>(tonvera::MIDIAllocate(capacity)));
    if (!large) return false;
    buf = large.get();
  }
  const size_t n = formatFixed(buf, capacity, value, digits, showSign);
  out.append(buf, buf + n);
  return true;
}

std::string general(double value) {
  char buf[64];
  // Six significant digits, e.g. 12.3456789 gives "12.3457"; very large or small values take
  // exponent form.
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
  return std::string(buf, r.ptr);
}

namespace {
locale_t classicLocale() {
  // Created once, on the first call, and shared by every locale-bound parse here.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}
}  // namespace

int32_t atoiSaturating(const char* text) {
  if (!text) return 0;
  // Text without leading digits gives 0. A value past int32 is clamped, e.g. "3000000000" gives
  // INT32_MAX.
  long long v = strtoll_l(text, nullptr, 10, classicLocale());
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

double atofClassic(const char* text) {
  if (!text) return 0.0;
  return strtod_l(text, nullptr, classicLocale());
}

int32_t truncSaturating(double value) {
  // NaN gives 0, values at or past the bounds saturate, and the rest truncate toward zero, e.g.
  // -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

bool Scanner::readInt(int32_t& value) {
  skipSpace();
  const char16_t* p = pos;
  bool neg = false;
  if (p < end && (*p == u'+' || *p == u'-')) {
    neg = *p == u'-';
    ++p;
  }
  // On every failure pos stays where skipSpace left it.
  if (p >= end || *p < u'0' || *p > u'9') return false;
  int64_t v = 0;
  bool overflow = false;
  while (p < end && *p >= u'0' && *p <= u'9') {
    if (!overflow) {
      v = v * 10 + (*p - u'0');
      // Accumulation stops just past 2^31, so v cannot overflow. 2147483648 itself is kept so that
      // "-2147483648" reads.
      if (v > 2147483648LL) overflow = true;
    }
    ++p;
  }
  if (neg) v = -v;
  if (overflow || v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<int32_t>(v);
  pos = p;
  return true;
}

bool Scanner::readDouble(double& value) {
  skipSpace();
  const char16_t* const start = pos;
  const char16_t* p = pos;
  const bool negative = p < end && *p == u'-';
  if (p < end && (*p == u'+' || *p == u'-')) ++p;
  // Up to 15 digits are exact in a double; divided by a power of ten up to 10^15 (also exact),
  // the quotient is the correctly rounded value, the same as a full conversion gives.
  uint64_t mantissa = 0;
  const char16_t* digitsBegin = p;
  while (p < end && *p >= u'0' && *p <= u'9') mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - u'0');
  std::ptrdiff_t digitCount = p - digitsBegin;
  std::ptrdiff_t fraction = 0;
  if (p < end && *p == u'.') {
    const char16_t* f = ++p;
    while (p < end && *p >= u'0' && *p <= u'9') mantissa = mantissa * 10 + static_cast<uint64_t>(*p++ - u'0');
    fraction = p - f;
    digitCount += fraction;
  }
  // A lone sign or "." is not a number.
  if (digitCount == 0) return false;
  bool exponent = false;
  if (p < end && (*p == u'e' || *p == u'E')) {
    const char16_t* q = p + 1;
    if (q < end && (*q == u'+' || *q == u'-')) ++q;
    // An 'e' without digits after it is not consumed, so "3e" reads 3 and stops at the 'e'.
    if (q < end && *q >= u'0' && *q <= u'9') {
      exponent = true;
      p = q;
      while (p < end && *p >= u'0' && *p <= u'9') ++p;
    }
  }
  if (!exponent && digitCount <= 15) {
    static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // E.g. "12.50": mantissa 1250, fraction 2, giving 1250 / 1e2 = 12.5. The fraction never
    // exceeds 15 here, so the table index fits.
    const double v = static_cast<double>(mantissa) / kTens[fraction];
    value = negative ? -v : v;
    pos = p;
    return true;
  }
  // The number's characters narrowed, without a leading '+' or one after the 'e'.
  std::string text;
  text.reserve(static_cast<size_t>(p - start));
  for (const char16_t* c = start; c < p; ++c) {
    if (*c == u'+' && (c == start || c[-1] == u'e' || c[-1] == u'E')) continue;
    text.push_back(static_cast<char>(*c));
  }
  double v = 0.0;
  // general accepts both fixed and scientific forms.
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (r.ec != std::errc()) {
    // Out of range: an overflow fails as a stream extraction does, an underflow reads as
    // the nearest representable value.
    v = strtod_l(text.c_str(), nullptr, classicLocale());
    if (std::isinf(v)) return false;
  }
  value = v;
  pos = p;
  return true;
}

bool Scanner::readWord(const char16_t*& wordBegin, const char16_t*& wordEnd) {
  skipSpace();
  // A word is a run of non-space characters. pos is left just after it.
  if (pos >= end) return false;
  wordBegin = pos;
  while (pos < end && !isSpace(*pos)) ++pos;
  wordEnd = pos;
  return true;
}

}  // namespace textnum
