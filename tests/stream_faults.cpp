// SPDX-License-Identifier: MIT
//
// Failures of the standard streams themselves: reported, with status 1.

#include "harness.hpp"

#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace inline5_test {
namespace {

// What every case of the table gives on standard input.
constexpr std::string_view kPair = "3 4\n";

struct FaultCase {
  const char *name;
  Stream in;
  Stream out;
  std::string_view message;
};

void PrintTo(const FaultCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << printable(kPair);
}

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreReportedWithStatusOneAndNoLine) {
  Child setup;
  setup.in = GetParam().in;
  setup.out = GetParam().out;
  EXPECT_EQ(run(kPair, setup),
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

// Standard input whose read fails once what it holds has been read: the line
// gives the system's reason for the failed read, or no reason where the C
// library has replaced it with its own.
enum class Failing {
  NonBlockingPipe, // O_NONBLOCK, the writer still open: EAGAIN
  ResetSocket,     // a stream socket whose peer closed with data unread
};

struct ReadFailureCase {
  const char *name;
  Failing source;
  std::string_view input;
  std::string_view message;
};

void PrintTo(const ReadFailureCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << printable(tested.input);
}

class ReadFailures : public testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailures, GiveTheSystemsReasonOrNone) {
  const ReadFailureCase &tested = GetParam();
  std::array<int, 2> ends{};
  if (tested.source == Failing::NonBlockingPipe) {
    if (pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
      fail_with_errno("pipe2");
    }
  } else if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) !=
             0) {
    fail_with_errno("socketpair");
  }
  const Descriptor input(ends[0]);
  Descriptor peer(ends[1]);
  write_all(peer.fd, tested.input);
  if (tested.source == Failing::ResetSocket) {
    write_all(input.fd, "unread"); // closing the peer now resets the socket
    close_fd(peer.fd);
  }
  Child setup;
  setup.in = Stream::Given;
  setup.given_input = input.fd;
  EXPECT_EQ(run("", setup), (Outcome{"", std::string(tested.message), 1}));
}

// A number beyond the range of long long that the failed read ends: the C
// library's conversion of it replaces the reason. Where the read that fails
// is not the one that ends the number, the reason is still known.
INSTANTIATE_TEST_SUITE_P(
    Inline5, ReadFailures,
    testing::Values(
        ReadFailureCase{"NonBlockingPipeInThePair", Failing::NonBlockingPipe,
                        "3 4",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"NonBlockingPipeAfterFirstNumberBeyondLongLong",
                        Failing::NonBlockingPipe, "9223372036854775808",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberBeyondLongLong",
                        Failing::NonBlockingPipe, "1 9223372036854775808",
                        "inline5: read error\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberBelowLongLong",
                        Failing::NonBlockingPipe, "1 -9223372036854775809",
                        "inline5: read error\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberInRange",
                        Failing::NonBlockingPipe, "1 99999999999",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"ResetSocketInThePair", Failing::ResetSocket, "3 4",
                        "inline5: read error: Connection reset by peer\n"},
        ReadFailureCase{"ResetSocketAfterSecondNumberBeyondLongLong",
                        Failing::ResetSocket, "1 99999999999999999999",
                        "inline5: read error\n"}),
    case_name<ReadFailureCase>);

} // namespace
} // namespace inline5_test
