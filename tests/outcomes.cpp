// SPDX-License-Identifier: MIT
//
// The harness itself: a run whose outcome differs from the one expected in
// one part only (its status, its standard error or its standard output) is
// told apart, so that no case passes on a program that gets that part wrong.
// A shell script stands in for the program.

#include "harness.hpp"

#include <ostream>
#include <string_view>

namespace inline5_test {
namespace {

struct StandInCase {
  const char *name;
  const char *script; // run by /bin/sh on the input "3 4\n"
  bool same;          // whether its outcome is the program's
};

void PrintTo(const StandInCase &tested, std::ostream *os) {
  *os << tested.name << ": " << tested.script;
}

class Outcomes : public testing::TestWithParam<StandInCase> {};

TEST_P(Outcomes, AreEqualOnlyWhenEveryPartIs) {
  const StandInCase &tested = GetParam();
  const Outcome outcome =
      run("3 4\n", {.under = {"/bin/sh", "-c", tested.script}});
  if (tested.same) {
    EXPECT_EQ(outcome, written("3 4\n"));
  } else {
    EXPECT_NE(outcome, written("3 4\n"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Harness, Outcomes,
    testing::Values(
        StandInCase{"SameInEveryPart", "read -r line; echo \"$line\"", true},
        StandInCase{"OtherStatus", "read -r line; echo \"$line\"; exit 1",
                    false},
        StandInCase{"OtherStandardError",
                    "read -r line; echo \"$line\"; echo error >&2", false},
        StandInCase{"OtherStandardOutput", "read -r line; echo \"$line \"",
                    false}),
    case_name<StandInCase>);

} // namespace
} // namespace inline5_test
