// first-frame: time from exec of a command until the compositor first shows
// new content on its output.
//
// Method: with wlr-screencopy, capture the output once (a plain copy: the
// picture of the idle output), then keep a few copy_with_damage requests
// armed; the compositor answers each after an output commit that carries
// damage, and hands the damage to one request at a time, so with several armed
// no commit goes unseen. The first answered frame whose pixels differ from
// the idle picture is the first frame on screen. (The first damaged commit is
// not enough: sway damages a new window's area before the window is shown.)
// The time is the frame's own presentation timestamp (CLOCK_MONOTONIC on
// wlroots) against a CLOCK_MONOTONIC reading just before fork; the time the
// answer reached us is reported beside it.
//
// usage: first-frame [--timeout S] [--save FILE.ppm] [--keep] -- COMMAND [ARGS...]
// Prints one JSON object on standard output. The command runs in a process
// group of its own and is ended (SIGTERM, then SIGKILL) unless --keep.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

std::int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "first-frame: %s\n", message.c_str());
  std::exit(2);
}

struct Globals {
  wl_shm* shm = nullptr;
  zwlr_screencopy_manager_v1* manager = nullptr;
  std::uint32_t manager_version = 0;
  wl_output* output = nullptr;
};

void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* iface, std::uint32_t version) {
  auto* g = static_cast<Globals*>(data);
  if (!std::strcmp(iface, wl_shm_interface.name)) {
    g->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (!std::strcmp(iface, zwlr_screencopy_manager_v1_interface.name)) {
    g->manager_version = std::min<std::uint32_t>(version, 3);
    g->manager = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, g->manager_version));
  } else if (!std::strcmp(iface, wl_output_interface.name) && !g->output) {
    g->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
  }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{on_global, on_global_remove};

enum class FrameState { Pending, Ready, Failed };

struct Frame {
  zwlr_screencopy_frame_v1* handle = nullptr;
  wl_shm* shm = nullptr;
  bool with_damage = false;
  bool wants_buffer_done = false;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  wl_buffer* buffer = nullptr;
  void* pixels = nullptr;
  std::size_t size = 0;
  FrameState state = FrameState::Pending;
  std::int64_t presented_ns = 0, received_ns = 0;
  std::int32_t damage_x0 = INT32_MAX, damage_y0 = INT32_MAX, damage_x1 = INT32_MIN, damage_y1 = INT32_MIN;

  ~Frame() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pixels) munmap(pixels, size);
    if (handle) zwlr_screencopy_frame_v1_destroy(handle);
  }

  void copy() {
    size = static_cast<std::size_t>(stride) * height;
    const int fd = memfd_create("first-frame", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) die("cannot allocate a frame buffer");
    pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) die("cannot map a frame buffer");
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                       static_cast<std::int32_t>(stride), format);
    wl_shm_pool_destroy(pool);
    close(fd);
    if (with_damage) {
      zwlr_screencopy_frame_v1_copy_with_damage(handle, buffer);
    } else {
      zwlr_screencopy_frame_v1_copy(handle, buffer);
    }
  }
};

void on_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format, std::uint32_t width, std::uint32_t height,
               std::uint32_t stride) {
  auto* f = static_cast<Frame*>(data);
  f->format = format;
  f->width = width;
  f->height = height;
  f->stride = stride;
  if (!f->wants_buffer_done) f->copy();
}
void on_flags(void*, zwlr_screencopy_frame_v1*, std::uint32_t) {}
void on_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t sec_hi, std::uint32_t sec_lo, std::uint32_t nsec) {
  auto* f = static_cast<Frame*>(data);
  f->received_ns = now_ns();
  const std::uint64_t sec = (static_cast<std::uint64_t>(sec_hi) << 32) | sec_lo;
  f->presented_ns = static_cast<std::int64_t>(sec) * 1'000'000'000 + nsec;
  f->state = FrameState::Ready;
}
void on_failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->state = FrameState::Failed; }
void on_damage(void* data, zwlr_screencopy_frame_v1*, std::uint32_t x, std::uint32_t y, std::uint32_t w,
               std::uint32_t h) {
  auto* f = static_cast<Frame*>(data);
  f->damage_x0 = std::min(f->damage_x0, static_cast<std::int32_t>(x));
  f->damage_y0 = std::min(f->damage_y0, static_cast<std::int32_t>(y));
  f->damage_x1 = std::max(f->damage_x1, static_cast<std::int32_t>(x + w));
  f->damage_y1 = std::max(f->damage_y1, static_cast<std::int32_t>(y + h));
}
void on_linux_dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_buffer_done(void* data, zwlr_screencopy_frame_v1*) {
  auto* f = static_cast<Frame*>(data);
  if (f->wants_buffer_done) f->copy();
}
const zwlr_screencopy_frame_v1_listener kFrameListener{on_buffer,  on_flags,        on_ready,      on_failed,
                                                       on_damage, on_linux_dmabuf, on_buffer_done};

