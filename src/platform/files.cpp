/*
 * Reads procfs and sysfs entries synchronously: whole files through ulmot::read_utf8_file and then
 * trimmed, folder listings through opendir and readdir, and directory checks through stat.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "platform/text.hpp"
#include "ulmot/text_file.hpp"

namespace platform::files {

namespace {

// Lets unique_ptr close the folder stream on every return from list_folder; unique_ptr never calls
// it for the null that a failed opendir gives.
struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};

}  // namespace

std::optional<std::string> read_trimmed_file(const std::string& path) {
  auto text = ulmot::read_utf8_file(path);
  if (!text) return std::nullopt;
  return std::string(text::trim(*text));
}

std::optional<std::vector<std::string>> list_folder(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir{::opendir(path.c_str())};
  if (!dir) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) break;  // the end, or an entry that cannot be read: either ends the listing
    const std::string_view name = entry->d_name;
    // With these skipped, an empty folder gives an empty vector, not nullopt.
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform::files
