// SPDX-License-Identifier: MIT
//
// The harness itself: a run whose outcome differs from the one expected in
// one part only (its status, its standard error or its standard output) is
// told apart, so that no case passes on a program that gets that part wrong.
// A shell script stands in for the program.

#include "harness.hpp"

#include <csignal>
#include <ostream>
#include <string>
#include <string_view>

#include <sys/resource.h>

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

// Each option of a run, as a stand-in for the program sees it: a harness
// that ignored the option would fail the case that shows it.
struct OptionCase {
  const char *name;
  const char *script; // run by /bin/sh, the program's path its $0
  Input input;
  Output output;
  Options options; // beyond the script that stands in
  Outcome expected;
};

void PrintTo(const OptionCase &tested, std::ostream *os) {
  *os << tested.name << ": " << tested.script << "; input "
      << named(tested.input) << "; output " << named(tested.output);
}

// What the stand-in reads: "3 4\n" in a pipe that is closed after it, or
// held open.
Input pair_fed() { return Fed{"3 4\n"}; }
Input pair_held_open() { return Source{Kind::OpenPipe, {"3 4\n"}}; }

class OptionsOfARun : public testing::TestWithParam<OptionCase> {};

TEST_P(OptionsOfARun, EachReachesTheProgram) {
  const OptionCase &tested = GetParam();
  if (tested.options.address_space != 0) {
    INLINE5_NEED(Facility::AddressSpaceLimit);
  }
  Options options = tested.options;
  options.under = {"/bin/sh", "-c", tested.script};
  const NamedRun ran = run_on(tested.input, tested.output, options);
  EXPECT_EQ(ran.outcome, tested.expected) << "the run on " << ran.streams;
}

INSTANTIATE_TEST_SUITE_P(
    Harness, OptionsOfARun,
    testing::Values(
        OptionCase{"Arguments",
                   "printf '%s|' \"$@\"",
                   pair_fed(),
                   Collected{},
                   {.args = {"a", "b c", ""}},
                   written("a|b c||")},
        OptionCase{"AddressSpaceLimit",
                   "ulimit -v",
                   pair_fed(),
                   Collected{},
                   {.address_space = kAddressSpaceLimit},
                   written(std::to_string(kAddressSpaceLimit >> 10U) + "\n")},
        OptionCase{"NoAddressSpaceLimit",
                   "ulimit -v",
                   pair_fed(),
                   Collected{},
                   {},
                   written("unlimited\n")},
        // The test itself ignores SIGPIPE; the program gets what is asked.
        OptionCase{"SigpipeIgnored",
                   "/bin/echo x 2>/dev/null; echo \"status $?\" >&2",
                   pair_held_open(),
                   Source{Kind::UnreadPipe},
                   {.sigpipe_ignored = true},
                   {"", "status 1\n", 0}},
        OptionCase{
            "SigpipeAtItsDefault",
            "/bin/echo x 2>/dev/null; echo \"status $?\" >&2",
            pair_held_open(),
            Source{Kind::UnreadPipe},
            {},
            {"", "status " + std::to_string(kSignalBase + SIGPIPE) + "\n", 0}},
        // The writer held open: no end of input after the pair.
        OptionCase{"InputHeldOpenAfterTheData",
                   "read -r line; echo \"$line\"; timeout 1 cat; echo $?",
                   pair_held_open(),
                   Collected{},
                   {},
                   written("3 4\n124\n")},
        // The text given ends the input.
        OptionCase{"InputEndsAfterTheText",
                   "cat; echo $?",
                   pair_fed(),
                   Collected{},
                   {},
                   written("3 4\n0\n")},
        OptionCase{"StandardOutputAndErrorApart",
                   "echo out; echo err >&2",
                   pair_fed(),
                   Collected{},
                   {},
                   {"out\n", "err\n", 0}},
        OptionCase{"EndedBySignal",
                   "kill -TERM $$",
                   pair_fed(),
                   Collected{},
                   {},
                   {"", "", kSignalBase + SIGTERM}}),
    case_name<OptionCase>);

// A failing case's printout names each part of an outcome by what it is,
// and shows its bytes unmistakably.
TEST(Harness, PrintToNamesEachPartOfAnOutcome) {
  EXPECT_EQ(testing::PrintToString(Outcome{"1 2\n", "e\"\\\x01\xff", 3}),
            R"({stdout "1 2\n", stderr "e\"\\\001\377", status 3})");
  EXPECT_EQ(testing::PrintToString(written("")),
            R"({stdout "", stderr "", status 0})");
  const std::string long_one = std::string(40, 'a') + std::string(60, 'b');
  EXPECT_EQ(printable(long_one), "\"" + std::string(32, 'a') + "\" ... \"" +
                                     std::string(32, 'b') + "\" (100 bytes)");
}

} // namespace
} // namespace inline5_test
