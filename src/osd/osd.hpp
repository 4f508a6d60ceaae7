#pragma once

namespace osd {

/// Creates the OSD queue, starts the volume and the brightness watcher
/// threads and then the OSD loop on the main context. Main thread, inside
/// start-up. Throws runtime::Fault when a thread cannot be created.
void start_osd();

}  // namespace osd
