/*
 * Tests the on-screen display window that osd::run_osd_window builds and drives. Each test spawns
 * the loop on the default main context with its own channel, picks out the new toplevel with the
 * "quorlane-osd" class, and walks its tree to the kind label, the percent label and the bar.
 * Events go in through the channel's sender. The main context is then spun until the widgets show
 * the expected text and visibility. The tests cover the untouched layer-shell layout, the mapping
 * from event to text and bar fraction, the order of a burst, and the hide timer that acts only for
 * the latest ticket.
 */
#include "osd/window.hpp"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_loop.hpp"
#include "platform/layer_shell.hpp"
#include "runtime/channel.hpp"
#include "runtime/runtime.hpp"
#include "widget_tree.hpp"

namespace {

using quorlane::test::children;
using quorlane::test::classes;

using namespace std::chrono_literals;
using osd::Brightness;
using osd::OsdEvent;
using osd::Volume;
using quorlane::test::run_main_context_for;
using quorlane::test::run_main_context_until;
namespace ls = platform::layer_shell;

// An OSD window that is not in `known`: windows of earlier tests may linger
// until their last hide timer has run.
Gtk::Window* find_new_osd_window(const std::vector<Gtk::Window*>& known) {
  // Returns the first matching toplevel in list order, or null while the loop has not built its
  // window yet, which is what start() polls for.
  for (auto* w : Gtk::Window::list_toplevels()) {
    if (w->has_css_class("quorlane-osd") && std::find(known.begin(), known.end(), w) == known.end()) return w;
  }
  return nullptr;
}

// The OSD's widgets, found by walking the window's tree.
struct OsdWidgets {
  Gtk::Window* window = nullptr;
  Gtk::Label* kind = nullptr;
  Gtk::Label* percent = nullptr;
  Gtk::ProgressBar* bar = nullptr;
};

// Expects the outer box to hold exactly two children, a row of two labels and then the bar. Any
// other shape returns early with the label and bar pointers still null. A child of the wrong type
// also leaves its pointer null through dynamic_cast. start() asserts on all three pointers.
OsdWidgets widgets_of(Gtk::Window& window) {
  OsdWidgets w{&window};
  auto* outer = window.get_child();
  if (!outer || children(*outer).size() != 2) return w;
  auto* row = children(*outer)[0];
  if (children(*row).size() != 2) return w;
  w.kind = dynamic_cast<Gtk::Label*>(children(*row)[0]);
  w.percent = dynamic_cast<Gtk::Label*>(children(*row)[1]);
  w.bar = dynamic_cast<Gtk::ProgressBar*>(children(*outer)[1]);
  return w;
}

// Runs the OSD loop on the main context with its own queue, closed at the
// end.
class OsdWindowTest : public ::testing::Test {
 protected:
  // The snapshot is taken before spawning, so that only the window made by this loop counts as
  // new. The ASSERTs here only return from start(), so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void start(std::chrono::milliseconds hide_after) {
    const auto before = Gtk::Window::list_toplevels();
    // The sender sits in an optional so that TearDown can drop it and so close this test's queue.
    auto [tx, rx] = runtime::channel<OsdEvent>(osd::OSD_QUEUE_CAPACITY);
    sender_.emplace(std::move(tx));
    runtime::spawn_on(g_main_context_default(), osd::run_osd_window(std::move(rx), hide_after));
    ASSERT_TRUE(run_main_context_until([&] { return find_new_osd_window(before) != nullptr; }));
    osd_ = widgets_of(*find_new_osd_window(before));
    ASSERT_TRUE(osd_.kind && osd_.percent && osd_.bar);
  }

  void send(const OsdEvent& event) {
    OsdEvent copy = event;
    // Nothing retries: a queue that does not take the event at once, for example because it is
    // full, fails the test.
    ASSERT_EQ(sender_->try_send(copy), runtime::TrySend::Sent);
  }

