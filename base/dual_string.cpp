/*
 * Converts between UTF-16 and narrow text and implements DualString, which keeps a wide text and a
 * narrow copy derived on demand. Writers change wide_ and call wideChanged to mark the narrow copy
 * stale, and narrow() rebuilds it when asked. Readers (>>) parse at consumed_ with the scan
 * helpers and only move consumed_ forward; dropConsumed, run by wide() and by self-append, erases
 * the read prefix later. A narrow assignment stores the bytes as given and derives wide_ from
 * them.
 */
#include "base/dual_string.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "platform/core/text_codec.h"

std::u16string ansiToWide(const char* text, std::int32_t length) {
  if (text == nullptr || length < -1) return {};
  // With -1 the length is measured up to the terminating zero; any other non-negative length is
  // taken as the byte count.
  const std::size_t n = length == -1 ? std::strlen(text) : static_cast<std::size_t>(length);
  return platform::decodeUtf8(text, n);
}

std::string wideToAnsi(const char16_t* text, std::int32_t length) {
  if (text == nullptr || length < -1) return {};
  std::size_t n = 0;
  if (length == -1) {
    while (text[n] != 0) ++n;
  } else {
    n = static_cast<std::size_t>(length);
  }
  return platform::encodeUtf8(text, n);
}

std::string toNarrow(const std::u16string& wide) { return platform::encodeUtf8(wide); }
std::u16string toWide(const std::string& narrow) { return platform::decodeUtf8(narrow); }

namespace {

std::u16string fromZeroTerminated(const char16_t* text) { return text == nullptr ? std::u16string() : text; }

std::u16string widenBytes(const char* text) {
  std::u16string out;
  if (text == nullptr) return out;
  // Each byte becomes the code unit of the same value. Going through unsigned char makes byte 0xE9
  // give U+00E9 rather than a sign-extended unit.
  for (const char* p = text; *p != 0; ++p) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
  return out;
}

template <class Int>
void appendDecimal(std::u16string& out, Int value) {
  // 24 chars hold any 64-bit decimal, which is at most 20 characters with the sign.
  char buffer[24];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  for (const char* p = buffer; p < r.ptr; ++p) out.push_back(static_cast<char16_t>(*p));
}

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::size_t skipSpace(const std::u16string& s, std::size_t i) {
  while (i < s.size() && isWideSpace(s[i])) ++i;
  return i;
}

// Reads an integer at i (after white space); the end position, or npos.
std::size_t scanInt(const std::u16string& s, std::size_t i, std::int32_t& value) {
  i = skipSpace(s, i);
  bool negative = false;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) negative = s[i++] == u'-';
  if (i >= s.size() || !isDigit(s[i])) return std::u16string::npos;
  std::int64_t magnitude = 0;
  // A negative number may reach 2^31, so INT32_MIN itself parses. "-2147483648" ends with
  // magnitude 2147483648, equal to the limit, and -magnitude fits in 32 bits; "2147483648" passes
  // its limit and fails.
  const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
  bool overflow = false;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // After overflow the remaining digits are still skipped but no longer multiplied, so magnitude
    // cannot overflow 64 bits.
    if (!overflow) {
      magnitude = magnitude * 10 + (s[i] - u'0');
      overflow = magnitude > limit;
    }
  }
  if (overflow) return std::u16string::npos;
  value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return i;
}

std::size_t scanDouble(const std::u16string& s, std::size_t i, double& value) {
  i = skipSpace(s, i);
  // The number is copied as ASCII because from_chars reads chars and rejects a leading '+', so
  // only a minus sign is kept.
  std::string ascii;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
    if (s[i] == u'-') ascii.push_back('-');
    ++i;
  }
  bool digits = false;
  for (; i < s.size() && isDigit(s[i]); ++i, digits = true) ascii.push_back(static_cast<char>(s[i]));
  if (i < s.size() && s[i] == u'.') {
    ascii.push_back('.');
    for (++i; i < s.size() && isDigit(s[i]); ++i, digits = true) ascii.push_back(static_cast<char>(s[i]));
  }
  if (!digits) return std::u16string::npos;
  // The exponent is taken only when at least one digit follows "e" and its sign.
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    // For "2e+" no digit follows, so the exponent is not taken. i stays at the 'e', the read
    // yields 2, and "e+" is left in the text.
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) ++j;
    if (j < s.size() && isDigit(s[j])) {
      ascii.push_back('e');
      if (s[i + 1] == u'-') ascii.push_back('-');
      for (; j < s.size() && isDigit(s[j]); ++j) ascii.push_back(static_cast<char>(s[j]));
      i = j;
    }
  }
  double parsed = 0.0;
  const auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), parsed);
  // An out-of-range value such as "1e999" fails the read rather than giving infinity.
  if (r.ec != std::errc() || r.ptr != ascii.data() + ascii.size()) return std::u16string::npos;
  value = parsed;
  return i;
}

std::size_t scanWord(const std::u16string& s, std::size_t i, std::u16string& word) {
  i = skipSpace(s, i);
  if (i >= s.size()) return std::u16string::npos;
  const std::size_t start = i;
  while (i < s.size() && !isWideSpace(s[i])) ++i;
  word.assign(s, start, i - start);
  return i;
}

}  // namespace

