// Idle cost of the two OSD watcher threads: runs the volume watcher against
// whatever `pactl` finds (bench/osd_idle_cpu.py points it at a private
// PulseAudio) and the brightness watcher on a backlight folder, for a given
// time with no changes, then prints each thread's CPU time and wake-ups.
//
//   osd_watchers_idle BACKLIGHT_DIR SECONDS
#include <glib.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

#include "osd/event.hpp"
#include "osd/watchers.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

namespace {

std::atomic<long> events{0};

runtime::Task drain(osd::OsdReceiver receiver) {
  while (auto event = co_await receiver.recv()) ++events;
}

double cpu_ms(std::thread& t) {
  clockid_t clock;
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

long wakeups(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s BACKLIGHT_DIR SECONDS\n", argv[0]);
    return 2;
  }
  const std::string backlight = argv[1];
  const int seconds = std::atoi(argv[2]);

  auto [sender, receiver] = runtime::channel<osd::OsdEvent>(osd::OSD_QUEUE_CAPACITY);
  runtime::spawn_on(g_main_context_default(), drain(std::move(receiver)));

  std::atomic<pid_t> volume_tid{0}, brightness_tid{0};
  std::thread volume([&volume_tid, s = sender]() mutable {
    volume_tid = static_cast<pid_t>(syscall(SYS_gettid));
    osd::watch_volume(std::move(s));
  });
  std::thread brightness([&brightness_tid, backlight, s = std::move(sender)]() mutable {
    brightness_tid = static_cast<pid_t>(syscall(SYS_gettid));
    osd::BrightnessWatcher(backlight).run(std::move(s));
  });

  // Let both settle (pactl connects, the first file read), then measure.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (std::chrono::steady_clock::now() < settle) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(10'000);
  }
  const double v0 = cpu_ms(volume), b0 = cpu_ms(brightness);
  const long vw0 = wakeups(volume_tid), bw0 = wakeups(brightness_tid);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add_seconds(
      static_cast<guint>(seconds), [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; },
      loop);
  g_main_loop_run(loop);

  std::printf("over %d s idle: volume watcher %.2f ms CPU, %ld wake-ups; brightness watcher %.2f ms CPU, %ld wake-ups; "
              "%ld events\n",
              seconds, cpu_ms(volume) - v0, wakeups(volume_tid) - vw0, cpu_ms(brightness) - b0,
              wakeups(brightness_tid) - bw0, events.load());
  std::fflush(stdout);
  // The watchers never return while their sources are alive.
  std::_Exit(0);
}
