/*
 * Converts between UTF-8 bytes and UTF-16 units so that bytes outside valid UTF-8 survive a round
 * trip. Decoding checks each sequence with validSequence and escapes bad bytes as U+DC80..U+DCFF.
 * Encoding runs through one template, encodeInto, which writes either into a std::string or into a
 * fixed array (BoundedBytes) that counts any overflow.
 */
#include "platform/core/text_codec.h"

#include <cstdint>

namespace platform {
namespace {

// For example, byte 0xE9 decodes to U+DCE9.
constexpr char16_t kEscapeBase = 0xDC00;  // byte b (>= 0x80) <-> U+DC00 + b

// Length of the valid UTF-8 sequence at p (at most `left` bytes), with its
// code point in `cp`; 0 when the bytes there are no valid sequence.
std::size_t validSequence(const unsigned char* p, std::size_t left, char32_t& cp) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // 0xC0 and 0xC1 are left out because they can only start overlong two-byte forms, and 0xF5 and
  // above would go past U+10FFFF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off at the end of the input is invalid, so its first byte gets escaped.
  if (left < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    // For example, E2 82 AC gives cp 0x2, then 0x82, then 0x20AC.
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, encoded surrogates and values past U+10FFFF are invalid.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// Bytes into a fixed array; what does not fit is counted but not stored.
struct BoundedBytes {
  char* data;
  std::size_t capacity;
  std::size_t size = 0;
  void push_back(char c) {
    if (size < capacity) data[size] = c;
    ++size;
  }
};

template <class Out>
void put(Out& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::u16string decodeUtf8(const char* bytes, std::size_t length) {
  std::u16string out;
  if (bytes == nullptr || length == 0) return out;
  out.reserve(length);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < length) {
    char32_t cp = 0;
    const std::size_t n = validSequence(p + i, length - i, cp);
    if (n == 0) {
      // Only the one bad byte is escaped; decoding resumes at the next byte, which may start a
      // valid sequence.
      out.push_back(static_cast<char16_t>(kEscapeBase + p[i]));
      ++i;
      continue;
    }
    // For example, U+1F600 minus 0x10000 is 0xF600, which gives the pair D83D DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

namespace {

template <class Out>
void encodeInto(Out& out, const char16_t* units, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    const char16_t u = units[i];
    // A high surrogate is joined only with a low surrogate that directly follows it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      put(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
      i += 2;
      continue;
    }
    // U+DC00..U+DC7F are left out because decoding never escapes bytes below 0x80, so these units
    // take the U+FFFD branch.
    if (u >= 0xDC80 && u <= 0xDCFF) {
      out.push_back(static_cast<char>(u - kEscapeBase));  // an escaped byte
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(out, 0xFFFD);  // lone surrogate: no UTF-8 form
    } else {
      put(out, u);
    }
    ++i;
  }
}

}  // namespace

std::string encodeUtf8(const char16_t* units, std::size_t length) {
  std::string out;
  if (units == nullptr || length == 0) return out;
  // Every unit yields at least one byte, so `length` is a lower bound on the size.
  out.reserve(length);
  encodeInto(out, units, length);
  return out;
}

bool encodeUtf8(const char16_t* units, std::size_t length, char* out, std::size_t capacity,
                std::size_t* written) {
  if (written) *written = 0;
  if (out == nullptr || capacity == 0) return false;
  // One byte is held back so that the terminating zero always fits.
  BoundedBytes bytes{out, capacity - 1};
  if (units != nullptr) encodeInto(bytes, units, length);
  if (bytes.size > bytes.capacity) {
    // On overflow the array is left as an empty string.
    out[0] = '\0';
    return false;
  }
  out[bytes.size] = '\0';
  if (written) *written = bytes.size;
  return true;
}

}  // namespace platform
