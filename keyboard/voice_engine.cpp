/*
 * Turns note presses into MIDI messages, one voice per channel, and pans the sounding voices apart
 * by how dissonant their intervals weigh in the shared table. Presses arrive through handleInput
 * on the MIDI layer's thread or through noteOn and noteOff. Each holds lock_ while onNoteOn or
 * onNoteOff allocates or frees slots, optionally re-strikes them in pitch order, places them with
 * placeTwo or placeThree and records display values. Output goes through the sink that swapOutput
 * replaces, and takeDisplay collects what a notifier post announces.
 */
#include "keyboard/voice_engine.h"

#include <cmath>
#include <cstdlib>

#include "base/dissonance.h"
#include "keyboard/weights.h"

namespace keyboard {

namespace {

// MIDI status bytes on channel 0, to which sendChannelMessage ORs the channel; controller 10 is
// pan.
constexpr int kNoteOff = 0x80;
constexpr int kNoteOn = 0x90;
constexpr int kController = 0xB0;
constexpr int kProgramChange = 0xC0;
constexpr int kPanController = 10;
constexpr int kVelocity = 100;
constexpr int kMaxSpan = 12;
// Active sensing is dropped by handleInput, not forwarded.
constexpr std::uint32_t kActiveSensing = 0xFE;
// The stored degrees-to-radians factor, slightly below pi/180; it decides -90 -> 2.
constexpr double kDegreesToRadians = 0.017453292519444445;

bool isMidiNote(int note) { return note >= 0 && note <= 127; }

// The keyboard's built-in weights are in the shared table before the entry point
// (it is constant-initialised, so it is ready before this runs).
[[maybe_unused]] const bool kDefaultWeightsInstalled = (installWeights(kDefaultWeights), true);

}  // namespace

// Angle in degrees to pan value: 0 gives 0.5 truncated to 0, plus 64 = 64; 90 gives 63.5 truncated
// to 63, plus 64 = 127.
int panValueOfAngle(int angle) {
  return static_cast<int>(std::sin(angle * kDegreesToRadians) * 63 + 0.5) + 64;
}

// Slot i plays on channel i, which lets allocateVoice pan by slot index.
VoiceEngine::VoiceEngine() {
  for (int i = 0; i < kVoiceCount; ++i) slots_[i].channel = i;
  for (int& note : pressedNotes_) note = kNoPress;
}

// ---- output ----

void VoiceEngine::sendShortMessage(std::uint32_t message) {
  // Every caller holds lock_, so a send never overlaps swapOutput; an empty sink drops the
  // message.
  if (out_.send) out_.send(out_.context, message);
}

void VoiceEngine::sendChannelMessage(int status, int data1, int data2, int channel) {
  // A note-on for channel 1, note 60, velocity 100 packs as 0x91 | 60<<8 | 100<<16, with the
  // status byte lowest.
  std::uint32_t message = static_cast<std::uint32_t>((status | channel) & 0xFF) |
                          static_cast<std::uint32_t>(data1 & 0xFF) << 8 |
                          static_cast<std::uint32_t>(data2 & 0xFF) << 16;
  sendShortMessage(message);
}

void VoiceEngine::sendNoteOn(int channel, int note, int velocity) {
  sendChannelMessage(kNoteOn, note, velocity, channel);
}

// A note-off is sent as a note-on with velocity 0.
void VoiceEngine::sendNoteOff(int channel, int note) { sendChannelMessage(kNoteOn, note, 0, channel); }

void VoiceEngine::sendPan(int channel, int value) {
  if (value < 0) value = 0;
  if (value > 127) value = 127;
  if (settings_.swapSpeakers) value = 127 - value;
  sendChannelMessage(kController, kPanController, value, channel);
}

void VoiceEngine::sendPanAngle(int channel, int angle) { sendPan(channel, panValueOfAngle(angle)); }

// Since every send runs under lock_, none through the old sink is in progress once this returns.
MidiSink VoiceEngine::swapOutput(MidiSink sink) {
  std::lock_guard<std::mutex> guard(lock_);
  MidiSink old = out_;
  out_ = sink;
  return old;
}

void VoiceEngine::setNotifier(DisplayNotifier notifier) {
  std::lock_guard<std::mutex> guard(lock_);
  notifier_ = notifier;
}

// ---- input ----

void VoiceEngine::handleInput(std::uint32_t message) {
  if (message == kActiveSensing) return;
  bool recorded = false;
  DisplayNotifier notifier;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied under the lock and called after it, so the post never runs while this call holds
    // lock_, which takeDisplay also takes.
    notifier = notifier_;
    const std::uint32_t status = message & 0xFF;
    // status keeps the channel nibble, so only channel-0 note messages are handled here;
    // everything else is forwarded unchanged.
    if (status == kNoteOn || status == kNoteOff) {
      const int key = static_cast<int>((message >> 8) & 0xFF);
      // A note-off ends the key's note whatever its velocity, as a velocity-0 note-on does.
      const int velocity = status == kNoteOn ? static_cast<int>((message >> 16) & 0xFF) : 0;
      if (velocity != 0) {
        // The key's release frees the note of its press, even when the
        // transposition changed while it was held.
        const int note = key + settings_.transposition;
        pressedNotes_[key] = note;
        int before = sounding_;
        onNoteOn(note);
        // Only a press that got a voice changes sounding_ and posts a display update;
        // pressedNotes_ records refused presses too.
        recorded = sounding_ != before;
      } else {
        const int note = pressedNotes_[key] != kNoPress ? pressedNotes_[key] : key + settings_.transposition;
        pressedNotes_[key] = kNoPress;
        onNoteOff(note);
      }
    } else {
      sendShortMessage(message);
    }
  }
  notifyIfRecorded(recorded, notifier);
}

