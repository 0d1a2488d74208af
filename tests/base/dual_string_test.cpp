/*
 * DualString holds a text as UTF-16 with a matching UTF-8 copy. The << operator and append add
 * numbers and text to both forms, and >> reads an integer, a double or a word from the front,
 * removing what it read. After a read, wide() and narrow() both hold only the unread rest. Bytes
 * that are not valid UTF-8 become U+DC00 plus the byte in the wide form and are restored exactly
 * when narrowed. updateNarrow and updateWide rebuild one form from another string or from the
 * other form.
 */
#include "base/dual_string.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(DualStringFormat, IntegersInPlainDecimal) {
  DualString s;
  s << std::int32_t{-7} << u' ' << std::int32_t{0} << u' ' << std::int32_t{INT32_MIN} << u' '
    << std::int64_t{1234567890123} << u' ' << std::int64_t{INT64_MIN};
  EXPECT_EQ(s.wide(), u"-7 0 -2147483648 1234567890123 -9223372036854775808");
  EXPECT_EQ(s.narrow(), "-7 0 -2147483648 1234567890123 -9223372036854775808");
}

TEST(DualStringFormat, DoublesWithSixDigitsAndThreeDigitExponents) {
  struct Case {
    double value;
    const char16_t* text;
  };
  // The format matches printf %g with six significant digits and an exponent of at least three
  // digits: 1234567 gives 1.23457e+006, and 0.00001 gives 1e-005.
  const Case cases[] = {
      {1.0, u"1"},
      {0.5, u"0.5"},
      {3.06, u"3.06"},
      {1234567.0, u"1.23457e+006"},
      {0.00001, u"1e-005"},
      {1000000.0, u"1e+006"},
      {999999.0, u"999999"},
      {9999995.0, u"1e+007"},
      {0.0001, u"0.0001"},
      {0.000123456789, u"0.000123457"},
      {-2.5, u"-2.5"},
      {0.0, u"0"},
      {100.0, u"100"},
      {1e100, u"1e+100"},
      {1.5e-300, u"1.5e-300"},
      {333.3333333, u"333.333"},
      {std::numeric_limits<double>::infinity(), u"inf"},
  };
  for (const auto& c : cases) {
    DualString s;
    s << c.value;
    EXPECT_EQ(s.wide(), c.text) << c.value;
  }
}

TEST(DualStringFormat, TextPiecesAndNarrowWidening) {
  DualString s(u"a");
  // A const char* added with << is widened one byte per unit, unlike the constructor and assign,
  // which decode UTF-8.
  s << u"bc" << u'd' << std::u16string(u"\u00E9") << "x\xE9";
  // Narrow text is widened byte by byte: 0xE9 becomes U+00E9.
  EXPECT_EQ(s.wide(), u"abcd\u00E9x\u00E9");
  EXPECT_EQ(s.narrow(), "abcd\xC3\xA9x\xC3\xA9");
  s.append(DualString(u"!")).append(u'?').append(u"end");
  EXPECT_EQ(s.wide(), u"abcd\u00E9x\u00E9!?end");
  EXPECT_EQ(toWstring(u'q'), u"q");
  EXPECT_EQ(toWstring(s), s.wide());
}

TEST(DualString, NarrowAssignmentKeepsTheBytes) {
  // Latin-1 bytes are not UTF-8: narrow keeps them, wide holds their escapes,
  // and the narrow copy stays byte-exact after further use.
  DualString s;
  s.assign("caf\xE9");
  EXPECT_EQ(s.narrow(), "caf\xE9");
  // 0xE9 is not valid UTF-8 here, so it becomes U+DCE9 and comes back as the byte 0xE9 when
  // narrowed.
  EXPECT_EQ(s.wide(), u"caf\xDCE9");
  DualString copy(s);
  EXPECT_EQ(copy.narrow(), "caf\xE9");
  s << u"!";
  EXPECT_EQ(s.narrow(), "caf\xE9!");

  DualString utf8("\xE2\x99\xAB");
  EXPECT_EQ(utf8.wide(), u"\u266B");
  EXPECT_EQ(utf8.narrowAsWide(), u"\u266B");
}

