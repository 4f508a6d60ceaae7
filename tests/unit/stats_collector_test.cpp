/*
 * Tests StatsCollector and its Wi-Fi and Bluetooth probes against a temp folder laid out like the
 * proc and sysfs files they read, with a fake iw script first on PATH. Tree builds that folder and
 * hands out StatsSources pointing into it; FakeIw answers each iw run from files and logs it. Most
 * tests call one read or find method directly, while others run collect_stats to the end with
 * run_to_end and compare the formatted strings and icons in the Stats it returns. The last test
 * runs stats_task and checks the timing of what it sends on a BarMsg channel.
 */
#include "bar/stats_collector.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bar/stats.hpp"
#include "platform/files.hpp"
#include "env_var.hpp"
#include "main_loop.hpp"
#include "run_async.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "sigpipe.hpp"
#include "temp_dir.hpp"

namespace bar {
namespace {

using namespace std::chrono_literals;
using quorlane::test::run_main_context_until;
using quorlane::test::run_to_end;
using quorlane::test::ScopedEnv;
using quorlane::test::SigpipeIgnored;
using quorlane::test::ignores_sigpipe;
using quorlane::test::TempDir;

// The text the collector shows in place of a value it cannot read, used by every fallback
// expectation below.
const std::string kDash = "\xE2\x80\x94";


// A procfs/sysfs look-alike: proc/, power_supply/, net/, rfkill/.
struct Tree {
  TempDir dir{"quorlane-stats"};

  StatsSources sources() const {
    StatsSources s;
    s.proc_stat = (dir / "proc/stat").string();
    s.proc_meminfo = (dir / "proc/meminfo").string();
    s.power_supply = (dir / "power_supply").string();
    s.net = (dir / "net").string();
    s.rfkill = (dir / "rfkill").string();
    s.bluez_limit = 2s;
    s.iw_limit = 2s;
    return s;
  }
  void write(const std::string& rel, const std::string& text) const { dir.write_file(rel, text); }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(dir / rel); }
  void remove(const std::string& rel) const { std::filesystem::remove_all(dir / rel); }
};

// A fake `iw` first on PATH. It logs its arguments (and pid), keeps the
// signals it ignores in "iw.sigign" and prints the text of "iw.out" with the
// exit status in "iw.status".
struct FakeIw {
  TempDir bin{"quorlane-fake-iw"};
  std::optional<ScopedEnv> path;

