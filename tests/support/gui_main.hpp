#pragma once

#include "headless_sway.hpp"

namespace quorlane::test {

/// The headless sway that main() of a GUI test process started, for tests
/// that change its outputs (scale, size). Valid while tests run.
HeadlessSway& gui_sway();

}  // namespace quorlane::test
