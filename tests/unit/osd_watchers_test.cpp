/*
 * Tests the two OSD watchers by feeding them controlled inputs and checking what reaches the OSD
 * queue. The volume watcher runs against a shell script placed first on PATH under the name pactl,
 * whose replies and call log live in a temp folder. The brightness watcher polls a temp folder
 * shaped like a backlight folder. Each test makes a channel, gives the receiving end to a
 * collector task on the default main context and the sending end to a watcher, then pumps the main
 * context until the expected events or the queue's close arrive. A watcher that ends drops its
 * sender, and the close it causes is how the tests see the end.
 */
#include "osd/watchers.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "env_var.hpp"
#include "main_loop.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "sigpipe.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using osd::Brightness;
using osd::OsdEvent;
using osd::Volume;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;
using quorlane::test::ScopedEnv;
using quorlane::test::SigpipeIgnored;
using quorlane::test::ignores_sigpipe;
using quorlane::test::TempDir;

// Stands in for pactl: `subscribe` prints subscribe.txt (then waits while
// the file "hold" exists); get-sink-volume prints volume.N.txt for its Nth
// call (from 1), else volume.txt; get-sink-mute prints mute.txt. Every call
// is logged to calls.log, its environment to env.COMMAND.txt and the signals
// it ignores to sigign.COMMAND.txt.
constexpr const char* kFakePactl = R"(#!/bin/sh
d=$(dirname "$0")
echo "$*" >> "$d/calls.log"
env > "$d/env.$1.txt"
grep '^SigIgn:' /proc/$$/status > "$d/sigign.$1.txt"
case "$1" in
  subscribe)
    cat "$d/subscribe.txt"
    while [ -e "$d/hold" ]; do sleep 0.05; done
    echo "pactl: connection lost" >&2 ;;
  get-sink-volume)
    n=$(grep -c '^get-sink-volume' "$d/calls.log")
    if [ -e "$d/volume.$n.txt" ]; then cat "$d/volume.$n.txt"; else cat "$d/volume.txt"; fi ;;
  get-sink-mute)
    cat "$d/mute.txt" ;;
esac
)";

// Both channels read 37%, so this default text is why tests without their own volume file expect a
// level of 37.
constexpr const char* kStereo37 =
    "Volume: front-left: 24248 /  37% / -25.91 dB,   front-right: 24248 /  37% / -25.91 dB\n"
    "        balance 0.00\n";

// Shared by a collect task and its test: events in arrival order, and closed set once recv reports
// the end of the queue, which happens when every sender is gone.
struct Collected {
  std::vector<OsdEvent> events;
  bool closed = false;
};

// Drains the OSD queue on the test thread's main context.
runtime::Task collect(osd::OsdReceiver receiver, std::shared_ptr<Collected> out) {
  while (auto event = co_await receiver.recv()) out->events.push_back(*event);
  // Reached only after recv returns empty, so a test waiting on closed knows the watcher has
  // released its sender.
  out->closed = true;
}

std::shared_ptr<Collected> start_collecting(osd::OsdReceiver receiver) {
  auto out = std::make_shared<Collected>();
  // The task advances only while the test pumps the default main context, so events gather during
  // run_main_context_until or run_main_context_for, not in the background; the shared_ptr keeps
  // the result alive for both task and caller.
  runtime::spawn_on(g_main_context_default(), collect(std::move(receiver), out));
  return out;
}

