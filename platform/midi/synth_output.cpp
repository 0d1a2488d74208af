// The built-in General MIDI synth (FluidSynth): plays to the audio system, or
// renders in real time to a WAV file.
#include <fluidsynth.h>
#include <omp.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <sys/stat.h>

#include "platform/core/file_io.h"
#include "platform/core/text_codec.h"
#include "platform/midi/midi_internal.h"

namespace platform::midi::detail {
namespace {

constexpr int kSampleRate = 44100;
constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

std::atomic<bool> quietLog{false};
// Set when the synth library reports that it ran out of memory: what it was making is not whole.
std::atomic<bool> ranOutOfMemory{false};

void logToStderr(int level, const char* message, void*) {
  if (level <= FLUID_ERR && message != nullptr && std::strcmp(message, "Out of memory") == 0) ranOutOfMemory = true;
  if (quietLog) return;
  std::fprintf(stderr, "synth: %s%s\n", level <= FLUID_ERR ? "error: " : "", message);
}

void setUpLogging() {
  static std::once_flag once;
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_PANIC, logToStderr, nullptr);
    fluid_set_log_function(FLUID_ERR, logToStderr, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
  });
}

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// A 16-bit stereo PCM header for `frames` frames.
void wavHeader(unsigned char* h, std::uint32_t frames) {
  const std::uint32_t data = frames * 4;
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, kSampleRate);
  put32(h + 28, kSampleRate * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data);
}

// True when as much memory as the synth takes can be had now. Measured with a soundfont of 6 MB:
// the synth and the load take about 18 MB at their peak, the file read whole and its samples held
// whole among them; twice the file and 8 MB more leave a margin.
bool synthWouldFit(const std::string& soundfont) {
  constexpr std::size_t kSynthBytes = std::size_t{8} << 20;
  struct stat info {};
  const std::size_t fileBytes = ::stat(soundfont.c_str(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
  void* room = std::malloc(2 * fileBytes + kSynthBytes);
  if (room == nullptr) return false;
  std::free(room);
  return true;
}

class SynthOutput : public OutputDevice {
 public:
  explicit SynthOutput(std::string wavPath) : wavPath_(std::move(wavPath)) {}
  ~SynthOutput() override { close(); }

  bool open() override {
    setUpLogging();
    std::string soundfont = environment("AMBITONE_SOUNDFONT");
    if (soundfont.empty()) soundfont = kDefaultSoundfont;
    // Some steps of making the synth and loading its soundfont do not check what they allocate,
    // or end the process when it is refused: they are only begun when the memory they take is there.
    if (!synthWouldFit(soundfont)) {
      std::fprintf(stderr, "synth: out of memory for the soundfont %s\n", soundfont.c_str());
      return false;
    }
    settings_ = new_fluid_settings();
    if (settings_ == nullptr) return false;
    // Reverb and chorus would leak a hard-panned note into the other ear.
    fluid_settings_setint(settings_, "synth.reverb.active", 0);
    fluid_settings_setint(settings_, "synth.chorus.active", 0);
    fluid_settings_setnum(settings_, "synth.sample-rate", kSampleRate);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr) {
      close();
      return false;
    }
    // The library loads the samples on a team of OpenMP threads, and a thread it cannot start
    // ends the whole process; on this thread alone a load that runs out of memory fails instead.
    omp_set_num_threads(1);
    ranOutOfMemory = false;
    if (fluid_synth_sfload(synth_, soundfont.c_str(), 1) == FLUID_FAILED || ranOutOfMemory) {
      std::fprintf(stderr, "synth: cannot load the soundfont %s\n", soundfont.c_str());
      close();
      return false;
    }
    if (!wavPath_.empty()) return startWav();
    // Without an audio system the synth still takes messages; it is just not heard.
    quietLog = true;
    audio_ = new_fluid_audio_driver(settings_, synth_);
    quietLog = false;
    return true;
  }

  bool send(const std::uint8_t* b, int length) override {
    if (synth_ == nullptr) return false;
    const int channel = b[0] & 0x0F;
    const int d1 = length > 1 ? b[1] : 0;
    const int d2 = length > 2 ? b[2] : 0;
    switch (b[0] & 0xF0) {
      case 0x80:
        fluid_synth_noteoff(synth_, channel, d1);
        break;
      case 0x90:
        if (d2 == 0) {
          fluid_synth_noteoff(synth_, channel, d1);
        } else {
          fluid_synth_noteon(synth_, channel, d1, d2);
        }
        break;
      case 0xA0:
        fluid_synth_key_pressure(synth_, channel, d1, d2);
        break;
      case 0xB0:
        fluid_synth_cc(synth_, channel, d1, d2);
        break;
      case 0xC0:
        fluid_synth_program_change(synth_, channel, d1);
        break;
      case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, d1);
        break;
      case 0xE0:
        fluid_synth_pitch_bend(synth_, channel, d1 | (d2 << 7));
        break;
      default:
        if (b[0] == 0xFF) fluid_synth_system_reset(synth_);
        break;
    }
    return true;
  }

  void close() override {
    if (renderer_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
      }
      wake_.notify_all();
      renderer_.join();
    }
    if (wav_ != nullptr) {
      unsigned char header[44];
      wavHeader(header, framesWritten_);
      std::fseek(wav_, 0, SEEK_SET);
      std::fwrite(header, 1, sizeof header, wav_);
      std::fclose(wav_);
      wav_ = nullptr;
    }
    if (audio_ != nullptr) delete_fluid_audio_driver(audio_);
    audio_ = nullptr;
    if (synth_ != nullptr) delete_fluid_synth(synth_);
    synth_ = nullptr;
    if (settings_ != nullptr) delete_fluid_settings(settings_);
    settings_ = nullptr;
  }

 private:
  bool startWav() {
    wav_ = platform::openFile(platform::decodeUtf8(wavPath_), "wb");
    if (wav_ == nullptr) {
      std::fprintf(stderr, "synth: cannot write %s\n", wavPath_.c_str());
      close();
      return false;
    }
    unsigned char header[44];
    wavHeader(header, 0);
    std::fwrite(header, 1, sizeof header, wav_);
    if (!startThread(renderer_, [this] { render(); })) {
      std::fprintf(stderr, "synth: cannot start rendering to %s\n", wavPath_.c_str());
      close();
      return false;
    }
    return true;
  }

  // Renders what real time has reached, every 10 ms, and the rest at close.
  void render() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::int16_t buffer[2 * 1024];
    auto next = start;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      next += std::chrono::milliseconds(10);
      const bool stop = wake_.wait_until(lock, next, [this] { return stopping_; });
      const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
      const std::uint64_t due = static_cast<std::uint64_t>(elapsed) * kSampleRate / 1000000;
      while (framesWritten_ < due) {
        const int n = static_cast<int>(std::min<std::uint64_t>(due - framesWritten_, 1024));
        fluid_synth_write_s16(synth_, n, buffer, 0, 2, buffer, 1, 2);
        if (std::fwrite(buffer, 4, n, wav_) != static_cast<std::size_t>(n)) break;
        framesWritten_ += static_cast<std::uint32_t>(n);
      }
      if (stop) return;
      if (next < Clock::now()) next = Clock::now();
    }
  }

  std::string wavPath_;
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  fluid_audio_driver_t* audio_ = nullptr;
  std::FILE* wav_ = nullptr;
  std::thread renderer_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::uint32_t framesWritten_ = 0;
};

}  // namespace

std::unique_ptr<OutputDevice> makeSynthOutput(const OutputInfo& info) {
  return std::make_unique<SynthOutput>(info.path);
}

}  // namespace platform::midi::detail
