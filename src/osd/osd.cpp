#include "osd/osd.hpp"

namespace osd {

void start_osd() {}

}  // namespace osd