  // Sends `event` and waits until the loop has shown it.
  void show(const OsdEvent& event, const std::string& kind, const std::string& percent) {
    send(event);
    // All three conditions must hold together, because text and visibility may change in separate
    // steps. On a timeout the message shows what the labels held instead.
    ASSERT_TRUE(run_main_context_until(
        [&] { return osd_.kind->get_text().raw() == kind && osd_.percent->get_text().raw() == percent && osd_.window->get_visible(); }))
        << "expected " << kind << " " << percent << ", showing " << osd_.kind->get_text() << " "
        << osd_.percent->get_text();
  }

  void TearDown() override { sender_.reset(); }

  std::optional<osd::OsdSender> sender_;
  OsdWidgets osd_;
};

TEST_F(OsdWindowTest, BuildsAHiddenOverlayAtTheBottomAndNeverShowsItBeforeAnEvent) {
  int shows = 0;
  // Connected as soon as the window exists, before the loop could show it.
  ASSERT_NO_FATAL_FAILURE(start(200ms));
  osd_.window->signal_show().connect([&shows] { ++shows; });
  // 500 ms is longer than the 200 ms hide delay, so a show followed by its own hide would still
  // have bumped `shows`.
  run_main_context_for(500ms);
  EXPECT_EQ(shows, 0);
  EXPECT_FALSE(osd_.window->get_visible());

  Gtk::Window& window = *osd_.window;
  EXPECT_EQ(classes(window), std::vector<std::string>{"quorlane-osd"});
  EXPECT_EQ(window.property_default_width().get_value(), 280);
  EXPECT_EQ(window.get_application(), nullptr);
  // Anchored to the bottom edge only, 80 px up, with no exclusive zone and no keyboard focus. The
  // layer-shell checks below verify each of these.
  ASSERT_TRUE(ls::is_layer_window(window));
  EXPECT_EQ(ls::get_layer(window), ls::Layer::Overlay);
  for (auto edge : {ls::Edge::Left, ls::Edge::Right, ls::Edge::Top}) {
    EXPECT_FALSE(ls::get_anchor(window, edge));
    EXPECT_EQ(ls::get_margin(window, edge), 0);
  }
  EXPECT_TRUE(ls::get_anchor(window, ls::Edge::Bottom));
  EXPECT_EQ(ls::get_margin(window, ls::Edge::Bottom), 80);
  EXPECT_EQ(ls::get_exclusive_zone(window), 0);
  EXPECT_EQ(ls::get_keyboard_mode(window), ls::KeyboardMode::None);

  auto* outer = dynamic_cast<Gtk::Box*>(window.get_child());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->get_orientation(), Gtk::Orientation::VERTICAL);
  EXPECT_EQ(outer->get_spacing(), 6);
  EXPECT_EQ(outer->get_margin_top(), 12);
  EXPECT_EQ(outer->get_margin_bottom(), 12);
  EXPECT_EQ(outer->get_margin_start(), 16);
  EXPECT_EQ(outer->get_margin_end(), 16);
  auto* row = dynamic_cast<Gtk::Box*>(children(*outer)[0]);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->get_orientation(), Gtk::Orientation::HORIZONTAL);
  EXPECT_EQ(row->get_spacing(), 0);

  // Before any event the labels hold their built-in text, "Volume" and "0%", with an empty bar.
  EXPECT_EQ(osd_.kind->get_text(), "Volume");
  EXPECT_EQ(classes(*osd_.kind), std::vector<std::string>{"osd-kind"});
  EXPECT_TRUE(osd_.kind->get_hexpand());
  EXPECT_EQ(osd_.kind->get_xalign(), 0.0f);
  EXPECT_EQ(osd_.percent->get_text(), "0%");
  EXPECT_EQ(classes(*osd_.percent), std::vector<std::string>{"osd-pct"});
  EXPECT_EQ(classes(*osd_.bar), std::vector<std::string>{"osd-bar"});
  EXPECT_EQ(osd_.bar->get_fraction(), 0.0);
}

