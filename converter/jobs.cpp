#include "converter/jobs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/dual_string.h"
#include "base/file_access.h"
#include "base/memory_reserve.h"
#include "base/message.h"
#include "converter/accords_document.h"
#include "converter/accords_to_midi.h"
#include "converter/console.h"
#include "converter/converter_messages.h"
#include "converter/midi_to_accords.h"
#include "converter/music_generator.h"
#include "converter/text_numbers.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_utilities.h"
#include "platform/core/text_codec.h"

using tonvera::MIDIMultiTrack;

namespace {

void narrowLine(const std::string& text) { consoleNarrow(text + "\n"); }

std::string numberLine(const char* text, int64_t value) {
  std::string line = text;
  textnum::appendInt(line, value);
  return line;
}

// The multitrack that a job holds; a processing step builds a new one that takes its place.
using MultiTrackPtr = std::unique_ptr<MIDIMultiTrack>;

MultiTrackPtr newMultiTrack() { return std::make_unique<MIDIMultiTrack>(1, true); }

}  // namespace

bool readMidiFileByWideName(MIDIMultiTrack* multitrack, const std::u16string& name) {
  return tonvera::ReadMidiFile(wideToAnsi(name.c_str(), static_cast<int32_t>(name.size())).c_str(), multitrack);
}

bool writeMidiFileByWideName(MIDIMultiTrack* multitrack, const std::u16string& name, int32_t* trackCount) {
  if (trackCount) *trackCount = tonvera::GetNumTracksToWrite(multitrack);
  return tonvera::WriteMidiFile(multitrack, wideToAnsi(name.c_str(), static_cast<int32_t>(name.size())).c_str(), true);
}

