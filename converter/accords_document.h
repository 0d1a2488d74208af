#pragma once
// The converter's accords file in memory: the header values, the accord lines and their voices,
// with the converter's reader and writer of the accords file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "converter/raw_array.h"

constexpr int32_t kMaxAccordVoices = 256;
constexpr int32_t kAccordCommentUnits = 16;  // 15 characters and a terminating zero

struct AccordVoice {
  double pan = 0.0;     // -1 left .. 0 centre .. +1 right
  int32_t note = 0;     // before Transposition; a negative sum with it is a percussion key
  int16_t silent = 0;   // 1: a rest, written "X"
  int16_t channel = 0;  // MIDI channel chosen when converting to MIDI; never in the file
};

// Storage of 2 MiB for the document's large arrays. A `huge` block is asked of the system as one
// huge page where it gives them (one page fault instead of 512 on first use); the first block of
// each array is not, so that a small document touches only the few pages it uses.
constexpr size_t kPageBlockBytes = size_t{2} << 20;
// Null when the memory is refused.
void* allocatePageBlock(bool huge);
void releasePageBlock(void* block);

// The page blocks of one array, in order; they never move once allocated.
class PageBlocks {
 public:
  PageBlocks() = default;
  ~PageBlocks() { clear(); }
  PageBlocks(PageBlocks&&) noexcept = default;
  PageBlocks& operator=(PageBlocks&& other) noexcept {
    if (this != &other) {
      clear();
      blocks_ = std::move(other.blocks_);
    }
    return *this;
  }

  void* operator[](size_t i) const { return blocks_[i]; }
  size_t size() const { return blocks_.size(); }
  bool empty() const { return blocks_.empty(); }
  // One more block at the end; false when the memory is refused.
  [[nodiscard]] bool add();
  void pop_back() {
    releasePageBlock(blocks_.back());
    blocks_.pop_back();
  }
  void clear() {
    while (!blocks_.empty()) pop_back();
  }

 private:
  RawArray<void*> blocks_;
};

// The voices of all lines, four bytes each: a 16-bit note and the index of its pan in a table of
// the document's distinct pans. A voice that does not fit (a note beyond 16 bits, or a pan past
// the table's 65,533 entries) keeps its whole record in a side table. The voices sit in blocks
// that never move once allocated, so the pool grows without copying; the voices of one line
// always lie together in one block. Every growing operation returns false when memory is
// refused; the voices already stored stay as they were.
class VoicePool {
 public:
  static constexpr uint32_t kBlockShift = 19;
  static constexpr uint32_t kBlockSize = 1u << kBlockShift;  // one page block
  static constexpr uint16_t kSilent = 0xFFFF;
  static constexpr uint16_t kWide = 0xFFFE;

  // Voices are numbered in 32 bits, and the side table keeps index + 1: the pool holds at most
  // 2^32 - 1 of them.
  static constexpr uint64_t kMaxVoices = UINT32_MAX;

  struct Packed {
    int16_t note;
    uint16_t pan;  // index into pans(), or kSilent, or kWide
  };

  VoicePool() = default;
  // A pool that holds fewer voices, to meet its limit without filling the memory.
  explicit VoicePool(uint64_t limit) : limit_(limit) {}

  // Where a line of `count` voices goes when `used` are taken: at `used`, or at the next block
  // when it would straddle two; false when the line would pass `limit` (or kMaxVoices) voices.
  static bool placeLine(uint64_t used, uint32_t count, uint64_t limit, uint32_t& start);

  // Copies n voices in; `first` := the index of the first. False when the memory is refused or
  // the line would pass the pool's limit; the voices before it stay as they were.
  [[nodiscard]] bool append(const AccordVoice* voices, int32_t n, uint32_t& first);
  AccordVoice get(uint32_t index) const {
    const Packed p = *packed(index);
    if (p.pan == kSilent) return AccordVoice{.silent = 1};
    if (p.pan == kWide) return wide(index);
    return AccordVoice{.pan = pans_[p.pan], .note = p.note};
  }
  // The n voices from `first` into out[0 .. n).
  void unpack(uint32_t first, int32_t n, AccordVoice* out) const;
  [[nodiscard]] bool setNote(uint32_t index, int32_t note);
  // Adds `by` to the note of a sounding voice (a rest stays as it is).
  [[nodiscard]] bool addToNote(uint32_t index, int32_t by) {
    Packed* p = slot(index);
    const int32_t note = p->note + by;
    if (p->pan < kWide && note >= INT16_MIN && note <= INT16_MAX) {
      p->note = static_cast<int16_t>(note);
      return true;
    }
    return p->pan == kSilent || setNote(index, get(index).note + by);
  }
  const Packed* packed(uint32_t index) const {
    return static_cast<const Packed*>(blocks_[index >> kBlockShift]) + (index & (kBlockSize - 1));
  }
  const AccordVoice& wide(uint32_t index) const { return wide_.find(index); }
  // The distinct pans in order of first use.
  const RawArray<double>& pans() const { return pans_; }
  void clear();
  size_t size() const { return used_; }
  // True once a note could not be changed for want of memory.
  bool refused() const { return refused_; }

 private:
  Packed* slot(uint32_t index) {
    return static_cast<Packed*>(blocks_[index >> kBlockShift]) + (index & (kBlockSize - 1));
  }
  // The pan's place in the table, kWide when the table is full, kRefused when memory is refused.
  static constexpr int32_t kRefused = -1;
  int32_t panIndex(double pan);