  FakeIw() {
    // exec sleep keeps the shell's pid, so the pid logged for a hanging run is the process still
    // sleeping.
    const auto script = bin.write_file("iw",
                                       "#!/bin/sh\n"
                                       "dir=$(dirname \"$0\")\n"
                                       "echo \"$$ $*\" >> \"$dir/iw.log\"\n"
                                       "grep '^SigIgn:' /proc/$$/status > \"$dir/iw.sigign\"\n"
                                       "[ -f \"$dir/iw.hang\" ] && exec sleep 60\n"
                                       "cat \"$dir/iw.out\"\n"
                                       "echo 'some warning' >&2\n"
                                       "exit $(cat \"$dir/iw.status\")\n");
    ::chmod(script.c_str(), 0755);
    // Until a test sets another reply, iw prints a disconnected answer and exits with status 0.
    reply("Not connected.\n");
    const char* old = std::getenv("PATH");
    // Set last, once the script exists; the optional lets PATH be changed here in the body rather
    // than in the initializer list.
    path.emplace("PATH", bin.str() + ":" + (old ? old : "/usr/bin:/bin"));
  }
  void reply(const std::string& out, int status = 0) const {
    bin.write_file("iw.out", out);
    bin.write_file("iw.status", std::to_string(status) + "\n");
  }
  void hang() const { bin.write_file("iw.hang", ""); }
  std::string ignored_signals() const {
    std::ifstream in(bin / "iw.sigign");
    std::string line;
    std::getline(in, line);
    return line;
  }
  // One "pid args" line per run, so tests can count runs and read each run's arguments and pid.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::ifstream log(bin / "iw.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }
};

const std::string kConnected =
    "Connected to 11:22:33:44:55:66 (on wlan0)\n"
    "\tSSID: Home Net\n"
    "\tfreq: 2412\n"
    "\tsignal: -55 dBm\n";

// ---- One whole collection -----------------------------------------------------

TEST(StatsCollector, ACollectionOnAFixtureTree) {
  Tree tree;
  tree.write("proc/stat", "cpu  100 0 100 700 100 0 0 0 0 0\ncpu0 1 2 3 4 5\nintr 1\n");
  tree.write("proc/meminfo", "MemTotal:       16384000 kB\nMemFree:  1 kB\nMemAvailable:    8192000 kB\n");
  tree.write("power_supply/BAT0/type", "Battery\n");
  tree.write("power_supply/BAT0/power_now", "7250000\n");
  tree.write("power_supply/BAT0/capacity", "81\n");
  tree.write("power_supply/AC/type", "Mains\n");
  tree.write("power_supply/AC/online", "1\n");
  tree.write("rfkill/rfkill0/type", "wlan\n");
  tree.write("rfkill/rfkill0/state", "1\n");
  tree.mkdir("net/lo");
  tree.mkdir("net/wlan0/wireless");
  FakeIw iw;
  iw.reply(kConnected);
  const SigpipeIgnored as_in_the_shell;

  // One collector is kept for both collections, so the second CPU figure is measured against the
  // first sample.
  StatsCollector collector{tree.sources()};
  const bar::Stats first = run_to_end(collector.collect_stats());
  EXPECT_EQ(first.cpu, "  0%");  // compared with itself
  // MemTotal minus MemAvailable: 16384000 - 8192000 = 8192000 kB, shown as 7.8G; the MemFree line
  // plays no part.
  EXPECT_EQ(first.mem, "7.8G");
  // 7250000 in power_now gives 7.2, with one decimal in a five-character field.
  EXPECT_EQ(first.power, " 7.2W");
  EXPECT_EQ(first.bat, " 81%");
  // A capacity of 81 is in the top band, so the icon has three bars.
  EXPECT_EQ(first.bat_icon, assets::kBattery3Bars);
  EXPECT_TRUE(first.ac_connected);
  // The only rfkill entry is a wlan one, so the Bluetooth radio counts as off.
  EXPECT_EQ(first.bt_icon, assets::kBluetoothOff);
  EXPECT_EQ(first.wifi_ssid, "Home Net");
  EXPECT_EQ(first.wifi_icon, assets::kWifiStrong);
  EXPECT_EQ(iw.runs().size(), 1u);
  // iw is asked about the interface under net/ that has a wireless folder; lo has none.
  EXPECT_NE(iw.runs().at(0).find(" dev wlan0 link"), std::string::npos) << iw.runs().at(0);
  EXPECT_FALSE(ignores_sigpipe(iw.ignored_signals())) << iw.ignored_signals();

  // 1000 more ticks, 250 of them idle or iowait.
  tree.write("proc/stat", "cpu  500 0 450 850 200 0 0 0 0 0\n");
  tree.write("proc/meminfo", "MemAvailable: 15552512 kB\nMemTotal: 16384000 kB\n");
  const bar::Stats second = run_to_end(collector.collect_stats());
  // 750 of the 1000 new ticks are busy: totals of 1000 then 2000, idle plus iowait of 800 then
  // 1050.
  EXPECT_EQ(second.cpu, " 75%");
  // 16384000 - 15552512 = 831488 kB, shown as 812M; the order of the meminfo keys does not matter.
  EXPECT_EQ(second.mem, "812M");
}

// ---- CPU ------------------------------------------------------------------------------

TEST(StatsCollector, CpuKeepsItsPreviousSampleThroughBadReads) {
  Tree tree;
  StatsCollector collector{tree.sources()};
  const struct {
    std::optional<std::string> stat;  // nullopt: no file
    float usage;
  } steps[] = {
      {std::nullopt, 0.0f},                     // unreadable: nothing stored
      {"cpu 1 2 3 4\n", 0.0f},                  // four counters: nothing stored
      {"cpu 100 0 0 100 0\n", 0.0f},            // first sample, compared with itself
      {std::nullopt, 0.0f},                     // unreadable: previous kept
      {"cpu 150 0 0 150 0\n", 50.0f},           // measured from the sample before the gap
      {"cpu 10 0 0 10 0\n", 0.0f},              // total went backwards, stored all the same
      {"cpu 20 0 0 10 0\n", 100.0f},            // measured from the backwards sample
      {"cpu 10 0 0 61 0\n", 0.0f},              // idle delta larger than the total delta
      {std::string("cpu 40 0 0 40 \xFF\n"), 0.0f},  // not UTF-8: unreadable
      {"cpu 90 0 0 12x 0 0\n", 100.0f},         // idle now holds only position 4
  };
  // Steps run in order on one collector, each result measured against the stored previous sample.
  // Step five, with a total of 300 and idle of 150 against 200 and 100, has 50 idle out of 100
  // ticks, so 50%. Step seven, 30 and 10 against 20 and 10, has no idle out of 10 ticks, so 100%.
  for (const auto& step : steps) {
    if (step.stat) tree.write("proc/stat", *step.stat);
    else tree.remove("proc/stat");
    EXPECT_FLOAT_EQ(collector.read_cpu_usage(), step.usage) << step.stat.value_or("(none)");
  }
}

// ---- Power, battery, AC ------------------------------------------------------------

TEST(StatsCollector, PowerFromPowerNowOrCurrentTimesVoltage) {
  const struct {
    std::vector<std::pair<std::string, std::string>> files;
    std::string power;
  } cases[] = {
      {{{"power_now", "0\n"}}, " 0.0W"},
      {{{"power_now", "12340000\n"}}, "12.3W"},
      {{{"power_now", "+7250000"}}, " 7.2W"},
      {{{"current_now", "1500000\n"}, {"voltage_now", "12000000\n"}}, "18.0W"},
      {{{"power_now", "-5\n"}, {"current_now", "1500000\n"}, {"voltage_now", "12000000\n"}}, "18.0W"},
      {{{"current_now", "-1500000\n"}, {"voltage_now", "12000000\n"}}, "  " + kDash + "W"},
      {{{"current_now", "1500000\n"}}, "  " + kDash + "W"},
      {{{"current_now", "1500000\n"}, {"voltage_now", "abc\n"}}, "  " + kDash + "W"},
      {{}, "  " + kDash + "W"},
  };
  // Each case uses a fresh tree holding only BAT0. Current times voltage, 1500000 × 12000000,
  // gives 18.0W, and a negative power_now falls back to that product, while a negative current or
  // a missing or bad voltage gives the placeholder.
  for (const auto& c : cases) {
    Tree tree;
    tree.mkdir("power_supply/BAT0");
    for (const auto& [name, text] : c.files) tree.write("power_supply/BAT0/" + name, text);
    StatsCollector collector{tree.sources()};
    EXPECT_EQ(collector.read_power(), c.power) << (c.files.empty() ? "(no files)" : c.files[0].second);
  }
}

TEST(StatsCollector, BatteryCapacityAndIcon) {
  const struct {
    std::optional<std::string> capacity;
    std::string text;
    const assets::IconAsset& icon;
  } cases[] = {
      {"33\n", " 33%", assets::kBattery1Bar},  {"34\n", " 34%", assets::kBattery2Bars},
      {"66", " 66%", assets::kBattery2Bars},   {"67\n", " 67%", assets::kBattery3Bars},
      {"+7\n", "  7%", assets::kBattery1Bar},  {"100\n", "100%", assets::kBattery3Bars},
      {"255\n", "255%", assets::kBattery3Bars}, {"256\n", " " + kDash, assets::kBattery2Bars},
      {"-1\n", " " + kDash, assets::kBattery2Bars}, {"abc\n", " " + kDash, assets::kBattery2Bars},
      {"\n", " " + kDash, assets::kBattery2Bars}, {std::nullopt, " " + kDash, assets::kBattery2Bars},
  };
  // Bands: up to 33 gives one bar, 34 to 66 two and 67 and up three. Values up to 255 are shown
  // right-aligned in three characters, while 256, negatives, text and a missing file give the
  // placeholder with the two-bar icon.
  for (const auto& c : cases) {
    Tree tree;
    tree.mkdir("power_supply/BAT0");
    if (c.capacity) tree.write("power_supply/BAT0/capacity", *c.capacity);
    StatsCollector collector{tree.sources()};
    const auto [text, icon] = collector.read_battery();
    EXPECT_EQ(text, c.text) << c.capacity.value_or("(none)");
    EXPECT_EQ(icon, c.icon) << c.capacity.value_or("(none)");
  }
}

TEST(StatsCollector, AcOnlineOnlyForExactlyOne) {
  const struct {
    std::optional<std::string> online;
    bool connected;
  } cases[] = {{"1\n", true}, {" 1 ", true}, {"0\n", false}, {"2\n", false}, {"01\n", false}, {std::nullopt, false}};
  // Surrounding spaces are ignored, but the value must be exactly 1, so 01 and 2 do not count;
  // ADP1 is found through its Mains type.
  for (const auto& c : cases) {
    Tree tree;
    tree.write("power_supply/ADP1/type", "Mains\n");
    if (c.online) tree.write("power_supply/ADP1/online", *c.online);
    StatsCollector collector{tree.sources()};
    EXPECT_EQ(collector.read_ac_online(), c.connected) << c.online.value_or("(none)");
  }
}

TEST(StatsCollector, NoPowerSupplyFolderGivesTheFallbacks) {
  Tree tree;
  StatsCollector collector{tree.sources()};
  // In an empty tree every reading falls back, and with no meminfo the memory shows as 0M.
  const bar::Stats stats = run_to_end(collector.collect_stats());
  EXPECT_EQ(stats.cpu, "  0%");
  EXPECT_EQ(stats.mem, "0M");
  EXPECT_EQ(stats.power, "  " + kDash + "W");
  EXPECT_EQ(stats.bat, " " + kDash);
  EXPECT_EQ(stats.bat_icon, assets::kBattery2Bars);
  EXPECT_FALSE(stats.ac_connected);
  EXPECT_EQ(stats.bt_icon, assets::kBluetoothOff);
  EXPECT_EQ(stats.wifi_ssid, kDash);
  EXPECT_EQ(stats.wifi_icon, assets::kWifiDisconnect);
}

// ---- Discovery --------------------------------------------------------------------

TEST(StatsCollector, BatteryIsTheFirstBatEntryInListingOrderFoundOnce) {
  Tree tree;
  // Written in this order, but the folder listing decides which comes first, so the expectation is
  // taken from the same listing; bat9 and hidpp_battery_0 never qualify.
  for (const char* name : {"bat9", "BAT1", "AC", "BAT0", "hidpp_battery_0"}) {
    tree.write(std::string("power_supply/") + name + "/capacity", "50\n");
  }
  std::optional<std::string> expected;
  const auto listing = platform::files::list_folder(tree.sources().power_supply);
  ASSERT_TRUE(listing);
  for (const auto& name : *listing) {
    if (name.starts_with("BAT")) {
      expected = tree.sources().power_supply + "/" + name;
      break;
    }
  }
  StatsCollector collector{tree.sources()};
  EXPECT_EQ(collector.find_battery(), expected);  // not sorted: BAT1 when it is listed first

  Tree empty;
  empty.mkdir("power_supply/bat0");  // lower case is no battery
  StatsCollector late{empty.sources()};
  EXPECT_EQ(late.read_battery().first, " " + kDash);
  empty.write("power_supply/BAT0/capacity", "50\n");  // appears after the first look
  // The first look found nothing and that result is kept, so a battery added later is not picked
  // up.
  EXPECT_EQ(late.read_battery().first, " " + kDash);
  EXPECT_EQ(late.find_battery(), std::nullopt);
}

TEST(StatsCollector, AcAdapterIsTheFirstMainsEntry) {
  Tree tree;
  tree.write("power_supply/BAT0/type", "Battery\n");
  tree.write("power_supply/usb/type", "USB\n");
  tree.write("power_supply/lower/type", "mains\n");
  tree.mkdir("power_supply/notype");
  tree.write("power_supply/ACAD/type", "Mains\n");
  StatsCollector collector{tree.sources()};
  // type must be exactly Mains: USB, lowercase mains and a folder with no type file are passed
  // over.
  EXPECT_EQ(collector.find_ac_adapter(), tree.sources().power_supply + "/ACAD");
}

// ---- Wi-Fi ---------------------------------------------------------------------------

TEST(StatsCollector, WifiInterfaceIsTheFirstEntryWithAWirelessFolder) {
  Tree tree;
  tree.mkdir("net/eth0");
  tree.write("net/odd/wireless", "");  // a file, not a folder
  tree.mkdir("target/wireless");
  tree.mkdir("net/wlp2s0");
  // A symlink to a folder counts as a wireless folder, while eth0 and the plain file under odd do
  // not.
  std::filesystem::create_directory_symlink(tree.dir / "target/wireless", tree.dir / "net/wlp2s0/wireless");
  WifiProbe probe{tree.sources().net};
  EXPECT_EQ(probe.find_wifi_interface(), "wlp2s0");
  tree.mkdir("net/wlan1/wireless");  // appears later: never looked for again
  EXPECT_EQ(probe.find_wifi_interface(), "wlp2s0");
}

TEST(StatsCollector, WifiProbeReadsIwOutput) {
  const struct {
    std::string out;
    int status;
    WifiResult result;
  } cases[] = {
      {kConnected, 0, {"Home Net", assets::kWifiStrong}},
      {"\tSSID: Cafe\n\tsignal: -56 dBm\n", 0, {"Cafe", assets::kWifiMedium}},
      {"\tSSID: Cafe\n\tsignal: -71 dBm\n", 0, {"Cafe", assets::kWifiWeak}},
      {"\tSSID: caf\xE9\n", 0, {"caf\xEF\xBF\xBD", assets::kWifiWeak}},  // invalid UTF-8 replaced
      {"Not connected.\n", 0, {kDash, assets::kWifiDisconnect}},
      {kConnected, 1, {kDash, assets::kWifiDisconnect}},
      {"", 0, {kDash, assets::kWifiDisconnect}},
  };
  Tree tree;
  tree.mkdir("net/wlan0/wireless");
  FakeIw iw;
  // A new probe per case, so no earlier result carries over. A signal of -55 dBm shows as strong,
  // -56 as medium and -71 as weak, an SSID with no signal line as weak, and a nonzero exit status
  // means disconnected whatever iw printed.
  for (const auto& c : cases) {
    iw.reply(c.out, c.status);
    WifiProbe probe{tree.sources().net};
    EXPECT_EQ(run_to_end(probe.probe_wifi()), c.result) << c.out << " status " << c.status;
  }
  EXPECT_EQ(iw.runs().size(), std::size(cases));
}

TEST(StatsCollector, WifiWithoutInterfaceOrIwIsDisconnected) {
  const WifiResult disconnected{kDash, assets::kWifiDisconnect};
  {
    Tree tree;
    tree.mkdir("net/eth0");
    FakeIw iw;
    iw.reply(kConnected);
    WifiProbe probe{tree.sources().net};
    EXPECT_EQ(run_to_end(probe.probe_wifi()), disconnected);
    EXPECT_TRUE(iw.runs().empty()) << "iw must not run without a wireless interface";
  }
  {
    Tree tree;
    tree.mkdir("net/wlan0/wireless");
    TempDir empty_bin{"quorlane-no-iw"};
    // PATH holds only an empty folder, so iw cannot be started, and the probe must report
    // disconnected rather than fail.
    ScopedEnv path{"PATH", empty_bin.str()};
    WifiProbe probe{tree.sources().net};
    EXPECT_EQ(run_to_end(probe.probe_wifi()), disconnected);
  }
}

TEST(StatsCollector, AHungIwIsKilledAtItsTimeLimit) {
  Tree tree;
  tree.mkdir("net/wlan0/wireless");
  FakeIw iw;
  iw.hang();
  // The 300ms limit replaces the default; the fake sleeps for 60s, so only the kill at the limit
  // ends it.
  WifiProbe probe{tree.sources().net, 300ms};
  EXPECT_EQ(run_to_end(probe.probe_wifi()), (WifiResult{kDash, assets::kWifiDisconnect}));
  ASSERT_EQ(iw.runs().size(), 1u);
  // The log line starts with the shell's pid, which exec sleep kept.
  const pid_t pid = static_cast<pid_t>(std::stol(iw.runs()[0]));
  // GLib reaps the killed child on its own worker thread.
  const auto gone = [pid] { return ::kill(pid, 0) != 0 && errno == ESRCH; };
  EXPECT_TRUE(run_main_context_until(gone)) << "iw " << pid << " still runs";
}

// ---- Probe rhythm ----------------------------------------------------------------------

TEST(StatsCollector, ProbesRunOnCollectionsOneNineSeventeen) {
  Tree tree;
  tree.mkdir("net/wlan0/wireless");
  FakeIw iw;
  iw.reply(kConnected);
  // Radio on with no system bus: the probe says "Bluetooth", not "Off".
  ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (tree.dir / "no-bus").string()};
  StatsCollector collector{tree.sources()};