void VoiceEngine::noteOn(int note) {
  bool recorded;
  DisplayNotifier notifier;
  {
    std::lock_guard<std::mutex> guard(lock_);
    notifier = notifier_;
    int before = sounding_;
    onNoteOn(note);
    recorded = sounding_ != before;
  }
  notifyIfRecorded(recorded, notifier);
}

// Releases post no update; the display keeps the last chord a press recorded.
void VoiceEngine::noteOff(int note) {
  std::lock_guard<std::mutex> guard(lock_);
  onNoteOff(note);
}

void VoiceEngine::notifyIfRecorded(bool recorded, DisplayNotifier notifier) {
  // exchange(true) keeps at most one post pending; a failed post clears the flag so a later note
  // can try again.
  if (!recorded) return;
  if (notifier.post && !displayPending_.exchange(true) && !notifier.post(notifier.context))
    displayPending_.store(false);
}

DisplayValues VoiceEngine::takeDisplay() {
  // Cleared before copying, so a note recorded afterwards posts anew rather than riding on the
  // pending post.
  displayPending_.store(false);
  std::lock_guard<std::mutex> guard(lock_);
  return display_;
}

// ---- voices ----

int VoiceEngine::allocateVoice(int note, int angle) {
  // First free slot in index order: panned before its note-on and counted in sounding_; -1 when
  // every slot is busy.
  for (int i = 0; i < kVoiceCount; ++i) {
    VoiceSlot& slot = slots_[i];
    if (slot.active) continue;
    slot.angle = angle;
    sendPanAngle(i, angle);
    slot.note = note;
    slot.active = 1;
    sendNoteOn(slot.channel, note, kVelocity);
    ++sounding_;
    return i;
  }
  return -1;
}

// releaseSlot and strikeSlot leave sounding_ as is, since rePress re-sounds notes that stay
// counted.
void VoiceEngine::releaseSlot(VoiceSlot& slot) {
  if (!slot.active) return;
  sendNoteOff(slot.channel, slot.note);
  slot.active = 0;
}

void VoiceEngine::strikeSlot(VoiceSlot& slot, int note) {
  slot.note = note;
  slot.active = 1;
  sendNoteOn(slot.channel, note, kVelocity);
}

void VoiceEngine::onNoteOff(int note) {
  if (!isMidiNote(note)) return;
  // Every slot holding the note stops, duplicates included, each lowering sounding_.
  for (VoiceSlot& slot : slots_) {
    if (!slot.active || slot.note != note) continue;
    sendNoteOff(slot.channel, slot.note);
    slot.active = 0;
    --sounding_;
  }
}

void VoiceEngine::onNoteOn(int note) {
  // A note beyond the MIDI range would go out as its low 8 bits: drop it instead.
  if (!isMidiNote(note)) return;
  if (sounding_ >= settings_.maxVoices) return;
  // A lone note is centred, the three results zeroed, and the display shows it alone in the
  // middle.
  if (sounding_ == 0) {
    allocateVoice(note, 0);
    aver_ = max_ = min_ = 0;
    int middle[1] = {note};
    recordDisplayLists(nullptr, 0, middle, 1, nullptr, 0);
    return;
  }
  // With 60 and 67 sounding, 73 is refused since 73 - 60 = 13.
  int lowest = kNoNote, highest = 0;
  for (const VoiceSlot& slot : slots_) {
    if (!slot.active) continue;
    if (slot.note < lowest) lowest = slot.note;
    if (slot.note > highest) highest = slot.note;
  }
  // Every sounding note stays within 12 semitones of the others, so every
  // interval looked up below lies in the 13-entry weight table.
  if (note - lowest > kMaxSpan || highest - note > kMaxSpan) return;
  if (allocateVoice(note, 0) < 0) return;

  // Indices of the active slots in index order, the new voice included.
  int list[kVoiceCount] = {-1, -1, -1};
  int n = 0;
  for (int i = 0; i < kVoiceCount; ++i)
    if (slots_[i].active) list[n++] = i;

  // Re-striking comes first because sorting may move notes between slots, and placement reads the
  // slots.
  if (settings_.autoRePress) rePress(list, n);
  if (n == 2) placeTwo(list);
  if (n == 3) placeThree(list);
  recordDisplay(list, n);
}

