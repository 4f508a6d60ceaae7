#pragma once

#include <csignal>
#include <string>

namespace quorlane::test {

/// Ignores SIGPIPE for the object's lifetime, as the shell does, and puts the
/// previous disposition back afterwards.
class SigpipeIgnored {
 public:
  SigpipeIgnored() : previous_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~SigpipeIgnored() { std::signal(SIGPIPE, previous_); }
  SigpipeIgnored(const SigpipeIgnored&) = delete;
  SigpipeIgnored& operator=(const SigpipeIgnored&) = delete;

 private:
  void (*previous_)(int);
};

/// Whether a "SigIgn:" line of /proc/PID/status (what a fake command
/// saved of its own) names SIGPIPE.
inline bool ignores_sigpipe(const std::string& line) {
  const auto hex = line.substr(line.find_first_not_of(" \t", line.find(':') + 1));
  return (std::stoull(hex, nullptr, 16) >> (SIGPIPE - 1)) & 1U;
}

}  // namespace quorlane::test
