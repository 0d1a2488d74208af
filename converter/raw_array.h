#pragma once
// A growable array of plain values whose memory comes from the MIDI library's allocator: every
// growing operation returns false when the memory is refused and leaves the array as it was,
// so the converter's stores report running out of memory instead of throwing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "midi/midi_memory.h"

template <class T>
class RawArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  RawArray() = default;
  ~RawArray() { tonvera::MIDIFree(items_); }
  RawArray(const RawArray&) = delete;
  RawArray& operator=(const RawArray&) = delete;
  RawArray(RawArray&& other) noexcept
      : items_(std::exchange(other.items_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  RawArray& operator=(RawArray&& other) noexcept {
    if (this != &other) {
      tonvera::MIDIFree(items_);
      items_ = std::exchange(other.items_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }

  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T* data() { return items_; }
  const T* data() const { return items_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& back() { return items_[size_ - 1]; }

  // Room for at least n values; the values held stay.
  [[nodiscard]] bool reserve(size_t n) {
    if (n <= capacity_) return true;
    if (n > SIZE_MAX / sizeof(T)) return false;
    T* grown = static_cast<T*>(tonvera::MIDIAllocate(n * sizeof(T)));
    if (!grown) return false;
    if (size_) std::memcpy(static_cast<void*>(grown), items_, size_ * sizeof(T));
    tonvera::MIDIFree(items_);
    items_ = grown;
    capacity_ = n;
    return true;
  }
  [[nodiscard]] bool push_back(const T& value) {
    if (size_ == capacity_ && !reserve(capacity_ ? capacity_ * 2 : 8)) return false;
    items_[size_++] = value;
    return true;
  }
  [[nodiscard]] bool append(const T* values, size_t n) {
    if (size_ + n > capacity_ && !reserve(std::max(size_ + n, capacity_ * 2))) return false;
    if (n) std::memcpy(static_cast<void*>(items_ + size_), values, n * sizeof(T));
    size_ += n;
    return true;
  }
  // n copies of value in place of what the array held.
  [[nodiscard]] bool assign(size_t n, const T& value) {
    if (n > capacity_) {
      RawArray fresh;
      if (!fresh.reserve(n)) return false;
      *this = std::move(fresh);
    }
    for (size_t i = 0; i < n; ++i) items_[i] = value;
    size_ = n;
    return true;
  }
  void pop_back() { --size_; }
  // Drops the first n values; the rest move to the front.
  void dropFront(size_t n) {
    if (n < size_) std::memmove(static_cast<void*>(items_), items_ + n, (size_ - n) * sizeof(T));
    size_ = n < size_ ? size_ - n : 0;
  }
  // Empties the array; its memory is kept for reuse.
  void clear() { size_ = 0; }
  // Empties the array and gives its memory back.
  void release() { *this = RawArray(); }
  void swap(RawArray& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  T* items_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};
