// Every allocation of a whole play refused in turn, the play driven through the manager's tick
// by hand: for each N from 1 to the count of a clean play, the Nth allocation (raw or by
// operator new, see counted_new.cpp) fails, and the play must still end, with the end
// notified, having delivered a prefix of what the clean play delivered (a play that lost its
// walk stops; it neither stalls nor skips). Leaks and bad memory use show under the sanitizers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "midi/driver/advanced_sequencer.h"
#include "midi/driver/midi_driver.h"
#include "midi/driver/midi_driver_win32.h"
#include "midi/driver/midi_manager.h"
#include "midi/driver/midi_queue.h"
#include "midi/midi_memory.h"
#include "midi/midi_multitrack.h"
#include "midi/midi_sequencer.h"
#include "midi/midi_utilities.h"
#include "platform/midi/midi_devices.h"
#include "tests/midi_driver/smf_fixture.h"
#include "tests/support/stdio_capture.h"

using namespace tonvera;

namespace {

constexpr uint32_t kTransport = 0x02000001;
constexpr uint32_t kEnd = 0x02000004;

// What reached the hardware, kept in room made before counting.
class RecordingDriver : public MIDIDriver {
 public:
  RecordingDriver() : MIDIDriver(256) { sent.reserve(4096); }
  bool HardwareMsgOut(const MIDITimedDataMsg& msg) override {
    if (sent.size() < sent.capacity()) {
      sent.push_back(Item{msg.time, msg.service, msg.status, msg.byte1, msg.byte2, msg.byte3});
    } else {
      overflow = true;
    }
    return true;
  }
  struct Item {
    uint32_t time;
    int32_t service;
    uint8_t status, byte1, byte2, byte3;
    bool operator==(const Item&) const = default;
  };
  std::vector<Item> sent;
  bool overflow = false;
};

class RecordingNotifier : public MIDISequencerGUIEventNotifier {
 public:
  RecordingNotifier() { events.reserve(4096); }
  void Notify(const MIDISequencer*, MIDISequencerGUIEvent e) override {
    if (events.size() < events.capacity()) events.push_back(e.bits);
  }
  bool GetEnable() const override { return enable; }
  void SetEnable(bool f) override { enable = f; }
  std::vector<uint32_t> events;
  bool enable = true;
};

// A tempo and a time signature, names long enough to live outside the message, a marker, and
// tracks whose first events come late in the play, so that the play makes their states (and
// copies payloads) while it is ticked.
std::vector<uint8_t> Piece() {
  using smf_fixture::Event;
  using smf_fixture::Note;
  using smf_fixture::Text;
  std::vector<smf_fixture::Track> tracks(5);
  tracks[0] = {smf_fixture::TimeSig(0, 3, 2), Event{0, {0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}},
               Text(0, 3, "A conductor track whose name is long enough to be held outside the message"),
               Event{96 * 5, {0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}},
               Text(96 * 6, 6, "A marker in the middle of the piece, also long enough to be copied")};
  for (int k = 1; k <= 4; ++k) {
    const uint32_t first = k == 1 ? 0 : static_cast<uint32_t>(96 * 2 * k);
    smf_fixture::Track& t = tracks[static_cast<size_t>(k)];
    t.push_back(Text(first, 3, "Track " + std::to_string(k) + " with a name long enough to be held outside"));
    t.push_back(Event{first, {static_cast<uint8_t>(0xC0 | k), static_cast<uint8_t>(k * 3)}});
    for (uint32_t i = 0; i < 24; ++i) {
      const int note = 40 + 5 * k + static_cast<int>(i % 7);
      t.push_back(Note(first + i * 48, k, note, 90));
      t.push_back(Note(first + i * 48 + 40, k, note, 0));
    }
  }
  return smf_fixture::Build(tracks, 96);
}

// The Nth allocation refused for N = 1 .. the clean count. setup makes fresh inputs
// (uncounted); play runs the counted play and returns what it delivered and whether it ended
// as it should; each refused run must have delivered a prefix of the clean run's output.
struct PlaySweep {
  std::function<void()> setup;
  std::function<void()> play;
  std::function<std::vector<std::string>()> delivered;
  // Empty when the play ended (or never started) as it should; else what went wrong.
  std::function<std::string()> ending;
};

void RunPlaySweep(const PlaySweep& s) {
  s.setup();
  MIDIAllocationCountFrom(0);
  s.play();
  const uint64_t count = MIDIAllocationCountStop();
  ASSERT_GT(count, 0u);
  ASSERT_EQ(s.ending(), "") << "the clean play";
  const std::vector<std::string> clean = s.delivered();
  ASSERT_FALSE(clean.empty());
  int shorter = 0;
  for (uint64_t n = 1; n <= count; ++n) {
    s.setup();
    bool threw = false;
    MIDIAllocationCountFrom(n);
    try {
      s.play();
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    MIDIAllocationCountStop();
    ASSERT_FALSE(threw) << "std::bad_alloc left the library at allocation " << n << " of " << count;
    ASSERT_EQ(s.ending(), "") << "allocation " << n << " of " << count;
    const std::vector<std::string> got = s.delivered();
    ASSERT_LE(got.size(), clean.size()) << "allocation " << n << " of " << count;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], clean[i]) << "item " << i << ", allocation " << n << " of " << count;
    }
    shorter += got.size() < clean.size();
  }
  EXPECT_GT(shorter, 0) << "no refusal ever cut a play short";
}

