/*
 * Tests styling. ulmot::apply_css and apply_user_css fill a ProviderSlot, whose single provider is
 * reused on each call and sits at application or user priority. app::apply_theme combines a
 * palette read from wal/colors.json under the cache directory with the user's quorlane/style.css.
 * bar::load_svg_icon renders assets at 16 px in the palette foreground, and a stat pair is laid
 * out. Results are read back from freshly built widgets' measured sizes and colours, and from
 * downloaded texture pixels. Every provider the tests add leaves the display when its owner goes
 * out of scope.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/style.hpp"
#include "bar/assets.hpp"
#include "bar/icons.hpp"
#include "bar/stats_module.hpp"
#include "env_var.hpp"
#include "runtime/fault.hpp"
#include "temp_dir.hpp"
#include "ulmot/gtk.hpp"

namespace {

using quorlane::test::ScopedEnv;
using quorlane::test::TempDir;

GdkDisplay* display() { return gdk_display_get_default(); }

// A provider of the test's own, to bracket the library's priorities.
class TestProvider {
 public:
  // From GTK 4.12 the provider loads from a string; earlier versions use load_from_data, where -1
  // marks a NUL-terminated text. Adding a provider for the display is deprecated in newer GTK,
  // hence the silenced warnings.
  TestProvider(const std::string& css, unsigned priority) : provider_(gtk_css_provider_new()) {
#if GTK_CHECK_VERSION(4, 12, 0)
    gtk_css_provider_load_from_string(provider_, css.c_str());
#else
    gtk_css_provider_load_from_data(provider_, css.c_str(), -1);
#endif
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_add_provider_for_display(display(), GTK_STYLE_PROVIDER(provider_), priority);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
  // Takes the provider off the display, then drops the reference that gtk_css_provider_new
  // returned.
  ~TestProvider() {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_remove_provider_for_display(display(), GTK_STYLE_PROVIDER(provider_));
    G_GNUC_END_IGNORE_DEPRECATIONS
    g_object_unref(provider_);
  }

 private:
  GtkCssProvider* provider_;
};

// A slot whose provider leaves the display with the test, so that tests do
// not see each other's rules (the library itself never removes one).
struct TestSlot {
  ulmot::ProviderSlot slot;
  ~TestSlot() {
    // An empty slot, such as one whose user file never existed, has no provider to remove.
    if (!slot.provider()) return;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_style_context_remove_provider_for_display(display(), GTK_STYLE_PROVIDER(slot.provider()));
    G_GNUC_END_IGNORE_DEPRECATIONS
  }
};

std::string css_text(GtkCssProvider* provider) {
  // The returned text is newly allocated and the caller must free it with g_free, so it is copied
  // into a std::string first.
  char* text = gtk_css_provider_to_string(provider);
  std::string out = text;
  g_free(text);
  return out;
}

// A new widget takes its style from the display's providers as they are now.
// Widgets that already exist restyle only on their window's next frame, which
// a headless compositor may hold back, so every check builds a fresh one.
class FreshWidget {
 public:
  // A new widget starts with a floating reference. Sinking it makes this object the owner, and the
  // destructor's unref frees the widget.
  explicit FreshWidget(GtkWidget* widget) : widget_(GTK_WIDGET(g_object_ref_sink(widget))) {}
  ~FreshWidget() { g_object_unref(widget_); }
  FreshWidget(const FreshWidget&) = delete;
  FreshWidget& operator=(const FreshWidget&) = delete;
  GtkWidget* get() const { return widget_; }

 private:
  GtkWidget* widget_;
};

// The minimum size of an empty box: exactly the CSS min-height (or
// min-width) that won the cascade for its class.
int min_size(const char* css_class, GtkOrientation o = GTK_ORIENTATION_VERTICAL) {
  FreshWidget box(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  gtk_widget_add_css_class(box.get(), css_class);
  int min = 0;
  // A for-size of -1 measures with no constraint in the other direction.
  gtk_widget_measure(box.get(), o, -1, &min, nullptr, nullptr, nullptr);
  return min;
}

// A label's colour as 0xRRGGBB.
unsigned label_color() {
  FreshWidget label(gtk_label_new("x"));
  GdkRGBA c{};
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_style_context_get_color(gtk_widget_get_style_context(label.get()), &c);
  G_GNUC_END_IGNORE_DEPRECATIONS
  auto byte = [](float v) { return static_cast<unsigned>(std::lround(v * 255)); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

// The test providers at 599/601 and 799/801 bracket GTK's application (600) and user (800)
// priorities. A rule at 599 loses to the library's css at 600, so "prio-below-css" stays 30. A
// rule at 601 wins, giving 41. The same holds around the user file.
TEST(Providers, CssTextSitsAtApplicationAndUserFileAtUserPriority) {
  TempDir dir("quorlane-theme-gui");
  const auto user_file = dir.write_file("style.css", ".prio-below-user, .prio-above-user { min-height: 31px; }");

  TestSlot css, user;
  ulmot::apply_css(".prio-below-css, .prio-above-css { min-height: 30px; }", css.slot);
  ulmot::apply_user_css(user_file.string(), user.slot);
  TestProvider p599(".prio-below-css { min-height: 40px; }", 599);
  TestProvider p601(".prio-above-css { min-height: 41px; }", 601);
  TestProvider p799(".prio-below-user { min-height: 42px; }", 799);
  TestProvider p801(".prio-above-user { min-height: 43px; }", 801);

  EXPECT_EQ(min_size("prio-below-css"), 30);
  EXPECT_EQ(min_size("prio-above-css"), 41);
  EXPECT_EQ(min_size("prio-below-user"), 31);
  EXPECT_EQ(min_size("prio-above-user"), 43);
}

TEST(Providers, ApplyCssTwiceReplacesTheContentOfOneProvider) {
  TestSlot s;
  ulmot::apply_css(".twice { min-height: 11px; }", s.slot);
  GtkCssProvider* first = s.slot.provider();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(min_size("twice"), 11);

  ulmot::apply_css(".twice { min-width: 13px; }", s.slot);
  // The same pointer as before: the second call reloads the existing provider and adds no new one.
  EXPECT_EQ(s.slot.provider(), first);
  // Had a second provider been added, the first one's rule would still hold.
  EXPECT_EQ(min_size("twice"), 0);
  EXPECT_EQ(min_size("twice", GTK_ORIENTATION_HORIZONTAL), 13);
  // The serialized provider no longer contains the first rule at all.
  EXPECT_EQ(css_text(first).find("min-height"), std::string::npos);
}

TEST(Providers, UserFileComesGoesAndKeepsItsProvider) {
  TempDir dir("quorlane-theme-gui");
  const std::string path = (dir / "style.css").string();
  TestSlot s;

  // Goes through missing, then invalid, then valid, then deleted. Only a valid file creates a
  // provider. Deleting the file later empties that same provider and leaves it registered.
  ulmot::apply_user_css(path, s.slot);
  EXPECT_EQ(s.slot.provider(), nullptr) << "a missing file registers nothing";
  dir.write_file("style.css", "\xff\xfe not UTF-8");
  ulmot::apply_user_css(path, s.slot);
  EXPECT_EQ(s.slot.provider(), nullptr) << "a file that is not UTF-8 counts as unreadable";

  dir.write_file("style.css", ".user-file { min-height: 21px; }");
  ulmot::apply_user_css(path, s.slot);
  GtkCssProvider* provider = s.slot.provider();
  ASSERT_NE(provider, nullptr);
  EXPECT_EQ(min_size("user-file"), 21);

  std::filesystem::remove(path);
  ulmot::apply_user_css(path, s.slot);
  EXPECT_EQ(s.slot.provider(), provider);
  EXPECT_EQ(min_size("user-file"), 0);
  EXPECT_EQ(css_text(provider), "");
}

TEST(Providers, ApplyThemeUsesThePaletteAndTheUserStylesheetWins) {
  TempDir home("quorlane-theme-home");
  ScopedEnv home_env("HOME", home.str());
  // With XDG_CACHE_HOME unset, the palette is looked up under HOME/.cache, which is where the file
  // below is written.
  ScopedEnv xdg("XDG_CACHE_HOME", std::nullopt);
  home.write_file(".cache/wal/colors.json", R"({"special": {"foreground": "#102030"}})");

  app::apply_theme();
  EXPECT_EQ(label_color(), 0x102030u);

  home.write_file(".config/quorlane/style.css", "label { color: #405060; }");
  // The user stylesheet's label colour overrides the palette foreground.
  app::apply_theme();
  EXPECT_EQ(label_color(), 0x405060u);

  // A reload reads both files again: new palette, and the user rules gone.
  home.write_file(".cache/wal/colors.json", R"({"special": {"foreground": "#708090"}})");
  std::filesystem::remove(home / ".config/quorlane/style.css");
  app::apply_theme();
  EXPECT_EQ(label_color(), 0x708090u);
}

// ---- icons -------------------------------------------------------------------

struct Pixels {
  int width = 0, height = 0;
  std::vector<std::array<int, 4>> rgba;  // straight alpha
};

Pixels pixels_of(const Glib::RefPtr<Gdk::Texture>& texture) {
  Pixels p;
  p.width = texture->get_width();
  p.height = texture->get_height();
  // ARGB32 takes 4 bytes per pixel with no padding, so the stride is width × 4.
  const std::size_t stride = static_cast<std::size_t>(p.width) * 4;
  std::vector<guchar> data(stride * static_cast<std::size_t>(p.height));
  // Premultiplied ARGB32 in native byte order: B, G, R, A on little endian.
  gdk_texture_download(texture->gobj(), data.data(), stride);
  for (std::size_t i = 0; i + 3 < data.size(); i += 4) {
    // Rebuilds each native-endian 32-bit word from its four bytes, so alpha sits in the top byte
    // and red, green and blue below it.
    const guint32 px = static_cast<guint32>(data[i]) | static_cast<guint32>(data[i + 1]) << 8 |
                       static_cast<guint32>(data[i + 2]) << 16 | static_cast<guint32>(data[i + 3]) << 24;
    const guint32 alpha = px >> 24;
    const int a = static_cast<int>(alpha);
    // Undoes premultiplication with rounding. For example, alpha 128 and a stored channel of 64
    // give (64·255 + 64) / 128 = 128. A fully transparent pixel gives 0 in every channel.
    auto straight = [alpha](guint32 c) { return alpha ? static_cast<int>((c * 255 + alpha / 2) / alpha) : 0; };
    p.rgba.push_back({straight(px >> 16 & 0xff), straight(px >> 8 & 0xff), straight(px & 0xff), a});
  }
  return p;
}

// Every nearly opaque pixel has the colour, and there is at least one.
::testing::AssertionResult drawn_in(const Pixels& p, int r, int g, int b) {
  int opaque = 0;
  for (const auto& px : p.rgba) {
    // Pixels below alpha 200, such as anti-aliased edges, are skipped, because un-premultiplying
    // them drifts. Each remaining channel may differ by at most 3.
    if (px[3] < 200) continue;
    ++opaque;
    if (std::abs(px[0] - r) > 3 || std::abs(px[1] - g) > 3 || std::abs(px[2] - b) > 3) {
      return ::testing::AssertionFailure() << "pixel " << px[0] << "," << px[1] << "," << px[2] << "," << px[3];
    }
  }
  if (!opaque) return ::testing::AssertionFailure() << "no opaque pixel";
  return ::testing::AssertionSuccess();
}

class Icons : public ::testing::Test {
 protected:
  // Writes wal/colors.json into cache_, where xdg_ points XDG_CACHE_HOME.
  void palette_foreground(const std::string& fg) {
    cache_.write_file("wal/colors.json", R"({"special": {"foreground": ")" + fg + R"("}})");
  }
  // cache_ is declared before xdg_, so the directory exists before the variable points at it and
  // outlives it at teardown.
  TempDir cache_{"quorlane-theme-cache"};
  ScopedEnv xdg_{"XDG_CACHE_HOME", cache_.str()};
};

TEST_F(Icons, EveryAssetIs16PixelsInThePaletteForeground) {
  palette_foreground("#ff8000");
  const std::vector<const assets::IconAsset*> all = {
      &assets::kWifiConnecting, &assets::kBattery3Bars, &assets::kBattery2Bars, &assets::kBattery1Bar,
      &assets::kAcPower,        &assets::kBluetoothOff, &assets::kBluetooth,    &assets::kBluetoothConnected,
      &assets::kWifiStrong,     &assets::kWifiMedium,   &assets::kWifiWeak,     &assets::kWifiDisconnect,
      &assets::kCpu,            &assets::kRamUsage,     &assets::kPowerDraw};
  for (const auto* asset : all) {
    SCOPED_TRACE(*asset);
    const auto texture = bar::load_svg_icon(*asset);
    ASSERT_TRUE(texture);
    const Pixels p = pixels_of(texture);
    EXPECT_EQ(p.width, 16);
    EXPECT_EQ(p.height, 16);
    EXPECT_TRUE(drawn_in(p, 0xff, 0x80, 0x00));
  }
}

TEST_F(Icons, PaletteIsReadForEachIcon) {
  TempDir dir("quorlane-theme-icon");
  // The square is filled with currentColor, so its pixels show which foreground was read at load
  // time.
  const std::string square = dir.write_file("square.svg",
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
      R"(<rect x="3" y="3" width="18" height="18" fill="currentColor"/></svg>)").string();
  palette_foreground("#204060");
  EXPECT_TRUE(drawn_in(pixels_of(bar::load_svg_icon(square)), 0x20, 0x40, 0x60));
  // Rewriting the palette between loads must change the colour, so nothing from the first load is
  // reused.
  palette_foreground("#a0c0e0");
  EXPECT_TRUE(drawn_in(pixels_of(bar::load_svg_icon(square)), 0xa0, 0xc0, 0xe0));

  // A value that would break the markup unescaped still decodes.
  palette_foreground(R"(#fff\" onload=\"x<&')");
  const auto texture = bar::load_svg_icon(square);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->get_width(), 16);
}

TEST_F(Icons, UndecodableAssetIsTheSvgLoadFault) {
  TempDir dir("quorlane-theme-icon");
  // A missing file, non-SVG text and an empty file must all raise runtime::Fault with "svg load";
  // returning normally fails the test.
  const std::vector<std::string> paths = {
      (dir / "missing.svg").string(),
      dir.write_file("text.svg", "not an image").string(),
      dir.write_file("empty.svg", "").string(),
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    try {
      bar::load_svg_icon(path);
      ADD_FAILURE() << "no fault";
    } catch (const runtime::Fault& f) {
      EXPECT_STREQ(f.what(), "svg load");
    }
  }
}

TEST(StatWidgets, PairHoldsTheIconThenTheLabel) {
  Gtk::Label* label = bar::stat_label();
  EXPECT_TRUE(label->has_css_class("stat-label"));
  EXPECT_EQ(label->get_xalign(), 0.0f);
  EXPECT_EQ(label->get_text(), "");

  // The pair holds an image for the asset, then the given label, and nothing after it.
  Gtk::Box* box = bar::stat_pair(assets::kCpu, *label);
  EXPECT_TRUE(box->has_css_class("stat-pair"));
  EXPECT_EQ(box->get_orientation(), Gtk::Orientation::HORIZONTAL);
  EXPECT_EQ(box->get_spacing(), 0);
  auto* image = dynamic_cast<Gtk::Image*>(box->get_first_child());
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(image->has_css_class("stat-icon"));
  EXPECT_EQ(image->get_storage_type(), Gtk::Image::Type::PAINTABLE);
  EXPECT_EQ(image->get_next_sibling(), label);
  EXPECT_EQ(label->get_next_sibling(), nullptr);
  // Never parented: the managed widgets go with the box.
  g_object_ref_sink(box->gobj());
  g_object_unref(box->gobj());
}

}  // namespace