TEST(DualString, UpdateNarrowFromAnotherString) {
  DualString target(u"mine");
  // Only the narrow form is replaced; the wide form stays "mine" until updateWide copies the
  // narrow form over it.
  target.updateNarrow(DualString(u"other"));
  EXPECT_EQ(target.narrow(), "other");
  EXPECT_EQ(target.wide(), u"mine");
  target.updateWide();
  EXPECT_EQ(target.wide(), u"other");
}

TEST(Conversion, AnsiAndWideWithLengths) {
  // A length of -1 reads up to the NUL terminator, and a null pointer gives empty text.
  EXPECT_EQ(ansiToWide("", -1), u"");
  EXPECT_EQ(ansiToWide(nullptr, -1), u"");
  EXPECT_EQ(ansiToWide("abc", -1), u"abc");
  EXPECT_EQ(ansiToWide("abc", 2), u"ab");
  EXPECT_EQ(ansiToWide("a\0b", 3), std::u16string(u"a\0b", 3));
  // Any other negative length gives empty text.
  EXPECT_EQ(ansiToWide("abc", -2), u"");
  EXPECT_EQ(wideToAnsi(u"\u00E9z", -1), "\xC3\xA9z");
  // The length counts UTF-16 units, so 1 converts only U+00E9, which takes two bytes in UTF-8.
  EXPECT_EQ(wideToAnsi(u"\u00E9z", 1), "\xC3\xA9");
  EXPECT_EQ(wideToAnsi(u"\xD800", -1), "\xEF\xBF\xBD");  // the default character
  // toNarrow and toWide are inverses for escaped bytes: U+DCFF becomes the byte 0xFF, and 0xFF
  // becomes U+DCFF.
  EXPECT_EQ(toNarrow(u"x\xDCFF"), "x\xFF");
  EXPECT_EQ(toWide("x\xFF"), u"x\xDCFF");
}

// One read of each kind: the value, then the text that remains.
TEST(DualStringRead, Integers) {
  struct Case {
    const char16_t* text;
    std::int32_t value;
    const char16_t* rest;
  };
  // Each read skips leading blanks, including U+00A0 and U+3000, but not trailing ones. When
  // nothing parses, or the value overflows int32, the value becomes 0 and nothing is consumed,
  // blanks included.
  const Case cases[] = {
      {u"  12 abc", 12, u" abc"},
      {u" abc", 0, u" abc"},  // nothing parses: nothing consumed
      {u"-", 0, u"-"},
      {u"- 5", 0, u"- 5"},
      {u"99999999999", 0, u"99999999999"},
      {u"2147483647", 2147483647, u""},
      {u"-2147483648x", INT32_MIN, u"x"},
      {u"2147483648", 0, u"2147483648"},
      {u"+42", 42, u""},
      {u"007", 7, u""},
      {u"12.5", 12, u".5"},
      {u"\t\r\n\v\f 3\n", 3, u"\n"},
      {u"\u00A0\u30005", 5, u""},
      {u"0x1A", 0, u"x1A"},
      {u"", 0, u""},
      {u"   ", 0, u"   "},
  };
  for (const auto& c : cases) {
    DualString s(c.text);
    std::int32_t v = -1;
    s >> v;
    EXPECT_EQ(v, c.value) << "reading " << toNarrow(c.text);
    EXPECT_EQ(s.wide(), c.rest) << "reading " << toNarrow(c.text);
    // The narrow form tracks the same unread rest as the wide form.
    EXPECT_EQ(s.narrow(), toNarrow(c.rest));
  }
}

TEST(DualStringRead, AFailedReadRepeatsForever) {
  DualString s(u"  12 abc");
  std::int32_t a = 0, b = 0, c = 0;
  // The failed read of "abc" consumes nothing, so every later read meets the same text and also
  // gives 0.
  s >> a >> b >> c;
  EXPECT_EQ(a, 12);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(s.wide(), u" abc");
}

