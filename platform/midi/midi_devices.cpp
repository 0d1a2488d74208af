// The device list, the handle tables and the public functions.
#include "platform/midi/midi_devices.h"

#include <cstdlib>
#include <map>
#include <new>

#include "platform/core/clock.h"
#include "platform/core/file_io.h"
#include "platform/core/text_codec.h"
#include "platform/midi/midi_internal.h"

namespace platform::midi {
namespace detail {

// An unset variable and an empty one both give an empty string, which the callers treat as "not
// configured".
std::string environment(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// The path is decoded from UTF-8 for openFile. `bytes` is cleared only after the open succeeds. A
// read error returns false, leaving the bytes read so far in `bytes`.
bool readWholeFile(const std::string& path, std::string& bytes) {
  std::FILE* f = platform::openFile(platform::decodeUtf8(path), "rb");
  if (f == nullptr) return false;
  bytes.clear();
  char buffer[8192];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// Runs on the device's thread. Holding callbackMutex_ across the callback is what lets stop() wait
// for a callback in progress. inCallback_ records the calling thread so that start/stop from
// inside the callback skip the lock, which would otherwise self-deadlock on the non-recursive
// mutex, and so that close refuses. Times count from the latest start.
void InputDevice::deliver(std::uint32_t message) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  if (!started_ || closed_ || callback_ == nullptr) return;
  inCallback_ = std::this_thread::get_id();
  callback_(message, platform::milliseconds() - startMs_, context_);
  inCallback_ = std::thread::id();
}

// begin() runs only until it first succeeds. Later starts after a stop just set started_ and reset
// startMs_, so timestamps restart at 0 on every start.
bool InputDevice::start() {
  std::unique_lock<std::mutex> lock(callbackMutex_, std::defer_lock);
  if (!onCallbackThread()) lock.lock();  // inside the callback the lock is already ours
  if (closed_) return false;
  // A device that cannot begin stays stopped, and the next start tries again.
  if (!begun_ && !begin()) return false;
  begun_ = true;
  started_ = true;
  startMs_ = platform::milliseconds();
  return true;
}

// The device's thread keeps running after a stop; deliver() simply drops its messages while
// started_ is false.
bool InputDevice::stop() {
  std::unique_lock<std::mutex> lock(callbackMutex_, std::defer_lock);
  if (!onCallbackThread()) lock.lock();  // waits for a callback in progress
  if (closed_) return false;
  started_ = false;
  return true;
}

// Refused on the callback thread because end() waits for the device's thread, which would be this
// one. closed_ is set under the lock before end(), so a deliver racing with the shutdown returns
// without calling the callback. A second close returns false.
bool InputDevice::close() {
  if (onCallbackThread()) return false;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    if (closed_) return false;
    closed_ = true;
    started_ = false;
  }
  end();
  return true;
}

}  // namespace detail

namespace {

using namespace detail;

struct Devices {
  std::vector<OutputInfo> outputs;
  std::vector<InputInfo> inputs;
};

// Built once, with thread-safe static initialisation, on the first call of any function that needs
// it. A device number is its position: synth, ALSA ports, log for outputs; ALSA ports, script for
// inputs.
const Devices& devices() {
  static const Devices d = [] {
    Devices list;
    // Any value other than exactly "off", including unset, keeps the synth as device 0.
    if (environment("AMBITONE_SYNTH") != "off") {
      OutputInfo synth;
      synth.name = u"Ambitone GM Synth";
      synth.make = makeSynthOutput;
      synth.path = environment("AMBITONE_SYNTH_WAV");
      list.outputs.push_back(synth);
    }
    const std::vector<std::string> alsaOut = alsaOutputPorts();
    for (std::size_t i = 0; i < alsaOut.size(); ++i) {
      OutputInfo port;
      port.name = platform::decodeUtf8(alsaOut[i]);
      port.make = makeAlsaOutput;
      // The RtMidi port index, not the device number: with the synth present, ALSA port 0 is
      // output device 1.
      port.port = static_cast<int>(i);
      list.outputs.push_back(port);
    }
    const std::string log = environment("AMBITONE_MIDI_LOG");
    if (!log.empty()) {
      OutputInfo info;
      info.name = u"Ambitone MIDI Log";
      info.make = makeLogOutput;
      info.path = log;
      list.outputs.push_back(info);
    }
    const std::vector<std::string> alsaIn = alsaInputPorts();
    for (std::size_t i = 0; i < alsaIn.size(); ++i) {
      InputInfo port;
      port.name = platform::decodeUtf8(alsaIn[i]);
      port.make = makeAlsaInput;
      port.port = static_cast<int>(i);
      list.inputs.push_back(port);
    }
    const std::string script = environment("AMBITONE_MIDI_SCRIPT");
    if (!script.empty()) {
      InputInfo info;
      info.name = u"Ambitone MIDI Script";
      info.make = makeScriptInput;
      info.path = script;
      list.inputs.push_back(info);
    }
    return list;
  }();
  return d;
}

// An output device open through one or more handles.
struct OpenOutput {
  // Serialises sends and orders them with the close; closed is only read and written under it.
  std::mutex sendMutex;
  std::unique_ptr<OutputDevice> device;
  bool closed = false;
  // Number of handles in Handles::outputs that point at this object; the device is closed when it
  // drops to 0.
  int handles = 0;
};

// One mutex guards all four maps. outputByDevice lets a second openOutput share the open device,
// while inputByDevice makes a second openInput fail.
struct Handles {
  std::mutex mutex;
  std::uint32_t next = 1;
  std::map<int, std::shared_ptr<OpenOutput>> outputByDevice;
  std::map<std::uint32_t, std::shared_ptr<OpenOutput>> outputs;
  std::map<int, std::uint32_t> inputByDevice;
  std::map<std::uint32_t, std::shared_ptr<InputDevice>> inputs;

