// SPDX-License-Identifier: MIT
//
// What is left on standard input for the next reader after a run.

#include "harness.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace inline5_test {
namespace {

struct SharedCase {
  const char *name;
  Source input;                        // the standard input
  std::vector<std::string_view> lines; // what each run in turn writes
  std::string_view rest;               // what the next reader then gets
                                       // (on a device, before its padding)
};

void PrintTo(const SharedCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << named(tested.input) << ", rest "
      << printable(tested.rest);
}

class NextReader : public testing::TestWithParam<SharedCase> {};

TEST_P(NextReader, GetsTheInputAfterEachRunsPair) {
  const SharedCase &tested = GetParam();
  const std::optional<Facility> needed = needed_by(tested.input.kind);
  if (needed) {
    INLINE5_NEED(*needed);
  }
  const Stream input = make(tested.input);
  std::size_t runs = 0;
  for (const std::string_view line : tested.lines) {
    const std::string before = described(input);
    EXPECT_EQ(run(input), written(line))
        << "run " << ++runs << " of " << tested.lines.size() << ", on "
        << before;
  }
  std::string rest(tested.rest);
  // A loop device holds its input padded with line feeds.
  if (needed == Facility::LoopDevice) {
    rest.append(kDeviceSize - joined(tested.input.pieces).size(), '\n');
  }
  EXPECT_EQ(read_rest(input.fd.fd), rest);
}

// A message of `spaces` spaces and then `pair`.
std::string after_spaces(std::size_t spaces, std::string_view pair) {
  return std::string(spaces, ' ') + std::string(pair);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, NextReader,
    testing::Values(
        SharedCase{"FileLeftAtTheCharacterEndingThePair",
                   {Kind::File, {"1 2\n3 4\n5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "\n5 6\n"},
        SharedCase{"FileKeepsTheSignOfTheNextNumber",
                   {Kind::File, {"1 2-3 4 rest\n"}},
                   {"1 2\n", "-3 4\n"},
                   " rest\n"},
        // Direct I/O reads from an offset that a run left anywhere.
        SharedCase{"DirectIoFileKeepsTheSignOfTheNextNumber",
                   {Kind::DirectIoFile, {"1 2-3 4,rest\n"}},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        SharedCase{"DirectIoFileLeftBeyondTheFirstBlock",
                   {Kind::DirectIoFile, {after_spaces(5000, "1 2 3 4\n5 6\n")}},
                   {"1 2\n", "3 4\n"},
                   "\n5 6\n"},
        SharedCase{"BlockDeviceKeepsTheSignOfTheNextNumber",
                   {Kind::BlockDevice, {"1 2-3 4,rest\n"}},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        SharedCase{"DirectIoBlockDeviceOf512ByteBlocks",
                   {Kind::DirectIoBlockDeviceOf512ByteBlocks,
                    {after_spaces(600, "1 2-3 4,rest\n")}},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        SharedCase{"DirectIoBlockDeviceOf4KiBBlocks",
                   {Kind::DirectIoBlockDeviceOf4KiBBlocks,
                    {after_spaces(600, "1 2-3 4,rest\n")}},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        // The character that ends the pair is read with it and lost.
        SharedCase{"PipeGivesEachRunItsOwnPair",
                   {Kind::Pipe, {"1 2\n3 4\n5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"PipeLosesTheSignOfTheNextNumber",
                   {Kind::Pipe, {"1 2-3 4 rest\n"}},
                   {"1 2\n", "3 4\n"},
                   "rest\n"},
        // A packet-mode pipe whose reading end shows that mode is read a
        // packet at a time, as a sequenced-packet socket is.
        SharedCase{"PacketPipeGivesEachRunItsOwnPacket",
                   {Kind::PacketPipe, {"1 2\n", "3 4\n", "5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{
            "PacketPipeLosesOnlyTheRestOfTheLastPacket",
            {Kind::PacketPipe, {"12 ", "34 lost\n", "5", " 6\n", "rest\n"}},
            {"12 34\n", "5 6\n"},
            "rest\n"},
        // Where the writer alone is in packet mode, each one-byte read takes
        // a whole packet, and the system drops the rest of it.
        SharedCase{"PacketPipeWhoseReaderCannotTellDropsThePacketsRest",
                   {Kind::PacketPipeWhoseReaderCannotTell, {"3 4\n", "5 6\n"}},
                   {"35 0\n"},
                   ""},
        // A reading end set to O_DIRECT is taken to mean packets, whatever
        // the writer: a plain writer's bytes come whole to the first read,
        // and what follows the pair in them is lost.
        SharedCase{"PlainPipeWhoseReaderShowsPacketModeLosesTheRest",
                   {Kind::PlainPipeWhoseReaderShowsPacketMode, {"1 2\n3 4\n"}},
                   {"1 2\n"},
                   ""},
        SharedCase{"FifoGivesEachRunItsOwnPair",
                   {Kind::Fifo, {"1 2\n3 4\n5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"PipeEndsWithThePair",
                   {Kind::Pipe, {"1 2"}},
                   {"1 2\n", "0 0\n"},
                   ""},
        SharedCase{"StreamSocketGivesEachRunItsOwnPair",
                   {Kind::StreamSocket, {"1 2\n3 4\n", "5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"SeqPacketSocketGivesEachRunItsOwnMessage",
                   {Kind::SeqPacketSocket, {"1 2\n", "3 4\n", "5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        // A pair may span messages; the rest of the message that ends it
        // is read with it and lost, and the messages after it are left.
        SharedCase{"SeqPacketSocketLosesOnlyTheRestOfTheLastMessage",
                   {Kind::SeqPacketSocket,
                    {"12 ", "34 lost\n", "5", " 6\n", "rest\n"}},
                   {"12 34\n", "5 6\n"},
                   "rest\n"},
        // Each message is read whole, up to 64 KiB.
        SharedCase{
            "SeqPacketSocketReadsAMessageOver4KiBWhole",
            {Kind::SeqPacketSocket, {after_spaces(5000, "1 2\n"), "7 8\n"}},
            {"1 2\n"},
            "7 8\n"},
        SharedCase{
            "SeqPacketSocketReadsAMessageOf64KiBWhole",
            {Kind::SeqPacketSocket, {after_spaces(65532, "1 2\n"), "7 8\n"}},
            {"1 2\n"},
            "7 8\n"},
        SharedCase{
            "DatagramSocketReadsAMessageOver4KiBWhole",
            {Kind::DatagramSocket, {after_spaces(5000, "1 2\n"), "7 8\n"}},
            {"1 2\n"},
            "7 8\n"},
        SharedCase{
            "DatagramSocketReadsAMessageOf64KiBWhole",
            {Kind::DatagramSocket, {after_spaces(65532, "1 2\n"), "7 8\n"}},
            {"1 2\n"},
            "7 8\n"},
        SharedCase{"DatagramSocketLosesTheRestOfTheMessage",
                   {Kind::DatagramSocket, {"1 2 lost\n", "3 4\n"}},
                   {"1 2\n"},
                   "3 4\n"},
        // What a message holds beyond 64 KiB is dropped by the system.
        SharedCase{
            "DatagramSocketDropsWhatIsBeyond64KiB",
            {Kind::DatagramSocket, {after_spaces(65536, "1 2\n"), "7 8\n"}},
            {"7 8\n"},
            ""},
        // An empty message is the end of the input.
        SharedCase{"SeqPacketSocketEndsWhenThePeerCloses",
                   {Kind::SeqPacketSocket, {"1"}},
                   {"1 0\n", "0 0\n"},
                   ""},
        SharedCase{"SeqPacketSocketEndsAtAnEmptyMessage",
                   {Kind::SeqPacketSocket, {"1", "", "2 3\n"}},
                   {"1 0\n"},
                   "2 3\n"},
        SharedCase{"DatagramSocketEndsAtAnEmptyMessage",
                   {Kind::DatagramSocket, {"1", "", "2 3\n"}},
                   {"1 0\n"},
                   "2 3\n"},
        // A datagram socket has no end of input: a number that ends its
        // message goes on in the next one.
        SharedCase{"DatagramSocketNumberGoesOnInTheNextMessage",
                   {Kind::DatagramSocket, {"1 2", "3\n", "4 5\n"}},
                   {"1 23\n"},
                   "4 5\n"},
        // A terminal gives a line to each read: the rest of the line that
        // ends the pair is read with it and lost.
        SharedCase{"TerminalWaitsForTheSecondNumberOnTheNextLine",
                   {Kind::Terminal, {"-12\n", "+7\n", "3 4\n"}},
                   {"-12 7\n"},
                   "3 4\n"},
        SharedCase{"TerminalLosesTheRestOfTheLine",
                   {Kind::Terminal, {"1 2 rest\n", "3 4\n", "5 6\n"}},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        // The end-of-file character (^D) ends a line without a newline, so
        // the second number is not ended yet: the next line is read whole.
        SharedCase{"TerminalReadsTheLineAfterEndOfFileWhole",
                   {Kind::Terminal, {"3 4\x04", "more\n", "left\n"}},
                   {"3 4\n"},
                   "left\n"},
        SharedCase{"TerminalEndsAtASecondEndOfFile",
                   {Kind::Terminal, {"3 4\x04\x04", "left\n"}},
                   {"3 4\n"},
                   "left\n"}),
    case_name<SharedCase>);

// Direct I/O (O_DIRECT) on a regular file: whatever the offset it is found
// at, the run reads from there, leaves the offset just after the pair, off
// any block boundary, or where it found it when it fails, and the file
// open for direct I/O again.
struct DirectIoCase {
  const char *name;
  Source input;
  off_t offset; // where an earlier reader left it
  Outcome outcome;
  off_t left_at;
};

void PrintTo(const DirectIoCase &tested, std::ostream *os) {
  *os << tested.name << ": " << named(tested.input) << ", at offset "
      << tested.offset;
}

class DirectIo : public testing::TestWithParam<DirectIoCase> {
protected:
  void SetUp() override { INLINE5_NEED(Facility::DirectIo); }
};

TEST_P(DirectIo, LeavesTheOffsetAndTheModeAsTheRunFoundThem) {
  const DirectIoCase &tested = GetParam();
  const Stream input = make(tested.input);
  ASSERT_EQ(lseek(input.fd.fd, tested.offset, SEEK_SET), tested.offset);
  EXPECT_EQ(run(input), tested.outcome);
  EXPECT_EQ(lseek(input.fd.fd, 0, SEEK_CUR), tested.left_at);
  EXPECT_NE(fcntl(input.fd.fd, F_GETFL) & O_DIRECT, 0)
      << "O_DIRECT is no longer set";
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, DirectIo,
    testing::Values(DirectIoCase{"AtItsStart",
                                 {Kind::DirectIoFile, {"1 2-3 4\n"}},
                                 0,
                                 written("1 2\n"),
                                 3},
                    DirectIoCase{"OffABlockBoundary",
                                 {Kind::DirectIoFile, {"1 2-3 4\n"}},
                                 3,
                                 written("-3 4\n"),
                                 7},
                    DirectIoCase{"PastItsEnd",
                                 {Kind::DirectIoFile, {"3 4"}},
                                 5000,
                                 written("0 0\n"),
                                 5000},
                    DirectIoCase{
                        "WriteOnly",
                        {Kind::WriteOnlyDirectIoFile, {"3 4"}},
                        5000,
                        {"", "inline5: read error: Bad file descriptor\n", 1},
                        5000}),
    case_name<DirectIoCase>);

// A file open for direct I/O that grows while it is read: the first read
// ends short at the old end of the file, and the next, from an offset off
// any block boundary, reads what was added. strace holds the second read
// back (delay_enter) while the test appends, once the first has moved the
// offset; should the append come too late even so, on a busy machine, the
// run gives 1 0 and is tried again with a longer hold.
TEST(Inline5, DirectIoFileThatGrowsWhileReadIsReadOn) {
  INLINE5_NEED(Facility::DirectIo);
  INLINE5_NEED(Facility::Strace);
  Outcome outcome;
  for (const char *hold_us : {"500000", "2000000", "8000000"}) {
    const NamedFile grown("1 ");
    const Stream input = opened(grown.path.c_str(), O_RDONLY | O_DIRECT);
    std::atomic<bool> ended{false};
    std::thread appender([&] {
      while (!ended && lseek(input.fd.fd, 0, SEEK_CUR) < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const Descriptor end(open(grown.path.c_str(), O_WRONLY | O_APPEND));
      write_all(end.fd, "2 3\n");
    });
    outcome = run(input, {.under = traced(grown.path, "^read$",
                                          std::string("delay_enter=") +
                                              hold_us + ":when=2")});
    ended = true;
    appender.join();
    if (outcome != written("1 0\n")) {
      break;
    }
  }
  EXPECT_EQ(outcome, written("1 2\n"));
}

// A seccomp filter or a security module may refuse statx (EPERM, EACCES),
// which tells a pipe from a terminal: strace refuses it here. A socket still
// gives its type, and anything else is read a byte at a time, so that what
// follows the pair is left, as from a pipe.
struct RefusedCase {
  const char *name;
  Source input;
  const char *error;
  std::string_view line;
  std::string_view rest;
};

void PrintTo(const RefusedCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << named(tested.input)
      << ", statx fails with " << tested.error << ", rest "
      << printable(tested.rest);
}

class StatxRefused : public testing::TestWithParam<RefusedCase> {
protected:
  void SetUp() override { INLINE5_NEED(Facility::Strace); }
};

TEST_P(StatxRefused, LeavesTheRestToTheNextReader) {
  const RefusedCase &tested = GetParam();
  const Stream input = make(tested.input);
  EXPECT_EQ(run(input, {.under = traced(path_of(input.fd.fd), "^statx$",
                                        std::string("error=") + tested.error)}),
            written(tested.line));
  EXPECT_EQ(read_rest(input.fd.fd), tested.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, StatxRefused,
    testing::Values(RefusedCase{"PipeWithEperm",
                                {Kind::Pipe, {"1 2\n3 4\n"}},
                                "EPERM",
                                "1 2\n",
                                "3 4\n"},
                    RefusedCase{"PipeWithEacces",
                                {Kind::Pipe, {"1 2-3 4\n"}},
                                "EACCES",
                                "1 2\n",
                                "3 4\n"},
                    RefusedCase{"StreamSocket",
                                {Kind::StreamSocket, {"1 2\n3 4\n"}},
                                "EPERM",
                                "1 2\n",
                                "3 4\n"},
                    // Still read a message at a time.
                    RefusedCase{"DatagramSocket",
                                {Kind::DatagramSocket, {"1 2 lost\n", "3 4\n"}},
                                "EPERM",
                                "1 2\n",
                                "3 4\n"},
                    RefusedCase{
                        "SeqPacketSocket",
                        {Kind::SeqPacketSocket, {"12 ", "34 lost\n", "5 6\n"}},
                        "EACCES",
                        "12 34\n",
                        "5 6\n"}),
    case_name<RefusedCase>);

// A file that can neither seek nor be examined is read as a pipe is.
TEST(Inline5, FileThatCannotSeekNorBeExaminedIsReadAsAPipeIs) {
  INLINE5_NEED(Facility::Strace);
  const NamedFile input("1 2-3 4,rest\n");
  EXPECT_EQ(
      run(input.stream,
          {.under = traced(input.path, {{"^(_llseek|lseek)$", "error=ESPIPE"},
                                        {"^statx$", "error=EPERM"}})}),
      written("1 2\n"));
  EXPECT_EQ(run(input.stream), written("3 4\n"));
  EXPECT_EQ(read_rest(input.stream.fd.fd), ",rest\n");
}

// A terminal in raw (non-canonical) mode gives each read all that has
// arrived: the rest of it is lost with the pair.
TEST(Inline5, RawTerminalLosesAllThatHasArrived) {
  INLINE5_NEED(Facility::PseudoTerminal);
  const Stream input = terminal_holding({});
  termios mode{};
  ASSERT_EQ(tcgetattr(input.fd.fd, &mode), 0);
  cfmakeraw(&mode);
  ASSERT_EQ(tcsetattr(input.fd.fd, TCSANOW, &mode), 0);
  write_all(input.peer.fd, "1 2 rest\n3 4\n");
  EXPECT_EQ(run(input), written("1 2\n"));
  EXPECT_EQ(read_rest(input.fd.fd), "");
}

// The next datagram is left, where the rest of the socket cannot be read to
// its end.
TEST(Inline5, DatagramSocketIsReadAMessageAtATime) {
  const Stream input = socket_holding(SOCK_DGRAM, {"12 34\n", "56 78\n"});
  EXPECT_EQ(run(input), written("12 34\n"));

  constexpr std::size_t kRoom = 64;
  std::array<char, kRoom> next{};
  const ssize_t got = recv(input.fd.fd, next.data(), next.size(), MSG_DONTWAIT);
  EXPECT_EQ(std::string(next.data(), got > 0 ? static_cast<std::size_t>(got)
                                             : std::size_t{0}),
            "56 78\n")
      << (got < 0 ? std::strerror(errno) : "");
}

} // namespace
} // namespace inline5_test
