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
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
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

namespace {

// The path that /proc gives the descriptor `fd`, or its kind there
// ("pipe:[N]", "socket:[N]").
std::string path_of(int fd) {
  constexpr std::size_t kRoom = 4096;
  std::array<char, kRoom> path{};
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t got = readlink(link.c_str(), path.data(), path.size());
  return got > 0 ? std::string(path.data(), static_cast<std::size_t>(got))
                 : "?";
}

// What the pipe `fd` holds, copied without taking it (tee), or nothing
// where none can be copied.
std::optional<std::string> held_by_pipe(int fd) {
  const int room = fcntl(fd, F_GETPIPE_SZ);
  const Pipe copy = make_pipe(O_NONBLOCK);
  if (room < 0 || fcntl(copy.write.fd, F_SETPIPE_SZ, room) < room) {
    return std::nullopt;
  }
  const auto kRoom = static_cast<std::size_t>(room);
  const ssize_t copied = tee(fd, copy.write.fd, kRoom, SPLICE_F_NONBLOCK);
  if (copied < 0) {
    return std::nullopt;
  }
  return read_rest(copy.read.fd);
}

// What the regular file `fd`, whose status is `status`, holds from its
// offset on, read through a descriptor of its own without O_DIRECT, which
// the read of a case's buffer may not meet; nothing where it cannot be read.
std::optional<std::string> held_by_file(int fd, const struct stat &status) {
  const off_t size = status.st_size;
  const off_t offset = lseek(fd, 0, SEEK_CUR);
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const Descriptor own(open(link.c_str(), O_RDONLY | O_CLOEXEC));
  std::string held(static_cast<std::size_t>(std::max<off_t>(size - offset, 0)),
                   '\0');
  const ssize_t got =
      own.fd < 0 ? -1 : pread(own.fd, held.data(), held.size(), offset);
  if (got < 0) {
    return std::nullopt;
  }
  held.resize(static_cast<std::size_t>(got));
  return held;
}

} // namespace

namespace {

// A socket's kind, and all that a stream socket holds, or a message
// socket's next message, copied without taking it.
std::string described_socket(int fd, std::optional<std::string> &held) {
  int type = 0;
  socklen_t size = sizeof type;
  (void)getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size);
  std::string kind = type == SOCK_STREAM      ? "a stream socket"
                     : type == SOCK_DGRAM     ? "a datagram socket"
                     : type == SOCK_SEQPACKET ? "a sequenced-packet socket"
                                              : "a socket";
  // More than a stream socket's buffer holds, and than any message.
  constexpr std::size_t kRoom = std::size_t{16} << 20U;
  std::string peeked(kRoom, '\0');
  const ssize_t got =
      recv(fd, peeked.data(), peeked.size(), MSG_PEEK | MSG_DONTWAIT);
  if (got < 0) {
    return kind;
  }
  peeked.resize(static_cast<std::size_t>(got));
  if (type != SOCK_STREAM) {
    return kind + ", its next message " + printable(peeked);
  }
  held = peeked;
  return kind;
}

// The kind of the descriptor `fd`, whose status is `status` and whose flags
// are `flags`, and what it holds where that can be seen.
std::string described_kind(int fd, const struct stat &status, int flags,
                           std::optional<std::string> &held) {
  const bool direct = (flags & O_DIRECT) != 0;
  if (S_ISREG(status.st_mode)) {
    const off_t offset = lseek(fd, 0, SEEK_CUR);
    held = held_by_file(fd, status);
    return std::string(direct ? "a regular file opened with O_DIRECT"
                              : "a regular file") +
           (offset > 0 ? " at offset " + std::to_string(offset) : "");
  }
  if (S_ISDIR(status.st_mode)) {
    return "the directory " + path_of(fd);
  }
  if (S_ISFIFO(status.st_mode)) {
    held = held_by_pipe(fd);
    const std::string kind =
        path_of(fd).rfind("pipe:", 0) == 0 ? "a pipe" : "a FIFO";
    return direct ? kind + " in packet mode" : kind;
  }
  if (S_ISSOCK(status.st_mode)) {
    return described_socket(fd, held);
  }
  if (isatty(fd) != 0) {
    return "a terminal";
  }
  return (S_ISBLK(status.st_mode) ? "the block device " : "the device ") +
         path_of(fd);
}

} // namespace