TEST(PlayAllocationSweep, ManagerTickedByHand) {
  smf_fixture::TempDir dir;
  const std::string name = dir.Write("piece.mid", Piece());
  std::unique_ptr<MIDIMultiTrack> mt;
  std::unique_ptr<MIDISequencer> seq;
  std::unique_ptr<RecordingDriver> driver;
  std::unique_ptr<RecordingNotifier> notifier;
  std::unique_ptr<MIDIManager> mgr;
  uint32_t last_tick = 0;
  const uint32_t kTickLimit = 60000;
  RunPlaySweep({[&] {
                  mgr.reset();
                  seq.reset();
                  mt = std::make_unique<MIDIMultiTrack>(0);
                  ASSERT_TRUE(ReadMidiFile(name.c_str(), mt.get()));
                  driver = std::make_unique<RecordingDriver>();
                  notifier = std::make_unique<RecordingNotifier>();
                  seq = std::make_unique<MIDISequencer>(mt.get(), notifier.get());
                  mgr = std::make_unique<MIDIManager>(driver.get(), notifier.get(), seq.get());
                },
                [&] {
                  {
                    std::lock_guard<std::recursive_mutex> g(driver->GetLock());
                    // A failed positioning leaves the sequencer at the end: the first tick ends the play.
                    if (!seq->GoToZero()) {
                      EXPECT_TRUE(seq->Failed());
                    }
                    mgr->SetSequenceTimeOffset(0);
                    mgr->SetSystemTimeOffset(0);
                    mgr->StartPlaying();
                  }
                  last_tick = 0;
                  for (uint32_t t = 0; t <= kTickLimit && mgr->IsPlaying(); t += 50) {
                    driver->TimeTick(t);
                    last_tick = t;
                  }
                },
                [&] {
                  std::vector<std::string> out;
                  for (const RecordingDriver::Item& i : driver->sent) {
                    std::ostringstream line;
                    line << i.time << " " << i.service << " " << int(i.status) << " " << int(i.byte1) << " "
                         << int(i.byte2) << " " << int(i.byte3);
                    out.push_back(line.str());
                  }
                  return out;
                },
                [&]() -> std::string {
                  if (driver->overflow) return "more output than the test keeps";
                  if (mgr->IsPlaying()) return "still playing at tick " + std::to_string(last_tick);
                  const std::vector<uint32_t>& e = notifier->events;
                  if (e.size() < 3 || e[e.size() - 2] != kTransport || e.back() != kEnd)
                    return "the end was not notified last";
                  int ends = 0;
                  for (uint32_t v : e) ends += v == kEnd;
                  if (ends != 1) return "the end was notified " + std::to_string(ends) + " times";
                  return "";
                }});
}

