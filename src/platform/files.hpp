#pragma once

#include <optional>
#include <string>
#include <vector>

/// Blocking reads of small procfs and sysfs files and folders, for the
/// statistics and the on-screen display. They run off the GTK thread, where
/// these files answer at once. Whole files are read with
/// ulmot::read_utf8_file, the program's one reader: a file that is not valid
/// UTF-8, or holds a NUL byte, reads as nothing.
namespace platform::files {

/// The file's text without leading and trailing Unicode white space (so the
/// line feed that ends a sysfs file); nullopt when it cannot be read as text.
std::optional<std::string> read_trimmed_file(const std::string& path);

/// The names in a folder, in the order the listing returns them, without
/// "." and ".."; nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> list_folder(const std::string& path);

/// Whether `path` names a directory, symbolic links followed; false when it
/// cannot be examined.
bool is_directory(const std::string& path);

}  // namespace platform::files