  // The whole records of the voices that do not fit four bytes, by voice index (open
  // addressing: index + 1 in keys_, 0 free).
  class WideVoices {
   public:
    const AccordVoice& find(uint32_t index) const;
    [[nodiscard]] bool set(uint32_t index, const AccordVoice& voice);
    void clear() {
      keys_.release();
      values_.release();
      used_ = 0;
    }

   private:
    size_t slotOf(uint32_t index) const;
    RawArray<uint32_t> keys_;
    RawArray<AccordVoice> values_;
    size_t used_ = 0;
  };

  PageBlocks blocks_;
  uint32_t used_ = 0;
  uint64_t limit_ = kMaxVoices;
  bool refused_ = false;
  RawArray<double> pans_;
  RawArray<uint32_t> panSlots_;  // open addressing over pans_: index + 1, 0 free
  WideVoices wide_;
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

// The accord lines in page blocks that never move, so the store grows without copying.
class AccordLines {
 public:
  static constexpr uint32_t kBlockShift = 15;
  static constexpr size_t kBlockSize = size_t{1} << kBlockShift;
  static_assert(kBlockSize * sizeof(AccordLine) <= kPageBlockBytes);

  AccordLine& operator[](size_t i) { return block(i >> kBlockShift)[i & (kBlockSize - 1)]; }
  const AccordLine& operator[](size_t i) const { return const_cast<AccordLines&>(*this)[i]; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // False when the memory is refused.
  [[nodiscard]] bool push_back(const AccordLine& line);
  // Moves the lines after `index` down one place.
  void erase(size_t index);
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  AccordLine* block(size_t b) const { return static_cast<AccordLine*>(blocks_[b]); }
  PageBlocks blocks_;
  size_t size_ = 0;
};

// Failure bits of readAccordsDocument.
enum AccordsReadError : int32_t {
  kAccordsReadShort = 1,     // fewer bytes read than the file holds
  kAccordsNoByteOrder = 2,   // no U+FEFF first (also a missing or empty file)
  kAccordsNoSignature = 4,   // the text does not begin with the signature
  kAccordsBadFirstLine = 8,  // signature word, version 0 or at least five lines missing
  kAccordsOutOfMemory = 16,  // the memory for the document was refused
};

struct AccordsDocument {
  std::u16string header_text;
  int32_t Transposition = 0;
  double Chain_Speed = 1.0;
  int32_t Dont_Change_GM_Instrument = 0;
  int32_t Instrument_Number = 0;
  std::u16string Commentary;
  AccordLines lines;  // the first line_count are in use
  int32_t error_bits = 0;
  int32_t line_count = 0;
  VoicePool voices;  // the voices of all lines

  // Voice k of the line, and all voices of the line into out[0 .. voice_count).
  AccordVoice voiceAt(const AccordLine& line, int32_t k) const {
    return voices.get(line.first_voice + static_cast<uint32_t>(k));
  }
  void unpackVoices(const AccordLine& line, AccordVoice* out) const {
    voices.unpack(line.first_voice, line.voice_count, out);
  }

  // Appends a line whose voices are `lineVoices[0 .. line.voice_count)`; false when the memory
  // is refused or the document holds as many lines or voices as it can number (the lines before
  // stay as they were, and kAccordsOutOfMemory is set in error_bits).
  [[nodiscard]] bool appendLine(const AccordLine& line, const AccordVoice* lineVoices);

  // True when a line or a voice could not be stored: the document is incomplete, and the writer
  // refuses it.
  bool memoryRefused() const { return (error_bits & kAccordsOutOfMemory) != 0 || voices.refused(); }

  // Removes line `index` (the lines after it move down one place); false for a negative index,
  // true and nothing changed for an index at or past the end.
  bool eraseLine(int32_t index);
};

// An all-zero line with an empty comment.
AccordLine makeEmptyAccordLine();
void setAccordComment(AccordLine& line, const char16_t* text, size_t length);
size_t accordCommentLength(const AccordLine& line);

// Parses the text of an accords file (its bytes as stored, little-endian UTF-16). An odd
// trailing byte is ignored; a zero unit reads as a blank. Returns true on success; on failure
// false with one bit in error_bits (kAccordsOutOfMemory when memory was refused).
bool parseAccordsBytes(AccordsDocument& document, const uint8_t* bytes, size_t size);
// The same on the text already taken as 16-bit units.
bool parseAccordsUnits(AccordsDocument& document, const char16_t* text, size_t units);

// Reads the file in blocks and parses its lines as they arrive, as above (bit 1 when fewer
// bytes could be read than the file holds).
bool readAccordsDocument(AccordsDocument& document, const std::u16string& path);

// The whole file text, byte-order mark first, CR LF line ends; false when memory was refused
// (the text is then incomplete).
bool formatAccordsDocument(const AccordsDocument& document, std::u16string& out, int32_t pan_digits, bool add_number,
                           int32_t comment_mode);

// Formats the document block by block into the safe replacement of the file, as UTF-16LE; true
// when the whole file was written. On failure the old file is left as it was and no temporary
// file stays; errno is ENOMEM when the failure was memory refused, also when it was refused to
// the document itself (memoryRefused()), which is never written.
bool writeAccordsDocument(const AccordsDocument& document, const std::u16string& path, int32_t pan_digits,
                          bool add_number, int32_t comment_mode);
