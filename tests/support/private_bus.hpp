#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace quorlane::test {

/// A private dbus-daemon for one test process or fixture. Session sets
/// DBUS_SESSION_BUS_ADDRESS, System sets DBUS_SYSTEM_BUS_ADDRESS (both run the
/// session configuration, so anyone may own names on either). The destructor
/// kills the daemon and restores the variable. Throws std::runtime_error if
/// the daemon does not start.
///
/// GIO caches the bus connection g_bus_get*() returns per process: a test
/// process that uses the shared connection should keep one bus for its whole
/// life (or open its own connections with g_dbus_connection_new_for_address).
/// Before stopping the daemon the destructor turns off exit-on-close on that
/// shared connection, which would otherwise SIGTERM the test process.
class PrivateBus {
public:
  enum class Kind { Session, System };

  explicit PrivateBus(Kind kind = Kind::Session);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  pid_t pid() const { return pid_; }
  Kind kind() const { return kind_; }

private:
  Kind kind_;
  std::string address_;
  pid_t pid_ = -1;
  std::optional<std::string> previous_env_;
};

}  // namespace quorlane::test