TEST_F(OsdWindowTest, EachEventSetsTheKindThePercentAndTheBar) {
  // A 10 s hide delay keeps the window visible through every case, so show()'s visibility check
  // holds each time.
  ASSERT_NO_FATAL_FAILURE(start(10s));
  struct Case {
    OsdEvent event;
    const char* kind;
    const char* percent;
    double fraction;
  };
  // "(Muted)" follows the mute flag. The fraction is the percent over 100, capped at 1.0: 45 gives
  // 0.45, while 150 and 255 both give 1.0.
  const Case cases[] = {
      {Volume{true, 0}, "Volume (Muted)", "0%", 0.0},
      {Volume{false, 150}, "Volume", "150%", 1.0},  // above 100: a full bar
      {Volume{true, 45}, "Volume (Muted)", "45%", 0.45},
      {Brightness{30}, "Brightness", "30%", 0.30},
      {Volume{false, 255}, "Volume", "255%", 1.0},
      {Brightness{100}, "Brightness", "100%", 1.0},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(show(c.event, c.kind, c.percent));
    EXPECT_DOUBLE_EQ(osd_.bar->get_fraction(), c.fraction) << c.kind << " " << c.percent;
  }
}

TEST_F(OsdWindowTest, ABurstIsShownInOrder) {
  ASSERT_NO_FATAL_FAILURE(start(10s));
  std::vector<std::string> seen;
  // Records every change to the percent text, so a skipped, merged or reordered event would show
  // up in `seen`.
  osd_.percent->property_label().signal_changed().connect([&] { seen.push_back(osd_.percent->get_text()); });
  // All eight are queued before the loop runs at all. This needs OSD_QUEUE_CAPACITY of at least 8,
  // or send() fails the test.
  for (int p = 1; p <= 8; ++p) send(Brightness{static_cast<std::uint8_t>(p)});
  ASSERT_TRUE(run_main_context_until([&] { return osd_.percent->get_text() == "8%"; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"1%", "2%", "3%", "4%", "5%", "6%", "7%", "8%"}));
}

TEST_F(OsdWindowTest, HidesTwoSecondsAfterTheLatestEventOnly) {
  using clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(start(osd::OSD_HIDE_SECS));

  ASSERT_NO_FATAL_FAILURE(show(Volume{true, 20}, "Volume (Muted)", "20%"));
  // 1500 ms after the first event is still inside the hide delay, so the window must be showing.
  run_main_context_for(1500ms);
  ASSERT_TRUE(osd_.window->get_visible()) << "hid before its time";

  // The clock starts just before the second event, so the hide can be measured against that event
  // and not the first.
  const auto second = clock::now();
  ASSERT_NO_FATAL_FAILURE(show(Brightness{60}, "Brightness", "60%"));
  ASSERT_TRUE(run_main_context_until([&] { return !osd_.window->get_visible(); }));
  // The first event's timer fired half a second after the second event and
  // must have left the window alone.
  EXPECT_GE(clock::now() - second, osd::OSD_HIDE_SECS);
  // Hidden, it keeps what it showed last.
  EXPECT_EQ(osd_.kind->get_text(), "Brightness");
  EXPECT_EQ(osd_.percent->get_text(), "60%");

  // The next event shows it again.
  ASSERT_NO_FATAL_FAILURE(show(Volume{false, 61}, "Volume", "61%"));
}

// hide_osd_later gets a generation of 2. With ticket 2 the ticket is current and the window hides.
// With ticket 1 the ticket is stale and the window stays visible. The 300 ms spin covers the 50 ms
// delay with room to spare.
TEST(OsdHideTimer, HidesOnlyWhenItsTicketIsStillTheLatest) {
  for (std::uint32_t ticket : {1u, 2u}) {
    auto window = std::make_shared<Gtk::Window>();
    window->set_visible(true);
    auto generation = std::make_shared<std::uint32_t>(2);
    runtime::spawn_on(g_main_context_default(), osd::hide_osd_later(generation, window, ticket, 50ms));
    run_main_context_for(300ms);
    EXPECT_EQ(window->get_visible(), ticket != 2) << "ticket " << ticket;
  }
}

}  // namespace
