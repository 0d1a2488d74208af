#include "converter/accords_document.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "base/file_access.h"
#include "converter/text_numbers.h"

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

uint32_t VoicePool::append(const AccordVoice* voices, int32_t n) {
    if (n <= 0) return used_;
    const uint32_t count = static_cast<uint32_t>(n);
    if ((used_ & (kBlockSize - 1)) + count > kBlockSize) used_ = (used_ | (kBlockSize - 1)) + 1;
    const uint32_t last = (used_ + count - 1) >> kBlockShift;
    while (blocks_.size() <= last) blocks_.emplace_back(new AccordVoice[kBlockSize]);
    std::copy(voices, voices + count, at(used_));
    const uint32_t first = used_;
    used_ += count;
    return first;
}

void AccordsDocument::appendLine(const AccordLine& line, const AccordVoice* lineVoices) {
    AccordLine copy = line;
    copy.first_voice = voices.append(lineVoices, line.voice_count);
    if (static_cast<size_t>(line_count) < lines.size()) {
        lines[line_count] = copy;
    } else {
        lines.push_back(copy);
    }
    ++line_count;
}

bool AccordsDocument::eraseLine(int32_t index) {
    if (index < 0) return false;
    if (index >= line_count) return true;
    lines.erase(lines.begin() + index);
    --line_count;
    return true;
}

bool parseAccordsBytes(AccordsDocument& document, const uint8_t* bytes, size_t size) {
    const size_t units = size / 2;
    std::u16string text(units, u'\0');
    for (size_t i = 0; i < units; ++i)
        text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return parseAccordsUnits(document, text.data(), units);
}

bool parseAccordsUnits(AccordsDocument& document, const char16_t* text, size_t units) {
    document.error_bits = 0;
    if (units < 1 || text[0] != 0xFEFF) {
        document.error_bits |= kAccordsNoByteOrder;
        return false;
    }
    const char16_t* dataEnd = text + units;
    const char16_t* body = text + 1;
    // Text is read up to a zero unit, as the buffer is taken as a zero-terminated text.
    auto textEnd = [dataEnd](const char16_t* from) { return std::find(from, dataEnd, u'\0'); };
    {
        const char16_t* e = textEnd(body);
        if (static_cast<size_t>(e - body) < kSignatureLength || !std::equal(kSignature, kSignature + kSignatureLength, body)) {
            document.error_bits |= kAccordsNoSignature;
            return false;
        }
    }
    // Lines end at each CR; the unit after a CR is skipped whatever it is.
    std::vector<LineSpan> spans;
    spans.reserve(units / 20 + 8);
    const char16_t* zero = textEnd(body);
    for (const char16_t* p = body;;) {
        if (zero < p) zero = textEnd(p);
        const char16_t* stop = zero;
        const char16_t* cr = std::find(p, stop, u'\r');
        if (cr == stop) {
            spans.push_back({p, stop});
            break;
        }
        spans.push_back({p, cr});
        p = cr + 2;
        if (p >= dataEnd) break;
    }
    {
        textnum::Scanner s{spans[0].begin, spans[0].end};
        const char16_t* wb;
        const char16_t* we;
        int32_t version = -1;
        if (spans.size() < 5 || !s.readWord(wb, we) || !wordIs(wb, we, kSignature, kSignatureLength) ||
            !s.readInt(version) || version != 0) {
            document.error_bits |= kAccordsBadFirstLine;
            return false;
        }
    }
    document.header_text.clear();
    for (size_t i = 0; i < 4; ++i) {
        if (i) document.header_text += u"\r\n";
        document.header_text.append(spans[i].begin, spans[i].end);
    }
    document.Commentary.assign(spans[1].begin, spans[1].end);
    {
        // The key words are skipped unread, so the generator's keys read the same.
        textnum::Scanner s{spans[2].begin, spans[2].end};
        const char16_t* wb;
        const char16_t* we;
        (void)(s.readWord(wb, we) && s.readInt(document.Transposition) && s.readWord(wb, we) &&
               s.readDouble(document.Chain_Speed) && s.readWord(wb, we) &&
               s.readInt(document.Dont_Change_GM_Instrument) && s.readWord(wb, we) &&
               s.readInt(document.Instrument_Number));
    }
    document.lines.clear();
    document.voices.clear();
    document.line_count = 0;
    AccordLine work = makeEmptyAccordLine();
    std::vector<AccordVoice> workVoices(kMaxAccordVoices, AccordVoice{});
    for (size_t i = 4; i < spans.size(); ++i) {
        parseAccordLine(spans[i], work, workVoices.data());
        document.appendLine(work, workVoices.data());
    }
    return true;
}