  // After 0xFFFFFFFF, next wraps to kNoHandle (0) and is moved on to 1, so kNoHandle is never
  // handed out.
  std::uint32_t newHandle() {
    std::uint32_t h = next++;
    if (next == kNoHandle) next = 1;
    return h;
  }
};

// An entry of a table, made before it is needed: inserting it later takes no memory.
template <typename Map>
typename Map::node_type spareEntry() {
  // Builds a one-element map with a default key and value, then extracts its node. The allocation
  // happens here, before any device is opened and outside the lock; inserting the node later
  // allocates nothing.
  Map spare;
  spare.emplace();
  return spare.extract(spare.begin());
}

Handles& handles() {
  static Handles h;
  return h;
}

// Returns a copy of the shared pointer, so the OpenOutput outlives a concurrent closeOutput while
// the caller uses it.
std::shared_ptr<OpenOutput> findOutput(OutputHandle handle) {
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.outputs.find(handle);
  return it == h.outputs.end() ? nullptr : it->second;
}

std::shared_ptr<InputDevice> findInput(InputHandle handle) {
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  auto it = h.inputs.find(handle);
  return it == h.inputs.end() ? nullptr : it->second;
}

// closed is checked under the same lock that closeOutput holds while setting it, so each send
// either finishes before the device closes or fails.
bool sendBytes(OpenOutput& out, const std::uint8_t* bytes, int length) {
  std::lock_guard<std::mutex> lock(out.sendMutex);
  return !out.closed && out.device->send(bytes, length);
}

}  // namespace

int shortMessageLength(std::uint8_t status) {
  if (status < 0x80) return 0;
  if (status < 0xC0) return 3;
  if (status < 0xE0) return 2;
  if (status < 0xF0) return 3;
  // System messages from F0 upward: for example F1 gives 2, F8 gives 1, and F4, F5, F7 and F0 fall
  // to the default and give 0.
  switch (status) {
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    case 0xF6:
      return 1;
    default:
      return status >= 0xF8 ? 1 : 0;
  }
}

int outputCount() { return static_cast<int>(devices().outputs.size()); }

std::u16string outputName(int device) {
  const auto& list = devices().outputs;
  return device >= 0 && device < static_cast<int>(list.size()) ? list[device].name : std::u16string();
}

bool openOutput(int device, OutputHandle& handle) {
  handle = kNoHandle;
  // The table entries are made before the device opens, so that an open device always gets its
  // handle, and no memory for them (or for the device) is a failed open.
  try {
    const auto& list = devices().outputs;
    // With no outputs, the default maps to 0 and then fails the range check.
    if (device == -1) device = 0;
    if (device < 0 || device >= static_cast<int>(list.size())) return false;
    Handles& h = handles();
    auto handleEntry = spareEntry<decltype(h.outputs)>();
    auto deviceEntry = spareEntry<decltype(h.outputByDevice)>();
    std::lock_guard<std::mutex> lock(h.mutex);
    std::shared_ptr<OpenOutput> shared;
    const auto found = h.outputByDevice.find(device);
    // An already open device is shared; its open() is not called again.
    if (found != h.outputByDevice.end()) {
      shared = found->second;
    } else {
      shared = std::make_shared<OpenOutput>();
      shared->device = list[device].make(list[device]);
      // On failure the spare entries are dropped unused and no table changes, so a later open
      // tries the device again.
      if (!shared->device || !shared->device->open()) return false;
      deviceEntry.key() = device;
      deviceEntry.mapped() = shared;
      h.outputByDevice.insert(std::move(deviceEntry));
    }
    // The count is raised before the node inserts, which allocate nothing and so cannot leave the
    // count out of step.
    ++shared->handles;
    handleEntry.key() = h.newHandle();
    handleEntry.mapped() = shared;
    handle = handleEntry.key();
    h.outputs.insert(std::move(handleEntry));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// For example, 0x00643C90 yields bytes 90 3C 64 with length 3. 0x000005C0 yields C0 05 with length
// 2, and its third byte is neither checked nor sent. Only the data bytes the status implies are
// range-checked.
bool sendShortMessage(OutputHandle handle, std::uint32_t message) {
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFF),
                                 static_cast<std::uint8_t>((message >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((message >> 16) & 0xFF)};
  const int length = shortMessageLength(bytes[0]);
  if (length == 0) return false;
  for (int i = 1; i < length; ++i) {
    if (bytes[i] > 0x7F) return false;
  }
  std::shared_ptr<OpenOutput> out = findOutput(handle);
  return out && sendBytes(*out, bytes, length);
}

bool cachePatches(OutputHandle handle, int, const std::uint16_t*) { return findOutput(handle) != nullptr; }

// Each message takes the send lock on its own, so other handles' messages may interleave. Every
// one of the 32 messages is attempted: the send comes before `&& ok`, so an earlier failure does
// not short-circuit it.
bool resetOutput(OutputHandle handle) {
  std::shared_ptr<OpenOutput> out = findOutput(handle);
  if (!out) return false;
  bool ok = true;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    const std::uint8_t sustainOff[3] = {static_cast<std::uint8_t>(0xB0 | channel), 64, 0};
    const std::uint8_t allNotesOff[3] = {static_cast<std::uint8_t>(0xB0 | channel), 123, 0};
    ok = sendBytes(*out, sustainOff, 3) && ok;
    ok = sendBytes(*out, allNotesOff, 3) && ok;
  }
  return ok;
}

// Only the last handle of a device closes it. The device's entry is found by value, and the close
// itself runs outside the table lock but under sendMutex, so it waits for a send in progress.
bool closeOutput(OutputHandle handle) {
  std::shared_ptr<OpenOutput> out;
  {
    Handles& h = handles();
    std::lock_guard<std::mutex> lock(h.mutex);
    auto it = h.outputs.find(handle);
    if (it == h.outputs.end()) return false;
    out = it->second;
    h.outputs.erase(it);
    if (--out->handles > 0) return true;
    for (auto d = h.outputByDevice.begin(); d != h.outputByDevice.end(); ++d) {
      if (d->second == out) {
        h.outputByDevice.erase(d);
        break;
      }
    }
  }
  std::lock_guard<std::mutex> lock(out->sendMutex);
  out->closed = true;
  out->device->close();
  return true;
}

int inputCount() { return static_cast<int>(devices().inputs.size()); }

std::u16string inputName(int device) {
  const auto& list = devices().inputs;
  return device >= 0 && device < static_cast<int>(list.size()) ? list[device].name : std::u16string();
}

// The callback is installed before open(), so anything the device delivers has a handler.
// deliver() still drops it until the first start.
bool openInput(int device, InputCallback callback, void* context, InputHandle& handle) {
  handle = kNoHandle;
  // As for an output: the entries first, and no memory is a failed open.
  try {
    const auto& list = devices().inputs;
    if (callback == nullptr || device < 0 || device >= static_cast<int>(list.size())) return false;
    Handles& h = handles();
    auto handleEntry = spareEntry<decltype(h.inputs)>();
    auto deviceEntry = spareEntry<decltype(h.inputByDevice)>();
    std::lock_guard<std::mutex> lock(h.mutex);
    // An input device can be open through only one handle at a time.
    if (h.inputByDevice.count(device) != 0) return false;
    std::shared_ptr<InputDevice> in = list[device].make(list[device]);
    if (!in) return false;
    in->setCallback(callback, context);
    if (!in->open()) return false;
    handleEntry.key() = h.newHandle();
    handleEntry.mapped() = in;
    deviceEntry.key() = device;
    deviceEntry.mapped() = handleEntry.key();
    handle = handleEntry.key();
    h.inputs.insert(std::move(handleEntry));
    h.inputByDevice.insert(std::move(deviceEntry));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Holds its own reference, so the device stays alive through start even if another thread closes
// the handle.
bool startInput(InputHandle handle) {
  std::shared_ptr<InputDevice> in = findInput(handle);
  return in && in->start();
}

bool stopInput(InputHandle handle) {
  std::shared_ptr<InputDevice> in = findInput(handle);
  return in && in->stop();
}

// Same as a stop: nothing is kept between a stop and a reset here.
bool resetInput(InputHandle handle) { return stopInput(handle); }

bool closeInput(InputHandle handle) {
  std::shared_ptr<InputDevice> in = findInput(handle);
  // Checked here too, so a refusal from the callback leaves both tables untouched. The entries are
  // erased only after the device's close succeeds; a concurrent second close gets false from
  // in->close().
  if (!in || in->onCallbackThread()) return false;
  if (!in->close()) return false;
  Handles& h = handles();
  std::lock_guard<std::mutex> lock(h.mutex);
  h.inputs.erase(handle);
  for (auto d = h.inputByDevice.begin(); d != h.inputByDevice.end(); ++d) {
    if (d->second == handle) {
      h.inputByDevice.erase(d);
      break;
    }
  }
  return true;
}

}  // namespace platform::midi
