// main() for GTK widget tests: one headless sway and one private session bus
// for the whole test process, then GTK initialised once before the tests.
#include <cstdlib>
#include <iostream>
#include <memory>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include "gui_main.hpp"
#include "private_bus.hpp"

namespace {
quorlane::test::HeadlessSway* the_sway = nullptr;
}  // namespace

quorlane::test::HeadlessSway& quorlane::test::gui_sway() { return *the_sway; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);

  // Software GL costs four times the memory and start-up time of cairo under
  // a headless compositor, and widget tests do not test the renderer. A
  // renderer chosen by whoever runs the tests is kept.
  setenv("GSK_RENDERER", "cairo", 0);
  // Without this, GTK starts an accessibility bus on the private session bus
  // for every test process; widget tests read accessible state in-process.
  setenv("GTK_A11Y", "none", 0);
  // Settings stay in memory: no dconf writes, no dconf traffic on the bus.
  setenv("GSETTINGS_BACKEND", "memory", 0);
  setenv("GDK_BACKEND", "wayland", 1);
  unsetenv("DISPLAY");

  std::unique_ptr<quorlane::test::HeadlessSway> sway;
  std::unique_ptr<quorlane::test::PrivateBus> bus;
  try {
    sway = std::make_unique<quorlane::test::HeadlessSway>();
    bus = std::make_unique<quorlane::test::PrivateBus>(quorlane::test::PrivateBus::Kind::Session);
  } catch (const std::exception& e) {
    std::cerr << "gui test environment: " << e.what() << '\n';
    return 1;
  }

  the_sway = sway.get();
  gtk_init();
  Gtk::init_gtkmm_internals();

  return RUN_ALL_TESTS();
}