namespace {

// Pans repeat a lot (a MIDI file has at most 129 of them): each distinct value is formatted once.
class PanTexts {
  public:
    explicit PanTexts(int32_t digits) : digits_(digits) {}
    void append(std::u16string& out, double pan) {
        uint64_t bits;
        std::memcpy(&bits, &pan, sizeof bits);
        Entry& e = entries_[(bits ^ (bits >> 29) ^ (bits >> 47)) & (kEntries - 1)];
        if (!e.used || e.bits != bits) {
            e.used = true;
            e.bits = bits;
            e.text.clear();
            textnum::appendFixed(e.text, pan, digits_, true);
        }
        out += e.text;
    }

  private:
    static constexpr size_t kEntries = 256;
    struct Entry {
        bool used = false;
        uint64_t bits = 0;
        std::u16string text;
    };
    int32_t digits_;
    Entry entries_[kEntries];
};

}  // namespace

void formatAccordsDocument(const AccordsDocument& document, std::u16string& out, int32_t pan_digits,
                           bool add_number, int32_t comment_mode) {
    using textnum::appendInt;
    PanTexts panTexts(pan_digits);
    out.push_back(0xFEFF);
    out += u"Dichotic_Accords_File_Format_Version 0  Commentary:\r\n";
    // A line break inside the commentary would split the file's header.
    for (char16_t c : document.Commentary) out.push_back(c == u'\r' || c == u'\n' || c == 0 ? u' ' : c);
    out += u"\r\nTransposition ";
    appendInt(out, document.Transposition);
    out += u"  Chain_Speed ";
    textnum::appendFixed(out, document.Chain_Speed, 3, false);
    out += u"  Dont_Change_GM_Instrument ";
    appendInt(out, document.Dont_Change_GM_Instrument);
    out += u"  Instrument_Number ";
    appendInt(out, document.Instrument_Number);
    out += u"\r\nInstrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n";
    for (int32_t i = 0; i < document.line_count; ++i) {
        const AccordLine& line = document.lines[i];
        appendInt(out, line.instrument);
        out.push_back(u'\t');
        appendInt(out, line.duration);
        out.push_back(u'\t');
        appendInt(out, line.tempo_bps);
        out.push_back(u'\t');
        appendInt(out, line.voice_count);
        if (line.voice_count > 0) {
            out.push_back(u'\t');
            appendInt(out, line.volume);
            out.push_back(u'\t');
            const AccordVoice* v = document.voicesOf(line);
            for (int32_t k = 0; k < line.voice_count; ++k) {
                if (v[k].silent) {
                    out += u" X";
                    continue;
                }
                out += (v[k].note >= 0 && v[k].note <= 9) ? u"   " : u"  ";
                appendInt(out, v[k].note);
                out.push_back(u' ');
                panTexts.append(out, v[k].pan);
            }
        }
        if (add_number) {
            out += u" ;";
            appendInt(out, i + 1);
        }
        size_t commentLength = accordCommentLength(line);
        if (commentLength > 0 && (comment_mode == 1 || comment_mode == 2)) {
            out += comment_mode == 2 && !add_number ? u" ;" : u" ";
            for (size_t c = 0; c < commentLength; ++c) {
                const char16_t unit = line.comment[c];
                out.push_back(unit == u'\r' || unit == u'\n' ? u' ' : unit);
            }
        }
        out += u"\r\n";
    }
}

bool readAccordsDocument(AccordsDocument& document, const std::u16string& path) {
    document.error_bits = 0;
    const int32_t size = fileSize(path.c_str());
    // Room for the bytes and two zero bytes; as 16-bit units so the text needs no second copy.
    std::u16string buffer(static_cast<size_t>(size) / 2 + 1, u'\0');
    if (size > 0 && readWholeFile(path.c_str(), buffer.data(), size) != size) {
        document.error_bits |= kAccordsReadShort;
        return false;
    }
    if constexpr (std::endian::native == std::endian::little)
        return parseAccordsUnits(document, buffer.data(), static_cast<size_t>(size) / 2);
    return parseAccordsBytes(document, reinterpret_cast<const uint8_t*>(buffer.data()), static_cast<size_t>(size));
}

bool writeAccordsDocument(const AccordsDocument& document, const std::u16string& path, int32_t pan_digits,
                          bool add_number, int32_t comment_mode) {
    std::u16string text;
    text.reserve(static_cast<size_t>(document.line_count) * 48 + document.voices.size() * 12 + 256);
    formatAccordsDocument(document, text, pan_digits, add_number, comment_mode);
    if (text.size() > static_cast<size_t>(INT32_MAX / 2)) return false;
    const int32_t byteCount = static_cast<int32_t>(text.size() * 2);
    if constexpr (std::endian::native == std::endian::little)
        return writeFileBytes(path.c_str(), text.data(), byteCount, true);
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return writeFileBytes(path.c_str(), bytes.data(), byteCount, true);
}
