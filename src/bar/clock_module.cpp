/*
 * Keeps the clock text apart from the label: apply reformats the time, and update_view copies it
 * onto the label.
 */
#include "bar/clock_module.hpp"

#include <gtkmm/label.h>

#include "bar/clock.hpp"

namespace bar {

ClockModule::ClockModule() : text_(format_clock()), label_(Gtk::make_managed<Gtk::Label>(text_)) {}

void ClockModule::apply(ClockTick) { text_ = format_clock(); }

void ClockModule::update_view() { label_->set_text(text_); }

}  // namespace bar
