#pragma once
// Device implementations behind midi_devices.h. Not for use outside platform/midi.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/thread_start.h"
#include "platform/midi/midi_devices.h"

namespace platform::midi::detail {

// One output device, shared by every handle open on it.
class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual bool open() = 0;
  // Sends `length` bytes of one complete short message. Called with the
  // device's send lock held, so calls never overlap.
  virtual bool send(const std::uint8_t* bytes, int length) = 0;
  virtual void close() = 0;
};

// One input device. The device's own thread calls deliver() for each message.
class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual bool open() = 0;
  // The first start; the device begins producing messages. False when it
  // cannot (its thread could not be started).
  virtual bool begin() = 0;
  // Ends the device's thread (deliver is never called after this returns).
  virtual void end() = 0;

  void setCallback(InputCallback callback, void* context) {
    callback_ = callback;
    context_ = context;
  }
  // Runs the callback when started; serialised; never after close.
  void deliver(std::uint32_t message);
  bool start();
  bool stop();
  bool close();
  bool onCallbackThread() const { return inCallback_.load() == std::this_thread::get_id(); }

 private:
  std::mutex callbackMutex_;
  InputCallback callback_ = nullptr;
  void* context_ = nullptr;
  bool started_ = false;
  bool begun_ = false;
  bool closed_ = false;
  std::uint32_t startMs_ = 0;
  std::atomic<std::thread::id> inCallback_{};
};

struct OutputInfo {
  std::u16string name;
  std::unique_ptr<OutputDevice> (*make)(const OutputInfo&) = nullptr;
  int port = 0;       // ALSA port number
  std::string path;   // log file or WAV file
};

struct InputInfo {
  std::u16string name;
  std::unique_ptr<InputDevice> (*make)(const InputInfo&) = nullptr;
  int port = 0;
  std::string path;
};

std::unique_ptr<OutputDevice> makeSynthOutput(const OutputInfo& info);
std::unique_ptr<OutputDevice> makeLogOutput(const OutputInfo& info);
std::unique_ptr<OutputDevice> makeAlsaOutput(const OutputInfo& info);
std::unique_ptr<InputDevice> makeScriptInput(const InputInfo& info);
std::unique_ptr<InputDevice> makeAlsaInput(const InputInfo& info);

// The ALSA sequencer's ports (empty without /dev/snd/seq).
std::vector<std::string> alsaOutputPorts();
std::vector<std::string> alsaInputPorts();

// A timed message of a script or a Standard MIDI File.
struct TimedMessage {
  std::uint32_t timeMs;
  std::uint32_t message;
};

// Script text: hex bytes (running status allowed) and "sleep MS" lines.
std::vector<TimedMessage> parseScript(const std::string& text);
// A Standard MIDI File's channel and real-time messages, tracks merged, in
// milliseconds; false when it is not a Standard MIDI File.
bool parseStandardMidiFile(const std::string& bytes, std::vector<TimedMessage>& out);

std::string environment(const char* name);
bool readWholeFile(const std::string& path, std::string& bytes);

}  // namespace platform::midi::detail
