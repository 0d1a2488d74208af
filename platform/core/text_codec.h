#pragma once
// Conversion between the system's narrow text (UTF-8) and UTF-16.
//
// Narrow text is UTF-8. A byte that does not start a valid UTF-8 sequence
// decodes to the lone surrogate U+DC00 + byte (U+DC80..U+DCFF, the bytes
// 0x80..0xFF) and encodes back to that same byte, so any byte string survives
// decode + encode unchanged. Other lone surrogates have no UTF-8 form and
// encode as U+FFFD (EF BF BD).
#include <cstddef>
#include <string>

namespace platform {

// Decodes `length` bytes. Embedded zero bytes decode to U+0000.
std::u16string decodeUtf8(const char* bytes, std::size_t length);
inline std::u16string decodeUtf8(const std::string& bytes) {
  return decodeUtf8(bytes.data(), bytes.size());
}

// Encodes `length` UTF-16 code units. Embedded U+0000 encode to a zero byte.
std::string encodeUtf8(const char16_t* units, std::size_t length);
inline std::string encodeUtf8(const std::u16string& text) {
  return encodeUtf8(text.data(), text.size());
}
// The most bytes one UTF-16 code unit encodes to.
constexpr std::size_t kUtf8BytesPerUnit = 3;
// The same into `out` (`capacity` bytes), followed by a zero byte, without allocating; the
// bytes before the zero go to `*written` when given. False (and `out` empty) when the bytes
// and the zero do not fit.
bool encodeUtf8(const char16_t* units, std::size_t length, char* out, std::size_t capacity,
                std::size_t* written = nullptr);

}  // namespace platform