// The player: its output and its notifier write text; the lines that matter are the output
// lines and the transport events.
struct PlayerRun {
  std::unique_ptr<Capture> cap;
  std::unique_ptr<AdvancedSequencer> player;
  std::string Text() { return cap->Text(); }
  std::vector<std::string> Lines(const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(Text());
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }
};

const char kEndLine[] = "GUI EVENT: G=2, SG=0, ITEM=4";

std::string PlayerEnding(PlayerRun& r, bool started) {
  if (r.player->GetManager().IsPlaying()) return "still playing";
  if (!started) return "";
  const std::vector<std::string> ends = r.Lines(kEndLine);
  if (ends.size() != 1) return "the end was notified " + std::to_string(ends.size()) + " times";
  // Nothing was ticked out after the end's tick.
  const std::string text = r.Text();
  if (text.find("TICK  : ", text.find(kEndLine)) != std::string::npos) return "ticked after the end";
  return "";
}

TEST(PlayAllocationSweep, PlayerPlays) {
  smf_fixture::TempDir dir;
  const std::string name = dir.Write("piece.mid", Piece());
  const struct {
    const char* name;
    bool load_counted;
    bool repeat;
  } cases[] = {
      {"play", false, false},
      {"load and play", true, false},
      {"repeat, jump and play to the end", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayerRun r;
    bool started = false;
    const auto load = [&] {
      if (!r.player->Load(name.c_str())) return false;
      // From the copy taken at measure 0: the states of the tracks that start later are made
      // again while playing.
      r.player->GoToMeasure(0, 0);
      return true;
    };
    RunPlaySweep({[&] {
                    r.player.reset();
                    r.cap = std::make_unique<Capture>();
                    r.player = std::make_unique<AdvancedSequencer>(r.cap->file);
                    if (!c.load_counted) {
                      ASSERT_TRUE(load());
                    }
                  },
                  [&] {
                    started = false;
                    if (c.load_counted && !load()) return;  // no file: nothing plays
                    if (c.repeat) r.player->SetRepeatPlay(true, 1, 3);
                    r.player->Play(0);
                    started = true;
                    for (uint32_t t = 0; t <= 60000 && r.player->GetManager().IsPlaying(); t += 50) {
                      if (c.repeat && t == 9000) r.player->GoToMeasure(2, 1);
                      if (c.repeat && t == 15000) r.player->SetRepeatPlay(false, 0, 0);
                      if (!r.player->GetManager().IsPlaying()) break;  // the jump could not be made
                      r.player->GetDriver().TimeTick(t);
                    }
                  },
                  [&] { return r.Lines("OUTPUT: "); }, [&] { return PlayerEnding(r, started); }});
  }
}

}  // namespace

