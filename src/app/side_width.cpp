/*
 * Splits the width left beside the bar's centre between its two outer sections.
 */
#include "app/side_width.hpp"

#include <algorithm>

namespace app {

SideMinimums side_minimums(int bar_width, int centre, int start_content, int end_content) {
  const long long room = std::max(0LL, static_cast<long long>(bar_width) - std::max(0, centre));
  const long long start_half = room / 2;
  const long long end_half = room - start_half;
  const long long start = std::max(0, start_content);
  const long long end = std::max(0, end_content);
  if (start + end <= room) return {static_cast<int>(start), static_cast<int>(end)};
  // Bar 1000 and centre 200 leave a room of 800; contents of 500 and 400 don't fit, so the result
  // is {400, 400}.
  return {static_cast<int>(std::min(start, start_half)), static_cast<int>(std::min(end, end_half))};
}

}  // namespace app
