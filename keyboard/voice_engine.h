#pragma once
// The keyboard's voice engine: three output voices on channels 0, 1 and 2, placed
// left, centre or right by the interval weights of the sounding notes.
//
// Two threads use one engine: the MIDI input thread (handleInput) and the dialog
// thread (generated accords, settings, output switching). One lock serialises the
// slots, the sounding count, the results, every setting and every send. The input
// path never allocates, formats text or waits for anything but that lock.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace keyboard {

// Where the engine's MIDI messages go: a packed short message (status in the low
// byte, then data 1, data 2). A sink without a function is a closed output.
struct MidiSink {
  void (*send)(void* context, std::uint32_t message) = nullptr;
  void* context = nullptr;
  bool isOpen() const { return send != nullptr; }
};

// Called (without the lock held) when new display values were recorded and no
// earlier notification is still pending; it must only post, never wait. False
// when it could not post: the next placement then posts again.
struct DisplayNotifier {
  bool (*post)(void* context) = nullptr;
  void* context = nullptr;
};

enum PanoramaPoints { kOnePoint = 1, kTwoPoints = 2, kThreePoints = 3 };
enum SortMode { DontSort = 0, Increase = 1, Decrease = 2 };
enum AnalysisMode { Maximum = 0, Average = 1 };

inline constexpr int kVoiceCount = 3;
inline constexpr int kThresholdCount = 7;
inline constexpr int kNoNote = 777;  // start of a running minimum over notes

struct VoiceSlot {
  int channel = 0;
  int active = 0;
  int note = 0;
  int angle = 0;
};

// Settings read by the placement; changed only under the engine lock.
struct EngineSettings {
  int maxVoices = 3;
  int transposition = 0;
  int panoramaPoints = kThreePoints;
  int sortMode = Increase;
  int analysisMode = Maximum;
  bool autoRePress = false;
  bool swapSpeakers = false;
  int program = 20;
  int thresholds[kThresholdCount] = {0, 0, 12, 12, 12, 12, 12};
};

// The values the dialog shows after a placement, recorded under the lock.
struct DisplayValues {
  int left[kVoiceCount] = {};
  int leftCount = 0;
  int middle[kVoiceCount] = {};
  int middleCount = 0;
  int right[kVoiceCount] = {};
  int rightCount = 0;
  int zero = kNoNote;
  int aver = 0;
  int max = 0;
  int total = 0;
  bool valid = false;  // false until the first placement
};

// Controller value of a voice angle in degrees (-90 gives 2, 0 gives 64, +90 gives 127).
int panValueOfAngle(int angle);

class VoiceEngine {
 public:
  VoiceEngine();
  VoiceEngine(const VoiceEngine&) = delete;
  VoiceEngine& operator=(const VoiceEngine&) = delete;

  // One packed short message from the input device (input thread). Note-ons
  // and note-offs of channel 0 press and release voices; every other message
  // but active sensing goes to the output unchanged.
  void handleInput(std::uint32_t message);

  // Note handling for generated accords (dialog thread); each takes the lock once.
  void noteOn(int note);
  void noteOff(int note);

  // Replaces the output; returns the previous one. Only the swap is under the
  // lock: the caller resets and closes the old device afterwards, outside it.
  MidiSink swapOutput(MidiSink sink);
  void setNotifier(DisplayNotifier notifier);

  // Settings (dialog thread), each under the lock.
  EngineSettings settings() const;
  void setMaxVoices(int value);
  void setTransposition(int value);
  void setPanoramaPoints(int value);
  void setSortMode(int value);
  void setAnalysisMode(int value);
  void setAutoRePress(bool on);
  void setSwapSpeakers(bool on);
  void setThreshold(int index, int value);
  void setThresholds(const int (&values)[kThresholdCount]);
  // Programs outside 0..127 are refused.
  void setProgram(int program);
  // A program change of the current program on channels 0, 1 and 2.
  void sendProgramChanges();
  int program() const;

  // Takes the last recorded display values and clears the pending flag, so the
  // next placement posts again.
  DisplayValues takeDisplay();

  // Snapshot of the slots and sounding count (tests and diagnostics).
  void voices(VoiceSlot (&out)[kVoiceCount], int& sounding) const;
  void results(int& aver, int& max, int& min) const;

 private:
  void onNoteOn(int note);
  void onNoteOff(int note);
  int allocateVoice(int note, int angle);
  void releaseSlot(VoiceSlot& slot);
  void strikeSlot(VoiceSlot& slot, int note);
  void rePress(const int (&list)[kVoiceCount], int n);
  void placeTwo(const int (&list)[kVoiceCount]);
  void placeThree(const int (&list)[kVoiceCount]);
  void recordDisplay(const int (&list)[kVoiceCount], int n);
  void recordDisplayLists(const int* left, int nl, const int* middle, int nm,
                          const int* right, int nr);

  void sendShortMessage(std::uint32_t message);
  void sendChannelMessage(int status, int data1, int data2, int channel);
  void sendNoteOn(int channel, int note, int velocity);
  void sendNoteOff(int channel, int note);
  void sendPan(int channel, int value);
  void sendPanAngle(int channel, int angle);

  // Posts outside the lock when a placement left new display values.
  void notifyIfRecorded(bool recorded, DisplayNotifier notifier);

  mutable std::mutex lock_;
  VoiceSlot slots_[kVoiceCount];
  int sounding_ = 0;
  int aver_ = 0;
  int max_ = 0;
  int min_ = 0;
  EngineSettings settings_;
  // Per input key (the note-on's data byte): the note its last press asked
  // for, kNoPress once released. Input thread only, under the lock.
  static constexpr int kNoPress = INT32_MIN;
  int pressedNotes_[256];
  MidiSink out_;
  DisplayNotifier notifier_;
  DisplayValues display_;
  std::atomic<bool> displayPending_{false};
};

}  // namespace keyboard
