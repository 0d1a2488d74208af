#pragma once
// FixedArray: a block of `count` elements of a plain record type, obtained in
// one piece, sized on demand and cleared in place.
//
// An element type that may be cleared by zeroing its bytes has zeroFill 1 and
// is cleared with one byte fill; any other type is cleared by assigning its
// default element. The default: zeroFill 1 for trivial types (plain records
// without constructors or member initialisers, integers, pointers), 0 for the
// rest. Specialise FixedArrayZeroFill to choose otherwise for a type.
//
// Storage comes from new[] (elements default-initialised: plain records hold
// unspecified values, a type with a default constructor runs it) and goes back
// with delete[]. A refused allocation throws std::bad_alloc and leaves the
// array as it was or empty. Arrays are never copied.
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

template <class T>
struct FixedArrayZeroFill {
  static constexpr std::int32_t value = std::is_trivial_v<T> ? 1 : 0;
};

template <class T>
class FixedArray {
 public:
  T* data = nullptr;
  std::int32_t count = 0;  // never negative
  std::int32_t zeroFill = FixedArrayZeroFill<T>::value;

  // create(n, no clear): new plain-record elements are not cleared.
  explicit FixedArray(std::int32_t n = 0) { create(n, false); }

  // The keyboard's form: zeroFill chosen by the caller, and the new elements
  // are cleared (an array of n integers holds n zeros).
  FixedArray(std::int32_t n, std::int32_t zeroFillFlag) : zeroFill(zeroFillFlag) { create(n); }

  // The converter's form: zeroFill 1; create(n, no clear), then fill(value)
  // when doFill is set and storage was obtained.
  FixedArray(std::int32_t n, bool doFill, const T& value) : zeroFill(1) {
    if (create(n, false) && doFill) fill(value);
  }

  FixedArray(const FixedArray&) = delete;
  FixedArray& operator=(const FixedArray&) = delete;
  ~FixedArray() { release(); }

  T& operator[](std::int32_t i) { return data[i]; }
  const T& operator[](std::int32_t i) const { return data[i]; }

  // count := max(n, 0); new storage for count elements, or null when n <= 0.
  // Does not touch `data`. An allocation that throws leaves count as it was.
  T* allocate(std::int32_t n) {
    const std::int32_t size = n > 0 ? n : 0;
    T* storage = size > 0 ? new T[static_cast<std::size_t>(size)] : nullptr;
    count = size;
    return storage;
  }

  // For an array without storage. False when no storage resulted (n <= 0).
  bool create(std::int32_t n, bool clearElements) {
    release();  // meant for an array without storage; never leak one
    data = allocate(n);
    if (data == nullptr) return false;
    if (clearElements) clear();
    return true;
  }

  // The keyboard's form: always clears the new elements.
  bool create(std::int32_t n) { return create(n, true); }

  // Returns the storage. The array is then empty: count 0, no storage.
  void release() {
    delete[] data;
    data = nullptr;
    count = 0;
  }

  void clear() {
    if (data == nullptr || count == 0) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (zeroFill == 1) {
        std::memset(static_cast<void*>(data), 0, sizeof(T) * static_cast<std::size_t>(count));
        return;
      }
    }
    fill(T{});
  }

  void fill(const T& value) {
    if (data == nullptr) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (zeroFill == 1 && allBytesZero(value)) {
        clear();
        return;
      }
    }
    for (std::int32_t i = 0; i < count; ++i) data[i] = value;
  }

  // Same size: the elements stay (cleared when asked), true. Another size:
  // the old elements are dropped and the result is that of create(n, clear).
  bool resize(std::int32_t n, bool clearElements) {
    if (n < 0) n = 0;
    if (n == count) {
      if (clearElements) clear();
      return true;
    }
    release();
    return create(n, clearElements);
  }

  // The keyboard's form: nothing when n equals count; otherwise the storage is
  // returned and created (and so cleared) anew.
  bool resize(std::int32_t n) {
    if (n < 0) n = 0;
    if (n == count) return true;
    release();
    return create(n);
  }

  // Removes element `index`, moving the later ones down one place; with
  // `shrink` the count drops by one (the storage stays, its last slot keeps a
  // stale copy). False for a negative index; an index past the end changes nothing.
  bool erase(std::int32_t index, bool shrink) {
    if (index < 0) return false;
    if (index >= count) return true;
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memmove(static_cast<void*>(data + index), data + index + 1,
                   sizeof(T) * static_cast<std::size_t>(count - index - 1));
    } else {
      for (std::int32_t i = index; i + 1 < count; ++i) data[i] = std::move(data[i + 1]);
    }
    if (shrink) --count;
    return true;
  }

  // Enlarges to n elements when n > count, keeping the elements in front; the
  // new ones are cleared when asked. zeroFill stays as it is.
  void grow(std::int32_t n, bool clearElements) {
    if (n <= count) return;
    FixedArray bigger(n, clearElements, T{});
    copyInto(bigger.data, data, count);
    std::swap(data, bigger.data);
    std::swap(count, bigger.count);
  }

  // The first n elements := src[0..n-1], growing the array when it is smaller.
  FixedArray& copyFrom(const T* src, std::int32_t n) {
    if (n <= 0) return *this;
    grow(n, false);
    copyInto(data, src, n);
    return *this;
  }

  // Copies min(n, count) elements from `source` (n < 0: count); the size stays.
  void assignFrom(const T* source, std::int32_t n) {
    if (n < 0 || n > count) n = count;
    if (source == nullptr || data == nullptr) return;
    for (std::int32_t i = 0; i < n; ++i) data[i] = source[i];
  }

 private:
  static bool allBytesZero(const T& value) {
    const auto* p = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(T); ++i)
      if (p[i] != 0) return false;
    return true;
  }

  void copyInto(T* to, const T* from, std::int32_t n) const {
    if (n <= 0) return;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (zeroFill == 1) {
        std::memcpy(static_cast<void*>(to), from, sizeof(T) * static_cast<std::size_t>(n));
        return;
      }
    }
    for (std::int32_t i = 0; i < n; ++i) to[i] = from[i];
  }
};
