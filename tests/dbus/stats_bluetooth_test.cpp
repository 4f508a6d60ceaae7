// The Bluetooth probe against python-dbusmock's BlueZ template on a private
// system bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bar/bluetooth.hpp"
#include "env_var.hpp"
#include "main_loop.hpp"
#include "run_async.hpp"
#include "private_bus.hpp"
#include "runtime/runtime.hpp"
#include "temp_dir.hpp"

namespace bar {
namespace {

using namespace std::chrono_literals;
using quorlane::test::PrivateBus;
using quorlane::test::run_main_context_until;
using quorlane::test::ScopedEnv;
using quorlane::test::TempDir;

// Bus round trips under a loaded machine get a longer wait.
template <typename T>
T run(runtime::Async<T> async) {
  // Every probe call in these tests goes through this, so a reply that never comes fails the test
  // after 30 s instead of stalling it.
  return quorlane::test::run_to_end(std::move(async), 30s);
}

// Runs a command to its end; true when it exited with status 0.
bool command(std::vector<std::string> args) {
  // g_spawn_sync wants a null-terminated array of char pointers. These point into the strings of
  // `args`, which is a by-value parameter and so lives until the spawn returns.
  std::vector<gchar*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = -1;
  gchar* out = nullptr;  // read and dropped: gdbus prints every reply
  gchar* err = nullptr;
  // G_SPAWN_SEARCH_PATH lets a bare "gdbus" be found through PATH. Both output streams are
  // captured into the two buffers, which must be freed afterwards.
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err,
                                &status, nullptr);
  // The error text is copied before the buffer is freed, so the failure message below can still
  // print it.
  const std::string errors = err ? err : "";
  g_free(out);
  g_free(err);
  // Both conditions must hold: the spawn itself started, and the wait status is a normal exit with
  // code 0. If the spawn failed, `ran` short-circuits and the -1 status is never checked.
  const bool ok = ran && g_spawn_check_wait_status(status, nullptr);
  // This is an EXPECT and not an ASSERT, so the test goes on after a failed command. The message
  // reads like "gdbus call: <captured stderr>".
  EXPECT_TRUE(ok) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << errors;
  return ok;
}

// The arguments are views: a vector of strings made for each call only to be
// copied here gave GCC 16 a false -Wfree-nonheap-object once two calls were
// inlined into one function.
bool bluez_call(const std::string& method, std::initializer_list<std::string_view> args) {
  // Every mock control call goes to object path "/" of org.bluez. For example, add_device yields:
  // gdbus call --system --dest org.bluez --object-path / --method org.bluez.Mock.AddDevice hci0
  // 11:22:33:44:55:66 Phone.
  std::vector<std::string> all{"gdbus", "call", "--system", "--dest", "org.bluez", "--object-path", "/",
                               "--method", method};
  all.insert(all.end(), args.begin(), args.end());
  return command(std::move(all));
}

// python-dbusmock's BlueZ template owning "org.bluez" on the bus that
// DBUS_SYSTEM_BUS_ADDRESS names.
class MockBluez {
 public:
  // The mock is launched as python3 -m dbusmock on the system bus with the bluez5 template.
  // DO_NOT_REAP_CHILD keeps the pid valid, so the destructor can signal it and then reap it with
  // waitpid.
  MockBluez() {
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"), const_cast<gchar*>("-m"),
                     const_cast<gchar*>("dbusmock"), const_cast<gchar*>("--system"),
                     const_cast<gchar*>("--template"), const_cast<gchar*>("bluez5"), nullptr};
    GError* error = nullptr;
    // On failure pid_ stays -1, so the destructor skips the kill and wait entirely.
    if (!g_spawn_async(nullptr, argv, nullptr, static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr, nullptr, &pid_, &error)) {
      ADD_FAILURE() << "cannot start dbusmock: " << error->message;
      g_error_free(error);
      return;
    }
    // This waits up to 20 s for org.bluez to have an owner, so the first bluez_call cannot race
    // the mock's startup.
    command({"gdbus", "wait", "--system", "--timeout", "20", "org.bluez"});
  }
  // SIGCONT comes first: a mock stopped by freeze() would hold SIGTERM pending, and waitpid would
  // then never return.
  ~MockBluez() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGTERM);
    // The child must be reaped here because the spawn asked GLib not to reap it.
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  MockBluez(const MockBluez&) = delete;
  MockBluez& operator=(const MockBluez&) = delete;

  // The device is created under adapter hci0, so the adapter is added first. The same address is
  // used later for ConnectDevice and DisconnectDevice.
  void add_device(const std::string& address) {
    bluez_call("org.bluez.Mock.AddAdapter", {"hci0", "quorlane-test"});
    bluez_call("org.bluez.Mock.AddDevice", {"hci0", address, "Phone"});
  }
  // A stopped mock keeps its bus name but answers nothing, so probe calls wait until their own
  // time limit.
  void freeze() { ::kill(pid_, SIGSTOP); }

 private:
  // This stays -1 unless the spawn succeeded, and the destructor checks it.
  GPid pid_ = -1;
};

// This address must be identical in AddDevice and in the Connect/Disconnect calls, since the mock
// finds the device by it.
constexpr const char* kPhone = "11:22:33:44:55:66";

// An rfkill folder with one Bluetooth radio switched on.
struct RadioOn {
  TempDir dir{"quorlane-rfkill"};
  RadioOn() {
    dir.write_file("rfkill0/type", "bluetooth\n");
    dir.write_file("rfkill0/state", "1\n");
  }
};

