#include "converter/accords_document.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "converter/text_numbers.h"
#include "midi/midi_memory.h"
#include "platform/core/file_io.h"

namespace {

constexpr char16_t kSignature[] = u"Dichotic_Accords_File_Format_Version";
constexpr size_t kSignatureLength = sizeof kSignature / sizeof kSignature[0] - 1;

bool wordIs(const char16_t* b, const char16_t* e, const char16_t* text, size_t length) {
  return static_cast<size_t>(e - b) == length && std::equal(b, e, text);
}

struct LineSpan {
  const char16_t* begin;
  const char16_t* end;
};

// Reads one accord line into the working record `w` and its voices `wv`. Reading stops at the
// first value that does not parse; the fields not reached keep what they held, so a blank line
// repeats the previous accord (with an empty comment).
void parseAccordLine(LineSpan span, AccordLine& w, AccordVoice* wv) {
  textnum::Scanner s{span.begin, span.end};
  bool ok = s.readInt(w.instrument) && s.readInt(w.duration) && s.readInt(w.tempo_bps);
  int32_t count = 0;
  if (ok && (ok = s.readInt(count))) {
    count = std::clamp(count, 0, kMaxAccordVoices);
    w.voice_count = count;
    if (count >= 1) {
      ok = s.readInt(w.volume);
      int32_t given = 0;
      while (ok && given < count) {
        const char16_t* wb;
        const char16_t* we;
        if (!(ok = s.readWord(wb, we))) break;
        AccordVoice& v = wv[given];
        if (we - wb == 1 && *wb == u'X') {
          v.silent = 1;
        } else {
          textnum::Scanner word{wb, we};
          int32_t note = 0;
          double pan = 0.0;
          if (!(ok = word.readInt(note) && s.readDouble(pan))) break;
          v.silent = 0;
          v.note = note;
          v.pan = pan;
        }
        ++given;
      }
      // Voices that the line does not give are never sent or written.
      w.voice_count = given;
    }
  }
  w.comment[0] = 0;
  if (!ok) return;
  const char16_t* wb;
  const char16_t* we;
  if (!s.readWord(wb, we)) return;
  if (*wb == u';' && !s.readWord(wb, we)) return;
  setAccordComment(w, wb, static_cast<size_t>(we - wb));
}

}  // namespace

AccordLine makeEmptyAccordLine() {
  AccordLine line;
  std::memset(&line, 0, sizeof line);
  return line;
}

void setAccordComment(AccordLine& line, const char16_t* text, size_t length) {
  length = std::min(length, static_cast<size_t>(kAccordCommentUnits - 1));
  std::copy(text, text + length, line.comment);
  line.comment[length] = 0;
}

size_t accordCommentLength(const AccordLine& line) {
  size_t n = 0;
  while (n < kAccordCommentUnits && line.comment[n]) ++n;
  return n;
}

void* allocatePageBlock(bool huge) {
  // Twice the size, trimmed to a 2 MiB boundary, so that the block can be one huge page.
  const size_t span = 2 * kPageBlockBytes;
  void* raw = tonvera::MIDIMapPages(span);
  if (!raw) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kPageBlockBytes - 1) & ~(uintptr_t{kPageBlockBytes} - 1);
  if (aligned > start) tonvera::MIDIUnmapPages(raw, aligned - start);
  if (start + span > aligned + kPageBlockBytes)
    tonvera::MIDIUnmapPages(reinterpret_cast<void*>(aligned + kPageBlockBytes),
                            start + span - aligned - kPageBlockBytes);
  void* block = reinterpret_cast<void*>(aligned);
  if (huge) (void)::madvise(block, kPageBlockBytes, MADV_HUGEPAGE);
  return block;
}

void releasePageBlock(void* block) { tonvera::MIDIUnmapPages(block, kPageBlockBytes); }

bool PageBlocks::add() {
  void* block = allocatePageBlock(!blocks_.empty());
  if (!block) return false;
  if (blocks_.push_back(block)) return true;
  releasePageBlock(block);
  return false;
}

bool AccordLines::push_back(const AccordLine& line) {
  if ((size_ >> kBlockShift) >= blocks_.size() && !blocks_.add()) return false;
  (*this)[size_++] = line;
  return true;
}