  std::vector<bar::Stats> samples;
  // Probes run on collections 1, 9 and 17, eight apart; the collections in between reuse the last
  // probe's results.
  for (int collection = 1; collection <= 17; ++collection) {
    samples.push_back(run_to_end(collector.collect_stats()));
    if (collection == 1) {
      // Changes right after a probe stay unseen until the next one.
      iw.reply("Not connected.\n");
      tree.write("rfkill/rfkill3/type", "bluetooth\n");
      tree.write("rfkill/rfkill3/state", "1\n");
    }
    if (collection == 9) {
      tree.write("rfkill/rfkill3/state", "0\n");
    }
  }
  // Collections 1 to 8 show the first probe: radio off and Home Net.
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(samples[i].bt_icon, assets::kBluetoothOff) << "collection " << i + 1;
    EXPECT_EQ(samples[i].wifi_ssid, "Home Net") << "collection " << i + 1;
  }
  // Collections 9 to 16 show the second probe, though the radio was switched off right after
  // collection 9.
  for (std::size_t i = 8; i < 16; ++i) {
    EXPECT_EQ(samples[i].bt_icon, assets::kBluetooth) << "collection " << i + 1;
    EXPECT_EQ(samples[i].wifi_icon, assets::kWifiDisconnect) << "collection " << i + 1;
  }
  EXPECT_EQ(samples[16].bt_icon, assets::kBluetoothOff);
  // Three iw runs show that iw ran only on the probe collections.
  EXPECT_EQ(iw.runs().size(), 3u);
  EXPECT_FALSE(collector.bluetooth().has_system_bus());
}