// One probe object serves every step, so the later probes reuse whatever connection the first one
// made.
TEST(StatsBluetooth, ConnectedThenNotConnected) {
  PrivateBus bus{PrivateBus::Kind::System};
  MockBluez bluez;
  bluez.add_device(kPhone);
  RadioOn radio;
  BluetoothProbe probe{radio.dir.str()};

  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);  // paired, not connected
  bluez_call("org.bluez.Mock.ConnectDevice", {"hci0", kPhone});
  // As these tests use it, the result is true for a connected device, false when none is
  // connected, and nullopt when the query itself failed.
  EXPECT_EQ(run(probe.bluez_device_connected()), std::optional<bool>{true});
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetoothConnected);
  bluez_call("org.bluez.Mock.DisconnectDevice", {"hci0", kPhone});
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);
  // After successful probes the probe reports that it holds a system bus connection.
  EXPECT_TRUE(probe.has_system_bus());
}

// Three device objects are added: one lacking Connected, one with the string 'true', and one with
// uint32 1. None of them counts, so the answer is false rather than nullopt, and the icon stays
// plain.
TEST(StatsBluetooth, ConnectedMustBeAPlainBoolean) {
  PrivateBus bus{PrivateBus::Kind::System};
  MockBluez bluez;
  RadioOn radio;
  BluetoothProbe probe{radio.dir.str()};

  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);  // no device objects at all
  // The AddObject arguments are the object path, the interface, the properties as GVariant text,
  // and an empty method list typed a(ssss).
  bluez_call("org.freedesktop.DBus.Mock.AddObject",
             {"/org/bluez/hci0/dev_A", "org.bluez.Device1", "{'Alias': <'no state'>}", "@a(ssss) []"});
  bluez_call("org.freedesktop.DBus.Mock.AddObject",
             {"/org/bluez/hci0/dev_B", "org.bluez.Device1", "{'Connected': <'true'>}", "@a(ssss) []"});
  bluez_call("org.freedesktop.DBus.Mock.AddObject",
             {"/org/bluez/hci0/dev_C", "org.bluez.Device1", "{'Connected': <uint32 1>}", "@a(ssss) []"});
  EXPECT_EQ(run(probe.bluez_device_connected()), std::optional<bool>{false});
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);
}

TEST(StatsBluetooth, BluezAbsentIsAnErrorShownAsBluetooth) {
  PrivateBus bus{PrivateBus::Kind::System};
  RadioOn radio;
  BluetoothProbe probe{radio.dir.str()};
  // Nobody owns org.bluez here, so the device query fails and yields nullopt, yet the icon is
  // still the plain one.
  EXPECT_EQ(run(probe.bluez_device_connected()), std::nullopt);
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);
  EXPECT_TRUE(probe.has_system_bus());  // the connect itself worked and is kept
}

TEST(StatsBluetooth, WithoutABusOrAfterARestartTheNextProbeConnectsAgain) {
  RadioOn radio;
  std::optional<PrivateBus> bus;
  std::optional<ScopedEnv> dead;
  // The socket path lies inside the temp folder and is never created, so the probe's connect
  // attempt fails.
  dead.emplace("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (radio.dir / "no-bus").string());
  BluetoothProbe probe{radio.dir.str()};
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);
  // The failed connect leaves no connection behind.
  EXPECT_FALSE(probe.has_system_bus());

  // The dead address is restored away before the private bus starts, so the next probe's connect
  // reaches the new bus.
  dead.reset();
  bus.emplace(PrivateBus::Kind::System);
  {
    MockBluez bluez;
    bluez.add_device(kPhone);
    bluez_call("org.bluez.Mock.ConnectDevice", {"hci0", kPhone});
    EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetoothConnected);
    EXPECT_TRUE(probe.has_system_bus());
  }
  // The bus goes away: the shell lives on and shows no device.
  bus.reset();
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);

  // A restarted bus is found again: the closed connection is replaced.
  bus.emplace(PrivateBus::Kind::System);
  MockBluez bluez;
  bluez.add_device(kPhone);
  bluez_call("org.bluez.Mock.ConnectDevice", {"hci0", kPhone});
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetoothConnected);
}

TEST(StatsBluetooth, AHungBluezCountsAsFailedAtTheTimeLimit) {
  PrivateBus bus{PrivateBus::Kind::System};
  MockBluez bluez;
  bluez.add_device(kPhone);
  bluez_call("org.bluez.Mock.ConnectDevice", {"hci0", kPhone});
  RadioOn radio;
  // The second constructor argument sets the probe's time limit for bus calls to 500 ms.
  BluetoothProbe probe{radio.dir.str(), 500ms};
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetoothConnected);
  // After this, org.bluez stays owned but silent, so the next probe only ends when its 500 ms
  // limit runs out.
  bluez.freeze();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetooth);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // bounded, far below D-Bus's own 25 s
}

// The radio entry's state is "0", so the probe reports it off without connecting; has_system_bus
// staying false shows no connect was made.
TEST(StatsBluetooth, RadioOffNeverTouchesTheBus) {
  PrivateBus bus{PrivateBus::Kind::System};
  MockBluez bluez;
  bluez.add_device(kPhone);
  bluez_call("org.bluez.Mock.ConnectDevice", {"hci0", kPhone});
  TempDir rfkill{"quorlane-rfkill"};
  rfkill.write_file("rfkill0/type", "bluetooth\n");
  rfkill.write_file("rfkill0/state", "0\n");
  BluetoothProbe probe{rfkill.str()};
  EXPECT_EQ(run(probe.probe_bluetooth()), assets::kBluetoothOff);
  EXPECT_FALSE(probe.has_system_bus());
}

}  // namespace
}  // namespace bar
