#pragma once
// Whole-file access by UTF-16 name, and the two loaders built on it.
//
// Every file is opened and closed within one call. Names are zero-terminated
// UTF-16 texts; relative names refer to the current directory. Only regular
// files are opened: a directory, FIFO or device counts as a file that does
// not open. Nothing here shows a message; results are flags and counts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/dual_string.h"
#include "base/fixed_array.h"

// An open file for the length of one call; closed when the handle ends.
class FileHandle {
 public:
  // Opens `name` (its wide text) with the runtime mode in `mode` ("rb", "wb",
  // "w+b", "a+b"). Other programs may read and write the file meanwhile.
  FileHandle(const DualString& name, const DualString& mode);
  // The same; the share flag has no meaning here (files are never locked).
  FileHandle(const DualString& name, const DualString& mode, std::int32_t share);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  std::FILE* stream() const { return stream_; }
  bool isOpen() const { return stream_ != nullptr; }
  // Flushes and closes; false when the stream was not open or buffered data
  // could not be written.
  bool close();

 private:
  std::FILE* stream_ = nullptr;
};

// Reads up to `size` bytes (in: capacity, out: bytes read). False when size
// <= 0 (the file is then not opened), when the file does not open, or when the
// stream reports a read error; an early end of file is no error.
bool readFileBytes(const char16_t* name, void* destination, std::int32_t& size);
// The number of bytes readFileBytes read, or 0 when it failed.
std::int32_t readWholeFile(const char16_t* name, void* destination, std::int32_t capacity);
// Appends `size` bytes, creating a missing file (size 0 just creates it).
// True when every byte was written and the file closed cleanly.
bool appendFileBytes(const char16_t* name, const void* data, std::int32_t size);
// Replaces the file with `size` bytes through platform::replaceFile (file_io.h):
// the bytes go to a temporary file that is synced to disk and renamed over the
// old one only when complete, and the folder is synced after it, so a failed
// write leaves the previous file untouched. `readable` is accepted for the
// callers' sake: the written file is always readable.
bool writeFileBytes(const char16_t* name, const void* data, std::int32_t size, bool readable);
// The same for a block whose size may pass the 32-bit count.
bool writeFileBytes(const char16_t* name, const void* data, std::size_t size, bool readable);
// The size in bytes; 0 when the file does not open, is empty, or is larger
// than the 32-bit signed range.
std::int32_t fileSize(const char16_t* name);
// True when the file opens for reading.
bool fileExists(const char16_t* name);

// A whole file in memory followed by two zero bytes, so it reads as a
// zero-terminated text of either width.
class FileBuffer {
 public:
  // Reads the file; `size` is 0 and there is no storage when it is missing,
  // empty, unreadable, or too large for a buffer of size + 2 bytes. When the
  // read comes short the unread bytes are zero. With `descramble` the bytes
  // are passed through xorWithGenerator(seed, bits, seedFromLength).
  explicit FileBuffer(const DualString& name, bool descramble = false, std::int32_t seed = 0, std::int32_t bits = 32,
                      bool seedFromLength = false);

  std::int32_t size() const { return size_; }
  // size() bytes, then two zero bytes; null when size() is 0.
  const char* bytes() const { return bytes_.data; }
  const DualString& name() const { return name_; }

 private:
  FixedArray<char> bytes_;
  std::int32_t size_ = 0;
  DualString name_;
};

// A whole file as UTF-16 text: UTF-16LE after a byte-order mark when the size
// is even and at least 4 (up to the first zero unit), otherwise the bytes up
// to the first zero byte as narrow text.
class TextFileLoader {
 public:
  explicit TextFileLoader(const DualString& name, bool descramble = false, std::int32_t seed = 0,
                          std::int32_t bits = 32, bool seedFromLength = false);

  const std::u16string& text() const { return text_; }
  bool utf16() const { return utf16_; }
  std::int32_t length() const { return length_; }

 private:
  std::u16string text_;
  bool utf16_ = false;
  std::int32_t length_ = 0;
};

// The text of a plain-text data file (numbers read by the programs at start):
// as TextFileLoader reads it, except that one UTF-8 byte-order mark at the
// start of narrow text is skipped, as editors write one there. Empty when the
// file is missing or empty, or holds nothing but a byte-order mark (UTF-8, or
// UTF-16 in either byte order).
std::u16string loadDataFileText(const DualString& name);
