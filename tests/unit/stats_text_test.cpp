/*
 * Unit tests for the bar's text helpers. They cover the platform::text trimming, splitting, UTF-8
 * repair and strict number parsers, then the bar functions built on them. Those functions turn a
 * CPU stat line, meminfo text, iw link output and a BlueZ managed-objects reply into samples,
 * usage figures, labels and icons. Most tests are case tables run through one loop, with the input
 * streamed into the failure message so a failing row names itself. The tables pin edge cases such
 * as malformed tokens, wrapped sums, out-of-range numbers and the fallback texts.
 */
#include "bar/stats_text.hpp"
#include "platform/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bar {
namespace {

using assets::IconAsset;

// trim strips Unicode White_Space from both ends only. Inner spaces stay, and anything outside
// that set stops the trimming like ordinary text, including bytes that are not valid UTF-8.
TEST(StatsText, TrimRemovesUnicodeWhiteSpaceOnly) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"1\n", "1"},
      {"\t bluetooth\r\n", "bluetooth"},
      {"\v\f\u0085x\u00A0", "x"},
      {"\u2003\u3000Mains\u2029\u202F\u205F\u1680\u2028", "Mains"},
      {"a b", "a b"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero-width space is no White_Space
      {"\xFF 1 \xFE", "\xFF 1 \xFE"},      // invalid bytes count as text
      {" \n\t", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::text::trim(c.in), c.out) << c.in;
}

// split_lines cuts at each line feed and drops a single carriage return only when it directly
// precedes one. So b followed by two carriage returns and a line feed keeps one carriage return,
// and a final c with a carriage return keeps it. A trailing line feed adds no empty last line, yet
// a lone line feed still yields one empty line.
TEST(StatsText, LinesSplitAtLineFeedsDroppingOneCarriageReturn) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(platform::text::split_lines(""), Lines{});
  EXPECT_EQ(platform::text::split_lines("a"), Lines{"a"});
  EXPECT_EQ(platform::text::split_lines("a\n"), Lines{"a"});
  EXPECT_EQ(platform::text::split_lines("a\r\nb\r\r\n\nc\r"), (Lines{"a", "b\r", "", "c\r"}));
  EXPECT_EQ(platform::text::split_lines("\n"), Lines{""});
}

// split_whitespace uses the same Unicode white space as trim, so a no-break space separates 2 and
// 3, and runs of separators never produce empty tokens.
TEST(StatsText, WhiteSpaceTokens) {
  using Tokens = std::vector<std::string_view>;
  EXPECT_EQ(platform::text::split_whitespace("  cpu  1\t2\u00A03 "), (Tokens{"cpu", "1", "2", "3"}));
  EXPECT_EQ(platform::text::split_whitespace(" \t "), Tokens{});
}

// utf8_lossy emits one replacement character for each maximal ill-formed subpart. A truncated
// sequence with its valid continuation bytes counts once, but a byte that cannot continue a valid
// sequence ends the subpart. So overlong and surrogate encodings give one replacement per byte.
// NUL is valid and passes through, which is why that string is built with an explicit length.
TEST(StatsText, LossyUtf8ReplacesEachMaximalBadSequence) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"wlan0", "wlan0"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xE2\x82" "x", "\uFFFD" "x"},          // truncated 3-byte sequence: one replacement
      {"\xC0\x80", "\uFFFD\uFFFD"},            // overlong NUL
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF0\x9F\x98", "\uFFFD"},              // cut at the end
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::text::utf8_lossy(c.in), c.out) << c.in;
}

// parse_u64 accepts ASCII digits only, with at most one leading plus sign and any number of
// leading zeros. These all give nullopt rather than a partial or wrapped value: a minus sign even
// on zero, surrounding spaces, a fraction, a hex prefix, trailing letters, non-ASCII digits, and
// 2^64.
TEST(StatsText, StrictUnsignedDecimals) {
  EXPECT_EQ(platform::text::parse_u64("0"), 0u);
  EXPECT_EQ(platform::text::parse_u64("+7"), 7u);
  EXPECT_EQ(platform::text::parse_u64("007"), 7u);
  EXPECT_EQ(platform::text::parse_u64("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "-1", "-0", "++1", " 1", "1 ", "1.0", "12x", "0x1", "18446744073709551616",
                          "\xD9\xA1" /* Arabic-Indic one */}) {
    EXPECT_EQ(platform::text::parse_u64(bad), std::nullopt) << bad;
  }
  // parse_u8 keeps the same grammar with range 0 to 255, so 256 is rejected rather than wrapped to
  // 0.
  EXPECT_EQ(platform::text::parse_u8("255"), 255);
  EXPECT_EQ(platform::text::parse_u8("+7"), 7);
  EXPECT_EQ(platform::text::parse_u8("256"), std::nullopt);
  EXPECT_EQ(platform::text::parse_u8("-1"), std::nullopt);
  EXPECT_EQ(platform::text::parse_u8("abc"), std::nullopt);
}

