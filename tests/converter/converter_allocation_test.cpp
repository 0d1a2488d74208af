// Running out of memory at any point of a conversion: for every N from 1 to the number of
// allocations of a clean run, the Nth allocation is refused over a whole job run in-process, and
// the job must give either the clean run's output byte for byte or its out-of-memory report
// with every file in its old state and no temporary file left. The binary is
// linked with the counted operator new, so `new` and the standard containers are refused too.
// CONVERTER_SWEEP_ONLY=N runs only the Nth refusal (to follow it in a debugger), and
// CONVERTER_SWEEP_STEP=K every Kth.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "base/message.h"
#include "converter/accords_document.h"
#include "converter/converter_options.h"
#include "converter/jobs.h"
#include "midi/midi_memory.h"
#include "midi/midi_utilities.h"
#include "midi_fixture.h"

namespace {

using Files = std::map<std::string, std::string>;

// The messages of one run, kept without allocating (the callback runs while counting).
char16_t gMessages[1 << 14];
size_t gMessageUnits = 0;
int gMessageCount = 0;

std::int32_t captureMessage(platform::WindowHandle, const char16_t* text, const char16_t*, std::uint32_t) {
  ++gMessageCount;
  for (const char16_t* p = text; p && *p && gMessageUnits + 2 < std::size(gMessages); ++p)
    gMessages[gMessageUnits++] = *p;
  gMessages[gMessageUnits++] = u'|';
  return IDOK;
}

std::string narrow(const char16_t* units, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(units[i] < 0x80 ? static_cast<char>(units[i]) : '?');
  return s;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

Files listFolder(const std::string& folder) {
  Files files;
  DIR* dir = opendir(folder.c_str());
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") files[name] = readFile(folder + "/" + name);
  }
  closedir(dir);
  return files;
}

// A folder of its own, in memory where the system has one (the jobs' fsyncs cost nothing there).
std::string makeFolder() {
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
  std::string pattern = std::string(base) + "/chordmill_oom_XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// A small piece that reaches every part of the MIDI side: a name and a lyric, programs and pans
// on several channels, percussion, a pause at the start and notes sounding past the clip.
std::string midiInput(const std::string& folder) {
  struct Event {
    uint32_t time;
    int track;
    tonvera::MIDITimedDataMsg msg;
  };
  std::vector<Event> events;
  const auto add = [&events](uint32_t time, int track, auto set) {
    Event e{time, track, {}};
    set(e.msg);
    events.push_back(e);
  };
  const auto on = [&add](uint32_t t, int track, int ch, int key, int velocity) {
    add(t, track, [=](auto& m) { m.SetNoteOn(uint8_t(ch), uint8_t(key), uint8_t(velocity)); });
  };
  const auto off = [&add](uint32_t t, int track, int ch, int key) {
    add(t, track, [=](auto& m) { m.SetNoteOff(uint8_t(ch), uint8_t(key), 0); });
  };
  add(0, 1, [](auto& m) { m.SetProgramChange(0, 5); });
  add(0, 1, [](auto& m) { m.SetControlChange(0, 10, 0); });
  add(0, 2, [](auto& m) { m.SetControlChange(1, 10, 127); });
  for (int i = 0; i < 8; ++i) {
    const uint32_t t = 300 + 150 * static_cast<uint32_t>(i);
    if (i == 4) add(t, 1, [](auto& m) { m.SetControlChange(0, 10, 90); });
    if (i == 5) add(t, 2, [](auto& m) { m.SetProgramChange(1, 40); });
    on(t, 1, 0, 60 + i, 90);
    on(t, 2, 1, 64 + i, 70);
    if (i % 3 == 0) on(t, 2, 9, 36, 100);
    off(t + 140, 1, 0, 60 + i);
    if (i != 7) off(t + 100, 2, 1, 64 + i);
    if (i % 3 == 0) off(t + 50, 2, 9, 36);
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
  MidiFixture f(3);
  f.text(0, 3, "Piece", 0);
  for (Event& e : events) {
    if (e.time == 300 && e.track == 1) f.text(300, 5, "la", 1);
    f.put(e.msg, e.time, e.track);
  }
  const std::string path = folder + "/in.mid";
  if (!tonvera::WriteMidiFile(f.mt.get(), path.c_str(), true)) return {};
  return readFile(path);
}

std::string utf16(const std::u16string& text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

std::string accordsInput() {
  return utf16(
      u"\uFEFFDichotic_Accords_File_Format_Version 0  Commentary:\r\nA piece\r\n"
      u"Transposition 40  Chain_Speed 1.000  Dont_Change_GM_Instrument 0  Instrument_Number 0\r\n"
      u"Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n"
      u"0\t400\t1000\t0\r\n"
      u"1\t250\t1000\t3\t90\t  0 -1.00\t  4 +0.00\t  7 +1.00 ;one\r\n"
      u"2\t250\t1000\t3\t80\t  12 +0.50\t X\t -50 -0.25 ;two\r\n"
      u"3\t125\t1000\t2\t70\t  5 +0.33\t  9 -0.75\r\n"
      u"0\t300\t1000\t0\r\n"
      u"4\t250\t1000\t4\t60\t  1 +0.10\t  2 +0.20\t  3 +0.30\t  4 +0.40 ;end\r\n");
}

struct Run {
  Files files;
  std::string console;
  std::string messages;
  int messageCount = 0;
  uint64_t allocations = 0;
};

enum Job { kMidi, kAccords, kGenerate };

struct Case {
  const char* name;
  Job job;
  std::vector<const char*> options;
  bool listing = false;  // the job's write is not reported
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Sweep {
 public:
  explicit Sweep(const Case& c) : case_(c), folder_(makeFolder()) {
    // The generator writes into the current folder, which is the sweep's folder while it runs.
    if (c.job != kGenerate) {
      input_ = folder_ + (c.job == kMidi ? "/in.mid" : "/in.daccords");
      inputBytes_ = c.job == kMidi ? midiInput(folder_) : accordsInput();
      writeFile(input_, inputBytes_);
    }
    std::vector<const char*> argv = {"chordmill", c.job == kGenerate ? "GEN" : input_.c_str()};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    parsed_ = parseCommandLine(static_cast<int>(argv.size()), argv.data(), commandLine_);
  }
  ~Sweep() {
    for (const auto& [name, bytes] : listFolder(folder_)) std::remove((folder_ + "/" + name).c_str());
    rmdir(folder_.c_str());
  }
  bool ready() const { return !folder_.empty() && parsed_; }

  // One job with the Nth allocation refused (0: none), the outputs as old files when `old`.
  Run run(uint64_t refuse, const Files& old) {
    for (const auto& [name, bytes] : listFolder(folder_))
      if (folder_ + "/" + name != input_) std::remove((folder_ + "/" + name).c_str());
    for (const auto& [name, bytes] : old) writeFile(folder_ + "/" + name, bytes);
    CommandLine commandLine = commandLine_;
    const std::string consolePath = folder_ + ".console";
    std::fflush(stdout);
    const int savedOut = dup(1);
    std::FILE* console = std::fopen(consolePath.c_str(), "w");
    dup2(fileno(console), 1);
    gMessageUnits = 0;
    gMessageCount = 0;
    MessageCallback = captureMessage;

    const std::string home = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    tonvera::MIDIAllocationCountFrom(refuse);
    if (case_.job == kMidi)
      runMidiJob(commandLine);
    else if (case_.job == kAccords)
      runAccordsJob(commandLine);
    else
      runGenerateJob(commandLine.options);
    Run r;
    r.allocations = tonvera::MIDIAllocationCountStop();
    std::filesystem::current_path(home);

    std::fflush(stdout);
    dup2(savedOut, 1);
    close(savedOut);
    std::fclose(console);
    r.console = readFile(consolePath);
    std::remove(consolePath.c_str());
    r.messages = narrow(gMessages, gMessageUnits);
    r.messageCount = gMessageCount;
    r.files = listFolder(folder_);
    if (!input_.empty()) r.files.erase(input_.substr(folder_.size() + 1));
    return r;
  }

  // What is wrong with a run that refused an allocation; empty when it is sound.
  std::string check(const Run& clean, const Run& r, const Files& old) const {
    if (r.messageCount == 0 && r.console == clean.console && r.files == clean.files) return {};
    std::string why;
    // The generator has no out-of-memory text: it reports a failed write, and reads nothing.
    const char* oom = case_.job == kMidi      ? "Out of memory processing midi file\n"
                      : case_.job == kAccords ? "Out of memory converting daccords file\n"
                                              : "Error writing daccords file\n";
    // A refusal while the input is read is running out of memory too, never a bad file.
    const bool reported = r.messageCount == 1 && r.messages.rfind(oom, 0) == 0;
    const bool silent = case_.listing && r.messageCount == 0;
    if (!reported && !silent)
      why += r.messageCount ? "message \"" + r.messages + "\" instead of the out-of-memory report; "
                            : "no out-of-memory report; ";
    if (clean.console.compare(0, r.console.size(), r.console) != 0) {
      size_t at = 0;
      while (r.console[at] == clean.console[at]) ++at;
      const size_t from = clean.console.rfind('\n', at) == std::string::npos ? 0 : clean.console.rfind('\n', at) + 1;
      why += "console line \"" + r.console.substr(from, r.console.find('\n', from) - from) +
             "\" where the clean run has \"" + clean.console.substr(from, clean.console.find('\n', from) - from) +
             "\"; ";
    }
    for (const auto& [name, bytes] : r.files) {
      const auto cleanFile = clean.files.find(name);
      const auto oldFile = old.find(name);
      if (cleanFile == clean.files.end())
        why += "stray file " + name + "; ";
      else if (bytes != cleanFile->second && (oldFile == old.end() || bytes != oldFile->second))
        why += name + " written with " + std::to_string(bytes.size()) + " bytes, neither the clean " +
               std::to_string(cleanFile->second.size()) + " nor the old; ";
    }
    for (const auto& [name, bytes] : old)
      if (!r.files.count(name)) why += "old " + name + " removed; ";
    // Every file reported written holds the clean run's bytes.
    std::istringstream lines(r.console);
    for (std::string line; std::getline(lines, line);) {
      const std::string ok = "OK writing file  " + (case_.job == kGenerate ? std::string() : folder_ + "/");
      if (line.rfind(ok, 0) != 0) continue;
      const std::string name = line.substr(ok.size());
      const auto got = r.files.find(name);
      if (got == r.files.end() || got->second != clean.files.at(name)) why += "reported " + name + " not as clean; ";
    }
    return why;
  }

  void sweep() {
    const Run clean = run(0, {});
    ASSERT_EQ(clean.messageCount, 0) << clean.messages;
    ASSERT_FALSE(clean.files.empty());
    ASSERT_GT(clean.allocations, 0u);
    const Run again = run(0, {});
    ASSERT_EQ(again.allocations, clean.allocations) << "the count of a clean run must not vary";
    Files old;
    for (const auto& [name, bytes] : clean.files) old[name] = "old " + name + "\n";
    std::vector<std::string> failures;
    uint64_t step = 1;
    if (const char* s = getenv("CONVERTER_SWEEP_STEP")) step = std::max<uint64_t>(1, std::strtoull(s, nullptr, 10));
    uint64_t first = 1, last = clean.allocations;
    if (const char* s = getenv("CONVERTER_SWEEP_ONLY")) first = last = std::strtoull(s, nullptr, 10);
    for (uint64_t n = first; n <= last; n += step) {
      // Odd N start with old outputs in place, even N with none.
      const Files& before = n % 2 ? old : Files{};
      const Run r = run(n, before);
      const std::string why = check(clean, r, before);
      if (!why.empty()) failures.push_back("allocation " + std::to_string(n) + ": " + why);
    }
    std::string report;
    for (size_t i = 0; i < failures.size() && i < 40; ++i) report += "  " + failures[i] + "\n";
    EXPECT_TRUE(failures.empty()) << case_.name << ": " << failures.size() << " of " << clean.allocations
                                  << " refused allocations went wrong:\n"
                                  << report;
  }

 private:
  Case case_;
  std::string folder_;
  std::string input_;
  std::string inputBytes_;
  CommandLine commandLine_;
  bool parsed_ = false;
};

// Lines of three voices: a pan of its own for each line (the pan table grows past its first
// slots), a note beyond 16 bits (kept whole aside) and a rest.
bool buildDocument(AccordsDocument& doc) {
  for (int i = 0; i < 40; ++i) {
    AccordLine line = makeEmptyAccordLine();
    line.duration = 100 + i;
    line.tempo_bps = 1000;
    line.voice_count = 3;
    line.volume = 64;
    setAccordComment(line, u"c", 1);
    const AccordVoice voices[3] = {{.pan = i / 40.0, .note = i}, {.pan = -0.5, .note = 40000 + i}, {.silent = 1}};
    if (!doc.appendLine(line, voices)) return false;
  }
  return doc.voices.setNote(doc.lines[0].first_voice, 50000) && doc.voices.addToNote(doc.lines[1].first_voice, -70000);
}

std::u16string textOf(const AccordsDocument& doc) {
  std::u16string text;
  EXPECT_TRUE(formatAccordsDocument(doc, text, 3, true, 1));
  return text;
}

TEST(DocumentAllocation, ARefusedStoreSaysSoAndKeepsWhatWasStoredBefore) {
  AccordsDocument full;
  tonvera::MIDIAllocationCountFrom(0);
  ASSERT_TRUE(buildDocument(full));
  const uint64_t count = tonvera::MIDIAllocationCountStop();
  const std::u16string clean = textOf(full);
  for (uint64_t n = 1; n <= count; ++n) {
    AccordsDocument doc;
    tonvera::MIDIAllocationCountFrom(n);
    const bool built = buildDocument(doc);
    tonvera::MIDIAllocationCountStop();
    if (built) {
      EXPECT_EQ(textOf(doc), clean) << "allocation " << n;
      continue;
    }
    EXPECT_TRUE(doc.memoryRefused()) << "allocation " << n;
    errno = 0;
    EXPECT_FALSE(writeAccordsDocument(doc, u"/nonexistent/never.daccords", 3, true, 1)) << "allocation " << n;
    EXPECT_EQ(errno, ENOMEM) << "allocation " << n;
    // The lines stored before the refusal read as they were given.
    for (int32_t i = 0; i < doc.line_count && i < 40; ++i)
      for (int k = 0; k < 3; ++k) {
        const AccordVoice got = doc.voiceAt(doc.lines[i], k), want = full.voiceAt(full.lines[i], k);
        // The first two lines' first notes are changed last.
        if (i > 1 || k > 0) {
          EXPECT_EQ(got.note, want.note) << "allocation " << n << " line " << i;
        }
        EXPECT_EQ(got.pan, want.pan) << "allocation " << n << " line " << i;
      }
  }
}

// The header's texts are standard strings, whose refusal is a std::bad_alloc (the job catches
// it); every other refusal is a result.
TEST(DocumentAllocation, ReadingTellsARefusalFromSuccess) {
  AccordsDocument full;
  ASSERT_TRUE(buildDocument(full));
  const std::u16string text = textOf(full);
  for (uint64_t n = 1;; ++n) {
    AccordsDocument doc;
    bool read = false, thrown = false;
    tonvera::MIDIAllocationCountFrom(n);
    try {
      read = parseAccordsUnits(doc, text.data(), text.size());
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const uint64_t counted = tonvera::MIDIAllocationCountStop();
    if (read) {
      EXPECT_EQ(textOf(doc), text) << "allocation " << n;
    } else if (!thrown) {
      EXPECT_EQ(doc.error_bits, kAccordsOutOfMemory) << "allocation " << n;
    }
    if (n > counted) break;  // past the last allocation: the run was clean
  }
}

TEST(DocumentAllocation, ARefusedWriteLeavesTheOldFileAndNoTemporaryFile) {
  AccordsDocument full;
  ASSERT_TRUE(buildDocument(full));
  const std::string folder = makeFolder();
  const std::string path = folder + "/doc.daccords";
  const std::u16string wide(path.begin(), path.end());
  ASSERT_TRUE(writeAccordsDocument(full, wide, 3, true, 1));
  const std::string clean = readFile(path);
  for (uint64_t n = 1;; ++n) {
    writeFile(path, "old");
    bool written = false, thrown = false;
    errno = 0;
    tonvera::MIDIAllocationCountFrom(n);
    try {
      written = writeAccordsDocument(full, wide, 3, true, 1);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
    const int error = errno;
    const uint64_t counted = tonvera::MIDIAllocationCountStop();
    const Files files = listFolder(folder);
    EXPECT_EQ(files.size(), 1u) << "allocation " << n;
    EXPECT_EQ(files.begin()->second, written ? clean : "old") << "allocation " << n;
    if (!written && !thrown) {
      EXPECT_EQ(error, ENOMEM) << "allocation " << n;
    }
    if (n > counted) break;
  }
  std::remove(path.c_str());
  rmdir(folder.c_str());
}

class ConverterAllocation : public testing::TestWithParam<Case> {};

TEST_P(ConverterAllocation, EveryRefusedAllocationEndsInTheCleanOutputOrTheReport) {
  Sweep sweep(GetParam());
  ASSERT_TRUE(sweep.ready());
  sweep.sweep();
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ConverterAllocation,
    testing::Values(Case{"midi_plain", kMidi, {}}, Case{"midi_pause0", kMidi, {"-pause", "0"}},
                    Case{"midi_clip", kMidi, {"-clip", "0.8"}}, Case{"midi_col", kMidi, {"-col", "1"}},
                    Case{"midi_colex", kMidi, {"-colex", "1"}}, Case{"midi_text", kMidi, {"-text", "1"}, true},
                    Case{"accords_plain", kAccords, {}}, Case{"accords_rep3", kAccords, {"-rep", "3"}},
                    Case{"accords_pause0", kAccords, {"-pause", "0"}},
                    Case{"accords_pan0_head_acomm2", kAccords, {"-pan", "0", "-head", "1", "-acomm", "2"}},
                    Case{"generate", kGenerate, {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
