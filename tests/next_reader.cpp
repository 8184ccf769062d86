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

enum class Source {
  File,
  DirectIoFile,
  BlockDevice,
  DirectIoBlockDeviceOf512ByteBlocks,
  DirectIoBlockDeviceOf4KiBBlocks,
  Pipe,
  PacketPipe,
  PacketPipeWhoseReaderCannotTell,
  PlainPipeWhoseReaderShowsPacketMode,
  Fifo,
  StreamSocket,
  SeqPacketSocket,
  DatagramSocket,
  Terminal
};

bool is_block_device(Source source) {
  return source == Source::BlockDevice ||
         source == Source::DirectIoBlockDeviceOf512ByteBlocks ||
         source == Source::DirectIoBlockDeviceOf4KiBBlocks;
}

// A standard input of `source` that holds `pieces`: each a message, where
// the source keeps messages apart, or a line typed at a terminal.
Stream source_holding(Source source, const std::vector<std::string> &pieces) {
  std::string bytes;
  for (const std::string &piece : pieces) {
    bytes += piece;
  }
  switch (source) {
  case Source::File:
    return file_holding(bytes);
  case Source::DirectIoFile:
    return file_holding(bytes, O_DIRECT);
  case Source::BlockDevice:
    return block_device_holding(bytes, LogicalBlock::Small, 0);
  case Source::DirectIoBlockDeviceOf512ByteBlocks:
    return block_device_holding(bytes, LogicalBlock::Small, O_DIRECT);
  case Source::DirectIoBlockDeviceOf4KiBBlocks:
    return block_device_holding(bytes, LogicalBlock::Large, O_DIRECT);
  case Source::Pipe:
    return pipe_holding(bytes);
  case Source::PacketPipe:
    return packet_pipe_holding(pieces, true);
  case Source::PacketPipeWhoseReaderCannotTell:
    return packet_pipe_holding(pieces, false);
  case Source::PlainPipeWhoseReaderShowsPacketMode: {
    Stream pipe = pipe_holding(bytes);
    if (fcntl(pipe.fd.fd, F_SETFL, O_DIRECT) != 0) {
      fail_with_errno("fcntl F_SETFL O_DIRECT on a pipe's reading end");
    }
    return pipe;
  }
  case Source::Fifo:
    return fifo_holding(bytes);
  case Source::StreamSocket:
    return socket_holding(SOCK_STREAM, pieces);
  case Source::SeqPacketSocket:
    return socket_holding(SOCK_SEQPACKET, pieces);
  case Source::DatagramSocket:
    return socket_holding(SOCK_DGRAM, pieces);
  case Source::Terminal:
    return terminal_holding(pieces);
  }
  return closed();
}

struct SharedCase {
  const char *name;
  Source source;
  // What the standard input holds, piece by piece; each piece is one
  // message on a datagram or sequenced-packet socket, one packet on a
  // packet-mode pipe.
  std::vector<std::string> input;
  std::vector<std::string_view> lines; // what each run in turn writes
  std::string_view rest;               // what the next reader then gets
                                       // (on a device, before its padding)
};

void PrintTo(const SharedCase &tested, std::ostream *os) {
  *os << tested.name << ": input";
  for (const std::string &piece : tested.input) {
    *os << " " << printable(piece);
  }
  *os << ", rest " << printable(tested.rest);
}

class NextReader : public testing::TestWithParam<SharedCase> {};

