/*
 * Blocking helpers over POSIX file and directory calls: whole-file reads checked as UTF-8, trimmed
 * reads built on them, folder listings and a directory test.
 */
#include "bar/stats_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "bar/stats_text.hpp"

namespace bar {

namespace {

struct FdCloser {
  int fd;
  // Closes the descriptor on every return path of read_text_file, including the read-error and
  // invalid-UTF-8 exits.
  ~FdCloser() { ::close(fd); }
};

struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};

}  // namespace

std::optional<std::string> read_text_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  FdCloser closer{fd};
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0) break;
    if (n < 0) {
      // A read interrupted by a signal is retried; any other error discards the text read so far.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Validation runs once over the whole text, so a character split across two 4096-byte reads is
  // still accepted.
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) return std::nullopt;
  return text;
}

std::optional<std::string> read_trimmed_file(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return std::nullopt;
  return std::string(trim(*text));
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
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  return names;
}

bool is_directory(const std::string& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace bar
