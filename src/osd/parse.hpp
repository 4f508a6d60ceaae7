#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// Reading what `pactl` and the backlight files say. Pure functions: bytes in,
// values out. Texts that are not valid UTF-8 are accepted; an invalid
// sequence is never white space, a digit or a separator, so it reads exactly
// as the replacement character would.
namespace osd {

/// `text` without the Unicode white-space characters at both ends.
std::string_view trim_unicode_space(std::string_view text);

/// Whether `text` is well-formed UTF-8 (a NUL character included).
bool is_valid_utf8(std::string_view text);

/// The number in a sysfs-style text: white space at both ends is dropped, the
/// rest must be an optional "+" and one or more ASCII digits that fit in 64
/// bits. Anything else gives nothing.
std::optional<std::uint64_t> parse_u64_trimmed(std::string_view text);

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
