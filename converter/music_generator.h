#pragma once
// The job "GEN": an accords file of 300 one-note accords drawn from a table of ten notes, each
// window of N accords holding exactly one repeated note, exactly K times.
#include <string>

#include "converter/accords_document.h"
#include "converter/converter_options.h"

// Fills the document; false when the parameters give K <= 1 (nothing generated). Clamps M, N
// and K in the options. `gaveUp` is set when 1000 draws of one line were all rejected: the
// lines so far, the abandoned one included, are in the document. When memory is refused the
// document's error_bits is kAccordsOutOfMemory.
bool generateMusicDocument(ConverterOptions& options, AccordsDocument& document, bool& gaveUp);

// "col<c>m<M>n<N>k<K>seed<s>.daccords"
std::u16string generatedMusicFileName(const ConverterOptions& options);

// The whole job: generation, messages, the file and the console lines.
void generateMusic(ConverterOptions& options);
