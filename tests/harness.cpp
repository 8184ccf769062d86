// SPDX-License-Identifier: MIT
//
// The child-process harness: fork, set up the child's standard streams, exec,
// feed the child's standard input and collect what it writes while it runs.

#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace inline5_test {

void PrintTo(const Outcome &outcome, std::ostream *os) {
  *os << "{stdout " << testing::PrintToString(outcome.out) << ", stderr "
      << testing::PrintToString(outcome.err) << ", status " << outcome.status
      << "}";
}

[[noreturn]] void fail_with_errno(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

void close_fd(int &fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    fail_with_errno("pipe2");
  }
  return {fds[0], fds[1]};
}

// Exit statuses of the child when it could not become the program.
constexpr int kSetupFailed = 126;
constexpr int kExecFailed = 127;

// In the child, between fork and exec: make `target` the given stream, using
// `pipe_end` for the pipe kinds and the given descriptor. Only
// async-signal-safe calls are allowed here.
void place_stream(int target, Stream stream, int pipe_end) {
  int fd = -1;
  switch (stream) {
  case Stream::Pipe:
  case Stream::BrokenPipe:
  case Stream::BrokenPipeSigpipeIgnored:
  case Stream::Given:
    fd = pipe_end;
    break;
  case Stream::Closed:
    close(target);
    return;
  case Stream::DevFull:
    fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    break;
  case Stream::Directory:
    fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    break;
  }
  if (fd < 0 || dup2(fd, target) < 0) {
    _exit(kSetupFailed);
  }
}

// The test's ends of the child's three standard streams.
struct Channels {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
};

// Starts the program with its streams set up as `setup` asks, and closes the
// child's ends of the pipes in the test.
pid_t start(const Child &setup, Channels &channels) {
  const bool ignore_sigpipe = setup.out == Stream::BrokenPipeSigpipeIgnored;
  if (setup.out == Stream::BrokenPipe || ignore_sigpipe) {
    close_fd(channels.out.read);
  }
  std::vector<std::string> words = setup.command;
  if (words.empty()) {
    words.emplace_back(INLINE5_BINARY);
    words.insert(words.end(), setup.args.begin(), setup.args.end());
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
    place_stream(STDIN_FILENO, setup.in,
                 setup.in == Stream::Given ? setup.given_input
                                           : channels.in.read);
    place_stream(STDOUT_FILENO, setup.out, channels.out.write);
    place_stream(STDERR_FILENO, Stream::Pipe, channels.err.write);
    (void)std::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (setup.address_space != 0) {
      const rlimit limit{setup.address_space, setup.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(kSetupFailed);
      }
    }
    execv(argv[0], argv.data());
    _exit(kExecFailed);
  }
  close_fd(channels.in.read);
  close_fd(channels.out.write);
  close_fd(channels.err.write);
  if (setup.in != Stream::Pipe) {
    close_fd(channels.in.write);
  }
  return pid;
}

// Writes the next piece of `pending` to `fd`, which poll found writable.
void feed(int fd, std::string_view &pending) {
  // POLLOUT on a pipe promises room for PIPE_BUF bytes.
  const std::size_t chunk = std::min<std::size_t>(pending.size(), PIPE_BUF);
  const ssize_t put = write(fd, pending.data(), chunk);
  if (put >= 0) {
    pending.remove_prefix(static_cast<std::size_t>(put));
  } else if (errno != EINTR) {
    pending = {}; // the program stopped reading: the rest is not wanted
  }
}

// Reads what is ready on `fd` into `into`; closes `fd` at end of file.
void drain(int &fd, std::string &into) {
  std::array<char, PIPE_BUF> buffer{};
  const ssize_t got = read(fd, buffer.data(), buffer.size());
  if (got > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(fd);
  }
}

// Feeds `input` to the child and collects what it writes, until it has closed
// both its standard output and its standard error.
void exchange(std::string_view input, bool hold_input_open, Channels &channels,
              Outcome &outcome) {
  std::string_view pending = input;
  while (channels.out.read >= 0 || channels.err.read >= 0) {
    if (pending.empty() && !hold_input_open) {
      close_fd(channels.in.write);
    }
    std::array<pollfd, 3> watched{{
        {pending.empty() ? -1 : channels.in.write, POLLOUT, 0},
        {channels.out.read, POLLIN, 0},
        {channels.err.read, POLLIN, 0},
    }};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_with_errno("poll");
    }
    if (watched[0].revents != 0) {
      feed(channels.in.write, pending);
    }
    if (watched[1].revents != 0) {
      drain(channels.out.read, outcome.out);
    }
    if (watched[2].revents != 0) {
      drain(channels.err.read, outcome.err);
    }
  }
  close_fd(channels.in.write);
}

// Waits for the child; returns its exit status, or 128 + the signal that
// ended it, as a shell reports it.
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

} // namespace

Outcome run(std::string_view input, const Child &setup) {
  // Writing to a program that has already ended must not kill the test; the
  // child puts SIGPIPE back to its default before exec.
  (void)std::signal(SIGPIPE, SIG_IGN);
  Channels channels;
  const pid_t pid = start(setup, channels);
  Outcome outcome;
  exchange(input, setup.hold_input_open, channels, outcome);
  outcome.status = wait_for(pid);
  return outcome;
}

Outcome written(std::string_view line) { return {std::string(line), "", 0}; }

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno != EINTR) {
      fail_with_errno("write");
    }
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
}

Descriptor file_holding(std::string_view content) {
  const char *dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr ? dir : "/tmp") + "/inline5.XXXXXX";
  Descriptor file(mkostemp(path.data(), O_CLOEXEC));
  if (file.fd < 0) {
    fail_with_errno("mkostemp");
  }
  unlink(path.c_str());
  write_all(file.fd, content);
  if (lseek(file.fd, 0, SEEK_SET) != 0) {
    fail_with_errno("lseek");
  }
  return file;
}

Descriptor pipe_holding(std::string_view content) {
  Pipe holder = make_pipe();
  write_all(holder.write, content);
  close_fd(holder.write);
  return Descriptor(holder.read);
}

std::string read_rest(int fd) {
  std::string rest;
  std::array<char, PIPE_BUF> buffer{};
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) != 0) {
    if (got < 0 && errno != EINTR) {
      fail_with_errno("read");
    }
    if (got > 0) {
      rest.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  return rest;
}

} // namespace inline5_test