// A missing file gives an empty string, which calls() then turns into no lines.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // getline drops each line feed and adds no empty line after a final one, so "a\nb\n" gives two
  // lines.
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class FakePactl {
 public:
  // The temp folder goes ahead of the inherited PATH, or of a fallback when PATH is unset, so a
  // bare pactl finds the script. dir_ is declared before path_, so it exists when this initializer
  // reads it, and on destruction PATH is restored before the folder is removed.
  FakePactl() : path_("PATH", dir_.str() + ":" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")) {
    // The script must be executable, or the watcher cannot start it.
    const auto script = dir_.write_file("pactl", kFakePactl);
    ::chmod(script.c_str(), 0755);
    // Defaults are no events, a 37% stereo volume and unmuted, so each test writes only the files
    // it changes.
    dir_.write_file("subscribe.txt", "");
    dir_.write_file("volume.txt", kStereo37);
    dir_.write_file("mute.txt", "Mute: no\n");
  }
  const TempDir& dir() const { return dir_; }
  std::vector<std::string> calls() const { return lines_of(read_file(dir_ / "calls.log")); }
  long volume_calls() const {
    long n = 0;
    // Exact call lines are counted, so a test can see how many change lines the watcher has acted
    // on while it still runs.
    for (const auto& c : calls()) n += c == "get-sink-volume @DEFAULT_SINK@";
    return n;
  }

 private:
  TempDir dir_{"quorlane-fake-pactl"};
  ScopedEnv path_;
};

// The fake logs its arguments before counting calls.log, so the Nth get-sink-volume call counts N
// lines and reads volume.N.txt: call 1 gives 37, call 2 gives 150, calls 3 and 4 give texts that
// produce no event.
TEST(OsdVolumeWatcher, SendsTheDefaultSinkForEveryChangeLineThenEndsWithPactl) {
  FakePactl pactl;
  pactl.dir().write_file("subscribe.txt",
                         "Event 'new' on sink #1\n"
                         "Event 'change' on sink-input #7\r\n"
                         "Event 'remove' on sink #1\n"
                         "Event 'change' on source #0\n"
                         "Event 'change' on sink #0\n"
                         "Event 'change' on sink #0\n"
                         "Event 'new' on client #9\n"
                         "Event 'change' on sink #0");  // a last line without a line feed
  pactl.dir().write_file("volume.1.txt", kStereo37);
  pactl.dir().write_file("volume.2.txt", "Volume: front-left: 98304 / 150% / 10.57 dB\n");
  pactl.dir().write_file("volume.3.txt", "Volume: mono: 167772 / 256% / 24.50 dB\n");  // skipped
  pactl.dir().write_file("volume.4.txt", "Volume: no figures at all\n");              // skipped
  // With "Mute: yes", both events that are sent carry muted true.
  pactl.dir().write_file("mute.txt", "Mute: yes\n");

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  // Returns only because pactl's output ended.
  osd::watch_volume(std::move(sender));

  // watch_volume returned on this thread before the collector ever ran, so the collector now
  // drains the queued events and then sees the close.
  ASSERT_TRUE(run_main_context_until([&] { return got->closed; }));
  // A level of 150 is passed on, while the 256% text and the text without figures send nothing.
  EXPECT_EQ(got->events, (std::vector<OsdEvent>{Volume{true, 37}, Volume{true, 150}}));
  const std::string volume = "get-sink-volume @DEFAULT_SINK@";
  const std::string mute = "get-sink-mute @DEFAULT_SINK@";
  // Each of the four counting lines asks for the volume and then the mute
  // state, the two with unusable volume texts included.
  EXPECT_EQ(pactl.calls(),
            (std::vector<std::string>{"subscribe", volume, mute, volume, mute, volume, mute, volume, mute}));
}

// pactl translates what it prints; every call runs in the C locale, in the
// program's environment otherwise. The SIGPIPE the program ignores is not
// passed on.
TEST(OsdVolumeWatcher, PactlRunsUntranslatedInOurEnvironment) {
  FakePactl pactl;
  // The test process ignores SIGPIPE the way a program started from a shell may; each sigign file
  // shows whether that child kept ignoring it.
  const SigpipeIgnored as_in_the_shell;
  pactl.dir().write_file("subscribe.txt", "Event 'change' on sink #0\n");
  ScopedEnv lang("LANG", std::string("de_DE.UTF-8"));
  // LC_ALL is set to another locale so the check can tell that the watcher replaced it with C
  // rather than just leaving it out; LANG must pass through unchanged.
  ScopedEnv all("LC_ALL", std::string("de_DE.UTF-8"));
  ScopedEnv marker("QUORLANE_TEST_MARKER", std::string("kept"));

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  osd::watch_volume(std::move(sender));
  ASSERT_TRUE(run_main_context_until([&] { return got->closed; }));

  for (const char* command : {"subscribe", "get-sink-volume", "get-sink-mute"}) {
    // Each run of a command overwrites its env file, so this checks that command's last run.
    const auto env = lines_of(read_file(pactl.dir() / (std::string("env.") + command + ".txt")));
    auto has = [&](const std::string& line) { return std::find(env.begin(), env.end(), line) != env.end(); };
    EXPECT_TRUE(has("LC_ALL=C")) << command;
    EXPECT_FALSE(has("LC_ALL=de_DE.UTF-8")) << command;
    EXPECT_TRUE(has("LANG=de_DE.UTF-8")) << command;
    EXPECT_TRUE(has("QUORLANE_TEST_MARKER=kept")) << command;
    const auto ignored = read_file(pactl.dir() / (std::string("sigign.") + command + ".txt"));
    EXPECT_FALSE(ignores_sigpipe(ignored)) << command << ": " << ignored;
  }
}

