#include "platform/child.hpp"

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace platform::child {

namespace {

// Both run in the forked child before exec: async-signal-safe calls only.

void default_sigpipe(gpointer) { std::signal(SIGPIPE, SIG_DFL); }

void default_sigpipe_and_parent_death(gpointer parent) {
  std::signal(SIGPIPE, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Had the parent ended before prctl, no signal would ever come: the child
  // has been handed to another process by then.
  if (getppid() != static_cast<pid_t>(GPOINTER_TO_INT(parent))) _exit(127);
}

runtime::GObjectPtr<GSubprocessLauncher> with_setup(GSubprocessFlags flags, GSpawnChildSetupFunc setup,
                                                    gpointer data) {
  runtime::GObjectPtr<GSubprocessLauncher> result{g_subprocess_launcher_new(flags)};
  g_subprocess_launcher_set_child_setup(result.get(), setup, data, nullptr);
  return result;
}

}  // namespace

runtime::GObjectPtr<GSubprocessLauncher> launcher(GSubprocessFlags flags) {
  return with_setup(flags, default_sigpipe, nullptr);
}

runtime::GObjectPtr<GSubprocessLauncher> bound_launcher(GSubprocessFlags flags) {
  return with_setup(flags, default_sigpipe_and_parent_death, GINT_TO_POINTER(getpid()));
}

}  // namespace platform::child
