/*
 * Tests textnum::Scanner::readDouble on UTF-16 text. Random decimals are checked against strtod,
 * and fixed cases pin down accepted forms, failures, and how far the scanner's position moves.
 */
#include "converter/text_numbers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

// Widens byte by byte, which is enough for the ASCII texts used here.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The scanner's real must be the correctly rounded value of the text, as strtod gives it.
TEST(TextNumbers, ReadDoubleRoundsAsAFullConversion) {
  // The texts have a sign, 0 to 3 whole digits and 0 to 18 fraction digits, with at least one
  // digit always present. The trailing " rest" checks that pos stops exactly at the end of the
  // number.
  std::mt19937_64 rnd(13);
  for (int i = 0; i < 200000; ++i) {
    std::string text = (rnd() & 1) ? "-" : "+";
    const int whole = static_cast<int>(rnd() % 4), fraction = static_cast<int>(rnd() % 19);
    for (int d = 0; d < whole; ++d) text.push_back(static_cast<char>('0' + rnd() % 10));
    if (fraction || !whole) text.push_back('.');
    for (int d = 0; d < fraction || (!whole && d == 0); ++d) text.push_back(static_cast<char>('0' + rnd() % 10));
    const std::u16string wide = widen(text + " rest");
    textnum::Scanner s{wide.data(), wide.data() + wide.size()};
    double v = 99.0;
    ASSERT_TRUE(s.readDouble(v)) << text;
    ASSERT_EQ(v, std::strtod(text.c_str(), nullptr)) << text;
    ASSERT_EQ(s.pos - wide.data(), static_cast<long>(text.size())) << text;
  }
}

TEST(TextNumbers, ReadDoubleForms) {
  struct Case {
    const char* text;
    bool ok;
    double value;
    size_t consumed;
  };
  // "7e" consumes only the 7, because an exponent with no digits is left unread. "1e400" overflows
  // and fails. Every failure leaves pos where it started, and leading blanks count toward the
  // consumed length.
  const Case cases[] = {
      {"  0.5 x", true, 0.5, 5},
      {"-1.00", true, -1.0, 5},
      {"+0", true, 0.0, 2},
      {"1e3", true, 1000.0, 3},
      {"2.5E-2;", true, 0.025, 6},
      {"7e", true, 7.0, 1},
      {"12345678901234567890", true, 12345678901234567890.0, 20},
      {"0.12345678901234567890123", true, 0.12345678901234567890123, 25},
      {"1e400", false, 0.0, 0},
      {"-", false, 0.0, 0},
      {".", false, 0.0, 0},
      {"x1", false, 0.0, 0},
  };
  for (const Case& c : cases) {
    const std::u16string wide = widen(c.text);
    textnum::Scanner s{wide.data(), wide.data() + wide.size()};
    double v = 0.0;
    EXPECT_EQ(s.readDouble(v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(static_cast<size_t>(s.pos - wide.data()), c.ok ? c.consumed : 0) << c.text;
  }
}

}  // namespace