// parse_i32 accepts one sign of either kind and the full int32 range. The minimum is written as
// -2147483647 - 1 because 2147483648 alone does not fit in int. A unit suffix such as dBm makes
// the whole text fail.
TEST(StatsText, StrictSignedDecimals) {
  EXPECT_EQ(platform::text::parse_i32("-55"), -55);
  EXPECT_EQ(platform::text::parse_i32("+5"), 5);
  EXPECT_EQ(platform::text::parse_i32("2147483647"), 2147483647);
  EXPECT_EQ(platform::text::parse_i32("-2147483648"), -2147483647 - 1);
  for (const char* bad : {"", "-", "+-1", "2147483648", "-2147483649", "-55dBm", "--5"}) {
    EXPECT_EQ(platform::text::parse_i32(bad), std::nullopt) << bad;
  }
}

// parse_cpu_sample reads only the first line and drops its first token whatever it says; four
// counters give nullopt, five give a sample. Total is the wrapping sum of every later counter that
// parses, and idle is the sum of the fourth and fifth. For 10 to 100 the total is 550 and idle is
// 40 + 50 = 90. A bad token adds nothing but still holds its position, so for 1 2 3 12x 5 6 idle
// is 0 + 5 and the total is 17.
TEST(StatsText, CpuSampleFromTheFirstLine) {
  const struct {
    const char* text;
    std::optional<CpuSample> sample;
  } cases[] = {
      {"cpu  10 20 30 40 50 60 70 80 90 100\ncpu0 1 1 1 1 1\n", CpuSample{550, 90}},
      {"cpu 1 2 3 4 5", CpuSample{15, 9}},
      {"cpu 1 2 3 4", std::nullopt},              // four counters read as nothing
      {"cpu 1 2 3 12x 5 6", CpuSample{17, 5}},    // a bad token keeps the positions after it
      {"cpu 1 2 3 -4 5 6 7", CpuSample{24, 5}},
      {"1 2 3 4 5 6", CpuSample{20, 11}},         // the first token is never a counter
      {"", std::nullopt},
      {"\ncpu 1 2 3 4 5", std::nullopt},          // only the first line counts
      {"cpu 18446744073709551615 1 0 0 0", CpuSample{0, 0}},  // sums wrap
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cpu_sample(c.text), c.sample) << c.text;
}

