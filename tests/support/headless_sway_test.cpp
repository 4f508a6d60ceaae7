// The GUI fixture itself: a window really maps on the headless compositor that
// quorlane_gui_main started, and screenshots of it can be taken.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "headless_sway.hpp"
#include "main_loop.hpp"
#include "temp_dir.hpp"

namespace quorlane::test {
namespace {

TEST(HeadlessSession, WindowMapsOnTheHeadlessOutput) {
  Gtk::Window window;
  Gtk::Label label("smoke");
  window.set_child(label);
  window.present();
  ASSERT_TRUE(run_main_context_until([&] { return window.get_mapped(); }));
  EXPECT_TRUE(label.get_mapped());
  ASSERT_TRUE(run_main_context_until([&] { return label.get_width() > 0; }));
  window.set_visible(false);
  EXPECT_TRUE(run_main_context_until([&] { return !window.get_mapped(); }));
}

TEST(HeadlessSession, ScreenshotIsAPngOfTheWholeOutput) {
  // The process-wide sway's client settings are in the environment; a second
  // compositor here checks that the fixture can also be used per test.
  HeadlessSway sway;
  EXPECT_EQ(std::getenv("WAYLAND_DISPLAY"), sway.wayland_display());
  TempDir dir;
  const auto png = dir / "shot.png";
  ASSERT_TRUE(sway.screenshot(png)) << sway.log();

  std::ifstream in(png, std::ios::binary);
  std::string header(24, '\0');
  ASSERT_TRUE(in.read(header.data(), static_cast<std::streamsize>(header.size())));
  EXPECT_EQ(header.substr(0, 8), "\x89PNG\r\n\x1a\n");
  auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(header[at]) << 24) | (static_cast<unsigned char>(header[at + 1]) << 16) |
           (static_cast<unsigned char>(header[at + 2]) << 8) | static_cast<unsigned char>(header[at + 3]);
  };
  EXPECT_EQ(be32(16), 1280u);
  EXPECT_EQ(be32(20), 720u);
}

}  // namespace
}  // namespace quorlane::test
