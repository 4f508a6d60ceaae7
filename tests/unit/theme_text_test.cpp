/*
 * Tests for theme text output: hex_to_rgba's lenient colour reading, the stylesheet theme_css
 * builds from a palette, and fill_template's one-pass placeholder substitution. They also cover
 * rewrite_svg's icon recolouring and resizing, and the user stylesheet path built from HOME.
 * Expected strings are compared exactly, so spacing and number formatting are part of each
 * contract.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/style.hpp"
#include "env_var.hpp"
#include "app/theme_text.hpp"
#include "bar/icon_text.hpp"
#include "ulmot/color.hpp"
#include "ulmot/palette.hpp"

namespace {

// hex_to_rgba skips leading # signs, reads the next three two-character slices as base-16 numbers,
// and ignores the rest. A short or missing slice reads 0, so #fff gives 255, 0, 0 and #1e1e2 gives
// 30, 30, 0. A leading plus is accepted (+f is 15). A slice with a minus, a trailing non-hex
// character (as in 0x) or non-ASCII bytes reads 0, and later slices still count. Alpha prints in
// shortest form, such as 1 or 0.92.
TEST(HexToRgba, ReadsPairsOfBytes) {
  struct Case {
    std::string color;
    float alpha;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"#1e1e2e", 0.92f, "rgba(30, 30, 46, 0.92)"},
      {"#89b4fa", 0.25f, "rgba(137, 180, 250, 0.25)"},
      {"#89b4fa", 1.0f, "rgba(137, 180, 250, 1)"},
      {"#89b4fa", 0.0f, "rgba(137, 180, 250, 0)"},
      {"##89b4fa", 1.0f, "rgba(137, 180, 250, 1)"},
      {"89b4fa", 1.0f, "rgba(137, 180, 250, 1)"},
      {"#89B4FA", 1.0f, "rgba(137, 180, 250, 1)"},
      {"#89b4fa80", 1.0f, "rgba(137, 180, 250, 1)"},
      {"#fff", 1.0f, "rgba(255, 0, 0, 1)"},
      {"#1e1e2", 1.0f, "rgba(30, 30, 0, 1)"},
      {"red", 1.0f, "rgba(0, 0, 0, 1)"},
      {"white", 0.92f, "rgba(0, 0, 0, 0.92)"},
      {"", 1.0f, "rgba(0, 0, 0, 1)"},
      {"#", 1.0f, "rgba(0, 0, 0, 1)"},
      {"#+f0000", 1.0f, "rgba(15, 0, 0, 1)"},
      {"#++0000", 1.0f, "rgba(0, 0, 0, 1)"},
      {"#-10000", 1.0f, "rgba(0, 0, 0, 1)"},
      {"#f+0000", 1.0f, "rgba(0, 0, 0, 1)"},
      {"#0x1234", 1.0f, "rgba(0, 18, 52, 1)"},
      {"#\xC3\xA9" "ff00", 1.0f, "rgba(0, 255, 0, 1)"},
      {"#1e1e2e", 0.95f, "rgba(30, 30, 46, 0.95)"},
      {"#1e1e2e", 0.1f, "rgba(30, 30, 46, 0.1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.color);
    EXPECT_EQ(ulmot::hex_to_rgba(c.color, c.alpha), c.expected);
  }
}

// The default palette supplies the background (as rgba at 0.92 and as alpha() at 0.95) and the
// foreground. color4 fills the active workspace and progress, and color0 the notification cards.
// The rules are concatenated with no separator between them.
TEST(ThemeCss, DefaultPaletteGivesTheStylesheet) {
  const std::string expected =
      "* { font-family: 'Varela Round', sans-serif; font-size: 14px; }"
      "window.quorlane { background-color: rgba(30, 30, 46, 0.92); border-radius: 0; }"
      "label { color: #cdd6f4; }"
      ".workspace-btn { background: transparent; color: #cdd6f4; opacity: 0.45;border-radius: 0 0 8px 8px; "
      "border: none; outline: none; box-shadow: none;min-width: 24px; padding: 4px 8px; }"
      ".workspace-btn:hover { opacity: 0.8; }"
      ".workspace-btn.active { background: #89b4fa; opacity: 1; }"
      ".stats-box { margin-right: 8px; }"
      ".stat-pair { margin-right: 12px; }"
      ".stat-icon { margin-right: 5px; }"
      ".bt-icon { margin-right: 12px; }"
      "window.quorlane-notification { background-color: alpha(#1e1e2e, 0.95); }"
      ".notification-card { background: #45475a; border-radius: 8px;padding: 12px; margin-bottom: 8px; }"
      ".notification-summary { font-weight: bold; color: #cdd6f4; }"
      ".notification-app { color: #cdd6f4; opacity: 0.6; }"
      ".notification-body { color: #cdd6f4; }"
      "window.quorlane-osd { background-color: alpha(#1e1e2e, 0.95); border-radius: 8px; }"
      ".osd-kind { color: #cdd6f4; opacity: 0.75; font-size: 12px; }"
      ".osd-pct { color: #cdd6f4; font-weight: bold; font-size: 12px; }"
      "progressbar.osd-bar { min-height: 8px; }"
      "progressbar.osd-bar trough { background-image: none; background-color: rgba(137, 180, 250, 0.25); "
      "border-radius: 4px; min-height: 8px; }"
      "progressbar.osd-bar trough progress { background-image: none; background-color: #89b4fa; "
      "border-radius: 4px; min-height: 8px; }";
  EXPECT_EQ(app::theme_css(ulmot::default_palette()), expected);
}

// The main window background goes through hex_to_rgba, so a colour word becomes zeros there, while
// the alpha() rules insert the palette text as written.
TEST(ThemeCss, ColourWordsGoInUnchangedOrAsZeroPairs) {
  ulmot::Palette p = ulmot::default_palette();
  p.background = "white";
  const std::string css = app::theme_css(p);
  EXPECT_NE(css.find("window.quorlane { background-color: rgba(0, 0, 0, 0.92);"), std::string::npos);
  EXPECT_NE(css.find("window.quorlane-notification { background-color: alpha(white, 0.95); }"), std::string::npos);
  EXPECT_NE(css.find("window.quorlane-osd { background-color: alpha(white, 0.95);"), std::string::npos);
}

// fill_template replaces {0} to {5} with the matching value in a single pass. Substituted text is
// not scanned again, and any other brace text stays as is.
TEST(FillTemplate, ReplacesEachPlaceholderOnceInOnePass) {
  EXPECT_EQ(app::fill_template("{0}{1}{2}{3}{4}{5}{0}", {"a", "b", "c", "d", "e", "f"}), "abcdefa");
  // Text that looks like a placeholder is left alone, also inside a value.
  EXPECT_EQ(app::fill_template("{6} {x} { } {0} {", {"{1}", "b", "", "", "", ""}), "{6} {x} { } {1} {");
}

// rewrite_svg changes only the exact double-quoted width then height pair of 24 to 16, and only
// exact-case currentColor to the XML-escaped foreground. The size swap does not touch text brought
// in by the foreground.
TEST(RewriteSvg, RecoloursAndShrinksOnlyTheExactTexts) {
  struct Case {
    const char* name;
    std::string svg;
    std::string foreground;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"both replacements", R"(<svg width="24" height="24"><path fill="currentColor" stroke="currentColor"/></svg>)",
       "#cdd6f4", R"(<svg width="16" height="16"><path fill="#cdd6f4" stroke="#cdd6f4"/></svg>)"},
      {"size text twice", R"(<svg width="24" height="24"><svg width="24" height="24"/></svg>)", "#fff",
       R"(<svg width="16" height="16"><svg width="16" height="16"/></svg>)"},
      {"other attribute order", R"(<svg height="24" width="24"/>)", "#fff", R"(<svg height="24" width="24"/>)"},
      {"single quotes", R"(<svg width='24' height='24'/>)", "#fff", R"(<svg width='24' height='24'/>)"},
      {"lower-case currentcolor", R"(<path fill="currentcolor"/>)", "#fff", R"(<path fill="currentcolor"/>)"},
      {"foreground escaped", R"(<path fill="currentColor"/>)", R"(a"b<c>&d'e)",
       R"(<path fill="a&quot;b&lt;c&gt;&amp;d&apos;e"/>)"},
      {"foreground that spells the size", R"(<path fill="currentColor"/>)", R"(width="24" height="24")",
       R"(<path fill="width=&quot;24&quot; height=&quot;24&quot;"/>)"},
      {"foreground kept as given", R"(<path fill="currentColor"/>)", "White ", R"(<path fill="White "/>)"},
      {"empty", "", "#fff", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bar::rewrite_svg(c.svg, c.foreground), c.expected);
  }
}

}  // namespace

namespace {

// user_stylesheet_path ignores XDG_CONFIG_HOME and appends .config/quorlane/style.css to HOME. An
// unset, empty or non-UTF-8 HOME counts as empty, giving a path from the root.
TEST(UserStylesheet, PathComesFromHomeAlone) {
  struct Case {
    const char* name;
    std::optional<std::string> home;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"home set", "/home/u", "/home/u/.config/quorlane/style.css"},
      {"home unset", std::nullopt, "/.config/quorlane/style.css"},
      {"home empty", "", "/.config/quorlane/style.css"},
      {"home not UTF-8", "/home/\xff", "/.config/quorlane/style.css"},
  };
  quorlane::test::ScopedEnv config("XDG_CONFIG_HOME", "/elsewhere");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quorlane::test::ScopedEnv home("HOME", c.home);
    EXPECT_EQ(app::user_stylesheet_path(), c.expected);
  }
}

}  // namespace
