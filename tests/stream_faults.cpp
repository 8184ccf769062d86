// SPDX-License-Identifier: MIT
//
// Failures of the standard streams themselves: reported, with status 1.

#include "harness.hpp"

#include <csignal>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace inline5_test {
namespace {

// What every case of the table gives on standard input, where it can be read.
constexpr std::string_view kPair = "3 4\n";
// What a file on standard input holds, the pair and more after it.
constexpr std::string_view kFileHolding = "3 4 rest\n";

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
  *os << tested.name << ": input " << described(tested.in()) << "; output "
      << (tested.out == nullptr ? "a pipe, collected" : described(tested.out()))
      << "; SIGPIPE "
      << (tested.sigpipe_ignored ? "ignored" : "at its default");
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
  *os << tested.name << ": input " << described(tested.source(tested.input));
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
  INLINE5_NEED(Facility::PseudoTerminal);
  const Stream input = terminal_holding({"3 4"});
  ASSERT_EQ(fcntl(input.fd.fd, F_SETFL, O_NONBLOCK), 0);
  EXPECT_EQ(run(input), (Outcome{"",
                                 "inline5: read error: Resource temporarily "
                                 "unavailable\n",
                                 1}));
}

// strace makes the `nth` call of `calls` on the file `path` fail with
// `error`, or every call where `nth` is 0, or none where `error` is null.
std::vector<std::string> failing_at(const std::string &path, const char *calls,
                                    const char *error, int nth) {
  if (error == nullptr) {
    return traced(path, calls);
  }
  return traced(path, calls,
                std::string("error=") + error + ":when=" +
                    (nth == 0 ? std::string("1+") : std::to_string(nth)));
}

// The cases that run the program under strace.
template <typename Case> class Traced : public testing::TestWithParam<Case> {
protected:
  void SetUp() override { INLINE5_NEED(Facility::Strace); }
};

// Some file systems (NFS among them) report that a write failed only when
// the file is closed. strace injects that failure at the close of standard
// output alone; the line has reached the file, as the write of it succeeded.
struct CloseFailureCase {
  const char *name;
  const char *error; // injected by strace, or none
  std::string_view message;
  int status;
};

void PrintTo(const CloseFailureCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << described(pair_in_a_pipe())
      << ", close fails with "
      << (tested.error == nullptr ? "nothing" : tested.error);
}

class CloseOfStandardOutput : public Traced<CloseFailureCase> {};

TEST_P(CloseOfStandardOutput, ReportsTheSystemsReason) {
  const CloseFailureCase &tested = GetParam();
  const NamedFile output;
  const Outcome outcome =
      run(pair_in_a_pipe(), output.stream,
          {.under = failing_at(output.path, "^close$", tested.error, 1)});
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

// Standard input that can seek has its offset set back to just after the
// pair: its first seek asks where it stands, its second sets it back (lseek,
// or _llseek on 32-bit systems). A failure of that is a read error, no line
// is written, and the offset is set back to where it stood before the run.
// The file holds the pair after some white space, from which the run starts.
constexpr off_t kSeekStart = 100;

struct SeekFailureCase {
  const char *name;
  const char *error; // injected by strace at the second seek, or none
  Outcome outcome;
  off_t left_at; // the offset after the run
};

void PrintTo(const SeekFailureCase &tested, std::ostream *os) {
  *os << tested.name << ": input a regular file holding "
      << printable(kFileHolding) << " at offset " << kSeekStart
      << ", its second seek fails with "
      << (tested.error == nullptr ? "nothing" : tested.error);
}

class SeekBackOfStandardInput : public Traced<SeekFailureCase> {};

TEST_P(SeekBackOfStandardInput, ReportsTheSystemsReason) {
  const SeekFailureCase &tested = GetParam();
  const NamedFile input(std::string(kSeekStart, ' ') +
                        std::string(kFileHolding));
  ASSERT_EQ(lseek(input.stream.fd.fd, kSeekStart, SEEK_SET), kSeekStart);
  EXPECT_EQ(
      run(input.stream, {.under = failing_at(input.path, "^(_llseek|lseek)$",
                                             tested.error, 2)}),
      tested.outcome);
  EXPECT_EQ(lseek(input.stream.fd.fd, 0, SEEK_CUR), tested.left_at);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, SeekBackOfStandardInput,
    testing::Values(
        SeekFailureCase{"Succeeds", nullptr, written("3 4\n"), kSeekStart + 3},
        SeekFailureCase{"FailsWithEio",
                        "EIO",
                        {"", "inline5: read error: Input/output error\n", 1},
                        kSeekStart},
        SeekFailureCase{"FailsWithEoverflow",
                        "EOVERFLOW",
                        {"",
                         "inline5: read error: Value too large for defined "
                         "data type\n",
                         1},
                        kSeekStart}),
    case_name<SeekFailureCase>);

// A read that fails after a first block has been read: the offset is set
// back to where the run found it.
TEST(Inline5, FailedReadLeavesTheOffsetWhereItStood) {
  INLINE5_NEED(Facility::Strace);
  constexpr std::size_t kBeyondTheFirstBlock = 70000;
  const NamedFile input(std::string(kBeyondTheFirstBlock, ' ') + "1 2\n");
  ASSERT_EQ(lseek(input.stream.fd.fd, kSeekStart, SEEK_SET), kSeekStart);
  EXPECT_EQ(
      run(input.stream, {.under = failing_at(input.path, "^read$", "EIO", 2)}),
      (Outcome{"", "inline5: read error: Input/output error\n", 1}));
  EXPECT_EQ(lseek(input.stream.fd.fd, 0, SEEK_CUR), kSeekStart);
}

// A regular file that cannot seek, as a file system of streams gives one
// (FUSE's "nonseekable" files): strace makes every seek of the first run
// fail with ESPIPE. It is read as a pipe is, a byte at a time and no further
// than the character that ends the pair, which is lost with it; the next
// run, which can seek, leaves the rest.
TEST(Inline5, FileThatCannotSeekIsReadAsAPipeIs) {
  INLINE5_NEED(Facility::Strace);
  const NamedFile input("1 2-3 4,rest\n");
  EXPECT_EQ(
      run(input.stream,
          {.under = failing_at(input.path, "^(_llseek|lseek)$", "ESPIPE", 0)}),
      written("1 2\n"));
  EXPECT_EQ(run(input.stream), written("3 4\n"));
  EXPECT_EQ(read_rest(input.stream.fd.fd), ",rest\n");
}

} // namespace
} // namespace inline5_test