bool isWideSpace(char16_t c) {
  // The Unicode White_Space characters of the Basic Multilingual Plane.
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
    case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
    case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::u16string formatDouble(double value) {
  char buffer[64];
  // General format with precision 6 matches a default stream: 0.1 gives 0.1, and 1234567.0 gives
  // 1.23457e+06.
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  std::string text(buffer, r.ptr);
  // An exponent has at least three digits: 1e+06 -> 1e+006.
  const auto e = text.find('e');
  // e + 2 skips the 'e' and its sign. 1.5e-07 has two exponent digits, so one zero is inserted to
  // give 1.5e-007.
  if (e != std::string::npos && e + 2 < text.size()) {
    const std::size_t digits = text.size() - (e + 2);
    if (digits < 3) text.insert(e + 2, 3 - digits, '0');
  }
  return std::u16string(text.begin(), text.end());
}

DualString::DualString(const char16_t* text) : wide_(fromZeroTerminated(text)), narrowValid_(false) {}
DualString::DualString(const std::u16string& text) : wide_(text), narrowValid_(false) {}
DualString::DualString(std::u16string&& text) : wide_(std::move(text)), narrowValid_(false) {}
DualString::DualString(char16_t c) : wide_(1, c), narrowValid_(false) {}
// Narrow construction goes through assign, so the bytes are kept exactly and the wide text is
// decoded from them.
DualString::DualString(const char* text) { assign(text); }
DualString::DualString(const std::string& bytes) { assign(bytes); }

const std::string& DualString::narrow() const {
  if (!narrowValid_) {
    // Only the text after consumed_ is encoded. The read prefix is not erased here, so a
    // value-by-value read stays cheap.
    narrow_ = platform::encodeUtf8(wide_.data() + consumed_, wide_.size() - consumed_);
    narrowValid_ = true;
  }
  return narrow_;
}

void DualString::assign(const char16_t* text) {
  wide_ = fromZeroTerminated(text);
  consumed_ = 0;
  wideChanged();
}

void DualString::assign(const std::u16string& text) {
  wide_ = text;
  consumed_ = 0;
  wideChanged();
}

void DualString::assign(const char* text) { assign(text == nullptr ? std::string() : std::string(text)); }

void DualString::assign(const std::string& bytes) {
  narrow_ = bytes;
  narrowValid_ = true;
  updateWide();
}

void DualString::updateNarrow(const DualString& source) {
  // On the string itself only the stale mark is needed, because narrow() recomputes from the wide
  // text.
  if (&source == this) {
    wideChanged();
    return;
  }
  // Only the narrow copy changes and is marked valid. narrow() then returns source's form, even
  // though this string's wide text is unchanged, until the wide text next changes.
  narrow_ = toNarrow(source.wide());
  narrowValid_ = true;
}

void DualString::updateNarrow() { wideChanged(); }

void DualString::updateWide() {
  // The narrow copy keeps its bytes; the wide text is derived from them.
  wide_ = narrowAsWide();
  consumed_ = 0;
}

std::u16string DualString::narrowAsWide() const { return toWide(narrow()); }

DualString& DualString::operator<<(std::int32_t value) {
  // Appending at the end of wide_ leaves the unread part, from consumed_ on, intact.
  appendDecimal(wide_, value);
  wideChanged();
  return *this;
}

DualString& DualString::operator<<(std::int64_t value) {
  appendDecimal(wide_, value);
  wideChanged();
  return *this;
}

DualString& DualString::operator<<(double value) {
  wide_ += formatDouble(value);
  wideChanged();
  return *this;
}

DualString& DualString::operator<<(char16_t c) { return append(c); }
DualString& DualString::operator<<(char c) { return append(static_cast<char16_t>(static_cast<unsigned char>(c))); }
DualString& DualString::operator<<(const char16_t* text) { return append(text); }

DualString& DualString::operator<<(const std::u16string& text) {
  wide_ += text;
  wideChanged();
  return *this;
}

DualString& DualString::operator<<(const char* text) {
  wide_ += widenBytes(text);
  wideChanged();
  return *this;
}

DualString& DualString::append(char16_t c) {
  wide_.push_back(c);
  wideChanged();
  return *this;
}

DualString& DualString::append(const char16_t* text) {
  if (text != nullptr) wide_ += text;
  wideChanged();
  return *this;
}

DualString& DualString::append(const DualString& other) {
  if (&other == this) {
    // Appending a string to itself first drops the read prefix, so only the visible text is
    // doubled. It appends a copy because wide_ is both source and target.
    dropConsumed();
    wide_ += std::u16string(wide_);
  } else {
    // Starting at the other string's consumed_ skips its read prefix without touching that string.
    wide_.append(other.wide_, other.consumed_);
  }
  wideChanged();
  return *this;
}

DualString& DualString::operator>>(std::int32_t& value) {
  value = 0;
  std::int32_t parsed = 0;
  // Parsing starts at consumed_. On success only consumed_ advances, so reading n values needs no
  // repeated erases; the stale mark follows because the visible text has shrunk.
  const std::size_t end = scanInt(wide_, consumed_, parsed);
  if (end != std::u16string::npos) {
    value = parsed;
    consumed_ = end;
    wideChanged();
  }
  return *this;
}

DualString& DualString::operator>>(double& value) {
  value = 0.0;
  double parsed = 0.0;
  const std::size_t end = scanDouble(wide_, consumed_, parsed);
  if (end != std::u16string::npos) {
    value = parsed;
    consumed_ = end;
    wideChanged();
  }
  return *this;
}

DualString& DualString::operator>>(std::u16string& word) {
  word.clear();
  const std::size_t end = scanWord(wide_, consumed_, word);
  if (end != std::u16string::npos) {
    consumed_ = end;
    wideChanged();
  }
  return *this;
}

DualString& DualString::operator>>(DualString& word) {
  std::u16string w;
  *this >> w;
  // assign resets the target's read position and marks its narrow copy stale.
  word.assign(w);
  return *this;
}

std::u16string toWstring(char16_t c) { return DualString(c).wide(); }
std::u16string toWstring(const char16_t* text) { return DualString(text).wide(); }
std::u16string toWstring(const DualString& s) { return s.wide(); }
