#pragma once
// A fresh temporary folder for one test, removed with its content afterwards.
#include <filesystem>
#include <string>

#include <stdlib.h>

class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ambitone-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::u16string name(const std::string& leaf) const { return (path_ / leaf).u16string(); }

 private:
  std::filesystem::path path_;
};
