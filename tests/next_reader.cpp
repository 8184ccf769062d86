// SPDX-License-Identifier: MIT
//
// What is left on standard input for the next reader after a run.

#include "harness.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>
#include <termios.h>

namespace inline5_test {
namespace {

enum class Source {
  File,
  Pipe,
  Fifo,
  StreamSocket,
  SeqPacketSocket,
  DatagramSocket,
  Terminal
};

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
  case Source::Pipe:
    return pipe_holding(bytes);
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
  // message on a datagram or sequenced-packet socket.
  std::vector<std::string> input;
  std::vector<std::string_view> lines; // what each run in turn writes
  std::string_view rest;               // what the next reader then gets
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
  if (tested.source == Source::Terminal) {
    INLINE5_NEED(Facility::Terminals);
  }
  const Stream input = source_holding(tested.source, tested.input);
  for (const std::string_view line : tested.lines) {
    EXPECT_EQ(run(input), written(line));
  }
  EXPECT_EQ(read_rest(input.fd.fd), tested.rest);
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

// A terminal in raw (non-canonical) mode gives each read all that has
// arrived: the rest of it is lost with the pair.
TEST(Inline5, RawTerminalLosesAllThatHasArrived) {
  INLINE5_NEED(Facility::Terminals);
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
