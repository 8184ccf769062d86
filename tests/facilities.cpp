// SPDX-License-Identifier: MIT
//
// The probes of the facilities that some cases need: each uses the facility
// as a case would, and says what failed and the system's reason. They
// stand above what they use: the stream makers and the child processes.

#include "facilities.hpp"
#include "facility.hpp"
#include "process.hpp"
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
#include <unistd.h>

namespace inline5_test {
namespace {

// How a command run alone ended: its status (kSignalBase + the signal that
// ended it), and what it wrote on standard error.
struct Ended {
  int status = -1;
  std::string err;
};

// Runs `command` (the first word found on PATH) with no input and its
// standard output thrown away, under a limit on its address space if
// `limit` is not 0.
Ended run_alone(const std::vector<std::string> &command, rlim_t limit = 0) {
  const Descriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.fd < 0) {
    fail_with_errno("/dev/null");
  }
  Pipe err = make_pipe();
  const pid_t pid = start_child({.command = command,
                                 .streams = {null.fd, null.fd, err.write.fd},
                                 .address_space = limit});
  close_fd(err.write.fd);
  Ends ends;
  ends.err = std::move(err.read);
  Ended ended;
  std::string out;
  exchange(ends, out, ended.err);
  ended.status = wait_for(pid);
  return ended;
}

// `bytes` in MiB, as a reason gives a limit ("64 MiB").
std::string mebibytes(rlim_t bytes) {
  constexpr unsigned kMebibyte = 20; // as a shift
  return std::to_string(bytes >> kMebibyte) + " MiB";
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

// Whether a process limited to kAddressSpaceLimit is kept from mapping
// 256 MiB. An emulator (qemu-user) takes the program's setrlimit(RLIMIT_AS)
// and applies nothing, and a limit on the emulator itself stops it from
// starting: the process is this one, forked, and not a command.
std::optional<std::string> probe_address_space_limit() {
  enum : int { kBinds = 0, kDoesNotBind = 1, kNotSet = 2 };
  constexpr std::size_t kMapped = std::size_t{256} << 20U;
  const std::string limited = mebibytes(kAddressSpaceLimit);
  int status = 0;
  try {
    // The child sets the limit itself, not by the set-up of start_child: a
    // start_child that failed to set one then fails the cases that give a
    // limit, instead of making them skip.
    status = wait_for(start_child({.instead = [] {
      const rlimit limit{kAddressSpaceLimit, kAddressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        return static_cast<int>(kNotSet);
      }
      void *mapped = mmap(nullptr, kMapped, PROT_NONE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
      return static_cast<int>(
          mapped == MAP_FAILED && errno == ENOMEM ? kBinds : kDoesNotBind);
    }}));
  } catch (const std::system_error &error) {
    return std::string("an address-space limit (RLIMIT_AS): ") + error.what();
  }
  switch (status) {
  case kBinds:
    return std::nullopt;
  case kDoesNotBind:
    return "an address-space limit (RLIMIT_AS) that binds: a process "
           "limited to " +
           limited + " still mapped " + mebibytes(kMapped) +
           " (an emulator such as qemu-user takes the "
           "limit and applies none)";
  case kNotSet:
    return "an address-space limit (RLIMIT_AS): setrlimit refused one of " +
           limited;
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
  const std::optional<std::string> failed =
      failure_of(command, kAddressSpaceLimit);
  if (failed) {
    return "an address-space limit (RLIMIT_AS) of " +
           mebibytes(kAddressSpaceLimit) +
           ", under which a process built as the tests are does not "
           "even start: " +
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

// Each facility and its probe, in the order of Facility.
struct Probe {
  Facility facility;
  std::optional<std::string> (*probe)();
};

constexpr std::array<Probe, kFacilityCount> kProbes{{
    {Facility::DirectIo, probe_direct_io},
    {Facility::Strace, probe_strace},
    {Facility::PseudoTerminal, probe_pseudo_terminal},
    {Facility::ReadCounting, probe_read_counting},
    {Facility::AddressSpaceLimit, probe_address_space_limit},
    {Facility::StartInSmallAddressSpace, probe_start_in_small_address_space},
    {Facility::LoopDevice, probe_loop_device},
}};

// A row for each facility, in its place: a table shorter than Facility,
// or out of its order, does not build.
static_assert(
    rows_in_order(kProbes, &Probe::facility),
    "kProbes holds a probe of each facility, in the order of Facility");

} // namespace

std::optional<std::string> missing(Facility facility) {
  static std::map<Facility, std::optional<std::string>> probed;
  const auto known = probed.find(facility);
  if (known != probed.end()) {
    return known->second;
  }
  return probed
      .emplace(facility, kProbes.at(static_cast<std::size_t>(facility)).probe())
      .first->second;
}

} // namespace inline5_test
