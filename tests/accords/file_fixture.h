// A temporary folder per test, files written and read as raw bytes, and the
// messages shown meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/message.h"

namespace accords_test {

// Holds every text passed to the message callback that FileTest installs. Because it is a
// function-local static, the callback lambda can reach it without a capture, and SetUp clears it
// for each test.
inline std::vector<std::u16string>& shownMessages() {
  static std::vector<std::u16string> messages;
  return messages;
}

// Copies each UTF-16 unit below 0x80 as the same byte and turns any other unit into '?', so only
// ASCII text comes through unchanged.
inline std::string utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

inline std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Bytes of a UTF-16LE text (ASCII input).
inline std::string le(const std::u16string& text) {
  std::string b;
  for (char16_t c : text) {
    // Low byte first, then high byte: 'A' (0x0041) gives the bytes 0x41 0x00.
    b += static_cast<char>(c & 0xFF);
    b += static_cast<char>(c >> 8);
  }
  return b;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX inside this buffer and returns it, so dir_ must copy the result
    // before the buffer goes out of scope.
    char pattern[] = "/tmp/accords-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    shownMessages().clear();
    // The callback in place before the test is saved so that TearDown can restore it. The
    // replacement only records the text and returns 1.
    savedCallback_ = MessageCallback;
    MessageCallback = [](platform::WindowHandle, const char16_t* text, const char16_t*, std::uint32_t) -> std::int32_t {
      shownMessages().push_back(text);
      return 1;
    };
  }
  void TearDown() override {
    MessageCallback = savedCallback_;
    // Everything the test wrote is removed with the folder, so file names can be reused across
    // tests.
    std::filesystem::remove_all(dir_);
  }

  std::u16string path(const std::string& name) const { return ascii16(dir_ + "/" + name); }
  void writeBytes(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
  }
  std::string readBytes(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(dir_ + "/" + name); }

  const std::vector<std::u16string>& messages() const { return shownMessages(); }

  std::string dir_;

 private:
  decltype(MessageCallback) savedCallback_;
};

}  // namespace accords_test
