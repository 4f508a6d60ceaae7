/*
 * Table test for app::side_minimums, which gives the start and end sections their widths beside a
 * centre section; each row holds the bar, centre, start and end widths and the expected start and
 * end.
 */
#include "app/side_width.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Case {
  const char* what;
  int bar, centre, start, end;
  int want_start, want_end;
};

// A 1280-pixel bar with a 120-pixel clock leaves 1160: 580 on each side.
TEST(SideMinimums, SectionsKeepTheirContentUntilItDoesNotFitThenAHalfEach) {
  const Case cases[] = {
      {"both fit", 1280, 120, 200, 400, 200, 400},
      {"a side past its half still fits: it pushes the centre", 1280, 120, 100, 1000, 100, 1000},
      {"exactly fits", 1280, 120, 160, 1000, 160, 1000},
      {"one pixel too many: the long side gets its half", 1280, 120, 161, 1000, 161, 580},
      {"the start too long", 1280, 120, 90000, 300, 580, 300},
      {"both too long", 1280, 120, 90000, 90000, 580, 580},
      {"an odd room: the end gets the odd pixel", 1281, 120, 90000, 90000, 580, 581},
      {"a centre wider than the bar", 100, 300, 50, 50, 0, 0},
      {"nothing to show", 1280, 120, 0, 0, 0, 0},
      {"no output yet", 0, 120, 200, 400, 0, 0},
      {"negative inputs count as 0", -5, -5, -5, 10, 0, 0},
      {"the largest widths do not overflow", 2147483647, 0, 2147483647, 2147483647, 1073741823, 1073741824},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Example: 161 + 1000 = 1161 is one more than the 1160 left, so the end is cut to its half of
    // 580 while the start keeps its 161.
    const auto got = app::side_minimums(c.bar, c.centre, c.start, c.end);
    EXPECT_EQ(got.start, c.want_start);
    EXPECT_EQ(got.end, c.want_end);
    // Never more than the bar leaves beside the centre.
    EXPECT_LE(static_cast<long long>(got.start) + got.end, std::max(0LL, static_cast<long long>(c.bar) - std::max(c.centre, 0)));
  }
}

}  // namespace
