#pragma once

#include <string>

#include "bar/messages.hpp"

namespace Gtk {
class Label;
}  // namespace Gtk

namespace bar {

/// The clock at the bar's centre. Main thread; the label belongs to the
/// window's tree.
class ClockModule {
 public:
  /// Starts with the time of now. Throws as format_clock does.
  ClockModule();
  ClockModule(const ClockModule&) = delete;
  ClockModule& operator=(const ClockModule&) = delete;

  /// Takes the time of now as the text to show.
  void apply(ClockTick tick);
  /// Shows the text on the label; the App loop calls this after every message.
  void update_view();

  Gtk::Label& widget() const { return *label_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  Gtk::Label* label_;
};

}  // namespace bar
