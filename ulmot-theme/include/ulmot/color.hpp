#pragma once

#include <string>
#include <string_view>

namespace ulmot {

/// "rgba(R, G, B, A)" for a colour text like "#89b4fa". Every leading "#" is
/// dropped; red, green and blue are bytes 1-2, 3-4 and 5-6 of the rest, each
/// two hexadecimal digits or "+" and one digit; a pair that is missing or
/// malformed counts as 0. The alpha is written in its shortest form that
/// reads back as the same float. Never fails; pure.
std::string hex_to_rgba(std::string_view color, float alpha);

}  // namespace ulmot
