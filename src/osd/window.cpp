/*
 * Builds the on-screen display window once, then shows each volume or brightness event that
 * arrives from the receiver and hides the window a fixed time after the latest one. Each event
 * bumps a generation counter shared with the hide tasks and spawns one hide task holding the new
 * value. A hide task hides the window only if the counter still holds its value, so only the timer
 * of the most recent event takes effect. The window is held by shared pointer, so a pending hide
 * task keeps it alive after the loop ends.
 */
#include "osd/window.hpp"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/progressbar.h>
#include <gtkmm/window.h>

#include <string>
#include <variant>

#include "platform/layer_shell.hpp"
#include "runtime/await.hpp"
#include "runtime/runtime.hpp"

namespace osd {

namespace {

namespace ls = platform::layer_shell;

constexpr int kBottomMargin = 80;
constexpr int kDefaultWidth = 280;

// The OSD window and the widgets that events change. The window is shared
// with the pending hide timers, which may outlive the loop.
struct OsdView {
  // Shared with every pending hide task; the three label and bar pointers are managed children
  // owned by this window.
  std::shared_ptr<Gtk::Window> window;
  Gtk::Label* kind = nullptr;
  Gtk::Label* percent = nullptr;
  Gtk::ProgressBar* bar = nullptr;
};

OsdView build_view() {
  OsdView view;
  view.window = std::make_shared<Gtk::Window>();
  Gtk::Window& window = *view.window;
  window.add_css_class("quorlane-osd");
  ls::init_for_window(window);
  ls::set_layer(window, ls::Layer::Overlay);
  ls::set_anchor(window, ls::Edge::Bottom, true);
  ls::set_margin(window, ls::Edge::Bottom, kBottomMargin);
  window.property_default_width() = kDefaultWidth;

  auto* outer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
  outer->set_margin_top(12);
  outer->set_margin_bottom(12);
  outer->set_margin_start(16);
  outer->set_margin_end(16);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
  outer->append(*row);
  view.kind = Gtk::make_managed<Gtk::Label>("Volume");
  view.kind->add_css_class("osd-kind");
  view.kind->set_hexpand(true);
  view.kind->set_xalign(0.0f);
  row->append(*view.kind);
  view.percent = Gtk::make_managed<Gtk::Label>("0%");
  view.percent->add_css_class("osd-pct");
  row->append(*view.percent);
  view.bar = Gtk::make_managed<Gtk::ProgressBar>();
  view.bar->add_css_class("osd-bar");
  outer->append(*view.bar);
  window.set_child(*outer);
  return view;
}

const char* kind_text(const OsdEvent& event) {
  if (std::holds_alternative<Brightness>(event)) return "Brightness";
  return std::get<Volume>(event).muted ? "Volume (Muted)" : "Volume";
}

// Both alternatives have a `percent` member, so one generic lambda serves either.
std::uint8_t percent_of(const OsdEvent& event) {
  return std::visit([](const auto& e) { return e.percent; }, event);
}

}  // namespace

runtime::Task run_osd_window(OsdReceiver receiver, std::chrono::milliseconds hide_after) {
  const OsdView view = build_view();
  auto generation = std::make_shared<std::uint32_t>(0);

  while (auto event = co_await receiver.recv()) {
    // For example, a volume of 45 gives the text "45%" and a fraction of 0.45.
    const unsigned percent = percent_of(*event);
    view.kind->set_text(kind_text(*event));
    view.percent->set_text(std::to_string(percent) + "%");
    // GTK clamps a volume above 100 % to a full bar.
    view.bar->set_fraction(static_cast<double>(percent) / 100.0);
    view.window->set_visible(true);
    ++*generation;  // wraps after 2^32 events, harmlessly: only equality counts
    // Earlier hide tasks are left running. With a 2 s delay and events at 0 s and 1 s, the tickets
    // are 1 and 2. The first timer fires at 2 s, sees 2 and does nothing; the second hides the
    // window at 3 s.
    runtime::spawn_on(runtime::current_context(), hide_osd_later(generation, view.window, *generation, hide_after));
  }
}

runtime::Task hide_osd_later(Generation generation, std::shared_ptr<Gtk::Window> window, std::uint32_t ticket,
                             std::chrono::milliseconds delay) {
  co_await runtime::sleep_for(delay);
  if (*generation == ticket) window->set_visible(false);
}

}  // namespace osd
