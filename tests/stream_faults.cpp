// SPDX-License-Identifier: MIT
//
// Failures of the standard streams themselves: reported, with status 1.

#include "harness.hpp"

#include <csignal>
#include <ostream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/socket.h>

namespace inline5_test {
namespace {

// What every case of the table gives on standard input, where it can be read.
constexpr std::string_view kPair = "3 4\n";

Stream pair_in_a_pipe() { return pipe_holding(kPair); }
Stream directory() { return opened("/", O_RDONLY | O_DIRECTORY); }
Stream full_device() { return opened("/dev/full", O_WRONLY); }

struct FaultCase {
  const char *name;
  Stream (*in)();
  Stream (*out)(); // none: collected
  bool sigpipe_ignored;
  std::string_view message;
};

void PrintTo(const FaultCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << printable(kPair);
}

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreReportedWithStatusOneAndNoLine) {
  const FaultCase &tested = GetParam();
  const Options options{.sigpipe_ignored = tested.sigpipe_ignored};
  const Stream input = tested.in();
  const Outcome outcome = tested.out == nullptr
                              ? run(input, options)
                              : run(input, tested.out(), options);
  EXPECT_EQ(outcome, (Outcome{"", std::string(tested.message), 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, StreamFaults,
    testing::Values(
        FaultCase{"StdoutOnFullDevice", pair_in_a_pipe, full_device, false,
                  "inline5: write error: No space left on device\n"},
        FaultCase{"StdoutClosed", pair_in_a_pipe, closed, false,
                  "inline5: write error: Bad file descriptor\n"},
        FaultCase{"StdoutBrokenPipeWithSigpipeIgnored", pair_in_a_pipe,
                  unread_pipe, true, "inline5: write error: Broken pipe\n"},
        FaultCase{"StdinIsDirectory", directory, nullptr, false,
                  "inline5: read error: Is a directory\n"},
        FaultCase{"StdinClosed", closed, nullptr, false,
                  "inline5: read error: Bad file descriptor\n"}),
    case_name<FaultCase>);

// Like any filter, it leaves SIGPIPE alone: a reader that has gone away ends
// it by that signal, silently.
TEST(Inline5, BrokenPipeEndsItBySigpipe) {
  EXPECT_EQ(run(pipe_holding("3 4\n"), unread_pipe()),
            (Outcome{"", "", kSignalBase + SIGPIPE}));
}

// Standard input whose read fails once what it holds has been read: the line
// gives the system's reason for the failed read, or no reason where the C
// library has replaced it with its own.
struct ReadFailureCase {
  const char *name;
  Stream (*source)(std::string_view); // a stream holding `input`
  std::string_view input;
  std::string_view message;
};

void PrintTo(const ReadFailureCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << printable(tested.input);
}

class ReadFailures : public testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailures, GiveTheSystemsReasonOrNone) {
  const ReadFailureCase &tested = GetParam();
  EXPECT_EQ(run(tested.source(tested.input)),
            (Outcome{"", std::string(tested.message), 1}));
}

// A non-blocking pipe with its writer still open fails with EAGAIN; a stream
// socket reset by its peer with ECONNRESET. A number beyond the range of long
// long that the failed read ends: the C library's conversion of it replaces
// the reason. Where the read that fails is not the one that ends the number,
// the reason is still known.
INSTANTIATE_TEST_SUITE_P(
    Inline5, ReadFailures,
    testing::Values(
        ReadFailureCase{"NonBlockingPipeInThePair", nonblocking_pipe_holding,
                        "3 4",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"NonBlockingPipeAfterFirstNumberBeyondLongLong",
                        nonblocking_pipe_holding, "9223372036854775808",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberBeyondLongLong",
                        nonblocking_pipe_holding, "1 9223372036854775808",
                        "inline5: read error\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberBelowLongLong",
                        nonblocking_pipe_holding, "1 -9223372036854775809",
                        "inline5: read error\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberInRange",
                        nonblocking_pipe_holding, "1 99999999999",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        // A datagram socket's receive timeout, 2 s after the last message.
        ReadFailureCase{"DatagramSocketTimesOut",
                        [](std::string_view message) {
                          return socket_holding(SOCK_DGRAM,
                                                {std::string(message)});
                        },
                        "3",
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"ResetSocketInThePair", reset_socket_holding, "3 4",
                        "inline5: read error: Connection reset by peer\n"},
        ReadFailureCase{"ResetSocketAfterSecondNumberBeyondLongLong",
                        reset_socket_holding, "1 99999999999999999999",
                        "inline5: read error\n"}),
    case_name<ReadFailureCase>);

// A terminal set to non-blocking, its line not yet ended: the read finds
// nothing ready.
TEST(Inline5, NonBlockingTerminalWithoutAWholeLine) {
  INLINE5_NEED(Facility::Terminals);
  const Stream input = terminal_holding({"3 4"});
  ASSERT_EQ(fcntl(input.fd.fd, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(run(input), (Outcome{"",
                                 "inline5: read error: Resource temporarily "
                                 "unavailable\n",
                                 1}));
}

// Some file systems (NFS among them) report that a write failed only when
// the file is closed. Debian's strace injects that failure at the close of
// standard output alone (-P, the output file's path); the line has reached
// the file, as the write of it succeeded.
struct CloseFailureCase {
  const char *name;
  const char *error; // injected by strace, or none
  std::string_view message;
  int status;
};

void PrintTo(const CloseFailureCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << printable(kPair) << ", close fails with "
      << (tested.error == nullptr ? "nothing" : tested.error);
}

class CloseOfStandardOutput : public testing::TestWithParam<CloseFailureCase> {
};

TEST_P(CloseOfStandardOutput, ReportsTheSystemsReason) {
  INLINE5_NEED(Facility::Tracing);
  const CloseFailureCase &tested = GetParam();
  const NamedFile output;
  Options options{.under = {"strace", "-o", "/dev/null", "-P", output.path,
                            "-e", "trace=close"}};
  if (tested.error != nullptr) {
    options.under.push_back("-e");
    options.under.push_back(std::string("inject=close:error=") + tested.error);
  }
  // LeakSanitizer, where the program has it, cannot run under a tracer.
  options.under.insert(options.under.end(),
                       {"-E", "ASAN_OPTIONS=detect_leaks=0", "--"});
  const Outcome outcome = run(pair_in_a_pipe(), output.stream, options);
  EXPECT_EQ(outcome, (Outcome{"", std::string(tested.message), tested.status}));
  EXPECT_EQ(read_file(output.path), kPair);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, CloseOfStandardOutput,
    testing::Values(
        CloseFailureCase{"Succeeds", nullptr, "", 0},
        CloseFailureCase{"FailsWithEio", "EIO",
                         "inline5: write error: Input/output error\n", 1},
        CloseFailureCase{"FailsWithEnospc", "ENOSPC",
                         "inline5: write error: No space left on device\n", 1},
        CloseFailureCase{"FailsWithEdquot", "EDQUOT",
                         "inline5: write error: Disk quota exceeded\n", 1}),
    case_name<CloseFailureCase>);

} // namespace
} // namespace inline5_test