TEST(DualStringRead, Doubles) {
  struct Case {
    const char16_t* text;
    double value;
    const char16_t* rest;
  };
  // Parsing stops at the longest valid prefix: "2e+x" gives 2 and leaves "e+x". A value out of the
  // double range gives 0 and leaves the text whole.
  const Case cases[] = {
      {u"0.5 rest", 0.5, u" rest"},
      {u" -1.25e2x", -125.0, u"x"},
      {u"+3", 3.0, u""},
      {u".5", 0.5, u""},
      {u"5.", 5.0, u""},
      {u"1E-3", 0.001, u""},
      {u"2e", 2.0, u"e"},     // no exponent digits: the "e" is not part of the number
      {u"2e+x", 2.0, u"e+x"},
      {u".", 0.0, u"."},
      {u"-.e5", 0.0, u"-.e5"},
      {u"abc", 0.0, u"abc"},
      {u"1e999", 0.0, u"1e999"},  // beyond the double range
      {u"60 64", 60.0, u" 64"},
  };
  for (const auto& c : cases) {
    DualString s(c.text);
    double v = -1;
    s >> v;
    EXPECT_DOUBLE_EQ(v, c.value) << "reading " << toNarrow(c.text);
    EXPECT_EQ(s.wide(), c.rest) << "reading " << toNarrow(c.text);
  }
}

TEST(DualStringRead, Words) {
  // Words end at any blank, including a tab or U+3000, and reading into a DualString sets both of
  // its forms.
  DualString s(u"  Cmaj7\tnext\u3000last");
  std::u16string w;
  DualString d(u"stale");
  s >> w;
  EXPECT_EQ(w, u"Cmaj7");
  s >> d;
  EXPECT_EQ(d.wide(), u"next");
  EXPECT_EQ(d.narrow(), "next");
  s >> w;
  EXPECT_EQ(w, u"last");
  EXPECT_EQ(s.wide(), u"");
  s >> w;
  EXPECT_EQ(w, u"");

  DualString blanks(u"   ");
  // Blanks with no word give an empty word and are left unconsumed.
  blanks >> d;
  EXPECT_EQ(d.wide(), u"");
  EXPECT_EQ(d.narrow(), "");
  EXPECT_EQ(blanks.wide(), u"   ");
}

TEST(DualStringRead, MixedReadingOfALine) {
  DualString line(u"3 60 64.5 name rest");
  std::int32_t n = 0, p = 0;
  double q = 0;
  std::u16string name;
  line >> n >> p >> q >> name;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(p, 60);
  EXPECT_DOUBLE_EQ(q, 64.5);
  EXPECT_EQ(name, u"name");
  EXPECT_EQ(line.wide(), u" rest");
  EXPECT_EQ(line.narrow(), " rest");
}

// Reads, appends, copies and narrow copies interleaved: each sees only the
// text that has not been read yet.
TEST(DualStringRead, InterleavedWithOtherOperations) {
  DualString s(u"1 2 3 4");
  std::int32_t v = 0;
  s >> v >> v;
  // The copy holds only the unread " 3 4", not the two values already read.
  DualString copy(s);
  EXPECT_EQ(s.narrow(), " 3 4");
  s << u" 5";
  DualString joined(u"<");
  joined.append(s);
  EXPECT_EQ(joined.wide(), u"< 3 4 5");
  s >> v;
  EXPECT_EQ(v, 3);
  // Appending a string to itself doubles the unread text.
  s.append(s);
  EXPECT_EQ(s.wide(), u" 4 5 4 5");
  copy >> v;
  EXPECT_EQ(v, 3);
  EXPECT_EQ(copy.wide(), u" 4");
  s.assign(u"9");
  s >> v;
  EXPECT_EQ(v, 9);
  EXPECT_EQ(s.narrow(), "");
  DualString n("7 8");
  n >> v;
  // The read of the narrow-built string also advanced its narrow form, since updateWide yields "
  // 8".
  n.updateWide();
  EXPECT_EQ(n.wide(), u" 8");
}

// A long text read value by value: every value arrives, in order.
TEST(DualStringRead, LongTextValueByValue) {
  DualString s;
  for (std::int32_t i = 1; i <= 100000; ++i) s << i << u' ';
  std::int32_t v = 0;
  std::int64_t sum = 0;
  for (std::int32_t i = 1; i <= 100000; ++i) {
    s >> v;
    ASSERT_EQ(v, i);
    sum += v;
  }
  // After the last value only the trailing blank is left, and the extra read gives 0.
  s >> v;
  EXPECT_EQ(v, 0);
  EXPECT_EQ(s.wide(), u" ");
  EXPECT_EQ(sum, std::int64_t{100000} * 100001 / 2);
}

}  // namespace
