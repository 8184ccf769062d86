// SPDX-License-Identifier: MIT
//
// What is left on standard input for the next reader after a run.

#include "harness.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>

namespace inline5_test {
namespace {

enum class Source {
  File,
  Pipe,
  StreamSocket,
  SeqPacketSocket,
  DatagramSocket,
  Terminal
};

// One end of a socket pair of `type` whose other end has sent each of
// `messages` (one message each, where the type keeps messages apart) and has
// been closed: the end of input on a stream or sequenced-packet socket; a
// datagram socket has none.
Descriptor socket_holding(int type, const std::vector<std::string> &messages) {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    fail_with_errno("socketpair");
  }
  Descriptor kept(ends[0]);
  Descriptor sender(ends[1]);
  for (const std::string &message : messages) {
    if (send(sender.fd, message.data(), message.size(), 0) !=
        static_cast<ssize_t>(message.size())) {
      fail_with_errno("send");
    }
  }
  return kept;
}

// A standard input, and the test's other end of it where that must stay
// open while it is read.
struct Held {
  Descriptor input;
  Descriptor other{-1};
};

// A pseudo-terminal in canonical mode, echo off, to which `lines` have been
// typed; the terminal side is the input, and the other side stays open, as
// a terminal's user would.
Held terminal_holding(const std::vector<std::string> &lines) {
  Descriptor other(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  constexpr std::size_t kNameRoom = 64;
  std::array<char, kNameRoom> name{};
  if (other.fd < 0 || grantpt(other.fd) != 0 || unlockpt(other.fd) != 0 ||
      ptsname_r(other.fd, name.data(), name.size()) != 0) {
    fail_with_errno("posix_openpt");
  }
  Descriptor input(open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  if (input.fd < 0 || tcgetattr(input.fd, &mode) != 0) {
    fail_with_errno(name.data());
  }
  mode.c_lflag |= ICANON;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (tcsetattr(input.fd, TCSANOW, &mode) != 0) {
    fail_with_errno("tcsetattr");
  }
  for (const std::string &line : lines) {
    write_all(other.fd, line);
  }
  return {std::move(input), std::move(other)};
}

// A datagram socket has no end of input: a run that reads past the last
// datagram fails on the receive timeout instead of waiting for ever.
Descriptor with_receive_timeout(Descriptor socket) {
  const timeval timeout{2, 0};
  if (setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout,
                 sizeof timeout) != 0) {
    fail_with_errno("setsockopt");
  }
  return socket;
}

Held source_holding(Source source, const std::vector<std::string> &pieces) {
  std::string bytes;
  for (const std::string &piece : pieces) {
    bytes += piece;
  }
  switch (source) {
  case Source::File:
    return {file_holding(bytes)};
  case Source::Pipe:
    return {pipe_holding(bytes)};
  case Source::StreamSocket:
    return {socket_holding(SOCK_STREAM, pieces)};
  case Source::SeqPacketSocket:
    return {socket_holding(SOCK_SEQPACKET, pieces)};
  case Source::DatagramSocket:
    return {with_receive_timeout(socket_holding(SOCK_DGRAM, pieces))};
  case Source::Terminal:
    return terminal_holding(pieces);
  }
  return {Descriptor(-1)};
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
  const Held held = source_holding(tested.source, tested.input);
  Child setup;
  setup.in = Stream::Given;
  setup.given_input = held.input.fd;
  for (const std::string_view line : tested.lines) {
    EXPECT_EQ(run("", setup), written(line));
  }
  EXPECT_EQ(read_rest(held.input.fd), tested.rest);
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
        // An empty message is the end of the input.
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
        // A terminal gives a line to each read: the rest of the line that
        // ends the pair is read with it and lost.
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

// The next datagram is left, where the rest of the socket cannot be read to
// its end.
TEST(Inline5, DatagramSocketIsReadAMessageAtATime) {
  const Descriptor input =
      with_receive_timeout(socket_holding(SOCK_DGRAM, {"12 34\n", "56 78\n"}));
  Child setup;
  setup.in = Stream::Given;
  setup.given_input = input.fd;
  EXPECT_EQ(run("", setup), written("12 34\n"));

  constexpr std::size_t kRoom = 64;
  std::array<char, kRoom> next{};
  const ssize_t got = recv(input.fd, next.data(), next.size(), MSG_DONTWAIT);
  EXPECT_EQ(std::string(next.data(), got > 0 ? static_cast<std::size_t>(got)
                                             : std::size_t{0}),
            "56 78\n")
      << (got < 0 ? std::strerror(errno) : "");
}

} // namespace
} // namespace inline5_test