std::string described(const Stream &stream) {
  const int fd = stream.fd.fd;
  struct stat status {};
  if (fd < 0) {
    return "closed";
  }
  if (fstat(fd, &status) != 0) {
    return "a descriptor that fstat cannot examine";
  }
  const int flags = fcntl(fd, F_GETFL);
  std::optional<std::string> held;
  std::string kind = described_kind(fd, status, flags, held);
  if ((flags & O_ACCMODE) == O_WRONLY) {
    kind += ", open for writing only";
    pollfd reader{fd, POLLOUT, 0};
    if (S_ISFIFO(status.st_mode) && poll(&reader, 1, 0) == 1 &&
        (reader.revents & POLLERR) != 0) {
      kind += ", its reading end closed";
    }
  }
  if ((flags & O_NONBLOCK) != 0) {
    kind += ", non-blocking";
  }
  if (stream.peer.fd >= 0) {
    kind += ", its other end held open";
  }
  return held ? kind + ", holding " + printable(*held) : kind;
}

void PrintTo(const Outcome &outcome, std::ostream *os) {
  *os << "{stdout " << printable(outcome.out) << ", stderr "
      << printable(outcome.err) << ", status " << outcome.status << "}";
}

Outcome written(std::string_view line) { return {std::string(line), "", 0}; }

const std::string &program() {
  static const std::string path = [] {
    const char *chosen = std::getenv("INLINE5_UNDER_TEST");
    return std::string(chosen != nullptr && *chosen != '\0' ? chosen
                                                            : INLINE5_BINARY);
  }();
  return path;
}

namespace {

// Exit statuses of the child when it could not become the program.
constexpr int kSetupFailed = 126;
constexpr int kExecFailed = 127;

// The child's three standard streams, by the test's descriptors for them
// (-1: closed), and how it is started.
struct Start {
  std::array<int, 3> streams{-1, -1, -1};
  const Options *options = nullptr;
  int released_by = -1; // a pipe the child reads a byte from before exec
};

// In the child, between fork and exec: only async-signal-safe calls. The
// descriptors are first moved above the standard ones, so that none is
// overwritten before it is placed.
[[noreturn]] void become_program(const Start &start, char *const *argv) {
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
  const Options &options = *start.options;
  (void)std::signal(SIGPIPE, options.sigpipe_ignored ? SIG_IGN : SIG_DFL);
  if (options.address_space != 0) {
    const rlimit limit{options.address_space, options.address_space};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(kSetupFailed);
    }
  }
  (void)alarm(kRunSeconds);
  if (start.released_by >= 0) {
    char released = 0;
    while (read(start.released_by, &released, 1) < 0 && errno == EINTR) {
    }
  }
  execv(argv[0], argv);
  _exit(kExecFailed);
}

// `command` itself where it names a path, or else the first file of that
// name on PATH that may be run.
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
  throw std::runtime_error("the command " + command + " is not on PATH");
}

pid_t spawn(const Start &start) {
  std::vector<std::string> words = start.options->under;
  if (!words.empty()) {
    words.front() = found_on_path(words.front());
  }
  words.push_back(program());
  words.insert(words.end(), start.options->args.begin(),
               start.options->args.end());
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
    become_program(start, argv.data());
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
void drain(Descriptor &fd, std::string &into) {
  std::array<char, PIPE_BUF> buffer{};
  const ssize_t got = read(fd.fd, buffer.data(), buffer.size());
  if (got > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(fd.fd);
  }
}

// The test's ends of the pipes of a run: the one it feeds standard input
// through, if any, and those it collects standard output, if collected, and
// standard error from.
struct Ends {
  std::string_view input;
  Descriptor in{-1};
  Descriptor out{-1};
  Descriptor err{-1};
};

// Feeds the input and collects what the child writes, until it has closed
// the pipes of its standard output and standard error.
void exchange(Ends &ends, Outcome &outcome) {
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
      drain(ends.out, outcome.out);
    }
    if (watched[2].revents != 0) {
      drain(ends.err, outcome.err);
    }
  }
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

