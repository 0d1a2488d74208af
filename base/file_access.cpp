#include "base/file_access.h"

#include <climits>
#include <cstring>

#include "base/congruential_generator.h"
#include "platform/core/file_io.h"

namespace {

std::u16string nameOf(const char16_t* name) { return name == nullptr ? std::u16string() : std::u16string(name); }

}  // namespace

FileHandle::FileHandle(const DualString& name, const DualString& mode)
    : stream_(platform::openFile(name.wide(), mode.narrow().c_str())) {}

FileHandle::FileHandle(const DualString& name, const DualString& mode, std::int32_t /*share*/)
    : FileHandle(name, mode) {}

FileHandle::~FileHandle() { close(); }

bool FileHandle::close() {
  if (stream_ == nullptr) return false;
  const bool ok = std::fclose(stream_) == 0;
  stream_ = nullptr;
  return ok;
}

bool readFileBytes(const char16_t* name, void* destination, std::int32_t& size) {
  if (size <= 0 || destination == nullptr) return false;
  FileHandle file(nameOf(name), u"rb");
  if (!file.isOpen()) return false;
  const std::size_t n = std::fread(destination, 1, static_cast<std::size_t>(size), file.stream());
  size = static_cast<std::int32_t>(n);
  return std::ferror(file.stream()) == 0;
}

std::int32_t readWholeFile(const char16_t* name, void* destination, std::int32_t capacity) {
  std::int32_t size = capacity;
  return readFileBytes(name, destination, size) ? size : 0;
}

bool appendFileBytes(const char16_t* name, const void* data, std::int32_t size) {
  if (size < 0 || (data == nullptr && size > 0)) return false;
  FileHandle file(nameOf(name), u"a+b");
  if (!file.isOpen()) return false;
  const std::size_t n = size > 0 ? std::fwrite(data, 1, static_cast<std::size_t>(size), file.stream()) : 0;
  const bool closed = file.close();
  return n == static_cast<std::size_t>(size) && closed;
}

bool writeFileBytes(const char16_t* name, const void* data, std::int32_t size, bool readable) {
  if (size < 0) return false;
  return writeFileBytes(name, data, static_cast<std::size_t>(size), readable);
}

bool writeFileBytes(const char16_t* name, const void* data, std::size_t size, bool /*readable*/) {
  if (name == nullptr) return false;
  return platform::replaceFile(name, data, size);
}

std::int32_t fileSize(const char16_t* name) {
  FileHandle file(nameOf(name), u"rb");
  if (!file.isOpen()) return 0;
  if (fseeko(file.stream(), 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(file.stream());
  if (end < 1 || end > INT32_MAX) return 0;
  return static_cast<std::int32_t>(end);
}

bool fileExists(const char16_t* name) {
  FileHandle file(nameOf(name), u"rb");
  return file.isOpen();
}

FileBuffer::FileBuffer(const DualString& name, bool descramble, std::int32_t seed, std::int32_t bits,
                       bool seedFromLength)
    : name_(name) {
  size_ = fileSize(name_.wide().c_str());
  // The buffer holds size + 2 bytes, which must fit the 32-bit count.
  if (size_ <= 0 || size_ > INT32_MAX - 2) {
    size_ = 0;
    return;
  }
  bytes_.resize(size_ + 2, false);
  const std::int32_t got = readWholeFile(name_.wide().c_str(), bytes_.data, size_);
  // A short read (the file shrank or failed meanwhile) leaves zeros, never stale memory.
  std::memset(bytes_.data + got, 0, static_cast<std::size_t>(size_ + 2 - got));
  if (descramble) xorWithGenerator(bytes_.data, size_, seed, bits, seedFromLength);
}

TextFileLoader::TextFileLoader(const DualString& name, bool descramble, std::int32_t seed, std::int32_t bits,
                               bool seedFromLength) {
  const FileBuffer buffer(name, descramble, seed, bits, seedFromLength);
  const std::int32_t size = buffer.size();
  if (size == 0) return;
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.bytes());
  if (size % 2 == 0 && size > 2 && b[0] == 0xFF && b[1] == 0xFE) {
    // UTF-16LE after the mark, up to the first zero unit; the two zero bytes
    // after the data end it when there is none.
    for (std::int32_t i = 2; i + 1 < size + 2; i += 2) {
      const char16_t unit = static_cast<char16_t>(b[i] | (b[i + 1] << 8));
      if (unit == 0) break;
      text_.push_back(unit);
    }
    utf16_ = true;
  } else {
    text_ = ansiToWide(buffer.bytes(), -1);
  }
  length_ = static_cast<std::int32_t>(text_.size());
}

std::u16string loadDataFileText(const DualString& name) {
  const TextFileLoader loader(name);
  const std::u16string& text = loader.text();
  if (loader.utf16()) return text;
  // The narrow reading turns the UTF-8 mark's three bytes into the one unit U+FEFF.
  if (!text.empty() && text[0] == u'\uFEFF') return text.substr(1);
  // A UTF-16 mark with nothing after it, what an editor saves of an emptied Unicode file, is too
  // short for the UTF-16 reading: its two bytes come as narrow text, but the file holds none.
  if (text == u"\xDCFF\xDCFE" || text == u"\xDCFE\xDCFF") return {};
  return text;
}
