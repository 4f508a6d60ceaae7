#pragma once

#include <filesystem>
#include <string>

namespace quorlane::test {

/// A fresh private folder (mode 0700) under $TMPDIR or /tmp, removed with all
/// its contents on destruction. Throws std::runtime_error if it cannot be made.
class TempDir {
public:
  explicit TempDir(const std::string& prefix = "quorlane-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  /// path() / name
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  /// Writes a whole file below the folder, making parent folders; returns its path.
  std::filesystem::path write_file(const std::string& relative, const std::string& contents) const;

private:
  std::filesystem::path path_;
};

}  // namespace quorlane::test