// Two change lines: call 1 has no volume.1.txt and falls back to volume.txt (37), call 2 reads
// volume.2.txt (100), and "Mute: no" gives false both times.
TEST(OsdVolumeWatcher, MuteTextWithoutYesIsUnmuted) {
  FakePactl pactl;
  pactl.dir().write_file("subscribe.txt", "Event 'change' on sink #0\nEvent 'change' on sink #0\n");
  pactl.dir().write_file("mute.txt", "Mute: no\n");
  pactl.dir().write_file("volume.2.txt", "Volume: mono: 65536 / 100% / 0.00 dB\n");

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  osd::watch_volume(std::move(sender));
  ASSERT_TRUE(run_main_context_until([&] { return got->closed; }));
  EXPECT_EQ(got->events, (std::vector<OsdEvent>{Volume{false, 37}, Volume{false, 100}}));
}

TEST(OsdVolumeWatcher, ALineThatIsNotUtf8EndsTheWatcher) {
  FakePactl pactl;
  // The bad byte is on the second line: the first line has already sent its event, and the third
  // line must never be acted on.
  pactl.dir().write_file("subscribe.txt", "Event 'change' on sink #0\nEvent \xff\nEvent 'change' on sink #0\n");

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  osd::watch_volume(std::move(sender));
  ASSERT_TRUE(run_main_context_until([&] { return got->closed; }));
  EXPECT_EQ(got->events, (std::vector<OsdEvent>{Volume{false, 37}}));
}

TEST(OsdVolumeWatcher, EndsAtOnceWithoutPactl) {
  TempDir empty("quorlane-no-pactl");
  // PATH holds only an empty folder, so pactl cannot be started; the watcher has to return and
  // drop its sender, or closed never becomes true.
  ScopedEnv path("PATH", empty.str());

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  osd::watch_volume(std::move(sender));
  ASSERT_TRUE(run_main_context_until([&] { return got->closed; }));
  EXPECT_TRUE(got->events.empty());
}

TEST(OsdVolumeWatcher, AFullQueueBlocksTheWatcherUntilAnEventIsTaken) {
  FakePactl pactl;
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += "Event 'change' on sink #0\n";
  pactl.dir().write_file("subscribe.txt", lines);

  // The queue has OSD_QUEUE_CAPACITY slots, and nothing reads it until the collector starts
  // further down, so sends past capacity must wait.
  auto [sender, receiver] = runtime::channel<OsdEvent>(osd::OSD_QUEUE_CAPACITY);
  std::atomic<bool> ended = false;
  // watch_volume blocks on the full queue, so it runs on its own thread; ended is atomic because
  // the test thread reads it.
  std::thread watcher([&ended, s = std::move(sender)]() mutable {
    osd::watch_volume(std::move(s));
    ended = true;
  });

  // Eight events fill the queue; the ninth line's commands run, then its send
  // waits, and with it the reading of the tenth line.
  ASSERT_TRUE(run_main_context_until([&] { return pactl.volume_calls() >= 9; }));
  // Waiting 300ms more shows the count stays at 9: a tenth call would mean the watcher read on
  // while its send was blocked.
  run_main_context_for(300ms);
  EXPECT_EQ(pactl.volume_calls(), 9);
  EXPECT_FALSE(ended);

  // The receiver is taken only now; draining it lets the blocked send finish, the tenth line run
  // and the script exit, after which the thread can be joined.
  auto got = start_collecting(std::move(receiver));
  ASSERT_TRUE(run_main_context_until([&] { return got->closed; }));
  watcher.join();
  // The eight queued events, the blocked ninth and the tenth all reach the collector.
  EXPECT_EQ(got->events.size(), 10u);
}

