#pragma once

namespace osd {

/// Creates the OSD queue, starts the volume and brightness watcher threads
/// and the OSD loop on the main context.
void start_osd();

}  // namespace osd
