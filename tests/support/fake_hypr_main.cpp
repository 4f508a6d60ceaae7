// fake-hypr RUNTIME_DIR SIGNATURE REQUEST_LOG [ACTION_LOG]
//
// FakeHypr as a process, for tests that drive the real binary. Serves
// RUNTIME_DIR/hypr/SIGNATURE/.socket.sock and .socket2.sock, appends every
// request to REQUEST_LOG and every dispatch carried out to ACTION_LOG, each as
// one line (backslash and newline escaped as \\ and \n), prints "ready" once
// listening, then obeys one command per stdin line:
//
//   config classic|lua             how dispatch requests are read (default lua)
//   version 0.55|0.57              which Hyprland to answer as (default 0.55)
//   add-workspace NAME             0.57: a workspace comes into being
//   reply REQUEST<TAB>REPLY        set the reply for an exact request
//   event TEXT                     send TEXT to every event client, no newline added
//   hang on|off                    hold requests unanswered / answer them
//   close-events                   close every event connection
//   wait-event-clients N [MS]      wait until N event clients are connected
//   wait-requests N [MS]           wait until N requests have arrived
//
// REQUEST, REPLY and TEXT decode \n, \t and \\. Every command is answered with
// one line, "ok" (or "timeout" for the waits, "error: ..." for a bad command),
// after it has taken effect. EOF on stdin ends the program.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "fake_hypr.hpp"

namespace {

std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char c = text[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string encode_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// "N [MS]" with a generous default, for a loaded machine.
std::pair<std::size_t, std::chrono::milliseconds> count_and_timeout(const std::string& args) {
  std::size_t used = 0;
  const auto n = std::stoul(args, &used);
  const auto rest = args.substr(used);
  const long ms = rest.find_first_not_of(' ') == std::string::npos ? 10'000 : std::stol(rest);
  return {n, std::chrono::milliseconds(ms)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: fake-hypr RUNTIME_DIR SIGNATURE REQUEST_LOG [ACTION_LOG]\n";
    return 2;
  }
  std::ofstream log(argv[3], std::ios::app);
  if (!log) {
    std::cerr << "fake-hypr: cannot open " << argv[3] << '\n';
    return 1;
  }
  std::ofstream action_log;
  if (argc == 5) {
    action_log.open(argv[4], std::ios::app);
    if (!action_log) {
      std::cerr << "fake-hypr: cannot open " << argv[4] << '\n';
      return 1;
    }
  }
  std::mutex log_mutex;

  try {
    quorlane::test::FakeHypr hypr(argv[1], argv[2]);
    hypr.on_request([&](const std::string& request) {
      std::lock_guard lock(log_mutex);
      log << encode_line(request) << '\n' << std::flush;
    });
    hypr.on_action([&](const std::string& action) {
      if (action_log.is_open()) action_log << encode_line(action) << '\n' << std::flush;
    });
    std::cout << "ready" << std::endl;

    for (std::string line; std::getline(std::cin, line);) {
      std::string answer = "ok";
      try {
        if (line == "config classic" || line == "config lua") {
          hypr.set_config(line == "config lua" ? quorlane::test::HyprConfig::Lua : quorlane::test::HyprConfig::Classic);
        } else if (line == "version 0.55" || line == "version 0.57") {
          hypr.set_version(line == "version 0.57" ? quorlane::test::HyprVersion::V0_57
                                                  : quorlane::test::HyprVersion::V0_55);
        } else if (starts_with(line, "add-workspace ")) {
          hypr.add_workspace(decode(line.substr(14)));
        } else if (starts_with(line, "reply ")) {
          const auto tab = line.find('\t');
          if (tab == std::string::npos) {
            answer = "error: reply needs REQUEST<TAB>REPLY";
          } else {
            hypr.set_reply(decode(line.substr(6, tab - 6)), decode(line.substr(tab + 1)));
          }
        } else if (starts_with(line, "event ")) {
          hypr.send_event(decode(line.substr(6)));
        } else if (line == "hang on" || line == "hang off") {
          hypr.set_hang(line == "hang on");
        } else if (line == "close-events") {
          hypr.close_event_clients();
        } else if (starts_with(line, "wait-event-clients ")) {
          const auto [n, timeout] = count_and_timeout(line.substr(19));
          if (!hypr.wait_for_event_clients(n, timeout)) answer = "timeout";
        } else if (starts_with(line, "wait-requests ")) {
          const auto [n, timeout] = count_and_timeout(line.substr(14));
          if (!hypr.wait_for_requests(n, timeout)) answer = "timeout";
        } else {
          answer = "error: unknown command";
        }
      } catch (const std::exception& e) {
        answer = std::string("error: ") + e.what();
      }
      std::cout << answer << std::endl;
    }
  } catch (const std::exception& e) {
    std::cerr << "fake-hypr: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
