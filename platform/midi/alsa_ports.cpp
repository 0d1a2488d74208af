// The ALSA sequencer's ports, through RtMidi. RtMidi reports failures by
// throwing; every call is caught here so that failures become results.
#include <RtMidi.h>
#include <unistd.h>

#include <cstdio>

#include "platform/midi/midi_internal.h"

namespace platform::midi::detail {
namespace {

// Only checks that the sequencer device node exists; when it does not, both port lists come back
// empty and no RtMidi object is ever constructed.
bool haveSequencer() { return ::access("/dev/snd/seq", F_OK) == 0; }

// Installed as the error callback on every RtMidi object in this file; warnings and debug warnings
// are dropped, and every other error type is printed to standard error.
void reportError(RtMidiError::Type type, const std::string& text, void*) {
  if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING) {
    std::fprintf(stderr, "ALSA MIDI: %s\n", text.c_str());
  }
}

// Shared by the output and input listings. If RtMidi throws part-way through, the list is cleared,
// so the caller gets every port name or none. A partial list is never returned, because the index
// of each name is later used as its port number.
template <typename Port>
std::vector<std::string> portNames(const char* client) {
  std::vector<std::string> names;
  if (!haveSequencer()) return names;
  try {
    Port port(RtMidi::LINUX_ALSA, client);
    port.setErrorCallback(reportError, nullptr);
    const unsigned int count = port.getPortCount();
    // The index i becomes OutputInfo::port or InputInfo::port in the device list, and open()
    // passes it back to openPort.
    for (unsigned int i = 0; i < count; ++i) names.push_back(port.getPortName(i));
  } catch (const RtMidiError& e) {
    std::fprintf(stderr, "ALSA MIDI: %s\n", e.getMessage().c_str());
    names.clear();
  }
  return names;
}

class AlsaOutput : public OutputDevice {
 public:
  explicit AlsaOutput(int port) : port_(port) {}
  // Each open makes a fresh RtMidi client. On a throw, out_ is reset, so send() returns false
  // until a later open succeeds.
  bool open() override {
    try {
      out_ = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Ambitone");
      out_->setErrorCallback(reportError, nullptr);
      out_->openPort(static_cast<unsigned int>(port_), "Ambitone Output");
      return out_->isPortOpen();
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "ALSA MIDI: %s\n", e.getMessage().c_str());
      out_.reset();
      return false;
    }
  }
  // length is 1 to 3 bytes of one complete short message. Any RtMidi failure becomes false rather
  // than escaping.
  bool send(const std::uint8_t* bytes, int length) override {
    if (!out_) return false;
    try {
      out_->sendMessage(bytes, static_cast<std::size_t>(length));
      return true;
    } catch (const RtMidiError&) {
      return false;
    }
  }
  // Errors while closing are swallowed. out_ is reset either way, so later sends fail and a new
  // open starts from scratch.
  void close() override {
    try {
      if (out_) out_->closePort();
    } catch (const RtMidiError&) {
    }
    out_.reset();
  }

 private:
  int port_;
  std::unique_ptr<RtMidiOut> out_;
};

class AlsaInput : public InputDevice {
 public:
  explicit AlsaInput(int port) : port_(port) {}
  // end() runs again on destruction, so an input that was never closed still has its callback
  // cancelled and its port closed before `this` goes away.
  ~AlsaInput() override { end(); }
  bool open() override {
    try {
      in_ = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Ambitone");
      in_->setErrorCallback(reportError, nullptr);
      // Sysex is filtered by RtMidi, so received() only sees it if it arrives whole. Timing clock
      // and active sensing pass through as one-byte messages.
      in_->ignoreTypes(true, false, false);  // system exclusive off; timing and active sensing on
      // The callback is set before the port opens, with `this` as context; end() cancels it before
      // in_ is released.
      in_->setCallback(received, this);
      // Messages that come before the first start are dropped by deliver().
      in_->openPort(static_cast<unsigned int>(port_), "Ambitone Input");
      return in_->isPortOpen();
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "ALSA MIDI: %s\n", e.getMessage().c_str());
      in_.reset();
      return false;
    }
  }
  // RtMidi's own input thread starts with the port; a refused thread leaves the port closed.
  bool begin() override { return true; }
  void end() override {
    try {
      if (in_) {
        // The callback is cancelled before the port closes, so received() is not invoked on a port
        // being torn down.
        in_->cancelCallback();
        in_->closePort();  // joins RtMidi's input thread
      }
    } catch (const RtMidiError&) {
    }
    in_.reset();
  }

 private:
  // Keeps only complete short messages and packs them low byte first: for example, 90 3C 64
  // becomes 0x00643C90. Empty input, more than three bytes, a leading data byte, or a length that
  // does not match the status (for example a lone F0, or a two-byte note-on) are dropped.
  static void received(double, std::vector<unsigned char>* message, void* self) {
    if (message == nullptr || message->empty() || message->size() > 3) return;
    const auto& m = *message;
    if (m[0] < 0x80 || shortMessageLength(m[0]) != static_cast<int>(m.size())) return;
    std::uint32_t packed = m[0];
    if (m.size() > 1) packed |= static_cast<std::uint32_t>(m[1]) << 8;
    if (m.size() > 2) packed |= static_cast<std::uint32_t>(m[2]) << 16;
    static_cast<AlsaInput*>(self)->deliver(packed);
  }

  int port_;
  std::unique_ptr<RtMidiIn> in_;
};

}  // namespace

std::vector<std::string> alsaOutputPorts() { return portNames<RtMidiOut>("Ambitone"); }
std::vector<std::string> alsaInputPorts() { return portNames<RtMidiIn>("Ambitone"); }

std::unique_ptr<OutputDevice> makeAlsaOutput(const OutputInfo& info) { return std::make_unique<AlsaOutput>(info.port); }
std::unique_ptr<InputDevice> makeAlsaInput(const InputInfo& info) { return std::make_unique<AlsaInput>(info.port); }

}  // namespace platform::midi::detail
