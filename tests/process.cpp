// SPDX-License-Identifier: MIT
//
// Child processes: fork, set up the child's standard streams and limits,
// exec, feed the child's standard input and collect what it writes while it
// runs, and wait for it.

#include "process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace inline5_test {
namespace {

// `command` itself where it names a path, or else the first file of that
// name on PATH that may be run; `command` again where there is none, which
// exec then fails to find.
std::string found_on_path(const std::string &command) {
  if (command.find('/') != std::string::npos) {
    return command;
  }
  const char *path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    std::string candidate = (folder.empty() ? "." : folder) + "/" + command;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return command;
}

// In the child, between fork and exec: only async-signal-safe calls. The
// descriptors are first moved above the standard ones, so that none is
// overwritten before it is placed.
[[noreturn]] void become(const Start &start, char *const *argv) {
  constexpr int kAbove = 10;
  std::array<int, 3> moved{-1, -1, -1};
  for (std::size_t i = 0; i < moved.size(); ++i) {
    if (start.streams[i] >= 0) {
      moved[i] = fcntl(start.streams[i], F_DUPFD_CLOEXEC, kAbove);
      if (moved[i] < 0) {
        _exit(kSetupFailed);
      }
    }
  }
  for (int target = 0; target < 3; ++target) {
    const int fd = moved[static_cast<std::size_t>(target)];
    if (fd < 0) {
      close(target);
    } else if (dup2(fd, target) < 0) {
      _exit(kSetupFailed);
    }
  }
  (void)std::signal(SIGPIPE, start.sigpipe_ignored ? SIG_IGN : SIG_DFL);
  if (start.address_space != 0) {
    const rlimit limit{start.address_space, start.address_space};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(kSetupFailed);
    }
  }
  if (start.alarm_seconds != 0) {
    (void)alarm(start.alarm_seconds);
  }
  if (start.released_by >= 0) {
    char released = 0;
    while (read(start.released_by, &released, 1) < 0 && errno == EINTR) {
    }
  }
  if (start.instead != nullptr) {
    _exit(start.instead());
  }
  execv(argv[0], argv);
  // Only where exec failed: the system's reason, as a shell gives it.
  const char *why = std::strerror(errno);
  const ssize_t said = write(STDERR_FILENO, why, std::strlen(why));
  (void)said;
  _exit(kExecFailed);
}

// Writes the next piece of `pending` to `fd`, which poll found writable.
void feed(int fd, std::string_view &pending) {
  // POLLOUT on a pipe promises room for PIPE_BUF bytes.
  const std::size_t chunk = std::min<std::size_t>(pending.size(), PIPE_BUF);
  const ssize_t put = write(fd, pending.data(), chunk);
  if (put >= 0) {
    pending.remove_prefix(static_cast<std::size_t>(put));
  } else if (errno != EINTR) {
    pending = {}; // the child stopped reading: the rest is not wanted
  }
}

// Reads what is ready on `fd` into `into`; closes `fd` at end of file.
void drain(Descriptor &fd, std::string &into) {
  std::array<char, PIPE_BUF> buffer{};
  const ssize_t got = read(fd.fd, buffer.data(), buffer.size());
  if (got > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(fd.fd);
  }
}

} // namespace

pid_t start_child(const Start &start) {
  std::vector<std::string> words = start.command;
  if (!words.empty()) {
    words.front() = found_on_path(words.front());
  }
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    fail_with_errno("fork");
  }
  if (pid == 0) {
    become(start, argv.data());
  }
  return pid;
}

void exchange(Ends &ends, std::string &out, std::string &err) {
  (void)std::signal(SIGPIPE, SIG_IGN);
  std::string_view pending = ends.input;
  while (ends.out.fd >= 0 || ends.err.fd >= 0) {
    if (pending.empty()) {
      close_fd(ends.in.fd);
    }
    std::array<pollfd, 3> watched{{
        {ends.in.fd, POLLOUT, 0},
        {ends.out.fd, POLLIN, 0},
        {ends.err.fd, POLLIN, 0},
    }};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_with_errno("poll");
    }
    if (watched[0].revents != 0) {
      feed(ends.in.fd, pending);
    }
    if (watched[1].revents != 0) {
      drain(ends.out, out);
    }
    if (watched[2].revents != 0) {
      drain(ends.err, err);
    }
  }
}

void wait_until_ended(pid_t pid) {
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      fail_with_errno("waitid");
    }
  }
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail_with_errno("waitpid");
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : kSignalBase + WTERMSIG(status);
}

} // namespace inline5_test