void AccordLines::erase(size_t index) {
  if (index >= size_) return;
  for (size_t i = index; i + 1 < size_; ++i) (*this)[i] = (*this)[i + 1];
  --size_;
  if (((size_ + kBlockSize - 1) >> kBlockShift) < blocks_.size()) blocks_.pop_back();
}

namespace {

size_t panHash(uint64_t bits, size_t mask) {
  return static_cast<size_t>((bits ^ (bits >> 31)) * 0x9E3779B97F4A7C15ull >> 40) & mask;
}

}  // namespace

int32_t VoicePool::panIndex(double pan) {
  uint64_t bits;
  std::memcpy(&bits, &pan, sizeof bits);
  if (panSlots_.empty() && !panSlots_.assign(64, 0)) return kRefused;
  size_t mask = panSlots_.size() - 1;
  size_t h = panHash(bits, mask);
  for (;; h = (h + 1) & mask) {
    const uint32_t e = panSlots_[h];
    if (e == 0) break;
    uint64_t other;
    std::memcpy(&other, &pans_[e - 1], sizeof other);
    if (other == bits) return static_cast<int32_t>(e - 1);
  }
  if (pans_.size() >= kWide) return kWide;
  // The slots are doubled before they would be more than half full, so a refused table leaves
  // the pans as they were.
  if ((pans_.size() + 1) * 2 > panSlots_.size()) {
    RawArray<uint32_t> slots;
    if (!slots.assign(panSlots_.size() * 2, 0)) return kRefused;
    mask = slots.size() - 1;
    for (uint32_t i = 0; i < pans_.size(); ++i) {
      std::memcpy(&bits, &pans_[i], sizeof bits);
      size_t k = panHash(bits, mask);
      while (slots[k]) k = (k + 1) & mask;
      slots[k] = i + 1;
    }
    panSlots_.swap(slots);
    std::memcpy(&bits, &pan, sizeof bits);
    for (h = panHash(bits, mask); panSlots_[h]; h = (h + 1) & mask) {
    }
  }
  if (!pans_.push_back(pan)) return kRefused;
  panSlots_[h] = static_cast<uint32_t>(pans_.size());
  return static_cast<int32_t>(pans_.size() - 1);
}

