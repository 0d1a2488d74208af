/*
 * Loads interval weights from a data file: parses up to IntervalWeightTable::kCapacity integers
 * from its text into a zeroed local array, then replaces the whole DissonanceTable with it. Text
 * that comes back empty returns false and leaves the table as it was.
 */
#include "generator/accords/dissonance_file.h"

#include "base/dissonance.h"
#include "base/dual_string.h"
#include "base/file_access.h"

bool loadDissonanceFile(const std::u16string& name) {
  const std::u16string fileText = loadDataFileText(DualString(name));
  if (fileText.empty()) return false;
  DualString text{fileText};
  int32_t weights[IntervalWeightTable::kCapacity] = {};
  for (int i = 0; i < IntervalWeightTable::kCapacity; ++i) {
    // A read that consumes nothing found no integer: it and the rest stay 0.
    const std::size_t before = text.wide().size();
    int32_t value;
    text >> value;
    if (text.wide().size() == before) break;
    weights[i] = value;
  }
  DissonanceTable.assign(weights, IntervalWeightTable::kCapacity);
  return true;
}