// A backlight folder in a temp dir. Values are swapped in by rename, so the
// watcher never reads a half-written file.
class FakeBacklight {
 public:
  void device(const std::string& name, const std::string& brightness, const std::string& max) {
    dir_.write_file(name + "/max_brightness", max);
    set(name, brightness);
  }
  void set(const std::string& name, const std::string& brightness) {
    // The temporary file sits in the device folder, so the rename stays on one file system and
    // replaces brightness in a single step.
    const auto tmp = dir_.write_file(name + "/.brightness.new", brightness);
    std::filesystem::rename(tmp, dir_ / name / "brightness");
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_{"quorlane-backlight"};
};

// Poll interval for every brightness watcher here; the 100–300ms waits in the tests each span many
// polls.
constexpr auto kFastPoll = 10ms;

// Runs a brightness watcher on a thread of its own, stopped and joined at
// the end of the test.
struct BrightnessThread {
  // The lambda captures this to set ended, so a BrightnessThread must stay where it was built.
  // ended is declared before thread, so it is initialized before the thread starts, and since
  // members are destroyed in reverse order, the jthread requests stop and joins before ended is
  // destroyed.
  BrightnessThread(const std::filesystem::path& dir, osd::OsdSender sender)
      : thread([watcher = osd::BrightnessWatcher(dir, kFastPoll), s = std::move(sender), this](std::stop_token stop) mutable {
          watcher.run(std::move(s), stop);
          ended = true;
        }) {}
  std::atomic<bool> ended = false;
  std::jthread thread;
};

TEST(OsdBrightnessWatcher, SendsOnlyChangesCappedAt100) {
  FakeBacklight backlight;
  backlight.device("intel_backlight", "469\n", "937\n");

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  BrightnessThread watcher(backlight.dir().path(), std::move(sender));

  // The starting value is not an event.
  run_main_context_for(200ms);
  EXPECT_TRUE(got->events.empty());

  backlight.set("intel_backlight", "937\n");
  ASSERT_TRUE(run_main_context_until([&] { return got->events.size() == 1; }));
  backlight.set("intel_backlight", "937\n");  // same value again
  backlight.set("intel_backlight", "garbage\n");  // an unreadable poll is skipped
  run_main_context_for(200ms);
  // 2000 of a max of 937 is over 100% and is sent capped at 100.
  backlight.set("intel_backlight", "2000\n");  // above max
  ASSERT_TRUE(run_main_context_until([&] { return got->events.size() == 2; }));
  backlight.set("intel_backlight", "93\n");
  ASSERT_TRUE(run_main_context_until([&] { return got->events.size() == 3; }));
  run_main_context_for(200ms);

  // 93 of 937 is 9.93%, sent as 9, so the percentage is rounded down.
  EXPECT_EQ(got->events, (std::vector<OsdEvent>{Brightness{100}, Brightness{100}, Brightness{9}}));
  // A repeated value or an unreadable poll must not end the watcher.
  EXPECT_FALSE(watcher.ended);
}

TEST(OsdBrightnessWatcher, AnUnreadableStartingValueMakesTheFirstGoodReadingAnEvent) {
  FakeBacklight backlight;
  // The starting brightness is an empty line, which cannot be read; 3 of a max of 15 then gives
  // 20.
  backlight.device("acpi_video0", "\n", "15\n");

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  BrightnessThread watcher(backlight.dir().path(), std::move(sender));

  run_main_context_for(100ms);
  backlight.set("acpi_video0", "3\n");
  ASSERT_TRUE(run_main_context_until([&] { return !got->events.empty(); }));
  EXPECT_EQ(got->events.front(), OsdEvent{Brightness{20}});
}

TEST(OsdBrightnessWatcher, OnlyTheFirstListedDeviceIsWatched) {
  FakeBacklight backlight;
  backlight.device("a", "1\n", "10\n");
  backlight.device("b", "1\n", "10\n");
  // This is the first entry of the folder's listing, which need not be alphabetical; the watcher
  // is expected to pick the same one.
  const std::string first = std::filesystem::directory_iterator(backlight.dir().path())->path().filename();
  const std::string other = first == "a" ? "b" : "a";

  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  BrightnessThread watcher(backlight.dir().path(), std::move(sender));

  run_main_context_for(100ms);
  backlight.set(other, "5\n");
  run_main_context_for(200ms);
  EXPECT_TRUE(got->events.empty());
  backlight.set(first, "7\n");
  ASSERT_TRUE(run_main_context_until([&] { return !got->events.empty(); }));
  // 7 of a max of 10 gives 70, and the earlier write to the other device sent nothing.
  EXPECT_EQ(got->events, std::vector<OsdEvent>{Brightness{70}});
}

TEST(OsdBrightnessWatcher, EndsAtOnceWithoutAUsableDevice) {
  struct Case {
    const char* what;
    std::function<void(FakeBacklight&)> setup;
  };
  const Case cases[] = {
      {"empty folder", [](FakeBacklight&) {}},
      {"max_brightness 0", [](FakeBacklight& b) { b.device("d", "5\n", "0\n"); }},
      {"max_brightness unparsable", [](FakeBacklight& b) { b.device("d", "5\n", "full\n"); }},
      {"max_brightness missing",
       [](FakeBacklight& b) {
         b.device("d", "5\n", "1\n");
         std::filesystem::remove(b.dir() / "d" / "max_brightness");
       }},
  };
  // Each case gets its own folder and watcher; the BrightnessThread is destroyed at the end of
  // each pass, which stops and joins it.
  for (const auto& c : cases) {
    FakeBacklight backlight;
    c.setup(backlight);
    auto [sender, receiver] = runtime::channel<OsdEvent>(0);
    auto got = start_collecting(std::move(receiver));
    BrightnessThread watcher(backlight.dir().path(), std::move(sender));
    // Its end releases the only sending end, which closes the queue.
    EXPECT_TRUE(run_main_context_until([&] { return got->closed && watcher.ended; })) << c.what;
  }

  // A folder that does not exist at all must end the watcher the same way.
  TempDir parent("quorlane-backlight-missing");
  auto [sender, receiver] = runtime::channel<OsdEvent>(0);
  auto got = start_collecting(std::move(receiver));
  BrightnessThread watcher(parent / "no-such-folder", std::move(sender));
  EXPECT_TRUE(run_main_context_until([&] { return got->closed; }));
}

TEST(OsdWatchers, TheBrightnessWatcherGoesOnAfterTheVolumeWatcherEnds) {
  FakePactl pactl;
  pactl.dir().write_file("subscribe.txt", "Event 'change' on sink #0\n");
  FakeBacklight backlight;
  backlight.device("d", "1\n", "4\n");

  auto [sender, receiver] = runtime::channel<OsdEvent>(osd::OSD_QUEUE_CAPACITY);
  auto got = start_collecting(std::move(receiver));
  // The brightness watcher gets a copy of the sender and watch_volume the original, so the queue
  // stays open while either still holds one.
  BrightnessThread brightness(backlight.dir().path(), sender);
  osd::watch_volume(std::move(sender));  // pactl exits after one line

  // The volume event (37, unmuted) comes first; the starting brightness of 1 of 4 is not an event.
  ASSERT_TRUE(run_main_context_until([&] { return got->events.size() == 1; }));
  backlight.set("d", "2\n");
  ASSERT_TRUE(run_main_context_until([&] { return got->events.size() == 2; }));
  // The brightness event is 2 of 4, which gives 50.
  EXPECT_EQ(got->events, (std::vector<OsdEvent>{Volume{false, 37}, Brightness{50}}));
  // The brightness watcher's sender outlives the end of the volume watcher, so the queue is still
  // open.
  EXPECT_FALSE(got->closed);
}

}  // namespace
