/*
 * Checks OSD text parsing: the volume percent out of pactl output, the mute flag, trimmed unsigned
 * 64-bit parsing, which event lines count as a change to a sink, the brightness percent from a
 * current and a maximum value, and UTF-8 validity. Each test is a table or a list of literal
 * inputs with expected results.
 */
#include "osd/parse.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "platform/text.hpp"

namespace {

using namespace std::string_literals;
using osd::brightness_percent;
using osd::is_sink_change_line;
using osd::parse_muted;
using osd::parse_volume_percent;

constexpr auto kMax64 = std::numeric_limits<std::uint64_t>::max();

TEST(OsdParse, VolumePercentIsTheFirstChannelsFigure) {
  struct Case {
    std::string text;
    std::optional<int> percent;
  };
  // The figure is taken between the first and second slash, or after a single slash, trimmed of
  // white space including U+00A0 and U+3000. One leading plus and any number of trailing percent
  // signs are allowed. Values up to 255 parse: 255% gives 255, while 256% and 1000% give nullopt.
  // Any sign of two pluses, a minus, a decimal point or an inner space makes the figure invalid.
  const Case cases[] = {
      // What pactl prints.
      {"Volume: front-left: 24248 /  37% / -25.91 dB,   front-right: 24248 /  37% / -25.91 dB\n"
       "        balance 0.00\n",
       37},
      {"Volume: mono: 65536 / 100% / 0.00 dB\n", 100},
      {"Volume: front-left: 98304 / 150% / 10.57 dB,   front-right: 98304 / 150% / 10.57 dB\n", 150},
      {"Volume: front-left: 0 /   0% / -inf dB,   front-right: 0 /   0% / -inf dB\n", 0},
      {"Volume: mono: 167117 / 255% / 24.40 dB\n", 255},
      {"Volume: mono: 167772 / 256% / 24.50 dB\n", std::nullopt},
      {"Volume: mono: 65536 / 1000% / 60.00 dB\n", std::nullopt},
      // No "/" at all, or nothing between the first two.
      {"Volume: 37%\n", std::nullopt},
      {"", std::nullopt},
      {"Volume: 1 // 2", std::nullopt},
      // A single "/": everything after it.
      {"Volume: 1 / 42%\n", 42},
      {"Volume: 1 /42", 42},
      // Leading zeros, a plus, white space and percent signs around the figure.
      {"x / 007% / y", 7},
      {"x / +42% / y", 42},
      {"x / 42 % / y", 42},
      {"x / 42%% / y", 42},
      {"x /\u00a042%\u3000/ y", 42},
      // Anything else in the figure.
      {"x / ++42% / y", std::nullopt},
      {"x / -1% / y", std::nullopt},
      {"x / 4 2% / y", std::nullopt},
      {"x / %42 / y", std::nullopt},
      {"x / 42.5% / y", std::nullopt},
      {"x / + / y", std::nullopt},
      {"x / 4\xff"
       "2% / y",
       std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_volume_percent(c.text);
    EXPECT_EQ(got ? std::optional<int>(*got) : std::nullopt, c.percent) << c.text;
  }
}

TEST(OsdParse, MutedOnlyWhenTheTextSaysYes) {
  // The cases show true only where ": yes" appears in lower case with its space; "Mute:yes" and
  // "Mute: Yes" are false.
  EXPECT_TRUE(parse_muted("Mute: yes\n"));
  EXPECT_TRUE(parse_muted("something: yes, really"));
  EXPECT_FALSE(parse_muted("Mute: no\n"));
  EXPECT_FALSE(parse_muted(""));
  EXPECT_FALSE(parse_muted("Mute:yes"));
  EXPECT_FALSE(parse_muted("Mute: Yes"));
  EXPECT_FALSE(parse_muted("Failure: Connection refused\n"));
}

TEST(OsdParse, U64Trimmed) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> value;
  };
  // trim removes ASCII white space and Unicode spaces such as U+00A0, U+2003 and U+3000. parse_u64
  // then takes only decimal digits with an optional leading plus, and gives nullopt for any value
  // above 18446744073709551615 instead of wrapping. The last case uses the s suffix so that the
  // NUL stays in the string and must be rejected.
  const Case cases[] = {
      {"0", 0},
      {"937\n", 937},
      {" \t42\r\n", 42},
      {"+7", 7},
      {"00012", 12},
      {"\u00a0 5 \u2003\u3000", 5},
      {"18446744073709551615", kMax64},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {"1 2", std::nullopt},
      {"0x10", std::nullopt},
      {"1.0", std::nullopt},
      {"\xff"
       "1",
       std::nullopt},
      {"1\0"s, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::text::parse_u64(platform::text::trim(c.text)), c.value) << c.text;
}

TEST(OsdParse, ChangeLinesAboutSinksAndSinkInputsCount) {
  // Only the lower-case event 'change' on a sink or sink-input counts; new and remove events,
  // other objects and an upper-case CHANGE do not.
  EXPECT_TRUE(is_sink_change_line("Event 'change' on sink #0"));
  EXPECT_TRUE(is_sink_change_line("Event 'change' on sink-input #12"));
  EXPECT_FALSE(is_sink_change_line("Event 'new' on sink #1"));
  EXPECT_FALSE(is_sink_change_line("Event 'remove' on sink #1"));
  EXPECT_FALSE(is_sink_change_line("Event 'new' on sink-input #12"));
  EXPECT_FALSE(is_sink_change_line("Event 'change' on source #1"));
  EXPECT_FALSE(is_sink_change_line("Event 'change' on server #-1"));
  EXPECT_FALSE(is_sink_change_line("Event 'CHANGE' on sink #0"));
  EXPECT_FALSE(is_sink_change_line(""));
}

TEST(OsdParse, BrightnessPercentIsTruncatedAndCappedAt100) {
  struct Case {
    std::uint64_t current, max;
    int percent;
  };
  // The percent is current times 100 over max, rounded down and capped at 100: 1 over 3 gives 33,
  // and 2 over 3 gives 66. kMax64/2 is (2^64 - 1 - 1)/2, just below half of kMax64, so the exact
  // result is a little under 50 and rounds down to 49.
  const Case cases[] = {
      {0, 100, 0},   {50, 100, 50}, {100, 100, 100}, {150, 100, 100}, {1, 3, 33},
      {2, 3, 66},    {1, 1000, 0},  {937, 937, 100}, {kMax64, 1, 100},
      // Far above 2^64 / 100: must not wrap into a small figure.
      {kMax64 / 2, kMax64, 49},     {kMax64, kMax64, 100},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brightness_percent(c.current, c.max), c.percent) << c.current << " / " << c.max;
  }
}

TEST(OsdParse, Utf8Validity) {
  EXPECT_TRUE(platform::text::is_valid_utf8(""));
  EXPECT_TRUE(platform::text::is_valid_utf8("Event 'change' on sink #0"));
  EXPECT_TRUE(platform::text::is_valid_utf8("caf\u00e9 \u3000 \U0001F50A"));
  // A NUL byte counts as valid UTF-8 here, although shown_text replaces it for Pango.
  EXPECT_TRUE(platform::text::is_valid_utf8("a\0b"s));
  EXPECT_FALSE(platform::text::is_valid_utf8("\xff"));
  EXPECT_FALSE(platform::text::is_valid_utf8("\xc3"));              // cut short
  EXPECT_FALSE(platform::text::is_valid_utf8("\xc0\xaf"));          // overlong
  EXPECT_FALSE(platform::text::is_valid_utf8("\xed\xa0\x80"));      // surrogate
  EXPECT_FALSE(platform::text::is_valid_utf8("\xf4\x90\x80\x80"));  // above U+10FFFF
}

}  // namespace
