#pragma once
// A FILE* whose output the test reads back as a string (for code that prints to a stream).
#include <cstdio>
#include <cstdlib>
#include <string>

class Capture {
 public:
  Capture() : file(open_memstream(&data, &size)) {}
  ~Capture() {
    if (file) std::fclose(file);
    std::free(data);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::string Text() {
    std::fflush(file);
    return std::string(data, size);
  }
  FILE* file;

 private:
  char* data = nullptr;
  size_t size = 0;
};