void VoiceEngine::rePress(const int (&list)[kVoiceCount], int n) {
  if (settings_.sortMode == DontSort) {
    for (int i = 0; i < n; ++i) {
      VoiceSlot& slot = slots_[list[i]];
      releaseSlot(slot);
      strikeSlot(slot, slot.note);
    }
    return;
  }
  // All slots are released before any is struck, then each next slot in list order gets the lowest
  // note left: 67, 60, 64 become 60, 64, 67.
  int notes[kVoiceCount];
  for (int i = 0; i < n; ++i) notes[i] = slots_[list[i]].note;
  for (int i = 0; i < n; ++i) releaseSlot(slots_[list[i]]);
  for (int i = 0; i < n; ++i) {
    int best = 0;
    for (int j = 1; j < n; ++j)
      if (notes[j] < notes[best]) best = j;
    strikeSlot(slots_[list[i]], notes[best]);
    // Marks the note taken for the next minimum search.
    notes[best] = kNoNote;
  }
}

void VoiceEngine::placeTwo(const int (&list)[kVoiceCount]) {
  VoiceSlot& a = slots_[list[0]];
  VoiceSlot& b = slots_[list[1]];
  int d = DissonanceTable.weight(std::abs(b.note - a.note));
  aver_ = max_ = min_ = d;
  // Centred for one-point panorama or a weight below thresholds[2]; otherwise split: with a at 60
  // and b at 67, Increase puts a at -90, Decrease at 90.
  if (settings_.panoramaPoints == kOnePoint || d < settings_.thresholds[2]) {
    a.angle = b.angle = 0;
  } else {
    bool flip = (settings_.sortMode == Increase && a.note > b.note) ||
                (settings_.sortMode == Decrease && a.note < b.note);
    a.angle = flip ? 90 : -90;
    b.angle = flip ? -90 : 90;
  }
  sendPanAngle(list[0], a.angle);
  sendPanAngle(list[1], b.angle);
}

