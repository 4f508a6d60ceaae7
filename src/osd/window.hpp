#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "osd/event.hpp"
#include "runtime/task.hpp"

namespace Gtk {
class Window;
}

namespace osd {

/// How long the OSD stays up after the latest event.
inline constexpr std::chrono::seconds OSD_HIDE_SECS{2};

/// The OSD loop, a task for the main context: builds the (hidden) OSD window
/// when it first runs, then shows each event from `receiver` and hides the
/// window `hide_after` past the latest one. Ends when the queue is closed and
/// drained.
runtime::Task run_osd_window(OsdReceiver receiver, std::chrono::milliseconds hide_after = OSD_HIDE_SECS);

/// Counts the events shown; a hide timer acts only if no event came after its
/// own. Main thread only.
using Generation = std::shared_ptr<std::uint32_t>;

/// Hides `window` after `delay` on the current context, if `generation` still
/// equals `ticket` by then.
runtime::Task hide_osd_later(Generation generation, std::shared_ptr<Gtk::Window> window, std::uint32_t ticket,
                             std::chrono::milliseconds delay = OSD_HIDE_SECS);

}  // namespace osd
