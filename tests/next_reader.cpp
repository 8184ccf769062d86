// SPDX-License-Identifier: MIT
//
// What is left on standard input for the next reader after a run.

#include "harness.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>

namespace inline5_test {
namespace {

enum class Source { File, Pipe, StreamSocket, SeqPacketSocket };

// One end of a socket pair of `type` whose other end has sent each of
// `messages` (one message each, where the type keeps messages apart) and has
// been closed: the end of input on a stream or sequenced-packet socket; a
// datagram socket has none.
Descriptor socket_holding(int type,
                          const std::vector<std::string_view> &messages) {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    fail_with_errno("socketpair");
  }
  Descriptor kept(ends[0]);
  Descriptor sender(ends[1]);
  for (const std::string_view message : messages) {
    if (send(sender.fd, message.data(), message.size(), 0) !=
        static_cast<ssize_t>(message.size())) {
      fail_with_errno("send");
    }
  }
  return kept;
}

Descriptor source_holding(Source source,
                          const std::vector<std::string_view> &pieces) {
  std::string bytes;
  for (const std::string_view piece : pieces) {
    bytes += piece;
  }
  switch (source) {
  case Source::File:
    return file_holding(bytes);
  case Source::Pipe:
    return pipe_holding(bytes);
  case Source::StreamSocket:
    return socket_holding(SOCK_STREAM, pieces);
  case Source::SeqPacketSocket:
    return socket_holding(SOCK_SEQPACKET, pieces);
  }
  return Descriptor(-1);
}

struct SharedCase {
  const char *name;
  Source source;
  // What the standard input holds, piece by piece; each piece is one
  // message on a sequenced-packet socket.
  std::vector<std::string_view> input;
  std::vector<std::string_view> lines; // what each run in turn writes
  std::string_view rest;               // what the next reader then gets
};

class NextReader : public testing::TestWithParam<SharedCase> {};

TEST_P(NextReader, GetsTheInputAfterEachRunsPair) {
  const SharedCase &tested = GetParam();
  const Descriptor input = source_holding(tested.source, tested.input);
  Child setup;
  setup.in = Stream::Given;
  setup.given_input = input.fd;
  for (const std::string_view line : tested.lines) {
    EXPECT_EQ(run("", setup), written(line));
  }
  EXPECT_EQ(read_rest(input.fd), tested.rest);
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
                   "rest\n"}),
    case_name<SharedCase>);

// A datagram socket has no end of input: a program that reads past the
// datagram that holds the pair would wait for ever, so the receive timeout
// turns that into a failed read.
TEST(Inline5, DatagramSocketIsReadAMessageAtATime) {
  const Descriptor input = socket_holding(SOCK_DGRAM, {"12 34\n", "56 78\n"});
  const timeval timeout{2, 0};
  if (setsockopt(input.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) !=
      0) {
    fail_with_errno("setsockopt");
  }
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
