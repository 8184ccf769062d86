// SPDX-License-Identifier: MIT
//
// The child-process harness: the program run as a child (process.hpp) with
// the standard streams that a case gives it, and those streams described as
// a failing case shows them.

#include "harness.hpp"
#include "facility.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace inline5_test {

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
  Ends ends;
  Pipe in_pipe;
  Pipe out_pipe;
  Pipe err_pipe = make_pipe();
  Start start{.address_space = options.address_space,
              .sigpipe_ignored = options.sigpipe_ignored,
              .alarm_seconds = kRunSeconds};
  start.command = options.under;
  start.command.push_back(program());
  start.command.insert(start.command.end(), options.args.begin(),
                       options.args.end());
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

  const pid_t pid = start_child(start);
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
  exchange(ends, done.outcome.out, done.outcome.err);
  if (count_reads) {
    wait_until_ended(pid);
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
                                const std::vector<Injection> &injections) {
  // strace keeps only the last set of calls to trace that it is given: one
  // set, all the expressions in one.
  std::string calls;
  for (const Injection &injection : injections) {
    calls += (calls.empty() ? "" : "|") + injection.calls;
  }
  std::vector<std::string> under{"strace", "-o", "/dev/null",      "-P",
                                 path,     "-e", "trace=/" + calls};
  for (const Injection &injection : injections) {
    if (!injection.inject.empty()) {
      under.insert(under.end(), {"-e", "inject=/" + injection.calls + ":" +
                                           injection.inject});
    }
  }
  // LeakSanitizer, where the program has it, cannot run under a tracer.
  under.insert(under.end(), {"-E", "ASAN_OPTIONS=detect_leaks=0", "--"});
  return under;
}

std::vector<std::string> traced(const std::string &path,
                                const std::string &calls,
                                const std::string &inject) {
  return traced(path, std::vector<Injection>{{calls, inject}});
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

std::string named(const Input &input) {
  const Fed *fed = std::get_if<Fed>(&input);
  return fed == nullptr
             ? named(std::get<Source>(input))
             : "a pipe, fed and then closed, holding " + printable(fed->input);
}

std::string named(const Output &output) {
  const Source *source = std::get_if<Source>(&output);
  return source == nullptr ? "a pipe, collected" : named(*source);
}

NamedRun run_on(const Input &input, const Output &output,
                const Options &options) {
  const Source *made_in = std::get_if<Source>(&input);
  const Source *made_out = std::get_if<Source>(&output);
  const Fed *fed = std::get_if<Fed>(&input);
  const Stream given_in = made_in == nullptr ? closed() : make(*made_in);
  const Stream given_out = made_out == nullptr ? closed() : make(*made_out);
  NamedRun done;
  done.streams = "input " +
                 (made_in == nullptr ? named(input) : described(given_in)) +
                 ", output " +
                 (made_out == nullptr ? named(output) : described(given_out));
  done.outcome =
      run_child(fed == nullptr ? std::string() : fed->input,
                made_in == nullptr ? nullptr : &given_in,
                made_out == nullptr ? nullptr : &given_out, options, false)
          .outcome;
  return done;
}

CountedRun run_counting_reads(const Stream &input) {
  return run_child({}, &input, nullptr, Options{}, true);
}

std::string skipped_for(Facility facility, const std::string &reason) {
  const std::string name(name_of(facility));
  testing::Test::RecordProperty("facility", name);
  testing::Test::RecordProperty("reason", reason);
  return "facility " + name + ": " + reason;
}

} // namespace inline5_test