size_t VoicePool::WideVoices::slotOf(uint32_t index) const {
  const size_t mask = keys_.size() - 1;
  size_t h = static_cast<size_t>((index * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  while (keys_[h] != 0 && keys_[h] != index + 1) h = (h + 1) & mask;
  return h;
}

const AccordVoice& VoicePool::WideVoices::find(uint32_t index) const { return values_[slotOf(index)]; }

bool VoicePool::WideVoices::set(uint32_t index, const AccordVoice& voice) {
  if ((used_ + 1) * 2 > keys_.size()) {
    WideVoices grown;
    const size_t size = keys_.empty() ? 16 : keys_.size() * 2;
    if (!grown.keys_.assign(size, 0) || !grown.values_.assign(size, AccordVoice{})) return false;
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (keys_[i] == 0) continue;
      const size_t h = grown.slotOf(keys_[i] - 1);
      grown.keys_[h] = keys_[i];
      grown.values_[h] = values_[i];
    }
    grown.used_ = used_;
    *this = std::move(grown);
  }
  const size_t h = slotOf(index);
  if (keys_[h] == 0) {
    keys_[h] = index + 1;
    ++used_;
  }
  values_[h] = voice;
  return true;
}

bool VoicePool::placeLine(uint64_t used, uint32_t count, uint64_t limit, uint32_t& start) {
  uint64_t at = used;
  if ((at & (kBlockSize - 1)) + count > kBlockSize) at = (at | (kBlockSize - 1)) + 1;
  if (count > kBlockSize || at + count > std::min(limit, kMaxVoices)) return false;
  start = static_cast<uint32_t>(at);
  return true;
}

bool VoicePool::append(const AccordVoice* voices, int32_t n, uint32_t& first) {
  first = used_;
  if (n <= 0) return true;
  const uint32_t count = static_cast<uint32_t>(n);
  uint32_t start = 0;
  if (!placeLine(used_, count, limit_, start)) return false;
  const uint32_t last = (start + count - 1) >> kBlockShift;
  while (blocks_.size() <= last)
    if (!blocks_.add()) return false;
  Packed* out = slot(start);
  for (uint32_t k = 0; k < count; ++k) {
    const AccordVoice& v = voices[k];
    if (v.silent) {
      out[k] = Packed{0, kSilent};
      continue;
    }
    const int32_t found = v.note >= INT16_MIN && v.note <= INT16_MAX ? panIndex(v.pan) : kWide;
    if (found == kRefused) return false;
    const uint16_t pan = static_cast<uint16_t>(found);
    out[k] = Packed{static_cast<int16_t>(pan == kWide ? 0 : v.note), pan};
    if (pan == kWide && !wide_.set(start + k, AccordVoice{.pan = v.pan, .note = v.note})) return false;
  }
  first = start;
  used_ = start + count;
  return true;
}

void VoicePool::unpack(uint32_t first, int32_t n, AccordVoice* out) const {
  for (int32_t k = 0; k < n; ++k) out[k] = get(first + static_cast<uint32_t>(k));
}

bool VoicePool::setNote(uint32_t index, int32_t note) {
  Packed* p = slot(index);
  if (p->pan == kSilent) return true;
  if (p->pan != kWide && note >= INT16_MIN && note <= INT16_MAX) {
    p->note = static_cast<int16_t>(note);
    return true;
  }
  AccordVoice v = get(index);
  v.note = note;
  if (!wide_.set(index, v)) {
    refused_ = true;
    return false;
  }
  p->pan = kWide;
  p->note = 0;
  return true;
}

void VoicePool::clear() {
  blocks_.clear();
  used_ = 0;
  refused_ = false;
  pans_.clear();
  panSlots_.clear();
  wide_.clear();
}

bool AccordsDocument::appendLine(const AccordLine& line, const AccordVoice* lineVoices) {
  AccordLine copy = line;
  // The count of lines is 32 bits wide: a line past it is refused as one without memory.
  if (line_count == INT32_MAX || !voices.append(lineVoices, line.voice_count, copy.first_voice)) {
    error_bits |= kAccordsOutOfMemory;
    return false;
  }
  if (static_cast<size_t>(line_count) < lines.size()) {
    lines[line_count] = copy;
  } else if (!lines.push_back(copy)) {
    error_bits |= kAccordsOutOfMemory;
    return false;
  }
  ++line_count;
  return true;
}

bool AccordsDocument::eraseLine(int32_t index) {
  if (index < 0) return false;
  if (index >= line_count) return true;
  lines.erase(static_cast<size_t>(index));
  --line_count;
  return true;
}

namespace {

// Text that grows in pieces for the reader; a piece whose memory is refused marks the document
// as out of memory.
class TextUnits {
 public:
  explicit TextUnits(int32_t& errorBits) : errorBits_(errorBits) {}
  void append(const char16_t* b, const char16_t* e) {
    if (!units_.append(b, static_cast<size_t>(e - b))) errorBits_ |= kAccordsOutOfMemory;
  }
  void assign(const char16_t* b, const char16_t* e) {
    units_.clear();
    append(b, e);
  }
  const char16_t* data() const { return units_.data(); }
  size_t size() const { return units_.size(); }
  bool empty() const { return units_.empty(); }
  void clear() { units_.clear(); }

 private:
  RawArray<char16_t> units_;
  int32_t& errorBits_;
};

// Splits the text into lines as it arrives in pieces and parses each line once it is whole.
// Lines end at each CR; an LF right after a CR belongs to that line end and is skipped, any other
// unit starts the next line. CRs that follow a CR and are themselves followed by an LF belong to
// that one line end too, as they always have (CR CR LF: a CR LF file whose line ends were
// doubled); before anything else each of them ends an empty line. The text ends only with the
// data (a zero unit reads as a blank).
class AccordsParser {
 public:
  explicit AccordsParser(AccordsDocument& document) : doc_(document) { doc_.error_bits = 0; }

  // `units` may be changed in place. False once the text has failed a check.
  bool feed(char16_t* units, size_t n) {
    if (failed()) return false;
    size_t i = 0;
    if (!started_) {
      if (n == 0) return true;
      started_ = true;
      if (units[0] != 0xFEFF) return fail(kAccordsNoByteOrder);
      lineOpen_ = true;
      i = 1;
    }
    std::replace(units + i, units + n, u'\0', u' ');
    while (i < n) {
      if (afterCr_) {
        // The units after a CR, perhaps in a later block.
        if (units[i] == u'\r') {
          ++crsAfterCr_;
          ++i;
          continue;
        }
        afterCr_ = false;
        if (units[i] == u'\n') {
          crsAfterCr_ = 0;
          ++i;
          continue;
        }
        if (!endEmptyLines()) return false;
      }
      lineOpen_ = true;
      char16_t* cr = std::find(units + i, units + n, u'\r');
      if (cr == units + n) {
        carry_.append(units + i, units + n);
        break;
      }
      if (carry_.empty()) {
        onLine(units + i, cr);
      } else {
        carry_.append(units + i, cr);
        onLine(carry_.data(), carry_.data() + carry_.size());
        carry_.clear();
      }
      lineOpen_ = false;
      afterCr_ = true;
      i = static_cast<size_t>(cr - units) + 1;
      if (failed()) return false;
    }
    return true;
  }

  // The end of the text: true when the whole document was read.
  bool finish() {
    if (failed()) return false;
    if (!started_) return fail(kAccordsNoByteOrder);
    if (!endEmptyLines()) return false;
    if (lineOpen_) onLine(carry_.data(), carry_.data() + carry_.size());
    if (failed()) return false;
    if (lines_ < 5) return fail(kAccordsBadFirstLine);
    return true;
  }

  bool failed() const { return doc_.error_bits != 0; }

 private:
  // The CRs after a CR that no LF followed: each ends an empty line.
  bool endEmptyLines() {
    static const char16_t kEmpty = 0;
    for (; crsAfterCr_ > 0; --crsAfterCr_) {
      onLine(&kEmpty, &kEmpty);
      if (failed()) return false;
    }
    return true;
  }

  bool fail(int32_t bit) {
    doc_.error_bits |= bit;
    return false;
  }

  void onLine(const char16_t* b, const char16_t* e) {
    if (failed()) return;  // a line whose text could not be kept whole
    const size_t index = lines_++;
    if (index < 4) {
      header_[index].assign(b, e);
      if (index == 0) checkFirstLine(b, e);
      return;
    }
    if (index == 4) takeHeader();
    parseAccordLine(LineSpan{b, e}, work_, workVoices_);
    if (!doc_.appendLine(work_, workVoices_)) fail(kAccordsOutOfMemory);
  }

  void checkFirstLine(const char16_t* b, const char16_t* e) {
    if (static_cast<size_t>(e - b) < kSignatureLength || !std::equal(kSignature, kSignature + kSignatureLength, b)) {
      fail(kAccordsNoSignature);
      return;
    }
    textnum::Scanner s{b, e};
    const char16_t* wb;
    const char16_t* we;
    int32_t version = -1;
    if (!s.readWord(wb, we) || !wordIs(wb, we, kSignature, kSignatureLength) || !s.readInt(version) || version != 0)
      fail(kAccordsBadFirstLine);
  }

  void takeHeader() {
    doc_.header_text.clear();
    for (size_t i = 0; i < 4; ++i) {
      if (i) doc_.header_text += u"\r\n";
      doc_.header_text.append(header_[i].data(), header_[i].size());
    }
    doc_.Commentary.assign(header_[1].data(), header_[1].size());
    // The key words are skipped unread, so the generator's keys read the same.
    textnum::Scanner s{header_[2].data(), header_[2].data() + header_[2].size()};
    const char16_t* wb;
    const char16_t* we;
    (void)(s.readWord(wb, we) && s.readInt(doc_.Transposition) && s.readWord(wb, we) &&
           s.readDouble(doc_.Chain_Speed) && s.readWord(wb, we) && s.readInt(doc_.Dont_Change_GM_Instrument) &&
           s.readWord(wb, we) && s.readInt(doc_.Instrument_Number));
    doc_.lines.clear();
    doc_.voices.clear();
    doc_.line_count = 0;
  }

  AccordsDocument& doc_;
  bool started_ = false;
  bool lineOpen_ = false;
  bool afterCr_ = false;
  size_t crsAfterCr_ = 0;
  size_t lines_ = 0;
  TextUnits carry_{doc_.error_bits};
  TextUnits header_[4] = {TextUnits(doc_.error_bits), TextUnits(doc_.error_bits), TextUnits(doc_.error_bits),
                          TextUnits(doc_.error_bits)};
  AccordLine work_ = makeEmptyAccordLine();
  AccordVoice workVoices_[kMaxAccordVoices] = {};
};

constexpr size_t kBlockUnits = 1u << 19;  // 1 MiB of text

struct FreeUnits {
  void operator()(char16_t* p) const { tonvera::MIDIFree(p); }
};
using UnitBlock = std::unique_ptr<char16_t[], FreeUnits>;
UnitBlock allocateUnits(size_t n) { return UnitBlock(static_cast<char16_t*>(tonvera::MIDIAllocate(n * 2))); }

}  // namespace

bool parseAccordsBytes(AccordsDocument& document, const uint8_t* bytes, size_t size) {
  AccordsParser parser(document);
  const size_t units = size / 2;
  UnitBlock block = allocateUnits(std::min(kBlockUnits, units) + 1);
  if (!block) {
    document.error_bits = kAccordsOutOfMemory;
    return false;
  }
  for (size_t at = 0; at < units && !parser.failed(); at += kBlockUnits) {
    const size_t n = std::min(kBlockUnits, units - at);
    for (size_t i = 0; i < n; ++i)
      block[i] = static_cast<char16_t>(bytes[2 * (at + i)] | (bytes[2 * (at + i) + 1] << 8));
    parser.feed(block.get(), n);
  }
  return parser.finish();
}

bool parseAccordsUnits(AccordsDocument& document, const char16_t* text, size_t units) {
  AccordsParser parser(document);
  UnitBlock block = allocateUnits(std::min(kBlockUnits, units) + 1);
  if (!block) {
    document.error_bits = kAccordsOutOfMemory;
    return false;
  }
  for (size_t at = 0; at < units && !parser.failed(); at += kBlockUnits) {
    const size_t n = std::min(kBlockUnits, units - at);
    std::copy(text + at, text + at + n, block.get());
    parser.feed(block.get(), n);
  }
  return parser.finish();
}

bool readAccordsDocument(AccordsDocument& document, const std::u16string& path) {
  AccordsParser parser(document);
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(platform::openFile(path, "rb"));
  uint64_t size = 0;
  struct stat st {};
  if (file && ::fstat(fileno(file.get()), &st) == 0 && st.st_size > 0) size = static_cast<uint64_t>(st.st_size);
  // The file is read whole even after a failed check, so that a short read is what is reported.
  UnitBlock block = allocateUnits(static_cast<size_t>(std::min<uint64_t>(kBlockUnits, size / 2 + 1)));
  if (!block) {
    document.error_bits = kAccordsOutOfMemory;
    return false;
  }
  uint64_t done = 0;
  while (done < size) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlockUnits * 2, size - done));
    const size_t got = std::fread(block.get(), 1, want, file.get());
    done += got;
    if (got < want) break;
    if (parser.failed()) continue;
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < got / 2; ++i) block[i] = static_cast<char16_t>((block[i] >> 8) | (block[i] << 8));
    }
    parser.feed(block.get(), got / 2);
  }
  if (done != size) {
    document.error_bits = kAccordsReadShort;
    return false;
  }
  return parser.finish();
}

