// SPDX-License-Identifier: MIT
//
// The facilities of the system that some cases need beyond those of any
// Linux: a case whose facility the system lacks is skipped, with the reason,
// instead of failing, so that a failure is always a fault. The facility and
// the reason are properties of the case in GoogleTest's report of it, which
// the gates read: they fail on any skip but for the facilities that their
// system is known to lack.

#ifndef INLINE5_TESTS_FACILITIES_HPP
#define INLINE5_TESTS_FACILITIES_HPP

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <sys/resource.h>

namespace inline5_test {

// One value per mechanism a case may need.
enum class Facility {
  // Direct I/O (O_DIRECT) on a file of the temporary folder (TMPDIR): tmpfs
  // has none before Linux 6.6.
  DirectIo,
  // strace, which traces the program and makes a system call of its fail:
  // on PATH, and let trace (ptrace) here.
  Strace,
  // A pseudo-terminal and its terminal side (/dev/ptmx, devpts).
  PseudoTerminal,
  // The kernel's count of a process's read calls (/proc/PID/io, task I/O
  // accounting).
  ReadCounting,
  // An address-space limit (RLIMIT_AS) that binds the process it is set on:
  // an emulator (qemu-user) takes it and applies none.
  AddressSpaceLimit,
  // A process built as the tests are that starts under a small limit on its
  // address space: AddressSanitizer's shadow memory needs more.
  StartInSmallAddressSpace,
  // A loop device, to stand for a block device (/dev/loop-control): making
  // one needs root.
  LoopDevice,
};

// The largest limit on its address space (RLIMIT_AS) that a case gives the
// program: the one that the probes of AddressSpaceLimit and
// StartInSmallAddressSpace try.
constexpr rlim_t kAddressSpaceLimit = rlim_t{64} << 20U;

// Why the system lacks `facility`, or nothing where it has it: what failed,
// with the system's reason. Each facility is probed once per process, by
// using it as a case would.
std::optional<std::string> missing(Facility facility);

// The message of a case skipped for want of `facility`, for the reason
// `reason`: "facility NAME: " and the reason, NAME the name of the value of
// Facility. Records both as properties of the case, which GoogleTest's
// report of it gives: "facility", NAME (a word that stays as the reason is
// reworded), and "reason".
std::string skipped_for(Facility facility, const std::string &reason);

} // namespace inline5_test

// Skips the case, with the reason, where the system lacks `facility`.
#define INLINE5_NEED(facility)                                                 \
  if (const std::optional<std::string> inline5_missing =                       \
          ::inline5_test::missing(facility);                                   \
      !inline5_missing) {                                                      \
  } else                                                                       \
    GTEST_SKIP() << ::inline5_test::skipped_for(facility, *inline5_missing)

#endif