std::unique_ptr<Frame> request(const Globals& g, bool with_damage) {
  auto f = std::make_unique<Frame>();
  f->shm = g.shm;
  f->with_damage = with_damage;
  f->wants_buffer_done = g.manager_version >= 3;
  f->handle = zwlr_screencopy_manager_v1_capture_output(g.manager, 0, g.output);
  zwlr_screencopy_frame_v1_add_listener(f->handle, &kFrameListener, f.get());
  return f;
}

// Dispatches Wayland events until `done()` or `timeout_ms` passes; false on
// timeout. A child that exits ends the wait with an error.
template <typename Done>
bool wait_until(wl_display* display, Done done, int timeout_ms, pid_t child = 0) {
  const std::int64_t deadline = now_ns() + static_cast<std::int64_t>(timeout_ms) * 1'000'000;
  while (!done()) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    wl_display_flush(display);
    if (done()) {
      wl_display_cancel_read(display);
      break;
    }
    const std::int64_t left = deadline - now_ns();
    if (left <= 0) {
      wl_display_cancel_read(display);
      return false;
    }
    pollfd pfd{wl_display_get_fd(display), POLLIN, 0};
    // Short slices, so a child that exits is noticed.
    const int slice = static_cast<int>(std::min<std::int64_t>(left / 1'000'000 + 1, 50));
    const int n = poll(&pfd, 1, slice);
    if (n > 0) {
      if (wl_display_read_events(display) != 0) die("lost the Wayland connection");
    } else {
      wl_display_cancel_read(display);
      if (n < 0 && errno != EINTR) die("poll failed");
    }
    if (wl_display_dispatch_pending(display) < 0) die("lost the Wayland connection");
    if (child > 0) {
      int status = 0;
      if (waitpid(child, &status, WNOHANG) == child) die("the command exited before its first frame");
    }
  }
  return true;
}

void save_ppm(const Frame& f, const char* path) {
  FILE* out = std::fopen(path, "wb");
  if (!out) die(std::string("cannot write ") + path);
  std::fprintf(out, "P6\n%u %u\n255\n", f.width, f.height);
  // Little-endian XRGB/ARGB8888: bytes B, G, R, X.
  std::vector<unsigned char> row(static_cast<std::size_t>(f.width) * 3);
  for (std::uint32_t y = 0; y < f.height; ++y) {
    const auto* src = static_cast<const unsigned char*>(f.pixels) + static_cast<std::size_t>(y) * f.stride;
    for (std::uint32_t x = 0; x < f.width; ++x) {
      row[x * 3] = src[x * 4 + 2];
      row[x * 3 + 1] = src[x * 4 + 1];
      row[x * 3 + 2] = src[x * 4];
    }
    std::fwrite(row.data(), 1, row.size(), out);
  }
  std::fclose(out);
}

