// SPDX-License-Identifier: MIT
//
// The probes of the facilities of facility.hpp: whether the system has
// each, found by using it as a case would, through the stream makers
// (streams.hpp) and the child processes (process.hpp) that the cases use.
// A case whose facility the system lacks is skipped, with the reason,
// instead of failing, so that a failure is always a fault (harness.hpp's
// INLINE5_NEED).

#ifndef INLINE5_TESTS_FACILITIES_HPP
#define INLINE5_TESTS_FACILITIES_HPP

#include "facility.hpp"

#include <optional>
#include <string>

#include <sys/resource.h>

namespace inline5_test {

// The largest limit on its address space (RLIMIT_AS) that a case gives the
// program: the one that the probes of AddressSpaceLimit and
// StartInSmallAddressSpace try.
constexpr rlim_t kAddressSpaceLimit = rlim_t{64} << 20U;

// Why the system lacks `facility`, or nothing where it has it: what failed,
// with the system's reason. Each facility is probed once per process, by
// using it as a case would.
std::optional<std::string> missing(Facility facility);

} // namespace inline5_test

#endif