TEST_P(NextReader, GetsTheInputAfterEachRunsPair) {
  const SharedCase &tested = GetParam();
  if (is_block_device(tested.source)) {
    INLINE5_NEED(Facility::LoopDevice);
  }
  if (tested.source == Source::Terminal) {
    INLINE5_NEED(Facility::PseudoTerminal);
  }
  const Stream input = source_holding(tested.source, tested.input);
  std::size_t runs = 0;
  for (const std::string_view line : tested.lines) {
    const std::string before = described(input);
    EXPECT_EQ(run(input), written(line))
        << "run " << ++runs << " of " << tested.lines.size() << ", on "
        << before;
  }
  std::string rest(tested.rest);
  if (is_block_device(tested.source)) {
    std::size_t size = 0;
    for (const std::string &piece : tested.input) {
      size += piece.size();
    }
    rest.append(kDeviceSize - size, '\n');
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
                   Source::File,
                   {"1 2\n3 4\n5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "\n5 6\n"},
        SharedCase{"FileKeepsTheSignOfTheNextNumber",
                   Source::File,
                   {"1 2-3 4 rest\n"},
                   {"1 2\n", "-3 4\n"},
                   " rest\n"},
        // Direct I/O reads from an offset that a run left anywhere.
        SharedCase{"DirectIoFileKeepsTheSignOfTheNextNumber",
                   Source::DirectIoFile,
                   {"1 2-3 4,rest\n"},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        SharedCase{"DirectIoFileLeftBeyondTheFirstBlock",
                   Source::DirectIoFile,
                   {after_spaces(5000, "1 2 3 4\n5 6\n")},
                   {"1 2\n", "3 4\n"},
                   "\n5 6\n"},
        SharedCase{"BlockDeviceKeepsTheSignOfTheNextNumber",
                   Source::BlockDevice,
                   {"1 2-3 4,rest\n"},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        SharedCase{"DirectIoBlockDeviceOf512ByteBlocks",
                   Source::DirectIoBlockDeviceOf512ByteBlocks,
                   {after_spaces(600, "1 2-3 4,rest\n")},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        SharedCase{"DirectIoBlockDeviceOf4KiBBlocks",
                   Source::DirectIoBlockDeviceOf4KiBBlocks,
                   {after_spaces(600, "1 2-3 4,rest\n")},
                   {"1 2\n", "-3 4\n"},
                   ",rest\n"},
        // The character that ends the pair is read with it and lost.
        SharedCase{"PipeGivesEachRunItsOwnPair",
                   Source::Pipe,
                   {"1 2\n3 4\n5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"PipeLosesTheSignOfTheNextNumber",
                   Source::Pipe,
                   {"1 2-3 4 rest\n"},
                   {"1 2\n", "3 4\n"},
                   "rest\n"},
        // A packet-mode pipe whose reading end shows that mode is read a
        // packet at a time, as a sequenced-packet socket is.
        SharedCase{"PacketPipeGivesEachRunItsOwnPacket",
                   Source::PacketPipe,
                   {"1 2\n", "3 4\n", "5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"PacketPipeLosesOnlyTheRestOfTheLastPacket",
                   Source::PacketPipe,
                   {"12 ", "34 lost\n", "5", " 6\n", "rest\n"},
                   {"12 34\n", "5 6\n"},
                   "rest\n"},
        // Where the writer alone is in packet mode, each one-byte read takes
        // a whole packet, and the system drops the rest of it.
        SharedCase{"PacketPipeWhoseReaderCannotTellDropsThePacketsRest",
                   Source::PacketPipeWhoseReaderCannotTell,
                   {"3 4\n", "5 6\n"},
                   {"35 0\n"},
                   ""},
        // A reading end set to O_DIRECT is taken to mean packets, whatever
        // the writer: a plain writer's bytes come whole to the first read,
        // and what follows the pair in them is lost.
        SharedCase{"PlainPipeWhoseReaderShowsPacketModeLosesTheRest",
                   Source::PlainPipeWhoseReaderShowsPacketMode,
                   {"1 2\n3 4\n"},
                   {"1 2\n"},
                   ""},
        SharedCase{"FifoGivesEachRunItsOwnPair",
                   Source::Fifo,
                   {"1 2\n3 4\n5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"PipeEndsWithThePair",
                   Source::Pipe,
                   {"1 2"},
                   {"1 2\n", "0 0\n"},
                   ""},
        SharedCase{"StreamSocketGivesEachRunItsOwnPair",
                   Source::StreamSocket,
                   {"1 2\n3 4\n", "5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"SeqPacketSocketGivesEachRunItsOwnMessage",
                   Source::SeqPacketSocket,
                   {"1 2\n", "3 4\n", "5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        // A pair may span messages; the rest of the message that ends it
        // is read with it and lost, and the messages after it are left.
        SharedCase{"SeqPacketSocketLosesOnlyTheRestOfTheLastMessage",
                   Source::SeqPacketSocket,
                   {"12 ", "34 lost\n", "5", " 6\n", "rest\n"},
                   {"12 34\n", "5 6\n"},
                   "rest\n"},
        // Each message is read whole, up to 64 KiB.
        SharedCase{"SeqPacketSocketReadsAMessageOver4KiBWhole",
                   Source::SeqPacketSocket,
                   {after_spaces(5000, "1 2\n"), "7 8\n"},
                   {"1 2\n"},
                   "7 8\n"},
        SharedCase{"SeqPacketSocketReadsAMessageOf64KiBWhole",
                   Source::SeqPacketSocket,
                   {after_spaces(65532, "1 2\n"), "7 8\n"},
                   {"1 2\n"},
                   "7 8\n"},
        SharedCase{"DatagramSocketReadsAMessageOver4KiBWhole",
                   Source::DatagramSocket,
                   {after_spaces(5000, "1 2\n"), "7 8\n"},
                   {"1 2\n"},
                   "7 8\n"},
        SharedCase{"DatagramSocketReadsAMessageOf64KiBWhole",
                   Source::DatagramSocket,
                   {after_spaces(65532, "1 2\n"), "7 8\n"},
                   {"1 2\n"},
                   "7 8\n"},
        SharedCase{"DatagramSocketLosesTheRestOfTheMessage",
                   Source::DatagramSocket,
                   {"1 2 lost\n", "3 4\n"},
                   {"1 2\n"},
                   "3 4\n"},
        // What a message holds beyond 64 KiB is dropped by the system.
        SharedCase{"DatagramSocketDropsWhatIsBeyond64KiB",
                   Source::DatagramSocket,
                   {after_spaces(65536, "1 2\n"), "7 8\n"},
                   {"7 8\n"},
                   ""},
        // An empty message is the end of the input.
        SharedCase{"SeqPacketSocketEndsWhenThePeerCloses",
                   Source::SeqPacketSocket,
                   {"1"},
                   {"1 0\n", "0 0\n"},
                   ""},
        SharedCase{"SeqPacketSocketEndsAtAnEmptyMessage",
                   Source::SeqPacketSocket,
                   {"1", "", "2 3\n"},
                   {"1 0\n"},
                   "2 3\n"},
        SharedCase{"DatagramSocketEndsAtAnEmptyMessage",
                   Source::DatagramSocket,
                   {"1", "", "2 3\n"},
                   {"1 0\n"},
                   "2 3\n"},
        // A datagram socket has no end of input: a number that ends its
        // message goes on in the next one.
        SharedCase{"DatagramSocketNumberGoesOnInTheNextMessage",
                   Source::DatagramSocket,
                   {"1 2", "3\n", "4 5\n"},
                   {"1 23\n"},
                   "4 5\n"},
        // A terminal gives a line to each read: the rest of the line that
        // ends the pair is read with it and lost.
        SharedCase{"TerminalWaitsForTheSecondNumberOnTheNextLine",
                   Source::Terminal,
                   {"-12\n", "+7\n", "3 4\n"},
                   {"-12 7\n"},
                   "3 4\n"},
        SharedCase{"TerminalLosesTheRestOfTheLine",
                   Source::Terminal,
                   {"1 2 rest\n", "3 4\n", "5 6\n"},
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        // The end-of-file character (^D) ends a line without a newline, so
        // the second number is not ended yet: the next line is read whole.
        SharedCase{"TerminalReadsTheLineAfterEndOfFileWhole",
                   Source::Terminal,
                   {"3 4\x04", "more\n", "left\n"},
                   {"3 4\n"},
                   "left\n"},
        SharedCase{"TerminalEndsAtASecondEndOfFile",
                   Source::Terminal,
                   {"3 4\x04\x04", "left\n"},
                   {"3 4\n"},
                   "left\n"}),
    case_name<SharedCase>);

// Direct I/O (O_DIRECT) on a regular file: whatever the offset it is found
// at, the run reads from there, leaves the offset just after the pair, off
// any block boundary, or where it found it when it fails, and the file
// open for direct I/O again.
struct DirectIoCase {
  const char *name;
  std::string_view content;
  off_t offset;   // where an earlier reader left it
  int open_flags; // beside O_DIRECT
  Outcome outcome;
  off_t left_at;
};

void PrintTo(const DirectIoCase &tested, std::ostream *os) {
  *os << tested.name << ": a file holding " << printable(tested.content)
      << " at offset " << tested.offset
      << (tested.open_flags == O_WRONLY ? ", open for writing only" : "");
}

class DirectIo : public testing::TestWithParam<DirectIoCase> {
protected:
  void SetUp() override { INLINE5_NEED(Facility::DirectIo); }
};

TEST_P(DirectIo, LeavesTheOffsetAndTheModeAsTheRunFoundThem) {
  const DirectIoCase &tested = GetParam();
  const Stream input =
      file_holding(tested.content, tested.open_flags | O_DIRECT);
  ASSERT_EQ(lseek(input.fd.fd, tested.offset, SEEK_SET), tested.offset);
  EXPECT_EQ(run(input), tested.outcome);
  EXPECT_EQ(lseek(input.fd.fd, 0, SEEK_CUR), tested.left_at);
  EXPECT_NE(fcntl(input.fd.fd, F_GETFL) & O_DIRECT, 0)
      << "O_DIRECT is no longer set";
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, DirectIo,
    testing::Values(DirectIoCase{"AtItsStart", "1 2-3 4\n", 0, O_RDONLY,
                                 written("1 2\n"), 3},
                    DirectIoCase{"OffABlockBoundary", "1 2-3 4\n", 3, O_RDONLY,
                                 written("-3 4\n"), 7},
                    DirectIoCase{"PastItsEnd", "3 4", 5000, O_RDONLY,
                                 written("0 0\n"), 5000},
                    DirectIoCase{
                        "WriteOnly",
                        "3 4",
                        5000,
                        O_WRONLY,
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
