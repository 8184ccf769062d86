// SPDX-License-Identifier: MIT
//
// What the system gives the cases beyond the program itself, each probed
// once, by trying the mechanism that a case needs. An emulator that runs the
// tests and the program (qemu-user) accepts some of these and gives nothing:
// only trying them tells.

#include "harness.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ; // NOLINT(readability-redundant-declaration)

namespace inline5_test {

namespace {

// The status that a child process `pid` exited with, or -1 where a signal
// ended it.
int exit_status_of(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      return -1;
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A process limited to 64 MiB of address space cannot map 256 MiB. qemu-user
// takes the program's setrlimit(RLIMIT_AS) and applies nothing, and a limit
// on qemu itself stops it from starting.
std::optional<std::string> probe_address_space_limit() {
  constexpr rlim_t kLimit = rlim_t{64} << 20U;
  constexpr std::size_t kMapped = std::size_t{256} << 20U;
  enum : int { kBinds, kDoesNotBind, kNotSet };
  const pid_t pid = fork();
  if (pid < 0) {
    return std::string("an address-space limit (RLIMIT_AS): fork: ") +
           std::strerror(errno);
  }
  if (pid == 0) {
    const rlimit limit{kLimit, kLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(kNotSet);
    }
    void *mapped = mmap(nullptr, kMapped, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    _exit(mapped == MAP_FAILED && errno == ENOMEM ? kBinds : kDoesNotBind);
  }
  switch (exit_status_of(pid)) {
  case kBinds:
    return std::nullopt;
  case kDoesNotBind:
    return "an address-space limit (RLIMIT_AS) that binds: a process limited "
           "to 64 MiB still mapped 256 MiB (an emulator such as qemu-user "
           "takes the limit and applies none)";
  case kNotSet:
    return "an address-space limit (RLIMIT_AS): setrlimit refused one of 64 "
           "MiB";
  default:
    return "an address-space limit (RLIMIT_AS): the process that tried one "
           "ended by a signal";
  }
}

// A child that makes 16 reads once it is let go shows at least 16 more read
// calls in its /proc/PID/io than before.
std::optional<std::string> probe_read_counts() {
  constexpr int kReads = 16;
  const std::string what = "the kernel's count of a process's read calls "
                           "(task I/O accounting, /proc/PID/io): ";
  Pipe release;
  try {
    release = make_pipe();
  } catch (const std::exception &error) {
    return what + error.what();
  }
  const pid_t pid = fork();
  if (pid < 0) {
    return what + "fork: " + std::strerror(errno);
  }
  if (pid == 0) {
    char byte = 0;
    for (int i = 0; i < kReads; ++i) {
      if (read(release.read.fd, &byte, 1) != 1) {
        _exit(1);
      }
    }
    _exit(0);
  }
  close_fd(release.read.fd);
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  const Descriptor accounting(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  const int open_error = errno;
  const std::optional<std::uint64_t> before =
      accounting.fd < 0 ? std::nullopt : read_calls_in(accounting.fd);
  const std::string bytes(kReads, 'r');
  const bool fed = write(release.write.fd, bytes.data(), bytes.size()) ==
                   static_cast<ssize_t>(bytes.size());
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  const std::optional<std::uint64_t> after =
      accounting.fd < 0 ? std::nullopt : read_calls_in(accounting.fd);
  const int status = exit_status_of(pid);
  if (accounting.fd < 0) {
    return what + path + ": " + std::strerror(open_error);
  }
  if (!fed || status != 0) {
    return what + "the child that was to read did not";
  }
  if (!before || !after) {
    return what + "no syscr line in " + path;
  }
  const std::uint64_t counted = after.value_or(0) - before.value_or(0);
  if (counted < kReads) {
    return what + std::to_string(kReads) + " reads counted as " +
           std::to_string(counted);
  }
  return std::nullopt;
}

// strace runs /bin/true, tracing it. Where ptrace is refused (a container's
// seccomp policy, Yama's ptrace_scope), it cannot.
std::optional<std::string> probe_tracing() {
  const std::string what = "tracing by strace (ptrace): ";
  posix_spawn_file_actions_t actions{};
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                   O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null",
                                   O_WRONLY, 0);
  std::vector<std::string> words{"strace",      "-o", "/dev/null", "-e",
                                 "trace=close", "--", "/bin/true"};
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      posix_spawnp(&pid, "strace", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    return what + "strace: " + std::strerror(spawned);
  }
  const int status = exit_status_of(pid);
  if (status != 0) {
    return what + "strace -- /bin/true exited with " + std::to_string(status);
  }
  return std::nullopt;
}

// A pseudo-terminal as the cases make one: opened, its terminal side got by
// TIOCGPTPEER and set to canonical mode by tcsetattr.
std::optional<std::string> probe_terminals() {
  try {
    (void)terminal_holding({});
  } catch (const std::exception &error) {
    return std::string("pseudo-terminals: ") + error.what();
  }
  return std::nullopt;
}

} // namespace

std::optional<std::string> missing(Facility facility) {
  switch (facility) {
  case Facility::AddressSpaceLimit: {
    static const std::optional<std::string> why = probe_address_space_limit();
    return why;
  }
  case Facility::ReadCounts: {
    static const std::optional<std::string> why = probe_read_counts();
    return why;
  }
  case Facility::Tracing: {
    static const std::optional<std::string> why = probe_tracing();
    return why;
  }
  case Facility::Terminals: {
    static const std::optional<std::string> why = probe_terminals();
    return why;
  }
  }
  return "an unknown facility";
}

} // namespace inline5_test
