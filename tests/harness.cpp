// SPDX-License-Identifier: MIT
//
// The child-process harness: fork, set up the child's standard streams, exec,
// feed the child's standard input and collect what it writes while it runs.

#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace inline5_test {

namespace {

// `bytes` in double quotes, with C's escapes for quotes, backslashes and
// control characters, and three octal digits for any other byte that is not
// printable ASCII.
std::string escaped(std::string_view bytes) {
  static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r";
  static constexpr std::string_view kLetters = "abtnvfr";
  constexpr unsigned kOctal = 8;
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7f;
  std::string shown = "\"";
  for (const char byte_char : bytes) {
    const auto byte = static_cast<unsigned char>(byte_char);
    const std::size_t named = kNamed.find(byte_char);
    if (byte_char == '"' || byte_char == '\\') {
      shown += '\\';
      shown += byte_char;
    } else if (named != std::string_view::npos) {
      shown += '\\';
      shown += kLetters[named];
    } else if (byte < kFirstPrintable || byte >= kDelete) {
      shown += '\\';
      shown += static_cast<char>('0' + byte / (kOctal * kOctal));
      shown += static_cast<char>('0' + byte / kOctal % kOctal);
      shown += static_cast<char>('0' + byte % kOctal);
    } else {
      shown += byte_char;
    }
  }
  return shown + "\"";
}

} // namespace

std::string printable(std::string_view bytes) {
  // A long one shows its ends and its length.
  constexpr std::size_t kShown = 80;
  constexpr std::size_t kEnd = 32;
  if (bytes.size() <= kShown) {
    return escaped(bytes);
  }
  return escaped(bytes.substr(0, kEnd)) + " ... " +
         escaped(bytes.substr(bytes.size() - kEnd)) + " (" +
         std::to_string(bytes.size()) + " bytes)";
}

void PrintTo(const Outcome &outcome, std::ostream *os) {
  *os << "{stdout " << printable(outcome.out) << ", stderr "
      << printable(outcome.err) << ", status " << outcome.status << "}";
}

const std::string &program() {
  static const std::string path = [] {
    const char *chosen = std::getenv("INLINE5_UNDER_TEST");
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen
                                                            : INLINE5_BINARY);
  }();
  return path;
}

std::string checked_case_name(const char *name, std::size_t index) {
  // GoogleTest names the cases of one table one after another, from 0.
  static std::set<std::string> seen;
  if (index == 0) {
    seen.clear();
  }
  const std::string_view given(name);
  const char *wrong = nullptr;
  if (given.empty()) {
    wrong = "is empty";
  } else if (std::find_if_not(given.begin(), given.end(), [](char letter) {
               return (letter >= 'a' && letter <= 'z') ||
                      (letter >= 'A' && letter <= 'Z') ||
                      (letter >= '0' && letter <= '9') || letter == '_';
             }) != given.end()) {
    wrong = "holds a character other than a letter, a digit or _";
  } else if (!seen.insert(std::string(given)).second) {
    wrong = "names another case of the same table already";
  }
  if (wrong != nullptr) {
    std::cout << "inline5_tests: the name " << printable(given) << " of case "
              << index << " of a table " << wrong << std::endl;
    std::exit(EXIT_FAILURE);
  }
  return std::string(given);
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
    words.push_back(program());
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
    (void)alarm(kRunSeconds);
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

// The number of read system calls of the child `pid`, which has ended but
// has not been waited for: its /proc/PID/io is still there.
std::uint64_t read_calls_of(pid_t pid) {
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      fail_with_errno("waitid");
    }
  }
  const std::string path = "/proc/" + std::to_string(pid) + "/io";
  std::ifstream accounting(path);
  std::string key;
  std::uint64_t value = 0;
  while (accounting >> key >> value) {
    if (key == "syscr:") {
      return value;
    }
  }
  throw std::runtime_error("no syscr line in " + path);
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

CountedRun run_child(std::string_view input, const Child &setup,
                     bool count_reads) {
  // Writing to a program that has already ended must not kill the test; the
  // child puts SIGPIPE back to its default before exec.
  (void)std::signal(SIGPIPE, SIG_IGN);
  Channels channels;
  const pid_t pid = start(setup, channels);
  CountedRun done;
  exchange(input, setup.hold_input_open, channels, done.outcome);
  if (count_reads) {
    done.read_calls = read_calls_of(pid);
  }
  done.outcome.status = wait_for(pid);
  return done;
}

} // namespace

Outcome run(std::string_view input, const Child &setup) {
  return run_child(input, setup, false).outcome;
}

CountedRun run_counting_reads(std::string_view input, const Child &setup) {
  return run_child(input, setup, true);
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
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    fail_with_errno("fcntl");
  }
  std::string rest;
  // Room for the longest message or terminal line a case sends.
  constexpr std::size_t kRoom = std::size_t{128} << 10U;
  std::vector<char> buffer(kRoom);
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) != 0) {
    if (got < 0 && errno == EAGAIN) {
      break;
    }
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
