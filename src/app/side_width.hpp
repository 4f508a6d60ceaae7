#pragma once

/// How much of the bar each of its two outer sections may insist on. Pure;
/// no GTK.
namespace app {

/// The least widths the bar's start and end sections ask for.
struct SideMinimums {
  int start = 0;
  int end = 0;
};

/// The least widths that the start and end sections may ask for on a bar
/// `bar_width` pixels wide whose centre needs `centre` pixels, when their
/// contents need at least `start_content` and `end_content` pixels.
///
/// When both contents fit beside the centre, each asks for all of its
/// content, as it always has: a section wider than its half pushes the
/// centre aside. When they do not fit, neither asks for more than its half
/// of what the centre leaves, so the centre stays in the middle and the
/// window never has to grow past the bar's width; a section within its half
/// still gets all of its content. Negative inputs count as 0.
SideMinimums side_minimums(int bar_width, int centre, int start_content, int end_content);

}  // namespace app
