#pragma once

#include <optional>
#include <string>

namespace quorlane::test {

/// Sets (or, with nullopt, unsets) an environment variable for the object's
/// lifetime and puts back the previous value afterwards. Not thread-safe, like
/// setenv itself: use it before starting threads that read the environment.
class ScopedEnv {
public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace quorlane::test
