// SPDX-License-Identifier: MIT
//
// Failures of the standard streams themselves: reported, with status 1.

#include "harness.hpp"

#include <csignal>
#include <string>
#include <string_view>

namespace inline5_test {
namespace {

struct FaultCase {
  const char *name;
  Stream in;
  Stream out;
  std::string_view message;
};

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreReportedWithStatusOneAndNoLine) {
  Child setup;
  setup.in = GetParam().in;
  setup.out = GetParam().out;
  EXPECT_EQ(run("3 4\n", setup),
            (Outcome{"", std::string(GetParam().message), 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, StreamFaults,
    testing::Values(
        FaultCase{"StdoutOnFullDevice", Stream::Pipe, Stream::DevFull,
                  "inline5: write error: No space left on device\n"},
        FaultCase{"StdoutClosed", Stream::Pipe, Stream::Closed,
                  "inline5: write error: Bad file descriptor\n"},
        FaultCase{"StdoutBrokenPipeWithSigpipeIgnored", Stream::Pipe,
                  Stream::BrokenPipeSigpipeIgnored,
                  "inline5: write error: Broken pipe\n"},
        FaultCase{"StdinIsDirectory", Stream::Directory, Stream::Pipe,
                  "inline5: read error: Is a directory\n"},
        FaultCase{"StdinClosed", Stream::Closed, Stream::Pipe,
                  "inline5: read error: Bad file descriptor\n"}),
    case_name<FaultCase>);

// Like any filter, it leaves SIGPIPE alone: a reader that has gone away ends
// it by that signal, silently.
TEST(Inline5, BrokenPipeEndsItBySigpipe) {
  Child setup;
  setup.out = Stream::BrokenPipe;
  EXPECT_EQ(run("3 4\n", setup), (Outcome{"", "", kSignalBase + SIGPIPE}));
}

} // namespace
} // namespace inline5_test
