#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reading what `pactl` and the backlight files say. Pure functions: bytes in,
// values out. Texts that are not valid UTF-8 are accepted; an invalid
// sequence is never white space, a digit or a separator, so it reads exactly
// as the replacement character would.
namespace osd {

/// Whether a `pactl subscribe` line reports a change that the OSD shows: a
/// change on a sink, or on a sink input (whose sink's volume is shown).
bool is_sink_change_line(std::string_view line);

/// The first channel's percentage in `pactl get-sink-volume` output: the text
/// between the first and the second "/" (or the end), trimmed, "%" dropped
/// from its end, as 0 to 255. Nothing when there is no "/" or the figure does
/// not parse or is above 255.
std::optional<std::uint8_t> parse_volume_percent(std::string_view volume_text);

/// Whether `pactl get-sink-mute` output says the sink is muted.
bool parse_muted(std::string_view mute_text);

/// `current` in percent of `max` (which is not 0), truncated, at most 100.
std::uint8_t brightness_percent(std::uint64_t current, std::uint64_t max);

}  // namespace osd