TEST(StatsCollector, RfkillDecidesWhetherTheRadioIsOn) {
  const struct {
    std::vector<std::pair<std::string, std::string>> files;
    bool on;
  } cases[] = {
      {{}, false},
      {{{"rfkill0/type", "bluetooth\n"}, {"rfkill0/state", "1\n"}}, true},
      {{{"rfkill0/type", "bluetooth\n"}, {"rfkill0/state", "0\n"}, {"rfkill1/type", "bluetooth"}, {"rfkill1/state", "1"}},
       true},
      {{{"rfkill0/type", "bluetooth\n"}, {"rfkill0/state", "2\n"}}, false},
      {{{"rfkill0/type", "Bluetooth\n"}, {"rfkill0/state", "1\n"}}, false},
      {{{"rfkill0/type", "wlan\n"}, {"rfkill0/state", "1\n"}}, false},
      {{{"rfkill0/type", "bluetooth\n"}}, false},
  };
  // On only for an entry whose type is exactly bluetooth and whose state is exactly 1; one such
  // entry among others is enough, and a missing state file counts as off.
  for (const auto& c : cases) {
    Tree tree;
    tree.mkdir("rfkill");
    for (const auto& [name, text] : c.files) tree.write("rfkill/" + name, text);
    BluetoothProbe probe{tree.sources().rfkill};
    EXPECT_EQ(probe.bluetooth_radio_on(), c.on) << c.files.size() << " files";
  }
  Tree none;  // no rfkill folder at all
  BluetoothProbe probe{none.sources().rfkill};
  EXPECT_FALSE(probe.bluetooth_radio_on());
}

