/*
 * Tests for ulmot's palette loading. load_palette reads wal/colors.json under the cache folder and
 * keeps the defaults for the whole palette when the content is malformed, for example trailing
 * text, a wrong value type or a byte-order mark. parse_wal_colors exposes the raw colour map.
 * palette_file_path picks the folder from XDG_CACHE_HOME, HOME or the password database. File
 * cases run against a temporary cache folder named by XDG_CACHE_HOME and compare against the
 * defaults altered only by each case's expect function.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "env_var.hpp"
#include "temp_dir.hpp"
#include "ulmot/palette.hpp"

namespace {

using quorlane::test::ScopedEnv;
using quorlane::test::TempDir;
using ulmot::Palette;

struct FileCase {
  const char* name;
  std::optional<std::string> text;  // nullopt: no file at all
  std::function<void(Palette&)> expect = {};  // applied to the defaults; none: the default palette
};

// Builds the expected palette from the defaults, so a case lists only the colours it changes.
Palette with(const std::function<void(Palette&)>& change) {
  Palette p = ulmot::default_palette();
  if (change) change(p);
  return p;
}

const std::string kValid = R"({"colors": {"color4": "#010203"}})";

// A wrong value type under colors, even under an unused name, discards the whole file, while a
// null special colour only keeps that one default. Inside colors a repeated name takes the later
// value, but a repeated background or foreground keeps every default. Only a trailing line feed
// may follow the value. The array form is a colors object and then a two-element [background,
// foreground] array, a shape special may also take; arrays of other sizes give the defaults.
const std::vector<FileCase> kFileCases = {
    {"no file", std::nullopt},
    {"empty", ""},
    {"whitespace only", " \n\t\r "},
    {"byte-order mark", "\xEF\xBB\xBF" + kValid},
    {"not UTF-8", R"({"special": {"foreground": ")" "\xff" R"("}})"},
    {"only color4", kValid, [](Palette& p) { p.color4 = "#010203"; }},
    {"null foreground",
     R"({"special": {"background": "#111111", "foreground": null}})",
     [](Palette& p) { p.background = "#111111"; }},
    {"special null", R"({"special": null})"},
    {"empty object", "{}"},
    {"every colour",
     R"({"special": {"background": "#000001", "foreground": "#000002"},
         "colors": {"color0": "#100000", "color1": "#110000", "color2": "#120000", "color3": "#130000",
                    "color4": "#140000", "color5": "#150000", "color6": "#160000", "color7": "#170000",
                    "color8": "#180000"}})",
     [](Palette& p) {
       // The ten values follow the order background, foreground, then color0 to color7, matching
       // the file's names.
       p = Palette{"#000001", "#000002", "#100000", "#110000", "#120000", "#130000",
                   "#140000", "#150000", "#160000", "#170000"};
     }},
    {"number in colors", R"({"colors": {"color4": "#010203", "color0": 1}})"},
    {"boolean under an unused name", R"({"colors": {"color4": "#010203", "unused": true}})"},
    {"null in colors", R"({"colors": {"color0": null}})"},
    {"array in colors", R"({"colors": {"color0": ["#000000"]}})"},
    {"colors not an object", R"({"colors": ["#000000"]})"},
    {"colors null", R"({"colors": null})"},
    {"repeated name in colors: the later counts",
     R"({"colors": {"color1": "#aaaaaa", "color1": "#bbbbbb"}})",
     [](Palette& p) { p.color1 = "#bbbbbb"; }},
    {"colors twice", R"({"colors": {"color1": "#aaaaaa"}, "colors": {}})"},
    {"special twice, first null", R"({"special": null, "special": {"background": "#123456"}})"},
    {"background twice", R"({"special": {"background": "#123456", "background": "#654321"}})"},
    {"foreground twice, first null", R"({"special": {"foreground": null, "foreground": "#654321"}})"},
    {"trailing line feed", kValid + "\n", [](Palette& p) { p.color4 = "#010203"; }},
    {"trailing character", kValid + "x"},
    {"second value", kValid + " {}"},
    {"trailing NUL", kValid + std::string(1, '\0')},
    {"comment", "// palette\n" + kValid},
    {"truncated", R"({"colors": {"color4": "#010203")"},
    {"other members skipped",
     R"({"wallpaper": "/x.png", "alpha": 100, "nested": [1, {"a": null, "b": [true, false]}],
         "special": {"cursor": "#ffffff", "background": "#222222", "extra": {"x": [1.5]}},
         "unused": {"colors": 1}})",
     [](Palette& p) { p.background = "#222222"; }},
    {"repeated skipped member", R"({"alpha": 1, "alpha": 2, "special": {"cursor": 1, "cursor": 2}})"},
    {"texts used unchanged",
     R"({"special": {"background": "white", "foreground": ""}, "colors": {"color0": " #ABC "}})",
     [](Palette& p) {
       p.background = "white";
       p.foreground = "";
       p.color0 = " #ABC ";
     }},
    {"unescaped", R"({"special": {"foreground": "\u0023abcdef"}})", [](Palette& p) { p.foreground = "#abcdef"; }},
    {"names are exact", R"({"colors": {"Color0": "#ffffff", "color00": "#ffffff", " color0": "#ffffff"}})"},
    {"array form", R"([{"color2": "#0a0b0c"}, null])", [](Palette& p) { p.color2 = "#0a0b0c"; }},
    {"array form with special array",
     R"([{}, ["#101010", null]])",
     [](Palette& p) { p.background = "#101010"; }},
    {"special as an array in the object form",
     R"({"special": [null, "#202020"]})",
     [](Palette& p) { p.foreground = "#202020"; }},
    {"empty array", "[]"},
    {"one-element array", "[{}]"},
    {"three-element array", "[{}, null, null]"},
    {"special array of one", R"({"special": ["#101010"]})"},
    {"special array of three", R"({"special": ["#101010", "#202020", "#303030"]})"},
    {"number in special", R"({"special": {"background": 1}})"},
    {"special a string", R"({"special": "#101010"})"},
    {"top-level string", R"("#101010")"},
    {"top-level number", "42"},
    {"top-level null", "null"},
    {"top-level true", "true"},
};

// Member order matters: cache_ is built first so xdg_ can point XDG_CACHE_HOME at it. On teardown
// the variable is restored before the folder is removed.
class PaletteFile : public ::testing::Test {
 protected:
  TempDir cache_{"quorlane-theme-cache"};
  ScopedEnv xdg_{"XDG_CACHE_HOME", cache_.str()};
};

TEST_F(PaletteFile, ReadsOnlyWhatTheFormatAllows) {
  for (const auto& c : kFileCases) {
    SCOPED_TRACE(c.name);
    // Removing first keeps a file from an earlier case out of a no-file case. remove on a missing
    // file just returns false.
    std::filesystem::remove(cache_ / "wal/colors.json");
    if (c.text) cache_.write_file("wal/colors.json", *c.text);
    EXPECT_EQ(ulmot::load_palette(), with(c.expect));
  }
}

// load_palette keeps no cached result: rewriting the file between calls changes what it returns.
TEST_F(PaletteFile, IsReadAnewOnEveryCall) {
  cache_.write_file("wal/colors.json", R"({"colors": {"color3": "#333333"}})");
  EXPECT_EQ(ulmot::load_palette().color3, "#333333");
  cache_.write_file("wal/colors.json", R"({"colors": {"color3": "#444444"}})");
  EXPECT_EQ(ulmot::load_palette().color3, "#444444");
}

// parse_wal_colors keeps every string under colors, known name or not. color_or_default looks
// names up case-sensitively and falls back to the given default.
TEST(PaletteReader, KeepsEveryColourName) {
  const auto wal = ulmot::parse_wal_colors(R"({"colors": {"background": "#1", "x": "#2"}})");
  ASSERT_TRUE(wal);
  EXPECT_EQ(wal->colors.size(), 2u);
  EXPECT_FALSE(wal->special);
  EXPECT_EQ(ulmot::color_or_default(wal->colors, "x", "#d"), "#2");
  EXPECT_EQ(ulmot::color_or_default(wal->colors, "X", "#d"), "#d");
}

// The skipped value nests ten thousand arrays deep, and the colors member after it must still be
// read.
TEST(PaletteReader, DeepNestingInASkippedMemberIsWellFormed) {
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  const auto wal = ulmot::parse_wal_colors(R"({"deep": )" + deep + R"(, "colors": {"color5": "#555555"}})");
  ASSERT_TRUE(wal);
  EXPECT_EQ(wal->colors.at("color5"), "#555555");
}

TEST(PaletteDefaults, AreTheBuiltInColours) {
  EXPECT_EQ(ulmot::default_palette(), (Palette{"#1e1e2e", "#cdd6f4", "#45475a", "#f38ba8", "#a6e3a1", "#f9e2af",
                                               "#89b4fa", "#f5c2e7", "#94e2d5", "#bac2de"}));
}

// getpwuid may return null, leaving no known home folder; the empty string then makes the cases
// below expect the ~ form.
std::string passwd_home() {
  passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

// palette_file_path uses XDG_CACHE_HOME only when it is an absolute path; otherwise it takes
// HOME/.cache. An unset or empty HOME is replaced by the password database entry, and by ~ when
// that is empty too.
TEST(PaletteFolder, FollowsTheEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::string expected;
  };
  const std::string pw = passwd_home();
  const std::vector<Case> cases = {
      {"absolute cache folder", "/cache", "/home/u", "/cache/wal/colors.json"},
      {"relative cache folder is ignored", "rel/cache", "/home/u", "/home/u/.cache/wal/colors.json"},
      {"empty cache folder is ignored", "", "/home/u", "/home/u/.cache/wal/colors.json"},
      {"no cache folder", std::nullopt, "/home/u", "/home/u/.cache/wal/colors.json"},
      {"no HOME: the password database",
       std::nullopt, std::nullopt, pw.empty() ? "~/.cache/wal/colors.json" : pw + "/.cache/wal/colors.json"},
      {"empty HOME: the password database",
       std::nullopt, "", pw.empty() ? "~/.cache/wal/colors.json" : pw + "/.cache/wal/colors.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg("XDG_CACHE_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(ulmot::palette_file_path(), c.expected);
  }
}

// A relative cache folder such as . is also ignored when loading, so the file under HOME/.cache is
// read.
TEST(PaletteFolder, RelativeCacheFolderFallsBackToHome) {
  TempDir home("quorlane-theme-home");
  home.write_file(".cache/wal/colors.json", R"({"colors": {"color6": "#666666"}})");
  ScopedEnv xdg("XDG_CACHE_HOME", ".");
  ScopedEnv h("HOME", home.str());
  EXPECT_EQ(ulmot::load_palette().color6, "#666666");
}

}  // namespace