// The number of read system calls that the syscr line of the I/O
// accounting `accounting` (a /proc/PID/io) gives.
std::optional<std::uint64_t> read_calls_in(int accounting) {
  constexpr std::size_t kRoom = 512;
  std::string text;
  std::array<char, kRoom> buffer{};
  ssize_t got = 0;
  while ((got = pread(accounting, buffer.data(), buffer.size(),
                      static_cast<off_t>(text.size()))) > 0) {
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
  std::istringstream lines(text);
  std::string key;
  std::uint64_t value = 0;
  while (lines >> key >> value) {
    if (key == "syscr:") {
      return value;
    }
  }
  return std::nullopt;
}

// A run with the child's standard input `given_in` (or a pipe fed with
// `input` when it is null) and standard output `given_out` (or collected when
// it is null).
// With `count_reads`, the child's /proc/PID/io is opened before it starts,
// while it is the test's own to open, and read once it has ended: a user
// who is not root may no longer be let open it then.
CountedRun run_child(std::string_view input, const Stream *given_in,
                     const Stream *given_out, const Options &options,
                     bool count_reads) {
  // Writing to a program that has already ended must not kill the test; the
  // child puts SIGPIPE back before exec.
  (void)std::signal(SIGPIPE, SIG_IGN);
  Ends ends;
  Pipe in_pipe;
  Pipe out_pipe;
  Pipe err_pipe = make_pipe();
  Start start;
  start.options = &options;
  if (given_in == nullptr) {
    in_pipe = make_pipe();
    start.streams[0] = in_pipe.read.fd;
    ends.input = input;
  } else {
    start.streams[0] = given_in->fd.fd;
  }
  if (given_out == nullptr) {
    out_pipe = make_pipe();
    start.streams[1] = out_pipe.write.fd;
  } else {
    start.streams[1] = given_out->fd.fd;
  }
  start.streams[2] = err_pipe.write.fd;
  Pipe release;
  if (count_reads) {
    release = make_pipe();
    start.released_by = release.read.fd;
  }

  const pid_t pid = spawn(start);
  const std::string accounting_path = "/proc/" + std::to_string(pid) + "/io";
  Descriptor accounting(-1);
  int accounting_error = 0;
  if (count_reads) {
    accounting.fd = open(accounting_path.c_str(), O_RDONLY | O_CLOEXEC);
    accounting_error = errno;
    write_all(release.write.fd, "go"); // the child goes on
  }
  ends.in = std::move(in_pipe.write);
  ends.out = std::move(out_pipe.read);
  ends.err = std::move(err_pipe.read);
  close_fd(in_pipe.read.fd);
  close_fd(out_pipe.write.fd);
  close_fd(err_pipe.write.fd);

  CountedRun done;
  exchange(ends, done.outcome);
  if (count_reads) {
    siginfo_t ended{};
    while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) <
           0) {
      if (errno != EINTR) {
        fail_with_errno("waitid");
      }
    }
    const std::optional<std::uint64_t> calls =
        accounting.fd < 0 ? std::nullopt : read_calls_in(accounting.fd);
    done.outcome.status = wait_for(pid);
    if (accounting.fd < 0) {
      errno = accounting_error;
      fail_with_errno("the kernel's count of a process's read calls "
                      "(task I/O accounting): " +
                      accounting_path);
    }
    if (!calls) {
      throw std::runtime_error("the kernel's count of a process's read calls "
                               "(task I/O accounting): no syscr line in " +
                               accounting_path);
    }
    done.read_calls = *calls;
    return done;
  }
  done.outcome.status = wait_for(pid);
  return done;
}

} // namespace

std::vector<std::string> traced(const std::string &path,
                                const std::string &calls,
                                const std::string &inject) {
  std::vector<std::string> under{"strace", "-o", "/dev/null",      "-P",
                                 path,     "-e", "trace=/" + calls};
  if (!inject.empty()) {
    under.insert(under.end(), {"-e", "inject=/" + calls + ":" + inject});
  }
  // LeakSanitizer, where the program has it, cannot run under a tracer.
  under.insert(under.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0", "--"});
  return under;
}

Outcome run(std::string_view input, const Options &options) {
  return run_child(input, nullptr, nullptr, options, false).outcome;
}

Outcome run(const Stream &input, const Options &options) {
  return run_child({}, &input, nullptr, options, false).outcome;
}

Outcome run(const Stream &input, const Stream &output, const Options &options) {
  return run_child({}, &input, &output, options, false).outcome;
}

CountedRun run_counting_reads(const Stream &input) {
  return run_child({}, &input, nullptr, Options{}, true);
}

} // namespace inline5_test
