#include "platform/core/text_codec.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using platform::decodeUtf8;
using platform::encodeUtf8;

struct DecodeCase {
  std::string bytes;
  std::u16string text;
};

TEST(TextCodec, DecodesValidAndEscapesInvalidBytes) {
  const DecodeCase cases[] = {
      {"", u""},
      {"abc", u"abc"},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x8E\xB5", u"\U0001F3B5"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      // A lone continuation byte and a byte that never appears in UTF-8.
      {"\x80", u"\xDC80"},
      {"\xFF", u"\xDCFF"},
      // Latin-1 text is not UTF-8: every byte is escaped on its own.
      {"caf\xE9!", u"caf\xDCE9!"},
      // Truncated sequence: the lead byte is escaped, the rest read anew.
      {"\xE2\x82", u"\xDCE2\xDC82"},
      {"\xE2\x82x", u"\xDCE2\xDC82x"},
      // Overlong forms, encoded surrogates and code points past U+10FFFF.
      {"\xC0\x80", u"\xDCC0\xDC80"},
      {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeUtf8(c.bytes), c.text) << "bytes of length " << c.bytes.size();
  }
}

TEST(TextCodec, EncodesLoneSurrogates) {
  struct Case {
    std::u16string text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"\xDC80", "\x80"},
      {u"\xDCFF", "\xFF"},
      {u"\xD800", "\xEF\xBF\xBD"},           // lone high surrogate
      {u"\xDC7F", "\xEF\xBF\xBD"},           // low surrogate below the escape range
      {u"\xDD00", "\xEF\xBF\xBD"},           // and above it
      {u"\xD800x", "\xEF\xBF\xBDx"},         // high surrogate not followed by a low one
      {u"\xD83C\xDFB5", "\xF0\x9F\x8E\xB5"},  // a proper pair
      {std::u16string(u"\0", 1), std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeUtf8(c.text), c.bytes);
    // Into a fixed array: the same bytes and a zero when they fit exactly, nothing when one short.
    char out[8];
    ASSERT_TRUE(encodeUtf8(c.text.data(), c.text.size(), out, c.bytes.size() + 1));
    EXPECT_EQ(std::string(out, c.bytes.size() + 1), c.bytes + '\0');
    EXPECT_FALSE(encodeUtf8(c.text.data(), c.text.size(), out, c.bytes.size()));
    EXPECT_EQ(out[0], '\0');
  }
}

// Any byte string survives decode + encode unchanged.
TEST(TextCodec, ByteStringsRoundTrip) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 24, '\0');
    for (auto& b : bytes) {
      // Favour bytes that form or break multi-byte sequences.
      const unsigned r = rng() % 4;
      b = static_cast<char>(r == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    }
    ASSERT_EQ(encodeUtf8(decodeUtf8(bytes)), bytes);
  }
}

TEST(TextCodec, NullInputIsEmpty) {
  EXPECT_TRUE(decodeUtf8(nullptr, 5).empty());
  EXPECT_TRUE(encodeUtf8(nullptr, 5).empty());
}

}  // namespace