void VoiceEngine::placeThree(const int (&list)[kVoiceCount]) {
  VoiceSlot* s[3] = {&slots_[list[0]], &slots_[list[1]], &slots_[list[2]]};
  // The three pairs in the order (0,1), (0,2), (1,2).
  static constexpr int kPair[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  static constexpr int kSingle[3] = {2, 1, 0};
  int d[3];
  for (int p = 0; p < 3; ++p) d[p] = DissonanceTable.weight(std::abs(s[kPair[p][0]]->note - s[kPair[p][1]]->note));
  int lo = d[0], hi = d[0];
  for (int p = 1; p < 3; ++p) {
    if (d[p] < lo) lo = d[p];
    if (d[p] > hi) hi = d[p];
  }
  min_ = lo;
  max_ = hi;
  // Summed in 64 bits: weights from "drfile.txt" may be as large as an int.
  aver_ = static_cast<int>((std::int64_t{d[0]} + d[1] + d[2]) / 3);

  const int threshold = settings_.thresholds[3];
  const int points = settings_.panoramaPoints;
  const int sort = settings_.sortMode;
  // Centred for one-point panorama, an unknown point count, or the chosen measure below
  // thresholds[3]; other analysis modes apply no threshold.
  bool centre = points == kOnePoint ||
                (settings_.analysisMode == Maximum && max_ < threshold) ||
                (settings_.analysisMode == Average && aver_ < threshold) ||
                (points != kTwoPoints && points != kThreePoints);
  if (centre) {
    for (VoiceSlot* v : s) v->angle = 0;
  } else if (points == kTwoPoints) {
    // The first least dissonant pair shares one side and the third note takes the other; under
    // Increase the single goes right when above the pair's mean, e.g. 67 against 60 and 64, as 134
    // > 124.
    int p = 0;
    while (d[p] != lo) ++p;
    VoiceSlot* single = s[kSingle[p]];
    VoiceSlot* first = s[kPair[p][0]];
    VoiceSlot* second = s[kPair[p][1]];
    int twice = 2 * single->note;
    int pairSum = first->note + second->note;
    bool flip = (sort == Increase && twice > pairSum) || (sort == Decrease && twice < pairSum);
    single->angle = flip ? 90 : -90;
    first->angle = second->angle = flip ? -90 : 90;
  } else {
    // The first most dissonant pair is split, the lower note left under Increase, and the third
    // voice centred.
    int p = 0;
    while (d[p] != hi) ++p;
    VoiceSlot* first = s[kPair[p][0]];
    VoiceSlot* second = s[kPair[p][1]];
    bool flip = (sort == Increase && first->note > second->note) ||
                (sort == Decrease && first->note < second->note);
    first->angle = flip ? 90 : -90;
    second->angle = flip ? -90 : 90;
    s[kSingle[p]]->angle = 0;
  }
  for (int i = 0; i < 3; ++i) sendPanAngle(list[i], s[i]->angle);
}

// ---- display values ----

void VoiceEngine::recordDisplay(const int (&list)[kVoiceCount], int n) {
  // Notes sorted by angle sign into left, middle and right.
  int left[kVoiceCount], middle[kVoiceCount], right[kVoiceCount];
  int nl = 0, nm = 0, nr = 0;
  for (int i = 0; i < n; ++i) {
    const VoiceSlot& slot = slots_[list[i]];
    if (slot.angle < 0)
      left[nl++] = slot.note;
    else if (slot.angle == 0)
      middle[nm++] = slot.note;
    else
      right[nr++] = slot.note;
  }
  recordDisplayLists(left, nl, middle, nm, right, nr);
}

void VoiceEngine::recordDisplayLists(const int* left, int nl, const int* middle, int nm,
                                     const int* right, int nr) {
  // Callers hold lock_, so takeDisplay never copies a half-written display.
  DisplayValues& v = display_;
  // Ends as the lowest note in all lists, or kNoNote when they are empty.
  int zero = kNoNote;
  for (int i = 0; i < nl; ++i) {
    v.left[i] = left[i];
    if (left[i] < zero) zero = left[i];
  }
  for (int i = 0; i < nm; ++i) {
    v.middle[i] = middle[i];
    if (middle[i] < zero) zero = middle[i];
  }
  for (int i = 0; i < nr; ++i) {
    v.right[i] = right[i];
    if (right[i] < zero) zero = right[i];
  }
  v.leftCount = nl;
  v.middleCount = nm;
  v.rightCount = nr;
  v.zero = zero;
  v.aver = aver_;
  v.max = max_;
  v.total = ::dichoticTotal(left, nl, middle, nm, right, nr);
  v.valid = true;
}

// ---- settings ----

EngineSettings VoiceEngine::settings() const {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_;
}

void VoiceEngine::setMaxVoices(int value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.maxVoices = value;
}

void VoiceEngine::setTransposition(int value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.transposition = value;
}

void VoiceEngine::setPanoramaPoints(int value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.panoramaPoints = value;
}

void VoiceEngine::setSortMode(int value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.sortMode = value;
}

void VoiceEngine::setAnalysisMode(int value) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.analysisMode = value;
}

void VoiceEngine::setAutoRePress(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.autoRePress = on;
}

void VoiceEngine::setSwapSpeakers(bool on) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.swapSpeakers = on;
}

void VoiceEngine::setThreshold(int index, int value) {
  if (index < 0 || index >= kThresholdCount) return;
  std::lock_guard<std::mutex> guard(lock_);
  settings_.thresholds[index] = value;
}

void VoiceEngine::setThresholds(const int (&values)[kThresholdCount]) {
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < kThresholdCount; ++i) settings_.thresholds[i] = values[i];
}

void VoiceEngine::setProgram(int program) {
  if (program < 0 || program > 127) return;  // no data byte above 0x7F ever goes out
  std::lock_guard<std::mutex> guard(lock_);
  settings_.program = program;
}

// Each voice channel gets the stored program; the unused second data byte is 0.
void VoiceEngine::sendProgramChanges() {
  std::lock_guard<std::mutex> guard(lock_);
  for (int channel = 0; channel < kVoiceCount; ++channel)
    sendChannelMessage(kProgramChange, settings_.program, 0, channel);
}

int VoiceEngine::program() const {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_.program;
}

// One lock covers slots and count, so the snapshot agrees with itself.
void VoiceEngine::voices(VoiceSlot (&out)[kVoiceCount], int& sounding) const {
  std::lock_guard<std::mutex> guard(lock_);
  for (int i = 0; i < kVoiceCount; ++i) out[i] = slots_[i];
  sounding = sounding_;
}

void VoiceEngine::results(int& aver, int& max, int& min) const {
  std::lock_guard<std::mutex> guard(lock_);
  aver = aver_;
  max = max_;
  min = min_;
}

}  // namespace keyboard