// ---- The task -------------------------------------------------------------------------

TEST(StatsTask, SendsAFirstSampleAtOnceThenOneEveryTwoSeconds) {
  Tree tree;
  tree.write("proc/meminfo", "MemTotal: 4096 kB\nMemAvailable: 2048 kB\n");
  auto [tx, rx] = runtime::channel<bar::BarMsg>(0);
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> received;
  // The task gets the receiver and the vector by reference; both are locals of this test that stay
  // alive while it pumps the main context.
  runtime::spawn_on(g_main_context_default(),
                    [](runtime::Receiver<bar::BarMsg>& r, decltype(received)& out) -> runtime::Task {
                      while (auto msg = co_await r.recv()) {
                        if (auto* update = std::get_if<bar::StatsUpdate>(&*msg)) {
                          out.emplace_back(std::chrono::steady_clock::now(), update->stats.mem);
                        }
                      }
                    }(rx, received));
  const auto start = std::chrono::steady_clock::now();
  runtime::spawn_on(g_main_context_default(), stats_task(bar::BarSender(tx), tree.sources()));
  ASSERT_TRUE(run_main_context_until([&] { return !received.empty(); }));
  EXPECT_LT(received[0].first - start, 1500ms) << "the first sample comes without a wait";
  // 4096 - 2048 = 2048 kB shows as 2M.
  EXPECT_EQ(received[0].second, "2M");
  // Two more samples take about 4s, so the 20s limit leaves room.
  ASSERT_TRUE(run_main_context_until([&] { return received.size() >= 3; }, 20s));
  for (std::size_t i = 1; i < received.size(); ++i) {
    // 1900ms allows for timer slack under the 2s period.
    EXPECT_GE(received[i].first - received[i - 1].first, 1900ms);
  }
  // Ending the App side ends the task at its next send, with the fault's message.
  testing::internal::CaptureStderr();
  rx.close();
  // 2500ms spans one more 2s period, so the task reaches a send after the close.
  quorlane::test::run_main_context_for(2500ms);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("send to App"), std::string::npos);
}

}  // namespace
}  // namespace bar
