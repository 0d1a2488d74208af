// "drfile.txt" of any content: no crash, no read outside the buffer; an empty
// file leaves the table as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dissonance.h"
#include "generator/accords/dissonance_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/weight-fuzz-" + std::to_string(getpid()) + ".txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (int i = 0; i < IntervalWeightTable::kCapacity; ++i) DissonanceTable.weights[i] = 1;
  const bool read = loadDissonanceFile(std::u16string(path.begin(), path.end()));
  if (size == 0 && read) std::abort();
  if (!read) {
    for (int i = 0; i < IntervalWeightTable::kCapacity; ++i)
      if (DissonanceTable.weights[i] != 1) std::abort();  // a file not read changes nothing
  }
  return 0;
}
