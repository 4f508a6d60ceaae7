#include "osd/osd.hpp"

#include <glib.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "osd/event.hpp"
#include "osd/watchers.hpp"
#include "osd/window.hpp"
#include "runtime/fault.hpp"
#include "runtime/runtime.hpp"

namespace osd {

namespace {

// A detached thread running `body`. An exception that leaves a watcher ends
// only that watcher, with its message on standard error.
template <typename Body>
void start_watcher(const char* name, Body body) {
  try {
    std::thread([body = std::move(body)]() mutable {
      try {
        body();
      } catch (...) {
        runtime::report_current_exception();
      }
    }).detach();
  } catch (const std::system_error& e) {
    throw runtime::Fault(std::string("failed to start the ") + name + " watcher thread: " + e.what());
  }
}

}  // namespace

void start_osd() {
  auto [sender, receiver] = runtime::channel<OsdEvent>(OSD_QUEUE_CAPACITY);
  start_watcher("volume", [tx = sender]() mutable { watch_volume(std::move(tx)); });
  start_watcher("brightness", [tx = std::move(sender)]() mutable { watch_brightness(std::move(tx)); });
  runtime::spawn_on(g_main_context_default(), run_osd_window(std::move(receiver)));
}

}  // namespace osd
