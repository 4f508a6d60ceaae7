/*
 * Tray entry points whose bodies do nothing: starting the tray and handling a click.
 */
#include "bar/tray/tray.hpp"

namespace tray {

void start_tray(const app::AppSender&) {}

void on_tray_clicked(const std::string&) {}

}  // namespace tray
