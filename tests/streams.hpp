// SPDX-License-Identifier: MIT
//
// Every kind of standard stream that the tests hand the program: files,
// pipes, FIFOs, sockets, terminals and devices, each made holding what a case
// gives, and the test's own end of it where that must stay open.

#ifndef INLINE5_TESTS_STREAMS_HPP
#define INLINE5_TESTS_STREAMS_HPP

#include "facility.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace inline5_test {

// Closes `fd` if it is open, and marks it closed.
void close_fd(int &fd);

// A descriptor of the test's own, closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  Descriptor &operator=(Descriptor &&other) noexcept {
    if (this != &other) {
      close_fd(fd);
      fd = std::exchange(other.fd, -1);
    }
    return *this;
  }
  ~Descriptor() { close_fd(fd); }
};

// Both ends of a new pipe, closed on exec, with the further flags `flags`
// (O_NONBLOCK, say).
struct Pipe {
  Descriptor read{-1};
  Descriptor write{-1};
};
Pipe make_pipe(int flags = 0);

// A standard stream for the program: the descriptor it gets (none for a
// closed one), and the test's other end of it, held open while the stream
// lives (a writer still running, a terminal's user), where there is one.
struct Stream {
  Descriptor fd{-1};
  Descriptor peer{-1};
};

// Throws what failed and the system's reason; `what` says what the system
// lacks, where that is the likely cause.
[[noreturn]] void fail_with_errno(const std::string &what);

void write_all(int fd, std::string_view bytes);

// Everything that can still be read from `fd`: up to its end, or, where more
// could still come (a terminal, a datagram socket), all that is there now.
// Leaves `fd` non-blocking, and no longer for direct I/O, which could not
// read from where a run left it.
std::string read_rest(int fd);

// The whole of the file at `path`.
std::string read_file(const std::string &path);

// The path of the open file of `fd`, as the system names it and strace
// matches it ("pipe:[1234]", "/dev/loop0").
std::string path_of(int fd);

// The temporary folder: TMPDIR, or else /tmp.
std::string temporary_folder();

// A regular file that holds `content`, open for reading at its start with
// the further open flags `flags` (O_DIRECT, say), and already unlinked.
Stream file_holding(std::string_view content, int flags = 0);

// A regular file in the temporary folder that holds `content`, open for
// reading and writing at its start, and removed when it goes out of scope:
// for a case that names the file (to a tracer, say).
struct NamedFile {
  std::string path;
  Stream stream;
  explicit NamedFile(std::string_view content = {});
  NamedFile(const NamedFile &) = delete;
  NamedFile &operator=(const NamedFile &) = delete;
  NamedFile(NamedFile &&) = delete;
  NamedFile &operator=(NamedFile &&) = delete;
  ~NamedFile();
};

// The reading end of a pipe that holds `content` (less than the pipe's
// capacity), its writing end closed: the end of input after `content`.
Stream pipe_holding(std::string_view content);

// The same, with the writing end held open, as by a producer that is still
// running: no end of input.
Stream open_pipe_holding(std::string_view content);

// The same, non-blocking: a read finds nothing more and fails (EAGAIN).
Stream nonblocking_pipe_holding(std::string_view content);

// The reading end of a pipe to which `packets` have been written, each in
// one write, by a writer in packet mode (pipe2 with O_DIRECT, which gives
// that mode to the writing end alone), and closed. With `reader_shows_it`,
// the reading end is set to O_DIRECT too.
Stream packet_pipe_holding(const std::vector<std::string> &packets,
                           bool reader_shows_it);

// A FIFO in the temporary folder, already unlinked, that holds `content`
// and whose writer has closed it.
Stream fifo_holding(std::string_view content);

// One end of a socket pair of `type` (SOCK_STREAM, SOCK_SEQPACKET,
// SOCK_DGRAM) whose other end has sent each of `messages`, one message each
// where the type keeps messages apart, and has been closed: the end of input
// on a stream or sequenced-packet socket. A datagram socket has no end of
// input; it gets a receive timeout of 2 s, so that a run that reads past the
// last datagram fails with EAGAIN instead of waiting for ever.
Stream socket_holding(int type, const std::vector<std::string> &messages);