namespace {

// UTF-16 text formatted into one reused block, handed to `flush` each time it fills. Its memory
// comes from the MIDI library's allocator; once that is refused, room() gives null.
class UnitSink {
 public:
  using Flush = bool (*)(void* context, const char16_t* units, size_t n);
  UnitSink(Flush flush, void* context) : buf_(allocateUnits(kBlockUnits)), flush_(flush), context_(context) {
    capacity_ = buf_ ? kBlockUnits : 0;
    refused_ = !buf_;
  }

  // Room for n more units at the returned position; advance() then tells how many were used.
  // Null when the memory for it is refused.
  char16_t* room(size_t n) {
    if (capacity_ - used_ < n) {
      flush();
      if (capacity_ < n) {
        buf_ = allocateUnits(n);
        capacity_ = buf_ ? n : 0;
        refused_ = refused_ || !buf_;
      }
      if (refused_) return nullptr;
    }
    return buf_.get() + used_;
  }
  void advance(char16_t* end) { used_ = static_cast<size_t>(end - buf_.get()); }
  [[nodiscard]] bool put(const char16_t* text, size_t n) {
    char16_t* p = room(n);
    if (!p) return false;
    std::memcpy(p, text, n * sizeof(char16_t));
    advance(p + n);
    return true;
  }
  bool flush() {
    if (used_ && ok_) ok_ = flush_(context_, buf_.get(), used_);
    used_ = 0;
    return ok_;
  }
  bool ok() const { return ok_ && !refused_; }
  // True once memory was refused.
  bool refused() const { return refused_; }
  // Marks the text as incomplete for want of memory.
  bool refuse() {
    refused_ = true;
    return false;
  }