// cpu_usage is the busy share of the total delta, in percent: from {100,50} to {200,80} the total
// grows 100 and idle 30, giving 70. An idle delta above the total delta gives 0. An idle counter
// that went backwards counts as zero idle, so 100. A shrinking total gives 0. {100,0} to {103,2}
// is 1 busy of 3, about 33.3.
TEST(StatsText, CpuUsageBetweenSamples) {
  const struct {
    CpuSample previous, current;
    float usage;
  } cases[] = {
      {{100, 50}, {100, 50}, 0.0f},     // compared with itself
      {{100, 50}, {200, 80}, 70.0f},
      {{100, 50}, {200, 150}, 0.0f},
      {{100, 50}, {200, 200}, 0.0f},    // idle grew more than total
      {{100, 50}, {200, 40}, 100.0f},   // idle went backwards: counts as no idle
      {{200, 50}, {100, 10}, 0.0f},     // total went backwards
      {{100, 0}, {103, 2}, 1.0f / 3.0f * 100.0f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(cpu_usage(c.previous, c.current), c.usage) << c.current.total << "/" << c.current.idle;
  }
}

// parse_memory_used returns MemTotal minus MemAvailable in the file's kB, with the two lines in
// either order and names matched case-sensitively. A missing or unparsable MemTotal gives 0, and a
// missing MemAvailable leaves the whole total as used. An available value above the total gives 0.
// The scan stops after two matching lines, so a repeated MemTotal replaces the first and
// MemAvailable is never read, giving 9000.
TEST(StatsText, MemoryUsedFromMeminfo) {
  const struct {
    const char* text;
    std::uint64_t used;
  } cases[] = {
      {"MemTotal:       16000 kB\nMemFree: 1 kB\nMemAvailable:    6000 kB\n", 10000},
      {"MemAvailable: 6000 kB\nMemTotal: 16000 kB\n", 10000},
      {"MemFree: 1 kB\nMemAvailable: 6000 kB\n", 0},  // no total
      {"MemTotal: 16000 kB\n", 16000},                  // no available
      {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", 0},
      {"MemTotal: 16000 kB\nMemTotal: 9000 kB\nMemAvailable: 1000 kB\n", 9000},  // stops after two matches
      {"MemTotal:\nMemAvailable: 5 kB\n", 0},
      {"MemTotal: x kB\nMemAvailable: 5 kB\n", 0},
      {"memtotal: 100\nMemTotal: 100\nMemAvailable: 40", 60},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_memory_used(c.text), c.used) << c.text;
}

// format_cpu rounds half to even into a three-wide percent. format_memory takes kB and shows whole
// MiB by truncation below 1048576 kB (831488 / 1024 = 812), and one-decimal GiB from there
// (3565158 / 1048576 is about 3.40). format_power prints one decimal in a four-wide field that
// grows past 99.9. Its converters take micro-units, so 7250000 is 7.25 W and 1.5 A at 12 V is 18
// W.
TEST(StatsText, TextForms) {
  const struct {
    std::string got, want;
  } cases[] = {
      {format_cpu(0.0f), "  0%"},
      {format_cpu(7.3f), "  7%"},
      {format_cpu(42.6f), " 43%"},
      {format_cpu(2.5f), "  2%"},  // ties go to even
      {format_cpu(3.5f), "  4%"},
      {format_cpu(99.5f), "100%"},
      {format_cpu(100.0f), "100%"},
      {format_memory(0), "0M"},
      {format_memory(1023), "0M"},
      {format_memory(2048), "2M"},
      {format_memory(831488), "812M"},
      {format_memory(1048575), "1023M"},
      {format_memory(1048576), "1.0G"},
      {format_memory(3565158), "3.4G"},
      {format_memory(18446744073709551615u), "17592186044416.0G"},
      {format_power(0.0f), " 0.0W"},
      {format_power(7.25f), " 7.2W"},  // exactly halfway: even digit
      {format_power(7.35f), " 7.3W"},  // 7.35f is just below 7.35
      {format_power(12.34f), "12.3W"},
      {format_power(100.0f), "100.0W"},
      {format_power(watts_from_power_now(0)), " 0.0W"},
      {format_power(watts_from_power_now(7250000)), " 7.2W"},
      {format_power(watts_from_current_voltage(1500000, 12000000)), "18.0W"},
      {format_battery(5), "  5%"},
      {format_battery(33), " 33%"},
      {format_battery(100), "100%"},
      {format_battery(255), "255%"},
      {std::string(kPowerFallback), "  \xE2\x80\x94W"},
      {std::string(kBatteryFallback), " \xE2\x80\x94"},
      {std::string(kNoNetwork), "\xE2\x80\x94"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// battery_icon bands: up to 33 is one bar, 34 to 66 two bars, and 67 and above three bars,
// including capacities over 100.
TEST(StatsText, BatteryIconBounds) {
  const struct {
    std::uint8_t capacity;
    const IconAsset& icon;
  } cases[] = {
      {0, assets::kBattery1Bar},   {33, assets::kBattery1Bar},  {34, assets::kBattery2Bars},
      {66, assets::kBattery2Bars}, {67, assets::kBattery3Bars}, {255, assets::kBattery3Bars},
  };
  for (const auto& c : cases) EXPECT_EQ(battery_icon(c.capacity), c.icon) << int{c.capacity};
}

// parse_iw_link trims each line and reads the SSID and signal lines; later SSID lines replace
// earlier ones. wifi_result gives strong from -55 dBm up, medium from -70 to -56, and weak below
// that or when no signal is known. A missing name means the disconnected icon and the fallback
// name, whatever the signal says.
TEST(StatsText, IwLinkOutput) {
  const std::string connected =
      "Connected to 11:22:33:44:55:66 (on wlan0)\n"
      "\tSSID: Home Net\n"
      "\tfreq: 5180\n"
      "\tsignal: SIGNAL dBm\n"
      "\ttx bitrate: 866.7 MBit/s\n";
  // Swaps the six-letter SIGNAL placeholder for the value under test, keeping every other line of
  // the connected output.
  const auto with_signal = [&](const std::string& s) {
    std::string out = connected;
    out.replace(out.find("SIGNAL"), 6, s);
    return out;
  };
  const struct {
    std::string output;
    WifiResult result;
  } cases[] = {
      {with_signal("-55"), {"Home Net", assets::kWifiStrong}},
      {with_signal("-56"), {"Home Net", assets::kWifiMedium}},
      {with_signal("-70"), {"Home Net", assets::kWifiMedium}},
      {with_signal("-71"), {"Home Net", assets::kWifiWeak}},
      {with_signal("+5"), {"Home Net", assets::kWifiStrong}},
      {with_signal("5"), {"Home Net", assets::kWifiStrong}},
      {with_signal("weak"), {"Home Net", assets::kWifiWeak}},
      {"\tSSID: Only Name\r\n", {"Only Name", assets::kWifiWeak}},
      {"\tsignal: -40 dBm\n", {"\xE2\x80\x94", assets::kWifiDisconnect}},
      {"SSID: a\nsignal: -40 dBm\nsignal: x dBm\n", {"a", assets::kWifiWeak}},  // a failed line unsets
      {"SSID: first\nSSID: second\nsignal: -60\n", {"second", assets::kWifiMedium}},
      {"signal:\nSSID: a\n", {"a", assets::kWifiWeak}},
      {"\tSSID: \n", {"\xE2\x80\x94", assets::kWifiDisconnect}},  // trimmed to "SSID:": no name
      {"\tSSID:  padded  \n", {" padded", assets::kWifiWeak}},  // the rest after the prefix, unchanged
      {"Not connected.\n", {"\xE2\x80\x94", assets::kWifiDisconnect}},
      {"", {"\xE2\x80\x94", assets::kWifiDisconnect}},
  };
  for (const auto& c : cases) EXPECT_EQ(wifi_result(parse_iw_link(c.output)), c.result) << c.output;
}

// g_variant_new_parsed returns a floating reference. Sinking it gives the caller a full reference,
// which the loop drops with g_variant_unref after each case.
GVariant* managed_objects(const char* text) { return g_variant_ref_sink(g_variant_new_parsed(text)); }

// bluez_any_connected needs a one-element tuple holding a{oa{sa{sv}}}; the other shapes tested
// give nullopt. It answers true only when some object has an org.bluez.Device1 interface whose
// Connected variant holds a boolean true. Strings, bytes, nested variants and other interfaces do
// not count.
TEST(StatsText, BluezReplyConnectedDevices) {
  const struct {
    const char* reply;
    std::optional<bool> connected;
  } cases[] = {
      {"(@a{oa{sa{sv}}} {},)", false},
      {"(@a{oa{sa{sv}}} {'/org/bluez/hci0': {'org.bluez.Adapter1': {'Powered': <true>}}},)", false},
      {"(@a{oa{sa{sv}}} {'/org/bluez/hci0/dev_1': {'org.bluez.Device1': {'Connected': <true>}}},)", true},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Device1': {'Connected': <false>}},"
       " '/b': {'org.bluez.Device1': {'Alias': <'x'>, 'Connected': <true>}}},)",
       true},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Device1': {'Connected': <false>}}},)", false},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Device1': {'Alias': <'x'>}}},)", false},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Device1': {'Connected': <'true'>}}},)", false},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Device1': {'Connected': <@y 1>}}},)", false},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Device1': {'Connected': <<true>>}}},)", false},
      {"(@a{oa{sa{sv}}} {'/a': {'org.bluez.Input1': {'Connected': <true>}}},)", false},
      {"(@a{sv} {},)", std::nullopt},
      {"@a{oa{sa{sv}}} {}", std::nullopt},
  };
  for (const auto& c : cases) {
    GVariant* reply = managed_objects(c.reply);
    EXPECT_EQ(bluez_any_connected(reply), c.connected) << c.reply;
    g_variant_unref(reply);
  }
}

// advance returns true on the first call and then on every eighth, so 600 collections probe at 8i
// + 1 (1, 9, 17 and so on), 75 times.
TEST(StatsText, ProbeCountersProbeEveryEighthCollectionAcrossTheWrap) {
  ProbeCounter counter;
  std::vector<int> probes;
  for (int collection = 1; collection <= 600; ++collection) {
    if (counter.advance()) probes.push_back(collection);
  }
  ASSERT_EQ(probes.size(), 75u);
  for (std::size_t i = 0; i < probes.size(); ++i) EXPECT_EQ(probes[i], static_cast<int>(8 * i + 1));
}

}  // namespace
}  // namespace bar