// A stream socket that holds `content`, reset by its peer: a read past
// `content` fails (ECONNRESET).
Stream reset_socket_holding(std::string_view content);

// A pseudo-terminal in canonical mode, echo off, to which `lines` have been
// typed; the terminal's user, its other side, stays.
Stream terminal_holding(const std::vector<std::string> &lines);

// The size in bytes of a device's logical blocks.
enum class LogicalBlock : unsigned { Small = 512, Large = 4096 };

// A loop device whose logical blocks are `block` bytes, backed by a
// file that holds `content`, padded with line feeds to kDeviceSize bytes;
// open for reading with the further flags `flags` (O_DIRECT, say). It goes
// once the stream is closed. Making one needs root.
constexpr std::size_t kDeviceSize = 8192;
Stream block_device_holding(std::string_view content, LogicalBlock block,
                            int flags);

// `path` opened with `flags`: a directory, /dev/null, /dev/full.
Stream opened(const char *path, int flags);

// No descriptor at all.
Stream closed();

// The writing end of a pipe whose reading end is closed: a write raises
// SIGPIPE, or fails with EPIPE where SIGPIPE is ignored.
Stream unread_pipe();

// The kinds of stream that a case names, each made by make() from what the
// case gives it to hold, a row each, X(NAME): NAME names the value of Kind.
// The table of streams.cpp says what each is, as a case names it, in the
// same order, which its build checks.
#define INLINE5_KINDS(X)                                                       \
  X(File)                                                                      \
  X(DirectIoFile)                                                              \
  X(WriteOnlyDirectIoFile)                                                     \
  X(BlockDevice)                                                               \
  X(DirectIoBlockDeviceOf512ByteBlocks)                                        \
  X(DirectIoBlockDeviceOf4KiBBlocks)                                           \
  X(Pipe)                                                                      \
  X(OpenPipe)                                                                  \
  X(NonBlockingPipe)                                                           \
  X(PacketPipe)                                                                \
  X(PacketPipeWhoseReaderCannotTell)                                           \
  X(PlainPipeWhoseReaderShowsPacketMode)                                       \
  X(Fifo)                                                                      \
  X(StreamSocket)                                                              \
  X(SeqPacketSocket)                                                           \
  X(DatagramSocket)                                                            \
  X(ResetSocket)                                                               \
  X(Terminal)                                                                  \
  X(Directory)                                                                 \
  X(FullDevice)                                                                \
  X(NullDevice)                                                                \
  X(Closed)                                                                    \
  X(UnreadPipe)

#define INLINE5_KIND_VALUE(name) name,
enum class Kind { INLINE5_KINDS(INLINE5_KIND_VALUE) };
#undef INLINE5_KIND_VALUE

// How many kinds there are.
#define INLINE5_KIND_OF(name) Kind::name,
constexpr std::size_t kKindCount =
    std::array{INLINE5_KINDS(INLINE5_KIND_OF)}.size();
#undef INLINE5_KIND_OF

// A stream that a case names: its kind, and what it holds, piece by piece:
// each piece one message of a socket that keeps messages apart, one packet
// of a pipe in packet mode, one line typed at a terminal, and one after
// another in the others.
struct Source {
  Kind kind = Kind::Closed;
  std::vector<std::string> pieces{};
};

// The pieces one after another.
std::string joined(const std::vector<std::string> &pieces);

// The stream that `source` names, holding its pieces.
Stream make(const Source &source);

// The facility that a stream of `kind` needs, where it needs one beyond
// those of any Linux.
std::optional<Facility> needed_by(Kind kind);

// `bytes` as a C string literal, with its control characters escaped, as a
// failing case shows its input and outcome; a long one by its two ends and
// its length.
std::string printable(std::string_view bytes);

// The stream that `source` names, as a case shows it, without making it
// ("a FIFO, holding \"1 2\\n\""): a failing run shows the stream itself as
// the system describes it (harness.hpp's described).
std::string named(const Source &source);

} // namespace inline5_test

#endif
