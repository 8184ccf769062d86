// SPDX-License-Identifier: MIT
//
// The facilities of the system that some cases need beyond those of any
// Linux, each named once, in INLINE5_FACILITIES: the values of Facility and
// their names come from it. Below everything else of the tests, and free of
// GoogleTest: the stream makers (streams.hpp) say which one a kind of stream
// needs, the probes (facilities.hpp) find whether the system has it, and a
// case that needs one skips where it lacks it (harness.hpp's INLINE5_NEED).

#ifndef INLINE5_TESTS_FACILITY_HPP
#define INLINE5_TESTS_FACILITY_HPP

#include <array>
#include <cstddef>
#include <string_view>

// One row per mechanism a case may need, X(NAME): NAME names the value of
// Facility, and is the name that a skip gives (a word that stays as the
// reason is reworded).
#define INLINE5_FACILITIES(X)                                                  \
  /* Direct I/O (O_DIRECT) on a file of the temporary folder (TMPDIR):         \
     tmpfs has none before Linux 6.6. */                                       \
  X(DirectIo)                                                                  \
  /* strace, which traces the program and makes a system call of its fail:     \
     on PATH, and let trace (ptrace) here. */                                  \
  X(Strace)                                                                    \
  /* A pseudo-terminal and its terminal side (/dev/ptmx, devpts). */           \
  X(PseudoTerminal)                                                            \
  /* The kernel's count of a process's read calls (/proc/PID/io, task I/O      \
     accounting). */                                                           \
  X(ReadCounting)                                                              \
  /* An address-space limit (RLIMIT_AS) that binds the process it is set on:   \
     an emulator (qemu-user) takes it and applies none. */                     \
  X(AddressSpaceLimit)                                                         \
  /* A process built as the tests are that starts under a small limit on its   \
     address space: AddressSanitizer's shadow memory needs more. */            \
  X(StartInSmallAddressSpace)                                                  \
  /* A loop device, to stand for a block device (/dev/loop-control): making    \
     one needs root. */                                                        \
  X(LoopDevice)

namespace inline5_test {

#define INLINE5_FACILITY_VALUE(name) name,
enum class Facility { INLINE5_FACILITIES(INLINE5_FACILITY_VALUE) };
#undef INLINE5_FACILITY_VALUE

// The name of each facility, in the order of Facility.
#define INLINE5_FACILITY_NAME(name) std::string_view(#name),
constexpr std::array kFacilityNames{INLINE5_FACILITIES(INLINE5_FACILITY_NAME)};
#undef INLINE5_FACILITY_NAME

constexpr std::size_t kFacilityCount = kFacilityNames.size();

// The name of `facility`, as a skip gives it: "DirectIo".
constexpr std::string_view name_of(Facility facility) {
  return kFacilityNames.at(static_cast<std::size_t>(facility));
}

// Whether the row i of `table`, a table indexed by an enum, is the row of
// the value i, as its member `key` gives it.
template <typename Table, typename Key>
constexpr bool rows_in_order(const Table &table, Key key) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (static_cast<std::size_t>(table.at(i).*key) != i) {
      return false;
    }
  }
  return true;
}

} // namespace inline5_test

#endif