void end_child(pid_t child) {
  kill(-child, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      kill(-child, SIGKILL);  // leftovers of its group
      return;
    }
    usleep(50'000);
  }
  kill(-child, SIGKILL);
  waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  int timeout_s = 30;
  const char* save = nullptr;
  bool keep = false;
  int i = 1;
  for (; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout_s = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--save") && i + 1 < argc) save = argv[++i];
    else if (!std::strcmp(argv[i], "--keep")) keep = true;
    else if (!std::strcmp(argv[i], "--")) { ++i; break; }
    else break;
  }
  if (i >= argc) {
    std::fprintf(stderr, "usage: first-frame [--timeout S] [--save FILE.ppm] [--keep] -- COMMAND [ARGS...]\n");
    return 2;
  }

  wl_display* display = wl_display_connect(nullptr);
  if (!display) die("cannot connect to the Wayland display");
  Globals g;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, &g);
  wl_display_roundtrip(display);
  if (!g.shm || !g.output) die("the compositor has no wl_shm or no output");
  if (!g.manager || g.manager_version < 2) die("the compositor has no zwlr_screencopy_manager_v1 (version 2 or later)");

  // A plain copy: proves capturing works and gives the idle picture.
  auto baseline = request(g, false);
  if (!wait_until(display, [&] { return baseline->state != FrameState::Pending; }, 5000) ||
      baseline->state != FrameState::Ready) {
    die("capturing the output does not work");
  }
  const auto* idle = static_cast<const unsigned char*>(baseline->pixels);

  constexpr int kArmed = 3;
  std::vector<std::unique_ptr<Frame>> armed;
  for (int k = 0; k < kArmed; ++k) armed.push_back(request(g, true));
  wl_display_flush(display);

  const std::int64_t start = now_ns();
  const pid_t child = fork();
  if (child < 0) die("fork failed");
  if (child == 0) {
    setpgid(0, 0);
    // Our standard output carries only the result; the command's goes to
    // standard error.
    dup2(STDERR_FILENO, STDOUT_FILENO);
    execvp(argv[i], argv + i);
    std::fprintf(stderr, "first-frame: cannot run %s: %s\n", argv[i], std::strerror(errno));
    _exit(127);
  }
  setpgid(child, child);

  const std::int64_t deadline = start + static_cast<std::int64_t>(timeout_s) * 1'000'000'000;
  std::unique_ptr<Frame> shown;
  int unchanged = 0;
  while (!shown) {
    auto answered = [&] {
      for (auto& f : armed) {
        if (f->state != FrameState::Pending) return true;
      }
      return false;
    };
    const int left_ms = static_cast<int>((deadline - now_ns()) / 1'000'000);
    if (left_ms <= 0 || !wait_until(display, answered, left_ms, child)) {
      end_child(child);
      die("no new picture on the output within the timeout");
    }
    for (auto& f : armed) {
      if (f->state == FrameState::Pending) continue;
      if (f->state == FrameState::Failed) {
        end_child(child);
        die("a damaged copy failed");
      }
      const bool same = f->size == baseline->size && f->stride == baseline->stride &&
                        std::memcmp(f->pixels, idle, f->size) == 0;
      if (!same && (!shown || f->presented_ns < shown->presented_ns)) {
        shown = std::move(f);
      } else if (same) {
        ++unchanged;
      }
      f = request(g, true);
    }
    wl_display_flush(display);
  }

  const Frame& f = *shown;
  // The presentation time is the better figure when it is plausible.
  const bool presented_ok = f.presented_ns >= start && f.presented_ns <= f.received_ns;
  const double presented_ms = static_cast<double>((presented_ok ? f.presented_ns : f.received_ns) - start) / 1e6;
  const double received_ms = static_cast<double>(f.received_ns - start) / 1e6;
  std::printf(
      "{\"tool\":\"first-frame\",\"first_frame_ms\":%.3f,\"received_ms\":%.3f,\"timestamp\":\"%s\","
      "\"damage\":[%d,%d,%d,%d],\"unchanged_damaged_frames\":%d,\"pid\":%d,\"exec_monotonic_ns\":%lld}\n",
      presented_ms, received_ms, presented_ok ? "presentation" : "received", f.damage_x0, f.damage_y0,
      f.damage_x1 - f.damage_x0, f.damage_y1 - f.damage_y0, unchanged, static_cast<int>(child),
      static_cast<long long>(start));
  std::fflush(stdout);
  if (save) save_ppm(f, save);
  if (!keep) end_child(child);
  shown.reset();
  armed.clear();
  baseline.reset();
  zwlr_screencopy_manager_v1_destroy(g.manager);
  wl_display_disconnect(display);
  return 0;
}
