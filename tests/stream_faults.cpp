// SPDX-License-Identifier: MIT
//
// Failures of the standard streams themselves: reported, with status 1.

#include "harness.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/types.h>
#include <unistd.h>

namespace inline5_test {
namespace {

// What every case of the table gives on standard input, where it can be read.
constexpr std::string_view kPair = "3 4\n";
// What a file on standard input holds, the pair and more after it.
constexpr std::string_view kFileHolding = "3 4 rest\n";

// The pair in a pipe whose writer has closed it.
Source pair_in_a_pipe() { return {Kind::Pipe, {std::string(kPair)}}; }

struct FaultCase {
  const char *name;
  Source in;
  Output out;
  bool sigpipe_ignored;
  std::string_view message;
};

void PrintTo(const FaultCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << named(tested.in) << "; output "
      << named(tested.out) << "; SIGPIPE "
      << (tested.sigpipe_ignored ? "ignored" : "at its default");
}

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreReportedWithStatusOneAndNoLine) {
  const FaultCase &tested = GetParam();
  const NamedRun ran = run_on(tested.in, tested.out,
                              {.sigpipe_ignored = tested.sigpipe_ignored});
  EXPECT_EQ(ran.outcome, (Outcome{"", std::string(tested.message), 1}))
      << "the run on " << ran.streams;
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, StreamFaults,
    testing::Values(
        FaultCase{"StdoutOnFullDevice", pair_in_a_pipe(),
                  Source{Kind::FullDevice}, false,
                  "inline5: write error: No space left on device\n"},
        FaultCase{"StdoutClosed", pair_in_a_pipe(), Source{Kind::Closed}, false,
                  "inline5: write error: Bad file descriptor\n"},
        FaultCase{"StdoutBrokenPipeWithSigpipeIgnored", pair_in_a_pipe(),
                  Source{Kind::UnreadPipe}, true,
                  "inline5: write error: Broken pipe\n"},
        FaultCase{"StdinIsDirectory",
                  {Kind::Directory},
                  Collected{},
                  false,
                  "inline5: read error: Is a directory\n"},
        FaultCase{"StdinClosed",
                  {Kind::Closed},
                  Collected{},
                  false,
                  "inline5: read error: Bad file descriptor\n"}),
    case_name<FaultCase>);

// Like any filter, it leaves SIGPIPE alone: a reader that has gone away ends
// it by that signal, silently.
TEST(Inline5, BrokenPipeEndsItBySigpipe) {
  EXPECT_EQ(run(pipe_holding("3 4\n"), unread_pipe()),
            (Outcome{"", "", kSignalBase + SIGPIPE}));
}

// A file on standard input when the reader of standard output has gone: the
// run that SIGPIPE ends has set the offset back to just after the pair
// already; the run that sees the write fail leaves it where it found it.
struct BrokenPipeCase {
  const char *name;
  bool sigpipe_ignored;
  Outcome outcome;
  off_t left_at;
};

void PrintTo(const BrokenPipeCase &tested, std::ostream *os) {
  *os << tested.name << ": input a regular file holding "
      << printable(kFileHolding) << ", output a pipe nobody reads, SIGPIPE "
      << (tested.sigpipe_ignored ? "ignored" : "at its default");
}

class BrokenPipeAfterAFile : public testing::TestWithParam<BrokenPipeCase> {};

TEST_P(BrokenPipeAfterAFile, LeavesTheOffset) {
  const BrokenPipeCase &tested = GetParam();
  const Stream input = file_holding(kFileHolding);
  EXPECT_EQ(
      run(input, unread_pipe(), {.sigpipe_ignored = tested.sigpipe_ignored}),
      tested.outcome);
  EXPECT_EQ(lseek(input.fd.fd, 0, SEEK_CUR), tested.left_at);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, BrokenPipeAfterAFile,
    testing::Values(BrokenPipeCase{"EndedBySigpipe", false,
                                   Outcome{"", "", kSignalBase + SIGPIPE}, 3},
                    BrokenPipeCase{
                        "WithSigpipeIgnored", true,
                        Outcome{"", "inline5: write error: Broken pipe\n", 1},
                        0}),
    case_name<BrokenPipeCase>);

// Standard input whose read fails once what it holds has been read: the line
// gives the system's reason for the failed read, or no reason where the C
// library has replaced it with its own.
struct ReadFailureCase {
  const char *name;
  Source input;
  std::string_view message;
};

void PrintTo(const ReadFailureCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << named(tested.input);
}

class ReadFailures : public testing::TestWithParam<ReadFailureCase> {};

TEST_P(ReadFailures, GiveTheSystemsReasonOrNone) {
  const ReadFailureCase &tested = GetParam();
  const NamedRun ran = run_on(tested.input, Collected{});
  EXPECT_EQ(ran.outcome, (Outcome{"", std::string(tested.message), 1}))
      << "the run on " << ran.streams;
}

// A non-blocking pipe with its writer still open fails with EAGAIN; a stream
// socket reset by its peer with ECONNRESET. A number beyond the range of long
// long that the failed read ends: the C library's conversion of it replaces
// the reason. Where the read that fails is not the one that ends the number,
// the reason is still known.
INSTANTIATE_TEST_SUITE_P(
    Inline5, ReadFailures,
    testing::Values(
        ReadFailureCase{"NonBlockingPipeInThePair",
                        {Kind::NonBlockingPipe, {"3 4"}},
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"NonBlockingPipeAfterFirstNumberBeyondLongLong",
                        {Kind::NonBlockingPipe, {"9223372036854775808"}},
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberBeyondLongLong",
                        {Kind::NonBlockingPipe, {"1 9223372036854775808"}},
                        "inline5: read error\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberBelowLongLong",
                        {Kind::NonBlockingPipe, {"1 -9223372036854775809"}},
                        "inline5: read error\n"},
        ReadFailureCase{"NonBlockingPipeAfterSecondNumberInRange",
                        {Kind::NonBlockingPipe, {"1 99999999999"}},
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        // A datagram socket's receive timeout, 2 s after the last message.
        ReadFailureCase{"DatagramSocketTimesOut",
                        {Kind::DatagramSocket, {"3"}},
                        "inline5: read error: Resource temporarily "
                        "unavailable\n"},
        ReadFailureCase{"ResetSocketInThePair",
                        {Kind::ResetSocket, {"3 4"}},
                        "inline5: read error: Connection reset by peer\n"},
        ReadFailureCase{"ResetSocketAfterSecondNumberBeyondLongLong",
                        {Kind::ResetSocket, {"1 99999999999999999999"}},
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
  *os << tested.name << ": input " << named(pair_in_a_pipe())
      << ", close fails with "
      << (tested.error == nullptr ? "nothing" : tested.error);
}

class CloseOfStandardOutput : public Traced<CloseFailureCase> {};

TEST_P(CloseOfStandardOutput, ReportsTheSystemsReason) {
  const CloseFailureCase &tested = GetParam();
  const NamedFile output;
  const Outcome outcome =
      run(make(pair_in_a_pipe()), output.stream,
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

// A block device open for direct I/O that the run cannot turn it off on
// (strace refuses every fcntl), or cannot seek (every lseek fails with
// ESPIPE, and it is read a byte at a time): its reads, off a block boundary
// or of one byte, fail, and the offset stays where the run found it.
struct DirectIoKeptCase {
  const char *name;
  const char *calls; // that strace makes fail
  const char *error;
};

void PrintTo(const DirectIoKeptCase &tested, std::ostream *os) {
  *os << tested.name << ": input a loop device open for direct I/O at offset "
      << kSeekStart << ", every call of " << tested.calls << " fails with "
      << tested.error;
}

class DirectIoKept : public Traced<DirectIoKeptCase> {};

TEST_P(DirectIoKept, FailsTheReadWithTheOffsetKept) {
  const DirectIoKeptCase &tested = GetParam();
  INLINE5_NEED(Facility::LoopDevice);
  const Stream input = block_device_holding(
      std::string(kSeekStart, ' ') + "1 2\n", LogicalBlock::Small, O_DIRECT);
  ASSERT_EQ(lseek(input.fd.fd, kSeekStart, SEEK_SET), kSeekStart);
  EXPECT_EQ(run(input, {.under = failing_at(path_of(input.fd.fd), tested.calls,
                                            tested.error, 0)}),
            (Outcome{"", "inline5: read error: Invalid argument\n", 1}));
  EXPECT_EQ(lseek(input.fd.fd, 0, SEEK_CUR), kSeekStart);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, DirectIoKept,
    testing::Values(DirectIoKeptCase{"BlockDeviceWhoseFlagsCannotBeChanged",
                                     "^fcntl(64)?$", "EPERM"},
                    DirectIoKeptCase{"BlockDeviceThatCannotSeek",
                                     "^(_llseek|lseek)$", "ESPIPE"}),
    case_name<DirectIoKeptCase>);

// An eventfd takes a seek, which does nothing: it counts as an input that
// can seek, is read in blocks, and its counter, which is not a pair, is used
// up.
TEST(Inline5, EventfdCounterIsUsedUp) {
  const Stream input{Descriptor(eventfd(5, EFD_NONBLOCK | EFD_CLOEXEC))};
  ASSERT_GE(input.fd.fd, 0) << std::strerror(errno);
  EXPECT_EQ(run(input), written("0 0\n"));
  eventfd_t counter = 0;
  EXPECT_NE(eventfd_read(input.fd.fd, &counter), 0)
      << "the counter still holds " << counter;
}

} // namespace
} // namespace inline5_test
