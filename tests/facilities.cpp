// SPDX-License-Identifier: MIT
//
// The probes of the facilities that some cases need: each uses the facility
// as a case would, and says what failed and the system's reason.

#include "facilities.hpp"
#include "streams.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace inline5_test {
namespace {

// The limit on the address space that the probes try: as much as the memory
// cases give the program at most.
constexpr rlim_t kProbedLimit = rlim_t{64} << 20U;

// The status that the child `pid` exits with, or 128 + the signal that ends
// it.
int status_of(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail_with_errno("waitpid");
    }
  }
  constexpr int kSignalBase = 128;
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : kSignalBase + WTERMSIG(status);
}

// How a command run alone ended: its status (128 + the signal that ended
// it), and what it wrote on standard error.
struct Ended {
  int status = -1;
  std::string err;
};

// Runs `words` (the first found on PATH) with no input and its standard
// output thrown away, under a limit on its address space if `limit` is not
// 0.
Ended run_alone(const std::vector<std::string> &words, rlim_t limit = 0) {
  std::vector<std::string> kept = words;
  std::vector<char *> argv;
  argv.reserve(kept.size() + 1);
  for (std::string &word : kept) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  Pipe err = make_pipe();
  const pid_t pid = fork();
  if (pid < 0) {
    fail_with_errno("fork");
  }
  if (pid == 0) {
    constexpr int kSetupFailed = 126;
    constexpr int kExecFailed = 127;
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0 ||
        dup2(null, STDOUT_FILENO) < 0 ||
        dup2(err.write.fd, STDERR_FILENO) < 0) {
      _exit(kSetupFailed);
    }
    const rlimit limited{limit, limit};
    if (limit != 0 && setrlimit(RLIMIT_AS, &limited) != 0) {
      _exit(kSetupFailed);
    }
    execvp(argv[0], argv.data());
    const char *why = std::strerror(errno);
    const ssize_t said = write(STDERR_FILENO, why, std::strlen(why));
    (void)said;
    _exit(kExecFailed);
  }
  close_fd(err.write.fd);
  Ended ended;
  constexpr std::size_t kRoom = 512;
  std::array<char, kRoom> buffer{};
  ssize_t got = 0;
  while ((got = read(err.read.fd, buffer.data(), buffer.size())) != 0) {
    if (got > 0) {
      ended.err.append(buffer.data(), static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      fail_with_errno("read");
    }
  }
  ended.status = status_of(pid);
  return ended;
}

// `command`, run alone, and how it failed, or nothing where it ran with
// status 0.
std::optional<std::string> failure_of(const std::vector<std::string> &command,
                                      rlim_t limit = 0) {
  const Ended ended = run_alone(command, limit);
  if (ended.status == 0) {
    return std::nullopt;
  }
  std::string shown;
  for (const std::string &word : command) {
    shown += (shown.empty() ? "" : " ") + word;
  }
  std::string said = ended.err;
  while (!said.empty() && said.back() == '\n') {
    said.pop_back();
  }
  return shown + " ended with status " + std::to_string(ended.status) +
         (said.empty() ? "" : ": " + said);
}

std::optional<std::string> probe_direct_io() {
  const std::string what = "direct I/O (O_DIRECT) in the temporary folder " +
                           temporary_folder() + " (TMPDIR)";
  constexpr std::size_t kBlock = 4096;
  try {
    const Stream file = file_holding(std::string(kBlock, ' '), O_DIRECT);
    void *buffer = nullptr;
    if (posix_memalign(&buffer, kBlock, kBlock) != 0) {
      fail_with_errno("posix_memalign");
    }
    const ssize_t got = pread(file.fd.fd, buffer, kBlock, 0);
    const int error = errno;
    std::free(buffer);
    if (got < 0) {
      return what + ": a read of an aligned block: " + std::strerror(error);
    }
  } catch (const std::system_error &error) {
    return what + ": " + error.what();
  }
  return std::nullopt;
}

std::optional<std::string> probe_strace() {
  const std::optional<std::string> failed =
      failure_of({"strace", "-o", "/dev/null", "/bin/true"});
  if (failed) {
    return "strace, which traces the program (ptrace): " + *failed;
  }
  return std::nullopt;
}

