// The user's interval weights, "drfile.txt", into the 128-entry dissonance table.
#pragma once

#include <string>

// Reads the weights of intervals 0..127 from the file (UTF-16LE with a
// byte-order mark, or ANSI text after at most one UTF-8 mark). A missing or empty file leaves the table as
// it was and returns false. Otherwise every entry is replaced: entry i gets
// the i-th integer; from the first word that is not an integer on (or the end
// of the numbers), the entries are 0. Numbers past the 128th are ignored.
bool loadDissonanceFile(const std::u16string& name = u"drfile.txt");
