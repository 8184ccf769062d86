// SPDX-License-Identifier: MIT
//
// A number longer than the memory the process may use.

#include "harness.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include <sys/resource.h>

namespace inline5_test {
namespace {

constexpr rlim_t kLimit = rlim_t{16} << 20U;

struct MemoryCase {
  const char *name;
  std::string_view before; // the input before the run of digits
  char digit;
  std::size_t digits;     // how many
  std::string_view after; // the input after them
};

void PrintTo(const MemoryCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << printable(tested.before) << ", "
      << tested.digits << " times '" << tested.digit << "', "
      << printable(tested.after);
}

// The cases of a table whose runs are under a limit on the address space.
template <typename Case>
class UnderAddressSpaceLimit : public testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    INLINE5_NEED(Facility::AddressSpaceLimit);
    INLINE5_NEED(Facility::StartInSmallAddressSpace);
  }
};

// The outcome of a run on the case's input in a file, under the limit.
Outcome run_on_digits(const MemoryCase &tested) {
  std::string input(tested.before);
  input.append(tested.digits, tested.digit);
  input.append(tested.after);
  return run(file_holding(input), {.address_space = kLimit});
}

class DigitRunBeyondMemory : public UnderAddressSpaceLimit<MemoryCase> {};

TEST_P(DigitRunBeyondMemory, IsAReadErrorAndNoLine) {
  EXPECT_EQ(run_on_digits(GetParam()),
            (Outcome{"", "inline5: read error: Cannot allocate memory\n", 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, DigitRunBeyondMemory,
    testing::Values(
        MemoryCase{"FirstNumber", "", '9', 2 * kLimit, " 5 6\n"},
        MemoryCase{"SecondNumber", "7 ", '9', 2 * kLimit, " 5 6\n"},
        MemoryCase{"LeadingZeros", "", '0', 2 * kLimit, " 5 6\n"},
        // The C library's copy of the digits doubles as it grows: 8 Mi
        // digits fit in 8 MiB, and only the end of the input, which it has
        // met by then, makes it ask for 16 MiB, more than the limit.
        MemoryCase{"SecondNumberEndsTheInput", "7 ", '9', kLimit / 2, ""},
        MemoryCase{"SignedSecondNumberEndsTheInput", "7 -", '9', kLimit / 2 - 1,
                   ""}),
    case_name<MemoryCase>);

// One character less is read: 2^23 - 1 characters, a sign included, whose
// copy fits in 8 MiB.
class DigitRunWithinMemory : public UnderAddressSpaceLimit<MemoryCase> {};

TEST_P(DigitRunWithinMemory, IsReadAndClamped) {
  const bool negative = GetParam().before.back() == '-';
  EXPECT_EQ(run_on_digits(GetParam()),
            written(negative ? "7 -2147483648\n" : "7 2147483647\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, DigitRunWithinMemory,
    testing::Values(MemoryCase{"SecondNumberEndsTheInput", "7 ", '9',
                               kLimit / 2 - 1, ""},
                    MemoryCase{"SignedSecondNumberEndsTheInput", "7 -", '9',
                               kLimit / 2 - 2, ""}),
    case_name<MemoryCase>);

// Empty input, or white space alone, needs no memory but the program's own:
// at every address-space limit in which the program runs at all, it writes
// 0 0, however little of it the C library's buffers could get.
struct BlankCase {
  const char *name;
  Source input;
};

void PrintTo(const BlankCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << named(tested.input);
}

class BlankInputUnderTightMemory : public UnderAddressSpaceLimit<BlankCase> {
protected:
  // The outcome of one run with a fresh standard input under `limit`.
  static Outcome run_under(rlim_t limit) {
    return run(make(GetParam().input), {.address_space = limit});
  }

  // Whether main ran: the program exited with a status of its own rather
  // than failing to load (kExecFailed) or being killed by a signal.
  static bool ran(const Outcome &outcome) {
    return outcome.status == 0 || outcome.status == 1;
  }
};

TEST_P(BlankInputUnderTightMemory, IsZeroZeroAtEveryLimitItRunsIn) {
  constexpr rlim_t kPage = 4096;
  constexpr rlim_t kScanned = rlim_t{256} << 10U;
  // The least limit in which main runs, to a page: it runs in the largest
  // limit of a case, and not in one page.
  rlim_t fails = kPage;
  rlim_t runs = kAddressSpaceLimit;
  ASSERT_TRUE(ran(run_under(runs)));
  while (runs - fails > kPage) {
    const rlim_t middle = fails + (runs - fails) / 2 / kPage * kPage;
    (ran(run_under(middle)) ? runs : fails) = middle;
  }
  // From there on up, past where the C library's own buffers can be had.
  for (rlim_t limit = runs; limit <= runs + kScanned; limit += kPage) {
    ASSERT_EQ(run_under(limit), written("0 0\n")) << "limit " << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, BlankInputUnderTightMemory,
    testing::Values(BlankCase{"NullDevice", {Kind::NullDevice}},
                    BlankCase{"EmptyFile", {Kind::File, {""}}},
                    BlankCase{"WhiteSpaceFile",
                              {Kind::File, {" \n\t\v\f\r "}}}),
    case_name<BlankCase>);

} // namespace
} // namespace inline5_test