// The device driver's timer (of a period no tick comes within), opened with each of its
// allocations refused in turn: the open fails without an exception and leaves no timer, and the
// next open starts one.
TEST(TimerAllocation, ARefusedAllocationIsAFailedOpen) {
  uint64_t count = 0;
  {
    tonvera::MIDIDriverWin32 d(16);
    MIDIAllocationCountFrom(0);
    const bool opened = d.StartTimer(1000);
    count = MIDIAllocationCountStop();
    ASSERT_TRUE(opened);
  }
  ASSERT_GT(count, 0u);
  for (uint64_t n = 1; n <= count; ++n) {
    tonvera::MIDIDriverWin32 d(16);
    bool threw = false;
    bool opened = true;
    MIDIAllocationCountFrom(n);
    try {
      opened = d.StartTimer(1000);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    MIDIAllocationCountStop();
    ASSERT_FALSE(threw) << "allocation " << n << " of " << count;
    EXPECT_FALSE(opened) << "allocation " << n << " of " << count;
    EXPECT_FALSE(d.IsTimerOpen()) << "allocation " << n << " of " << count;
    EXPECT_TRUE(d.StartTimer(1000)) << "allocation " << n << " of " << count;
    d.StopTimer();
  }
}

namespace {

// The test devices, chosen before the device list is first read.
const bool kTestDevices = [] {
  setenv("AMBITONE_SYNTH", "off", 1);
  const std::string dir = ::testing::TempDir();
  setenv("AMBITONE_MIDI_LOG", (dir + "allocation_log.txt").c_str(), 1);
  const std::string script = dir + "allocation_script.txt";
  if (std::FILE* f = std::fopen(script.c_str(), "w")) {
    std::fputs("90 3C 64\nsleep 10\n80 3C 00\n", f);
    std::fclose(f);
  }
  setenv("AMBITONE_MIDI_SCRIPT", script.c_str(), 1);
  return true;
}();

int DeviceNamed(const std::u16string& name, int count, std::u16string (*nameOf)(int)) {
  for (int i = 0; i < count; ++i) {
    if (nameOf(i) == name) return i;
  }
  return -1;
}

void IgnoreInput(uint32_t, uint32_t, void*) {}

}  // namespace

// Opening a device with each of its allocations refused in turn: a failed open, without an
// exception and without a handle, and the device opens afterwards (nothing of the failed open
// holds it).
TEST(DeviceAllocation, ARefusedAllocationIsAFailedOpen) {
  ASSERT_TRUE(kTestDevices);
  namespace pm = platform::midi;
  const int out = DeviceNamed(u"Ambitone MIDI Log", pm::outputCount(), pm::outputName);
  const int in = DeviceNamed(u"Ambitone MIDI Script", pm::inputCount(), pm::inputName);
  ASSERT_GE(out, 0);
  ASSERT_GE(in, 0);
  const std::function<bool(uint32_t&)> opens[] = {
      [&](uint32_t& h) { return pm::openOutput(out, h); },
      [&](uint32_t& h) { return pm::openInput(in, IgnoreInput, nullptr, h); },
  };
  const std::function<void(uint32_t)> closes[] = {
      [](uint32_t h) { EXPECT_TRUE(pm::closeOutput(h)); },
      [](uint32_t h) { EXPECT_TRUE(pm::closeInput(h)); },
  };
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "output" : "input");
    uint32_t h = pm::kNoHandle;
    MIDIAllocationCountFrom(0);
    const bool opened = opens[k](h);
    const uint64_t count = MIDIAllocationCountStop();
    ASSERT_TRUE(opened);
    closes[k](h);
    ASSERT_GT(count, 0u);
    for (uint64_t n = 1; n <= count; ++n) {
      bool threw = false;
      bool refused = false;
      h = 12345;
      MIDIAllocationCountFrom(n);
      try {
        refused = !opens[k](h);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      MIDIAllocationCountStop();
      ASSERT_FALSE(threw) << "allocation " << n << " of " << count;
      if (refused) {
        EXPECT_EQ(h, pm::kNoHandle) << "allocation " << n << " of " << count;
      } else {
        closes[k](h);  // an allocation the open could do without
      }
      ASSERT_TRUE(opens[k](h)) << "allocation " << n << " of " << count;
      closes[k](h);
    }
  }
  std::remove(std::getenv("AMBITONE_MIDI_LOG"));
  std::remove(std::getenv("AMBITONE_MIDI_SCRIPT"));
}

// A system exclusive message queued for output while its payload's copy is refused: the queue
// takes it whole or not at all, never cut short.
TEST(QueueAllocation, APayloadIsQueuedWholeOrNotAtAll) {
  MIDISystemExclusive long_payload(100);
  for (int i = 0; i < 100; ++i) long_payload.PutByte(static_cast<uint8_t>(i));
  MIDITimedDataMsg m;
  m.SetSystemMessage(0xF0);
  m.CopyPayload(&long_payload);
  for (uint64_t n = 1; n <= 4; ++n) {
    MIDIQueue q(4);
    MIDIAllocationCountFrom(n);
    const bool put = q.Put(m);
    MIDIAllocationCountStop();
    EXPECT_EQ(put, q.CanGet()) << n;
    if (put) {
      ASSERT_NE(q.Peek().GetPayload(), nullptr);
      EXPECT_EQ(q.Peek().GetPayload()->length, 100) << n;
    }
  }
}