namespace {

// The generator has no out-of-memory text of its own: running out there writes no file and is
// reported as the failed write it is.
void reportGeneratorOutOfMemory(const ConverterOptions& options) {
  composeMessage(u"Error writing daccords file", generatedMusicFileName(options));
}

// The report of a job that ran out of memory; no file is made of part of the music.
void reportOutOfMemory(const CommandLine& commandLine) {
  if (commandLine.options.generate_music)
    reportGeneratorOutOfMemory(commandLine.options);
  else if (commandLine.options.input_kind == MidiInput)
    composeMessage(u"Out of memory processing midi file", commandLine.inputFileName);
  else
    composeMessage(u"Out of memory converting daccords file", commandLine.inputFileName);
}

// Why music that does not fit the 32-bit clock of a MIDI file at `tick` ms is not written, and
// the tick at which it would fit (0: none).
std::u16string tooLongForTheClock(double tick, double fittingTick) {
  std::u16string text = u"Music too long for a midi file with -tick " + platform::decodeUtf8(textnum::general(tick)) +
                        u": it would pass the file's last clock, 4294967295 ticks.";
  if (fittingTick > 0.0)
    text += u" It fits with -tick " + platform::decodeUtf8(textnum::general(fittingTick)) + u" or more.";
  else
    text += u" No -tick makes it fit.";
  return text;
}

// A read or save that failed (the result is false) for want of memory rather than for the file.
bool ranOutOfMemory() { return errno == ENOMEM; }

void midiJob(const CommandLine& commandLine) {
  const ConverterOptions& o = commandLine.options;
  const int k = MidiInput;
  // A step that runs out of memory ends the job with its report.
  const auto processingFailed = [&commandLine] { reportOutOfMemory(commandLine); };
  MultiTrackPtr multitrack = newMultiTrack();
  errno = 0;
  if (!readMidiFileByWideName(multitrack.get(), commandLine.inputFileName)) {
    // A file that could not be read for want of memory is not called a bad one.
    if (ranOutOfMemory()) return processingFailed();
    composeMessage(u"Error reading or processing midi file", commandLine.inputFileName);
    return;
  }
  // The processed file and the accords file are named after what was converted last; the reports
  // name the file the user gave.
  std::u16string outputBase = commandLine.inputFileName;
  bool changed = false;
  if (o.collapse_midi_tracks[k] || o.collapse_and_expand_midi_tracks[k]) {
    MultiTrackPtr next = newMultiTrack();
    const bool done = o.collapse_and_expand_midi_tracks[k]
                          ? tonvera::CollapseAndAssignTracks(multitrack.get(), next.get())
                          : tonvera::CollapseMultiTrack(multitrack.get(), next.get());
    if (!done) return processingFailed();
    multitrack = std::move(next);
    changed = true;
  }
  if (o.midi_as_text[k]) {
    // The listing is the whole job; its write is not reported, but a listing that could not
    // be made whole is not written.
    std::string text;
    if (!tonvera::MultiTrackToText(multitrack.get(), &text)) return processingFailed();
    const std::u16string name = commandLine.inputFileName + u".txt";
    (void)writeFileBytes(name.c_str(), text.data(), text.size(), true);
    return;
  }
  if (o.use_start_pause[k] == 0) {
    MultiTrackPtr next = newMultiTrack();
    if (!tonvera::CompressStartPause(multitrack.get(), next.get(), o.use_percussion[k] == 0 ? 9 : -1))
      return processingFailed();
    multitrack = std::move(next);
    changed = true;
  }
  if (o.clip_music_time[k] > 0.0) {
    MultiTrackPtr next = newMultiTrack();
    if (!tonvera::ClipMultiTrack(multitrack.get(), next.get(), o.clip_music_time[k])) return processingFailed();
    multitrack = std::move(next);
    changed = true;
  }
  if (changed) {
    const std::u16string name = outputBase + u".mid";
    outputBase = name;
    // Measured before the save, so that running out of memory for it leaves no file behind.
    double seconds;
    if (!tonvera::GetMultiTrackDurationSeconds(multitrack.get(), &seconds)) return processingFailed();
    int32_t tracks = 0;
    errno = 0;
    if (!writeMidiFileByWideName(multitrack.get(), name, &tracks)) {
      if (ranOutOfMemory()) return processingFailed();
      composeMessage(u"Error writing midi file", name);
    } else {
      narrowLine("Music duration in sec = " + textnum::general(seconds));
      consoleWide(u"OK writing file  " + name + u"\n");
      narrowLine(numberLine("Number of midi tracks is ", tracks));
      narrowLine("");
    }
  }
  AccordsDocument document;
  switch (MidiToDaccords(document, multitrack.get(), o.use_percussion[k] == 0, o.accord_time_lag[k],
                         o.use_start_pause[k] == 0)) {
    case MidiToAccordsResult::Converted:
      break;
    case MidiToAccordsResult::OutOfMemory:
      return processingFailed();
    case MidiToAccordsResult::TooLong:
      composeMessage(u"Music too long for a daccords file: an accord would last more than 2147483647 ms",
                     commandLine.inputFileName);
      return;
  }
  if (o.optimize_transposition[k]) normalizeTransposition(document);
  // A line or voice that could not be stored leaves the document incomplete.
  if (document.memoryRefused()) return processingFailed();
  // The events are all in the document now; their memory is not needed while it is written.
  multitrack.reset();
  const std::u16string name = outputBase + u".daccords";
  errno = 0;
  if (!writeAccordsDocument(document, name, o.panorame_precision[k], o.add_accord_number[k] != 0,
                            o.add_accord_comment[k])) {
    if (ranOutOfMemory()) return processingFailed();
    composeMessage(u"Error writing daccords file", name);
    return;
  }
  consoleWide(u"OK writing file  " + name + u"\n");
  narrowLine(numberLine("Number of accords is ", document.line_count));
}

void accordsJob(CommandLine& commandLine) {
  const ConverterOptions& o = commandLine.options;
  const int k = AccordsInput;
  const auto outOfMemory = [&commandLine] { reportOutOfMemory(commandLine); };
  AccordsDocument document;
  if (!readAccordsDocument(document, commandLine.inputFileName)) {
    if (document.error_bits == kAccordsOutOfMemory) return outOfMemory();
    composeMessage(u"Error reading or processing daccords file", commandLine.inputFileName, u"\nError code",
                   document.error_bits);
    return;
  }
  if (o.use_start_pause[k] == 0 && document.line_count > 1 && document.lines[0].voice_count == 0) document.eraseLine(0);
  MultiTrackPtr multitrack = newMultiTrack();
  MidiConversionOptions conversion;
  conversion.tick_ms = o.tick_time_msec[k];
  conversion.head = o.add_daccords_header[k] != 0;
  conversion.repeats = o.repeat_upto_number[k];
  conversion.line_numbers = o.add_accord_number[k] != 0;
  conversion.comment_mode = o.add_accord_comment[k];
  conversion.pan_digits = o.panorame_precision[k];
  conversion.ignore_percussion = o.use_percussion[k] == 0;
  switch (DaccordsToMidi(multitrack.get(), document, conversion)) {
    case AccordsToMidiResult::Converted:
      break;
    case AccordsToMidiResult::OutOfMemory:
      return outOfMemory();
    case AccordsToMidiResult::TooLong:
      composeMessage(tooLongForTheClock(conversion.tick_ms, smallestFittingTick(document, conversion)).c_str(),
                     commandLine.inputFileName);
      return;
  }
  document = AccordsDocument();  // everything is in the multitrack now
  const std::u16string name = commandLine.inputFileName + u".mid";
  int32_t tracks = 0;
  errno = 0;
  if (!writeMidiFileByWideName(multitrack.get(), name, &tracks)) {
    if (ranOutOfMemory()) return outOfMemory();
    composeMessage(u"Error writing midi file", name);
    return;
  }
  consoleWide(u"OK writing file  " + name + u"\n");
  narrowLine(numberLine("Number of midi tracks is ", tracks));
}

}  // namespace

