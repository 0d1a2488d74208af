/*
 * Tests FixedArray, a counted array with a data pointer and a zeroFill flag. When zeroFill is 1,
 * clearing writes zero bytes; when it is 0, clearing writes the default element. The flag is 1 for
 * element types whose default is all zero bytes and 0 otherwise, and a test may switch it off by
 * hand. The cases cover non-positive sizes, when resize keeps elements, release, the constructor
 * form that clears, and the grow, copyFrom and erase members.
 */
#include "base/fixed_array.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct Plain {  // a plain record without padding: zeroFill 1
  int a;
  float b;
};

struct WithDefaults {  // default element is not all zero bytes: zeroFill 0
  int id = -1;
  int value = 7;
  bool operator==(const WithDefaults&) const = default;
};

// Checks raw bytes, which tells zero filling apart from element-wise default values.
bool allZeroBytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

TEST(FixedArray, ZeroFillFollowsTheElementType) {
  EXPECT_EQ(FixedArray<Plain>().zeroFill, 1);
  EXPECT_EQ(FixedArray<char>().zeroFill, 1);
  EXPECT_EQ(FixedArray<char16_t*>().zeroFill, 1);
  EXPECT_EQ(FixedArray<WithDefaults>().zeroFill, 0);
}

TEST(FixedArray, NonPositiveSizesGiveAnEmptyArray) {
  for (int n : {0, -5}) {
    // 0 and -5 both give count 0 and a null data pointer, and clear and fill then touch nothing.
    FixedArray<Plain> a(n);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.data, nullptr);
    a.clear();
    a.fill(Plain{1, 2});
    EXPECT_EQ(a.data, nullptr);
    // create refuses a non-positive size by returning false.
    EXPECT_FALSE(a.create(n, true));
    EXPECT_TRUE(a.resize(0, true));  // same size as before: true, still empty
    EXPECT_EQ(a.data, nullptr);
  }
}

TEST(FixedArray, ResizeKeepsElementsOnlyAtTheSameSize) {
  FixedArray<int> a(4);
  for (int i = 0; i < 4; ++i) a[i] = i + 10;
  int* before = a.data;
  // At the same size with false, the storage and values stay; with true, the values are zeroed in
  // place.
  EXPECT_TRUE(a.resize(4, false));
  EXPECT_EQ(a.data, before);
  EXPECT_EQ(a[3], 13);
  EXPECT_TRUE(a.resize(4, true));
  EXPECT_EQ(a[3], 0);

  // After growing with true, all six ints are zero bytes.
  EXPECT_TRUE(a.resize(6, true));
  EXPECT_EQ(a.count, 6);
  EXPECT_TRUE(allZeroBytes(a.data, 6 * sizeof(int)));

  EXPECT_FALSE(a.resize(0, false));  // storage returned
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_TRUE(a.resize(-3, false));  // taken as 0, the size it has
}

TEST(FixedArray, ClearAndFillByZeroFill) {
  FixedArray<Plain> plain(3);
  plain.fill(Plain{5, 2.5});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain[i].a, 5);
  plain.clear();
  EXPECT_TRUE(allZeroBytes(plain.data, 3 * sizeof(Plain)));
  plain.fill(Plain{0, 0.0});  // all-zero value: the same bytes
  EXPECT_TRUE(allZeroBytes(plain.data, 3 * sizeof(Plain)));

  FixedArray<WithDefaults> rows(3);
  rows.fill(WithDefaults{1, 2});
  rows.clear();  // the default element, not zero bytes
  for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i], WithDefaults{});
  // Growing with true fills with the default element {-1, 7}, not zeros, because zeroFill is 0.
  EXPECT_TRUE(rows.resize(5, true));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i], WithDefaults{});

  // A zero-fill flag turned off clears element by element.
  FixedArray<int> ints(2);
  ints.zeroFill = 0;
  ints.fill(9);
  ints.clear();
  // With the flag off, clear gives int's default value, 0, for each element.
  EXPECT_EQ(ints[0], 0);
  EXPECT_EQ(ints[1], 0);
}

TEST(FixedArray, ReleaseLeavesAnEmptyArray) {
  FixedArray<int> a(3);
  a.release();
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0);
  // The old size does not pretend storage is there: resizing to it allocates.
  EXPECT_TRUE(a.resize(3, true));
  ASSERT_NE(a.data, nullptr);
  EXPECT_EQ(a[2], 0);
}

TEST(FixedArray, KeyboardFormClears) {
  // The second argument clears, so all five elements start at 0.
  FixedArray<int> a(5, 1);
  ASSERT_EQ(a.count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(a[i], 0);
  a.fill(4);
  EXPECT_TRUE(a.resize(5));  // same size: nothing happens
  EXPECT_EQ(a[4], 4);
  // A one-argument resize to a new size leaves every element 0, including slots that held 4.
  EXPECT_TRUE(a.resize(7));
  for (int i = 0; i < 7; ++i) EXPECT_EQ(a[i], 0);

  FixedArray<int> snapshot;
  ASSERT_TRUE(snapshot.create(6));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(snapshot[i], 0);
  const int notes[] = {0, 4, 7};
  // assignFrom copies 3 elements into the 6 and leaves the others as they were, so slot 3 is still
  // 0.
  snapshot.assignFrom(notes, 3);
  EXPECT_EQ(snapshot[2], 7);
  EXPECT_EQ(snapshot[3], 0);
  const int many[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  snapshot.assignFrom(many, -1);  // the array's size
  EXPECT_EQ(snapshot.count, 6);
  EXPECT_EQ(snapshot[5], 1);
}

TEST(FixedArray, ConverterMembersGrowCopyAndErase) {
  // Built with a Plain{} default, zeroFill is still 1 because that value is all zero bytes.
  FixedArray<Plain> lines(2, true, Plain{});
  EXPECT_EQ(lines.zeroFill, 1);
  lines[0] = {1, 0};
  lines[1] = {2, 0};
  lines.grow(1, true);  // not larger: nothing
  EXPECT_EQ(lines.count, 2);
  // grow keeps the first elements and zeroes the three new slots.
  lines.grow(5, true);
  ASSERT_EQ(lines.count, 5);
  EXPECT_EQ(lines[0].a, 1);
  EXPECT_EQ(lines[1].a, 2);
  EXPECT_TRUE(allZeroBytes(lines.data + 2, 3 * sizeof(Plain)));

  const Plain src[] = {{7, 0}, {8, 0}, {9, 0}, {10, 0}, {11, 0}, {12, 0}};
  // copyFrom takes the source's count, growing the array from 5 to 6.
  lines.copyFrom(src, 6);
  ASSERT_EQ(lines.count, 6);
  EXPECT_EQ(lines[5].a, 12);

  // A negative index is refused; index 6, one past the end, returns true and removes nothing.
  EXPECT_FALSE(lines.erase(-1, true));
  EXPECT_TRUE(lines.erase(6, true));
  EXPECT_EQ(lines.count, 6);
  // erase(0, true) shifts the elements down one place and lowers count.
  EXPECT_TRUE(lines.erase(0, true));
  ASSERT_EQ(lines.count, 5);
  EXPECT_EQ(lines[0].a, 8);
  EXPECT_EQ(lines[4].a, 12);
  EXPECT_EQ(lines.data[5].a, 12);  // the stale last slot
  // With false the elements still shift down, here [8, 10, 11, 12, 12], but count stays 5.
  EXPECT_TRUE(lines.erase(1, false));
  EXPECT_EQ(lines.count, 5);
  EXPECT_EQ(lines[1].a, 10);
}

}  // namespace