std::optional<std::string> probe_pseudo_terminal() {
  try {
    (void)terminal_holding({});
  } catch (const std::system_error &error) {
    return std::string(error.what());
  }
  return std::nullopt;
}

std::optional<std::string> probe_read_counting() {
  const std::string what = "the kernel's count of a process's read calls "
                           "(task I/O accounting): /proc/self/io";
  try {
    if (read_file("/proc/self/io").find("\nsyscr: ") == std::string::npos) {
      return what + " has no syscr line";
    }
  } catch (const std::system_error &error) {
    return what + ": " + error.what();
  }
  return std::nullopt;
}

// Whether a process limited to 64 MiB of address space is kept from mapping
// 256 MiB. An emulator (qemu-user) takes the program's setrlimit(RLIMIT_AS)
// and applies nothing, and a limit on the emulator itself stops it from
// starting.
std::optional<std::string> probe_address_space_limit() {
  constexpr std::size_t kMapped = std::size_t{256} << 20U;
  enum : int { kBinds = 0, kDoesNotBind = 1, kNotSet = 2 };
  const pid_t pid = fork();
  if (pid < 0) {
    return std::string("an address-space limit (RLIMIT_AS): fork: ") +
           std::strerror(errno);
  }
  if (pid == 0) {
    const rlimit limit{kProbedLimit, kProbedLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
      _exit(kNotSet);
    }
    void *mapped = mmap(nullptr, kMapped, PROT_NONE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    _exit(mapped == MAP_FAILED && errno == ENOMEM ? kBinds : kDoesNotBind);
  }
  switch (status_of(pid)) {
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

std::optional<std::string> probe_start_in_small_address_space() {
  // This test program again, as it was started (by a dynamic loader named
  // on the command line, say), listing no test.
  std::vector<std::string> command;
  std::string words = read_file("/proc/self/cmdline");
  for (std::size_t start = 0; start < words.size();) {
    const std::size_t end = words.find('\0', start);
    std::string word = words.substr(start, end - start);
    // Its report is the test run's, not this listing's.
    if (word.rfind("--gtest_output", 0) != 0) {
      command.push_back(std::move(word));
    }
    start = end == std::string::npos ? words.size() : end + 1;
  }
  if (command.empty()) {
    return "an address-space limit (RLIMIT_AS): /proc/self/cmdline is empty";
  }
  command.front() = "/proc/self/exe";
  command.insert(command.end(), {"--gtest_list_tests", "--gtest_filter=-*"});
  const std::optional<std::string> failed = failure_of(command, kProbedLimit);
  if (failed) {
    return "an address-space limit (RLIMIT_AS) of 64 MiB, under which a "
           "process built as the tests are does not even start: " +
           *failed;
  }
  return std::nullopt;
}

std::optional<std::string> probe_loop_device() {
  try {
    (void)block_device_holding("", LogicalBlock::Small, 0);
  } catch (const std::exception &error) {
    return "a loop device, to stand for a block device (making one needs "
           "root): " +
           std::string(error.what());
  }
  return std::nullopt;
}

std::optional<std::string> probe(Facility facility) {
  switch (facility) {
  case Facility::DirectIo:
    return probe_direct_io();
  case Facility::Strace:
    return probe_strace();
  case Facility::PseudoTerminal:
    return probe_pseudo_terminal();
  case Facility::ReadCounting:
    return probe_read_counting();
  case Facility::AddressSpaceLimit:
    return probe_address_space_limit();
  case Facility::StartInSmallAddressSpace:
    return probe_start_in_small_address_space();
  case Facility::LoopDevice:
    return probe_loop_device();
  }
  return "a facility that no probe knows";
}

} // namespace

std::optional<std::string> missing(Facility facility) {
  static std::map<Facility, std::optional<std::string>> probed;
  const auto known = probed.find(facility);
  if (known != probed.end()) {
    return known->second;
  }
  return probed.emplace(facility, probe(facility)).first->second;
}

} // namespace inline5_test
