#pragma once

#include <optional>
#include <string>
#include <vector>

/// Blocking reads of procfs and sysfs for the statistics collector. They run
/// on the runtime's worker, where these files answer at once.
namespace bar {

/// The whole file as text; nullopt when it cannot be read or is not valid
/// UTF-8.
std::optional<std::string> read_text_file(const std::string& path);

/// The file's text without leading and trailing Unicode white space (so the
/// line feed that ends a sysfs file); nullopt as for read_text_file.
std::optional<std::string> read_trimmed_file(const std::string& path);

/// The names in a folder, in the order the listing returns them, without
/// "." and ".."; nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> list_folder(const std::string& path);

/// Whether `path` names a directory, symbolic links followed; false when it
/// cannot be examined.
bool is_directory(const std::string& path);

}  // namespace bar