namespace {

// Memory held back from the start and given up when the memory runs out, so that the report of
// it can still be put together. When 64 KiB cannot be had, 4 KiB still hold the exception thrown
// and a short report while taking little from the job; a smaller block, once freed, would be kept
// by the allocator for requests of its own size only.
constexpr size_t kLeastReserveBytes = size_t{4} << 10;

bool takeReserve() { return holdMemoryReserve(kMemoryReserveBytes) || holdMemoryReserve(kLeastReserveBytes); }

// The last resort, when not even a report could be put together (or the usage shown): a line
// that needs no memory.
void reportOutOfMemoryPlainly() { writeLinePlainly("Ambitone Files Converter: Out of memory\n"); }

// The report of the job before the command line was read whole: the job is told by its first
// argument, as the command line tells it.
void reportOutOfMemory(int argc, const char* const* argv, const CommandLine& parsed) {
  if (argc < 2) return reportOutOfMemoryPlainly();
  CommandLine commandLine;
  commandLine.options = parsed.options;
  commandLine.options.generate_music = std::strcmp(argv[1], "GEN") == 0;
  commandLine.options.input_kind = isMidiFileName(argv[1]) ? MidiInput : AccordsInput;
  commandLine.inputFileName = platform::decodeUtf8(argv[1]);
  reportOutOfMemory(commandLine);
}

// The whole run after start-up: banner, command line, one job.
void runChordmill(int argc, const char* const* argv, CommandLine& commandLine) {
  const std::u16string banner = converterBanner();
  if (!parseCommandLine(argc, argv, commandLine)) {
    showUsage(banner);
    return;
  }
  consoleWide(u"\n" + banner + u"\n\n");
  if (commandLine.options.generate_music)
    runGenerateJob(commandLine.options);
  else if (commandLine.options.input_kind == MidiInput)
    runMidiJob(commandLine);
  else
    runAccordsJob(commandLine);
}

}  // namespace

// Each job also catches, once around all its work, an allocation that the standard library
// could not make: what was built is released as the job unwinds (a file being written removes
// its temporary file) and the job ends with its out-of-memory report.
void runMidiJob(CommandLine& commandLine) {
  try {
    midiJob(commandLine);
  } catch (const std::bad_alloc&) {
    releaseMemoryReserve();
    reportOutOfMemory(commandLine);
  }
}

void runAccordsJob(CommandLine& commandLine) {
  try {
    accordsJob(commandLine);
  } catch (const std::bad_alloc&) {
    releaseMemoryReserve();
    reportOutOfMemory(commandLine);
  }
}

void runGenerateJob(ConverterOptions& options) {
  try {
    generateMusic(options);
  } catch (const std::bad_alloc&) {
    releaseMemoryReserve();
    reportGeneratorOutOfMemory(options);
  }
}

int chordmillMain(int argc, const char* const* argv) {
  if (!takeReserve()) {
    // Too little memory to run a job and report on it; nothing here may throw, since not even
    // an exception might be allocated.
    reportOutOfMemoryPlainly();
    return 0;
  }
  MessageCallback = consoleMessageBox;
  // A file-size limit then fails the write (reported, the old file kept) instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
  // Nothing of the run is outside this: running out of memory anywhere, also while a report is
  // put together, ends the run with the report of its job instead of ending the process.
  CommandLine commandLine;
  try {
    runChordmill(argc, argv, commandLine);
  } catch (const std::bad_alloc&) {
    releaseMemoryReserve();
    try {
      reportOutOfMemory(argc, argv, commandLine);
    } catch (const std::bad_alloc&) {
      reportOutOfMemoryPlainly();
    }
  }
  releaseMemoryReserve();
  return 0;
}
