#pragma once

#include <optional>
#include <string>

namespace ulmot {

/// The whole file at `path` when it can be read and is valid UTF-8 (with no
/// NUL byte); nullopt otherwise. Blocks the calling thread for the read.
std::optional<std::string> read_utf8_file(const std::string& path);

}  // namespace ulmot
