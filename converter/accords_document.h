#pragma once
// The converter's accords file in memory: the header values, the accord lines and their voices,
// with the converter's reader and writer of the accords file.
#include <cstdint>
#include <string>
#include <deque>
#include <memory>
#include <vector>

constexpr int32_t kMaxAccordVoices = 256;
constexpr int32_t kAccordCommentUnits = 16;  // 15 characters and a terminating zero

struct AccordVoice {
    double pan = 0.0;     // -1 left .. 0 centre .. +1 right
    int32_t note = 0;     // before Transposition; a negative sum with it is a percussion key
    int16_t silent = 0;   // 1: a rest, written "X"
    int16_t channel = 0;  // MIDI channel chosen when converting to MIDI; never in the file
};

// The voices of all lines, in blocks that never move once allocated, so the pool grows
// without copying; the voices of one line always lie together in one block.
class VoicePool {
  public:
    static constexpr uint32_t kBlockShift = 14;
    static constexpr uint32_t kBlockSize = 1u << kBlockShift;  // at least one line of 256 voices

    // Copies n voices in and returns the index of the first.
    uint32_t append(const AccordVoice* voices, int32_t n);
    AccordVoice* at(uint32_t index) {
        const size_t block = index >> kBlockShift;
        return block < blocks_.size() ? blocks_[block].get() + (index & (kBlockSize - 1)) : nullptr;
    }
    const AccordVoice* at(uint32_t index) const { return const_cast<VoicePool*>(this)->at(index); }
    void clear() {
        blocks_.clear();
        used_ = 0;
    }
    size_t size() const { return used_; }

  private:
    std::vector<std::unique_ptr<AccordVoice[]>> blocks_;
    uint32_t used_ = 0;
};

// One accord. Its voices live in the document's voice pool (`AccordsDocument::voices`), from
// `first_voice` on, so that a line costs only what it uses; the record itself is plain data.
struct AccordLine {
    int32_t instrument;
    int32_t duration;
    int32_t tempo_bps;
    int32_t voice_count;  // 0..256
    char16_t comment[kAccordCommentUnits];
    int32_t volume;
    uint32_t first_voice;
};

// Failure bits of readAccordsDocument.
enum AccordsReadError : int32_t {
    kAccordsReadShort = 1,      // fewer bytes read than the file holds
    kAccordsNoByteOrder = 2,    // no U+FEFF first (also a missing or empty file)
    kAccordsNoSignature = 4,    // the text does not begin with the signature
    kAccordsBadFirstLine = 8,   // signature word, version 0 or at least five lines missing
};

struct AccordsDocument {
    std::u16string header_text;
    int32_t Transposition = 0;
    double Chain_Speed = 1.0;
    int32_t Dont_Change_GM_Instrument = 0;
    int32_t Instrument_Number = 0;
    std::u16string Commentary;
    std::deque<AccordLine> lines;  // the first line_count are in use
    int32_t error_bits = 0;
    int32_t line_count = 0;
    VoicePool voices;  // the voices of all lines

    AccordVoice* voicesOf(const AccordLine& line) { return voices.at(line.first_voice); }
    const AccordVoice* voicesOf(const AccordLine& line) const { return voices.at(line.first_voice); }

    // Appends a line whose voices are `lineVoices[0 .. line.voice_count)`.
    void appendLine(const AccordLine& line, const AccordVoice* lineVoices);

    // Removes line `index` (the lines after it move down one place); false for a negative index,
    // true and nothing changed for an index at or past the end.
    bool eraseLine(int32_t index);
};

// An all-zero line with an empty comment.
AccordLine makeEmptyAccordLine();
void setAccordComment(AccordLine& line, const char16_t* text, size_t length);
size_t accordCommentLength(const AccordLine& line);

// Parses the text of an accords file (its bytes as stored, little-endian UTF-16). An odd
// trailing byte is ignored. Returns true on success; on failure false with one bit in error_bits.
bool parseAccordsBytes(AccordsDocument& document, const uint8_t* bytes, size_t size);
// The same on the text already taken as 16-bit units.
bool parseAccordsUnits(AccordsDocument& document, const char16_t* text, size_t units);

// Reads the whole file and parses it as above (bit 1 when fewer bytes could be read).
bool readAccordsDocument(AccordsDocument& document, const std::u16string& path);

// The whole file text, byte-order mark first, CR LF line ends.
void formatAccordsDocument(const AccordsDocument& document, std::u16string& out, int32_t pan_digits,
                           bool add_number, int32_t comment_mode);

// Formats the document and writes it as UTF-16LE; true when the whole file was written.
bool writeAccordsDocument(const AccordsDocument& document, const std::u16string& path, int32_t pan_digits,
                          bool add_number, int32_t comment_mode);