 private:
  UnitBlock buf_;  // not cleared: only what is formatted is touched
  size_t capacity_ = 0;
  size_t used_ = 0;
  bool ok_ = true;
  bool refused_ = false;
  Flush flush_;
  void* context_;
};

// Appends the fixed text of `value` to `out`; false when memory is refused.
bool appendFixedUnits(RawArray<char16_t>& out, double value, int32_t digits, bool showSign, RawArray<char>& scratch) {
  if (!scratch.reserve(textnum::fixedTextCapacity(digits))) return false;
  const size_t n = textnum::formatFixed(scratch.data(), textnum::fixedTextCapacity(digits), value, digits, showSign);
  if (!out.reserve(out.size() + n)) return false;
  for (size_t i = 0; i < n; ++i) (void)out.push_back(static_cast<char16_t>(scratch[i]));
  return true;
}

// The digits of 0 .. 999, three units each, and their counts.
struct SmallNumbers {
  char16_t digits[1000][3];
  uint8_t length[1000];
  SmallNumbers() {
    for (int v = 0; v < 1000; ++v) {
      char buf[4];
      auto r = std::to_chars(buf, buf + 4, v);
      length[v] = static_cast<uint8_t>(r.ptr - buf);
      for (int i = 0; i < 3; ++i) digits[v][i] = i < length[v] ? static_cast<char16_t>(buf[i]) : u'0';
    }
  }
};
const SmallNumbers kSmall;

// Writes the decimal digits of v (a '-' first for negatives); at most 20 units.
inline char16_t* putInt(char16_t* p, int64_t v) {
  if (v >= 0 && v < 1000) {
    std::memcpy(p, kSmall.digits[v], sizeof kSmall.digits[v]);
    return p + kSmall.length[v];
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  for (const char* c = buf; c < r.ptr; ++c) *p++ = static_cast<char16_t>(*c);
  return p;
}

template <size_t N>
inline char16_t* putText(char16_t* p, const char16_t (&text)[N]) {
  std::memcpy(p, text, (N - 1) * sizeof(char16_t));
  return p + N - 1;
}

// The chain speed: three decimals, no sign.
bool putSpeed(UnitSink& sink, double value) {
  char text[textnum::fixedTextCapacity(3)];
  const size_t length = textnum::formatFixed(text, sizeof text, value, 3, false);
  char16_t* p = sink.room(length);
  if (!p) return false;
  for (size_t i = 0; i < length; ++i) *p++ = static_cast<char16_t>(text[i]);
  sink.advance(p);
  return true;
}

// The four header lines, the byte-order mark first.
bool putHeader(UnitSink& sink, const AccordsDocument& document) {
  static constexpr char16_t kFirst[] = u"\uFEFFDichotic_Accords_File_Format_Version 0  Commentary:\r\n";
  if (!sink.put(kFirst, std::size(kFirst) - 1)) return false;
  // A line break inside the commentary would split the file's header.
  const std::u16string& commentary = document.Commentary;
  char16_t* p = sink.room(commentary.size() + 64);
  if (!p) return false;
  for (char16_t c : commentary) *p++ = c == u'\r' || c == u'\n' || c == 0 ? u' ' : c;
  p = putText(p, u"\r\nTransposition ");
  p = putInt(p, document.Transposition);
  p = putText(p, u"  Chain_Speed ");
  sink.advance(p);
  if (!putSpeed(sink, document.Chain_Speed)) return false;
  p = sink.room(160);
  if (!p) return false;
  p = putText(p, u"  Dont_Change_GM_Instrument ");
  p = putInt(p, document.Dont_Change_GM_Instrument);
  p = putText(p, u"  Instrument_Number ");
  p = putInt(p, document.Instrument_Number);
  p = putText(p, u"\r\nInstrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n");
  sink.advance(p);
  return true;
}

// The voices of the lines as text, each "  note pan" (three blanks before a one-digit note).
// The text of each distinct pan, its blank first, is made once on first use; it sits in a slot of
// at least kPanUnits units, so that a short one and a note from the table of short notes are
// copied in two pieces of fixed size.
class VoiceFormatter {
 public:
  VoiceFormatter(const VoicePool& pool, int32_t pan_digits) : pool_(pool), digits_(pan_digits) {
    ok_ = pans_.assign(pool.pans().size(), PanText{kNone, 0});
    for (int n = kNoteLow; n <= kNoteHigh; ++n) {
      Note& e = notes_[n - kNoteLow];
      std::fill(std::begin(e.text), std::end(e.text), u' ');
      char16_t* p = putNoteBlanks(e.text, n);
      p = putInt(p, n);
      e.length = static_cast<uint8_t>(p - e.text);
    }
  }
  // False when memory for the texts was refused.
  bool ok() const { return ok_; }

  // The voices of `line`; false when the sink could not take them or memory was refused.
  bool put(UnitSink& sink, const AccordLine& line) {
    const VoicePool::Packed* v = pool_.packed(line.first_voice);
    for (int32_t k = 0; k < line.voice_count; ++k)
      if (!putVoice(sink, v[k], line.first_voice + static_cast<uint32_t>(k))) return false;
    return true;
  }

 private:
  static constexpr int kNoteLow = -128, kNoteHigh = 127;
  static constexpr size_t kPanUnits = 16;
  static constexpr uint32_t kNone = UINT32_MAX;
  struct Note {
    char16_t text[8];
    uint8_t length;
  };
  struct PanText {
    uint32_t start;  // in texts_; kNone until made
    uint32_t length;
  };

  static char16_t* putNoteBlanks(char16_t* p, int32_t note) {
    return note >= 0 && note <= 9 ? putText(p, u"   ") : putText(p, u"  ");
  }

  bool putVoice(UnitSink& sink, VoicePool::Packed voice, uint32_t index) {
    if (voice.pan == VoicePool::kSilent) {
      char16_t* p = sink.room(2);
      if (!p) return false;
      sink.advance(putText(p, u" X"));
      return true;
    }
    if (voice.pan == VoicePool::kWide) {
      const AccordVoice& w = pool_.wide(index);
      wide_.clear();
      if (!wide_.push_back(u' ') || !appendFixedUnits(wide_, w.pan, digits_, true, scratch_)) return sink.refuse();
      return putVoiceText(sink, w.note, wide_.data(), wide_.size());
    }
    PanText& pan = pans_[voice.pan];
    if (pan.start == kNone && !makePanText(voice.pan, pan)) return sink.refuse();
    if (voice.note >= kNoteLow && voice.note <= kNoteHigh && pan.length <= kPanUnits) {
      const Note& note = notes_[voice.note - kNoteLow];
      char16_t* p = sink.room(std::size(note.text) + kPanUnits);
      if (!p) return false;
      std::memcpy(p, note.text, sizeof note.text);
      p += note.length;
      std::memcpy(p, texts_.data() + pan.start, kPanUnits * sizeof(char16_t));
      sink.advance(p + pan.length);
      return true;
    }
    return putVoiceText(sink, voice.note, texts_.data() + pan.start, pan.length);
  }

  // The blanks and the note, then the pan's text (its blank included).
  static bool putVoiceText(UnitSink& sink, int32_t note, const char16_t* pan, size_t panLength) {
    char16_t* p = sink.room(panLength + 24);
    if (!p) return false;
    p = putInt(putNoteBlanks(p, note), note);
    std::memcpy(p, pan, panLength * sizeof(char16_t));
    sink.advance(p + panLength);
    return true;
  }

  bool makePanText(uint16_t index, PanText& pan) {
    const size_t start = texts_.size();
    if (!texts_.push_back(u' ') || !appendFixedUnits(texts_, pool_.pans()[index], digits_, true, scratch_)) {
      return false;
    }
    const size_t length = texts_.size() - start;
    // Room for the fixed-size copy of a short text.
    while (texts_.size() < start + kPanUnits)
      if (!texts_.push_back(u' ')) return false;
    pan = PanText{static_cast<uint32_t>(start), static_cast<uint32_t>(length)};
    return true;
  }

  const VoicePool& pool_;
  int32_t digits_;
  bool ok_;
  Note notes_[kNoteHigh - kNoteLow + 1];
  RawArray<PanText> pans_;
  RawArray<char16_t> texts_;
  RawArray<char16_t> wide_;
  RawArray<char> scratch_;
};

// One accord line: its numbers, its voices, the number and comment the options ask for, CR LF.
bool putLine(UnitSink& sink, VoiceFormatter& voices, const AccordLine& line, int32_t number, bool add_number,
             int32_t comment_mode) {
  char16_t* p = sink.room(192);  // the numbers of the line, or its end without voices
  if (!p) return false;
  p = putInt(p, line.instrument);
  *p++ = u'\t';
  p = putInt(p, line.duration);
  *p++ = u'\t';
  p = putInt(p, line.tempo_bps);
  *p++ = u'\t';
  p = putInt(p, line.voice_count);
  if (line.voice_count > 0) {
    *p++ = u'\t';
    p = putInt(p, line.volume);
    *p++ = u'\t';
    sink.advance(p);
    if (!voices.put(sink, line)) return false;
    p = sink.room(64);
    if (!p) return false;
  }
  if (add_number) {
    p = putText(p, u" ;");
    p = putInt(p, number);
  }
  const size_t commentLength = accordCommentLength(line);
  if (commentLength > 0 && (comment_mode == 1 || comment_mode == 2)) {
    p = comment_mode == 2 && !add_number ? putText(p, u" ;") : putText(p, u" ");
    for (size_t c = 0; c < commentLength; ++c) {
      const char16_t unit = line.comment[c];
      *p++ = unit == u'\r' || unit == u'\n' ? u' ' : unit;
    }
  }
  sink.advance(putText(p, u"\r\n"));
  return true;
}

bool formatInto(UnitSink& sink, const AccordsDocument& document, int32_t pan_digits, bool add_number,
                int32_t comment_mode) {
  if (!putHeader(sink, document)) return false;
  VoiceFormatter voices(document.voices, pan_digits);
  if (!voices.ok()) return sink.refuse();
  for (int32_t i = 0; i < document.line_count; ++i) {
    if (!sink.ok()) return false;
    if (!putLine(sink, voices, document.lines[i], i + 1, add_number, comment_mode)) return false;
  }
  return sink.flush();
}

bool appendToString(void* context, const char16_t* units, size_t n) {
  static_cast<std::u16string*>(context)->append(units, n);
  return true;
}

struct FileTarget {
  platform::FileReplacement file;
  RawArray<uint8_t> bytes;  // the swapped bytes on a big-endian machine
};

bool writeToFile(void* context, const char16_t* units, size_t n) {
  FileTarget& target = *static_cast<FileTarget*>(context);
  if constexpr (std::endian::native == std::endian::little) {
    return target.file.write(units, n * sizeof(char16_t));
  } else {
    if (!target.bytes.assign(n * 2, 0)) return false;
    for (size_t i = 0; i < n; ++i) {
      target.bytes[2 * i] = static_cast<uint8_t>(units[i] & 0xFF);
      target.bytes[2 * i + 1] = static_cast<uint8_t>(units[i] >> 8);
    }
    return target.file.write(target.bytes.data(), target.bytes.size());
  }
}

}  // namespace

bool formatAccordsDocument(const AccordsDocument& document, std::u16string& out, int32_t pan_digits, bool add_number,
                           int32_t comment_mode) {
  UnitSink sink(appendToString, &out);
  return formatInto(sink, document, pan_digits, add_number, comment_mode) || !sink.refused();
}

bool writeAccordsDocument(const AccordsDocument& document, const std::u16string& path, int32_t pan_digits,
                          bool add_number, int32_t comment_mode) {
  if (document.memoryRefused()) {
    errno = ENOMEM;
    return false;
  }
  FileTarget target;
  if (!target.file.open(path)) return false;
  UnitSink sink(writeToFile, &target);
  if (!formatInto(sink, document, pan_digits, add_number, comment_mode)) {
    target.file.abandon();
    if (sink.refused()) errno = ENOMEM;
    return false;
  }
  return target.file.commit();
}
