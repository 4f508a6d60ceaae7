// Time of one statistics collection. Run with
//   build/tests/bench_stats --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
// and read the median.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <glib/gstdio.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "bar/stats_collector.hpp"
#include "runtime/runtime.hpp"

namespace {

bar::Stats collect(bar::StatsCollector& collector) {
  std::optional<bar::Stats> out;
  runtime::spawn_on(g_main_context_default(),
                    [](bar::StatsCollector& c, std::optional<bar::Stats>& o) -> runtime::Task {
                      o = co_await c.collect_stats();
                    }(collector, out));
  while (!out) g_main_context_iteration(nullptr, TRUE);
  return std::move(*out);
}

// On this machine's real /proc and /sys, in the steady rhythm: seven
// collections in eight repeat the probes' caches, one probes.
void BM_CollectStats(benchmark::State& state) {
  bar::StatsCollector collector;
  collect(collector);  // the first one finds the devices
  for (auto _ : state) benchmark::DoNotOptimize(collect(collector));
}
BENCHMARK(BM_CollectStats);

// One collection that skips the probes: the file reads and the forms alone.
void BM_CollectStatsBetweenProbes(benchmark::State& state) {
  bar::StatsCollector collector;
  collect(collector);
  int n = 1;
  for (auto _ : state) {
    if (n % 8 == 0) {  // keep the probe collection out of the timing
      state.PauseTiming();
      collect(collector);
      ++n;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(collect(collector));
    ++n;
  }
}
BENCHMARK(BM_CollectStatsBetweenProbes);

// The Wi-Fi probe's own cost: one `iw` run, here /bin/true standing in for
// it on PATH (a real iw adds its netlink round trip).
void BM_WifiProbeRun(benchmark::State& state) {
  gchar* root = g_dir_make_tmp("quorlane-bench-XXXXXX", nullptr);
  const std::string dir = root;
  g_free(root);
  g_mkdir_with_parents((dir + "/net/wlan0/wireless").c_str(), 0700);
  g_mkdir_with_parents((dir + "/bin").c_str(), 0700);
  symlink("/bin/true", (dir + "/bin/iw").c_str());
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (dir + "/bin").c_str(), 1);
  bar::WifiProbe probe{dir + "/net"};
  for (auto _ : state) {
    std::optional<bar::WifiResult> out;
    runtime::spawn_on(g_main_context_default(),
                      [](bar::WifiProbe& p, std::optional<bar::WifiResult>& o) -> runtime::Task {
                        o = co_await p.probe_wifi();
                      }(probe, out));
    while (!out) g_main_context_iteration(nullptr, TRUE);
  }
  setenv("PATH", saved.c_str(), 1);
  unlink((dir + "/bin/iw").c_str());
  for (const char* sub : {"/net/wlan0/wireless", "/net/wlan0", "/net", "/bin", ""}) g_rmdir((dir + sub).c_str());
}
BENCHMARK(BM_WifiProbeRun);

}  // namespace

BENCHMARK_MAIN();
