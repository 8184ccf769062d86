// SPDX-License-Identifier: MIT
//
// The standard streams that the tests hand the program.

#include "streams.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace inline5_test {

// Takes the descriptor by reference and leaves -1 behind, so a second call does nothing.
// Descriptor's destructor and move assignment count on this: a moved-from Descriptor holds -1, and
// no number is closed twice, which could hit a descriptor opened since under the same number.
void close_fd(int &fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// errno is read here, not at the call that failed, so a caller that cleans up in between must save
// and restore it, as file_holding does around unlink.
[[noreturn]] void fail_with_errno(const std::string &what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A short write drops the bytes already taken and goes on with the rest; an interrupted one
// (EINTR) is tried again unchanged. On a non-blocking descriptor that is full, EAGAIN is thrown
// like any other error. Empty input makes no write at all.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno != EINTR) {
      fail_with_errno("write");
    }
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    }
  }
}

std::string read_rest(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // O_NONBLOCK turns "nothing there yet" into EAGAIN, which ends the loop below where a blocking
  // read would hang. O_DIRECT goes because it may demand aligned buffers and offsets, which a
  // plain vector does not promise. F_SETFL changes the open file itself, so every descriptor
  // duplicated or inherited from it sees the new flags.
  if (flags < 0 || fcntl(fd, F_SETFL, (flags | O_NONBLOCK) & ~O_DIRECT) != 0) {
    fail_with_errno("fcntl");
  }
  std::string rest;
  // Room for the longest message or terminal line a case sends.
  constexpr std::size_t kRoom = std::size_t{128} << 10U;
  // A datagram or sequenced-packet socket discards whatever part of a message does not fit the
  // buffer, so a message must fit whole into these 131072 bytes (128 << 10).
  std::vector<char> buffer(kRoom);
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) != 0) {
    // Nothing is there now, but a writer may still exist: what has been gathered so far is the
    // answer, not an error.
    if (got < 0 && errno == EAGAIN) {
      break;
    }
    if (got < 0 && errno != EINTR) {
      fail_with_errno("read");
    }
    if (got > 0) {
      rest.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  return rest;
}

// A regular file never gives EAGAIN, so read_rest goes on to the end of the file. A failed open
// throws with the path as its message.
std::string read_file(const std::string &path) {
  const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    fail_with_errno(path);
  }
  return read_rest(file.fd);
}

// Linux adds " (deleted)" to the name of an unlinked file, such as the one file_holding returns.
std::string path_of(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::array<char, PATH_MAX> path{};
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length < 0) {
    fail_with_errno("readlink " + link);
  }
  // readlink writes no terminating NUL, so the string is built from the length it returned.
  return {path.data(), static_cast<std::size_t>(length)};
}

std::string temporary_folder() {
  const char *dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the templates built from it would start at the root
  // directory.
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

Pipe make_pipe(int flags) {
  std::array<int, 2> fds{};
  // Close-on-exec matters most for the writing end: a program that inherited a copy of it would
  // hold its own input open and never see the end.
  if (pipe2(fds.data(), O_CLOEXEC | flags) != 0) {
    fail_with_errno("pipe2");
  }
  return {Descriptor(fds[0]), Descriptor(fds[1])};
}

namespace {

// A new name in the temporary folder, for mkostemp.
std::string temporary_template() {
  // mkostemp and mkdtemp replace the six X's in place, so callers keep the result in a string they
  // can modify and read the real name from it afterwards.
  return temporary_folder() + "/inline5.XXXXXX";
}

// The stream's end and the test's end. The makers move `kept` out and leave `other` in the local
// pair, whose destruction on return closes it.
struct SocketPair {
  Descriptor kept{-1};
  Descriptor other{-1};
};

SocketPair make_socket_pair(int type) {
  std::array<int, 2> ends{};
  if (socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, ends.data()) != 0) {
    fail_with_errno("socketpair");
  }
  return {Descriptor(ends[0]), Descriptor(ends[1])};
}

} // namespace

// Writes through one descriptor and hands out a second one, opened by name. The second starts at
// offset 0 and alone carries `flags`, so O_DIRECT's alignment rules do not touch the writing of
// content of any length.
Stream file_holding(std::string_view content, int flags) {
  std::string path = temporary_template();
  const Descriptor writer(mkostemp(path.data(), O_CLOEXEC));
  if (writer.fd < 0) {
    fail_with_errno("a file in the temporary folder (TMPDIR): mkostemp");
  }
  write_all(writer.fd, content);
  // O_RDONLY is 0 on Linux, so `flags` may also choose the access mode: O_WRONLY | O_DIRECT gives
  // a file open for writing only.
  Stream file{Descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | flags))};
  // unlink may overwrite errno, and it runs whether or not the open worked, so the reason for a
  // failed open is kept aside.
  const int open_error = errno;
  unlink(path.c_str());
  if (file.fd.fd < 0) {
    errno = open_error;
    fail_with_errno("the temporary folder's file system (TMPDIR) for a file "
                    "opened with the flags " +
                    std::to_string(flags));
  }
  return file;
}

NamedFile::NamedFile(std::string_view content) : path(temporary_template()) {
  // Opens for reading and writing, and fills in the X's of `path`, which from here on names the
  // real file.
  stream.fd.fd = mkostemp(path.data(), O_CLOEXEC);
  if (stream.fd.fd < 0) {
    fail_with_errno("a file in the temporary folder (TMPDIR): mkostemp");
  }
  write_all(stream.fd.fd, content);
  // Writing left the offset at the end, where a reader would find nothing. lseek returns the new
  // offset, so anything but 0 is a failure.
  if (lseek(stream.fd.fd, 0, SEEK_SET) != 0) {
    fail_with_errno("lseek " + path);
  }
}

NamedFile::~NamedFile() { unlink(path.c_str()); }

// Nothing reads while write_all runs, so content beyond the pipe's capacity would block the test
// here. The writing end stays in the local `pipe` and is closed on return, which makes the end of
// input.
Stream pipe_holding(std::string_view content) {
  Pipe pipe = make_pipe();
  write_all(pipe.write.fd, content);
  return {std::move(pipe.read)};
}

Stream open_pipe_holding(std::string_view content) {
  Pipe pipe = make_pipe();
  write_all(pipe.write.fd, content);
  // Moving the writing end into `peer` ties it to the stream's life: the end of input comes only
  // when the Stream is destroyed.
  return {std::move(pipe.read), std::move(pipe.write)};
}

Stream nonblocking_pipe_holding(std::string_view content) {
  // The flag applies to both ends, so content too large for the pipe throws EAGAIN from write_all
  // instead of blocking.
  Pipe pipe = make_pipe(O_NONBLOCK);
  write_all(pipe.write.fd, content);
  return {std::move(pipe.read), std::move(pipe.write)};
}

Stream packet_pipe_holding(const std::vector<std::string> &packets,
                           bool reader_shows_it) {
  Pipe pipe = make_pipe(O_DIRECT);
  for (const std::string &packet : packets) {
    // One write for each packet, and not write_all: going on after a short write would start
    // another packet. Linux also splits a write larger than PIPE_BUF into several packets.
    if (write(pipe.write.fd, packet.data(), packet.size()) !=
        static_cast<ssize_t>(packet.size())) {
      fail_with_errno("write");
    }
  }
  // The packets were already marked when written, so this changes only what the reader sees when
  // it asks for its flags.
  if (reader_shows_it && fcntl(pipe.read.fd, F_SETFL, O_DIRECT) != 0) {
    fail_with_errno("fcntl");
  }
  return {std::move(pipe.read)};
}

Stream fifo_holding(std::string_view content) {
  // A fresh folder of its own for the FIFO, as mkfifo makes no unique name.
  std::string folder = temporary_template();
  if (mkdtemp(folder.data()) == nullptr) {
    fail_with_errno("a folder in the temporary folder (TMPDIR): mkdtemp");
  }
  const std::string path = folder + "/fifo";
  if (mkfifo(path.c_str(), S_IRUSR | S_IWUSR) != 0) {
    // rmdir may overwrite errno, so mkfifo's reason is put back before the throw.
    const int error = errno;
    rmdir(folder.c_str());
    errno = error;
    fail_with_errno("a FIFO in the temporary folder (TMPDIR): mkfifo");
  }
  // Opened for reading first, without waiting for a writer.
  Stream fifo{
      Descriptor(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))};
  // Opening a FIFO for writing waits until a reader has it open. The reader above exists already,
  // so this returns at once; in the other order the test would wait on itself.
  const Descriptor writer(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  // The FIFO lives on through its open descriptors. Its name must go first, as rmdir removes only
  // an empty folder.
  unlink(path.c_str());
  rmdir(folder.c_str());
  if (fifo.fd.fd < 0 || writer.fd < 0) {
    fail_with_errno("open " + path);
  }
  write_all(writer.fd, content);
  // O_NONBLOCK served only to open without a writer; it is cleared so that the program gets a
  // blocking FIFO.
  const int flags = fcntl(fifo.fd.fd, F_GETFL);
  if (flags < 0 || fcntl(fifo.fd.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    fail_with_errno("fcntl");
  }
  return fifo;
}

Stream socket_holding(int type, const std::vector<std::string> &messages) {
  SocketPair pair = make_socket_pair(type);
  for (const std::string &message : messages) {
    // One send for each message, so that types which keep messages apart see the same boundaries;
    // a short send is an error, not something to resume.
    if (send(pair.other.fd, message.data(), message.size(), 0) !=
        static_cast<ssize_t>(message.size())) {
      fail_with_errno("send");
    }
  }
  if (type == SOCK_DGRAM) {
    const timeval timeout{2, 0};
    // The timeout belongs to the socket, not to this process, so it still holds for a program that
    // inherits the descriptor.
    if (setsockopt(pair.kept.fd, SOL_SOCKET, SO_RCVTIMEO, &timeout,
                   sizeof timeout) != 0) {
      fail_with_errno("setsockopt");
    }
  }
  return {std::move(pair.kept)};
}

// `content` goes to the stream's end, then a few bytes go the other way that nobody reads. The
// reset happens on return, when the destruction of `pair` closes `other` with those bytes still
// queued.
Stream reset_socket_holding(std::string_view content) {
  SocketPair pair = make_socket_pair(SOCK_STREAM);
  write_all(pair.other.fd, content);
  // A peer that closes its end with data unread resets the connection.
  write_all(pair.kept.fd, "unread");
  return {std::move(pair.kept)};
}

Stream terminal_holding(const std::vector<std::string> &lines) {
  // O_NOCTTY keeps the new terminal from becoming the test's own controlling terminal.
  Descriptor user(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (user.fd < 0 || grantpt(user.fd) != 0 || unlockpt(user.fd) != 0) {
    fail_with_errno("a pseudo-terminal (/dev/ptmx, devpts): posix_openpt");
  }
  // The terminal side, opened through the other side rather than by its
  // name in /dev/pts, which in a chroot or container may be another's.
  Descriptor terminal(
      ioctl(user.fd, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  if (terminal.fd < 0 || tcgetattr(terminal.fd, &mode) != 0) {
    fail_with_errno("the terminal side of a pseudo-terminal (TIOCGPTPEER)");
  }
  // Set before any line is typed, so that the lines are handled under this mode: canonical input
  // gives a reader one line at a time, and without echo the typed text does not come back on the
  // user's side.
  mode.c_lflag |= ICANON;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (tcsetattr(terminal.fd, TCSANOW, &mode) != 0) {
    fail_with_errno("tcsetattr");
  }
  for (const std::string &line : lines) {
    write_all(user.fd, line);
  }
  // The user's side must stay open: closing it hangs up the terminal.
  return {std::move(terminal), std::move(user)};
}

Stream block_device_holding(std::string_view content, LogicalBlock block,
                            int flags) {
  std::string padded(content);
  // Pads but never cuts: 3 bytes of content gain 8189 line feeds, while content longer than
  // kDeviceSize keeps its length. 8192 bytes make 16 blocks of 512 or 2 of 4096, whole blocks
  // either way.
  padded.resize(std::max(padded.size(), kDeviceSize), '\n');
  // The name is removed on return, but the loop device holds the file open by then, so its data
  // stays.
  const NamedFile backing(padded);
  const Descriptor control(open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (control.fd < 0) {
    fail_with_errno("loop devices (/dev/loop-control)");
  }
  // Another process may take the free device first: then the next one.
  constexpr int kTries = 20;
  for (int tried = 0; tried < kTries; ++tried) {
    // Only reports a free device and does not reserve it, so another process can bind it before
    // LOOP_CONFIGURE does.
    const int number = ioctl(control.fd, LOOP_CTL_GET_FREE);
    if (number < 0) {
      fail_with_errno("a free loop device (LOOP_CTL_GET_FREE)");
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    Descriptor device(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (device.fd < 0) {
      fail_with_errno(path);
    }
    loop_config config{};
    config.fd = static_cast<__u32>(backing.stream.fd.fd);
    config.block_size = static_cast<unsigned>(block);
    // The kernel detaches the file at the last close, so nothing has to clear the device by hand.
    // It also means that `device` must stay open until the second open below has been made.
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (ioctl(device.fd, LOOP_CONFIGURE, &config) != 0) {
      // Another process won the race; `device` closes as this turn ends, and the next turn asks
      // for a free number again.
      if (errno == EBUSY) {
        continue;
      }
      fail_with_errno("LOOP_CONFIGURE " + path);
    }
    // The device stays while either descriptor is open.
    Stream stream{Descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC | flags)),
                  std::move(device)};
    if (stream.fd.fd < 0) {
      fail_with_errno(path);
    }
    return stream;
  }
  throw std::runtime_error("no free loop device after " +
                           std::to_string(kTries) + " tries");
}

// `flags` must hold the access mode too; only close-on-exec is added.
Stream opened(const char *path, int flags) {
  Stream stream{Descriptor(open(path, flags | O_CLOEXEC))};
  if (stream.fd.fd < 0) {
    fail_with_errno(path);
  }
  return stream;
}

Stream closed() { return {}; }

Stream unread_pipe() {
  // The reading end stays in the local `pipe` and closes on return, leaving the pipe without a
  // reader.
  Pipe pipe = make_pipe();
  return {std::move(pipe.write)};
}

std::string joined(const std::vector<std::string> &pieces) {
  std::string bytes;
  for (const std::string &piece : pieces) {
    bytes += piece;
  }
  return bytes;
}

namespace {

using Pieces = std::vector<std::string>;

// What the tests know of a kind of stream: how a case names it, the
// facility that it needs, and how it is made, holding the pieces.
struct KindOf {
  Kind kind;
  const char *name;
  std::optional<Facility> needs;
  // A plain function pointer, so that the table can be constexpr. It takes the pieces alone, so
  // any other setting (open flags, block size, socket type) is a template argument of the maker.
  Stream (*make)(const Pieces &pieces);
};

// The makers of the table, each from the pieces: those that take the
// bytes, one after another, and those that take each piece apart.
template <Stream (*kMaker)(std::string_view)>
Stream of_bytes(const Pieces &pieces) {
  return kMaker(joined(pieces));
}
template <int kFlags> Stream file_of(const Pieces &pieces) {
  return file_holding(joined(pieces), kFlags);
}
template <LogicalBlock kBlock, int kFlags>
Stream device_of(const Pieces &pieces) {
  return block_device_holding(joined(pieces), kBlock, kFlags);
}
// The pieces go on unjoined, here and in messages_of, because their boundaries are what the stream
// has to keep.
template <bool kReaderShowsIt> Stream packets_of(const Pieces &pieces) {
  return packet_pipe_holding(pieces, kReaderShowsIt);
}
template <int kType> Stream messages_of(const Pieces &pieces) {
  return socket_holding(kType, pieces);
}
Stream plain_pipe_shown_as_packets(const Pieces &pieces) {
  // The bytes were written by a plain writer, already closed, so they carry no packet boundaries
  // although the reading end will show O_DIRECT.
  Stream pipe = pipe_holding(joined(pieces));
  if (fcntl(pipe.fd.fd, F_SETFL, O_DIRECT) != 0) {
    fail_with_errno("fcntl F_SETFL O_DIRECT on a pipe's reading end");
  }
  return pipe;
}
// The pieces are ignored, as in the makers below; the parameter is there to fit KindOf::make.
Stream root_directory(const Pieces & /*pieces*/) {
  return opened("/", O_RDONLY | O_DIRECTORY);
}
Stream full_device(const Pieces & /*pieces*/) {
  // Each write to /dev/full fails with ENOSPC.
  return opened("/dev/full", O_WRONLY);
}
Stream null_device(const Pieces & /*pieces*/) {
  return opened("/dev/null", O_RDONLY);
}
Stream none(const Pieces & /*pieces*/) { return closed(); }
Stream unread(const Pieces & /*pieces*/) { return unread_pipe(); }

constexpr std::optional<Facility> kNone = std::nullopt;
constexpr Facility kLoop = Facility::LoopDevice;
constexpr LogicalBlock kSmall = LogicalBlock::Small;

// Each kind, in the order of Kind.
constexpr std::array<KindOf, kKindCount> kKinds{
    KindOf{Kind::File, "a regular file", kNone, file_of<O_RDONLY>},
    KindOf{Kind::DirectIoFile, "a regular file opened with O_DIRECT",
           Facility::DirectIo, file_of<O_DIRECT>},
    KindOf{Kind::WriteOnlyDirectIoFile,
           "a regular file opened with O_DIRECT, open for writing only",
           Facility::DirectIo, file_of<O_WRONLY | O_DIRECT>},
    KindOf{Kind::BlockDevice, "a loop device of 512-byte blocks", kLoop,
           device_of<kSmall, O_RDONLY>},
    KindOf{Kind::DirectIoBlockDeviceOf512ByteBlocks,
           "a loop device of 512-byte blocks opened with O_DIRECT", kLoop,
           device_of<kSmall, O_DIRECT>},
    KindOf{Kind::DirectIoBlockDeviceOf4KiBBlocks,
           "a loop device of 4096-byte blocks opened with O_DIRECT", kLoop,
           device_of<LogicalBlock::Large, O_DIRECT>},
    KindOf{Kind::Pipe, "a pipe", kNone, of_bytes<pipe_holding>},
    KindOf{Kind::OpenPipe, "a pipe, its writer held open", kNone,
           of_bytes<open_pipe_holding>},
    KindOf{Kind::NonBlockingPipe, "a non-blocking pipe, its writer held open",
           kNone, of_bytes<nonblocking_pipe_holding>},
    KindOf{Kind::PacketPipe, "a pipe in packet mode, at both ends", kNone,
           packets_of<true>},
    KindOf{Kind::PacketPipeWhoseReaderCannotTell,
           "a pipe whose writer alone is in packet mode", kNone,
           packets_of<false>},
    KindOf{Kind::PlainPipeWhoseReaderShowsPacketMode,
           "a plain pipe whose reading end is set to O_DIRECT", kNone,
           plain_pipe_shown_as_packets},
    KindOf{Kind::Fifo, "a FIFO", kNone, of_bytes<fifo_holding>},
    KindOf{Kind::StreamSocket, "a stream socket", kNone,
           messages_of<SOCK_STREAM>},
    KindOf{Kind::SeqPacketSocket, "a sequenced-packet socket", kNone,
           messages_of<SOCK_SEQPACKET>},
    KindOf{Kind::DatagramSocket, "a datagram socket", kNone,
           messages_of<SOCK_DGRAM>},
    KindOf{Kind::ResetSocket, "a stream socket reset by its peer", kNone,
           of_bytes<reset_socket_holding>},
    KindOf{Kind::Terminal, "a terminal", Facility::PseudoTerminal,
           terminal_holding},
    KindOf{Kind::Directory, "the directory /", kNone, root_directory},
    KindOf{Kind::FullDevice, "the device /dev/full, open for writing only",
           kNone, full_device},
    KindOf{Kind::NullDevice, "the device /dev/null", kNone, null_device},
    KindOf{Kind::Closed, "closed", kNone, none},
    KindOf{Kind::UnreadPipe, "a pipe, its reading end closed", kNone, unread},
};

// A row for each kind, in its place: a table shorter than Kind, or out of
// its order, does not build.
static_assert(rows_in_order(kKinds, &KindOf::kind),
              "kKinds holds a row of each kind, in the order of Kind");

// Uses the kind's value as the row number, which the static_assert above makes right. at() throws
// std::out_of_range for a value outside the enumeration.
const KindOf &kind_of(Kind kind) {
  return kKinds.at(static_cast<std::size_t>(kind));
}

// `bytes` in double quotes, with C's escapes for quotes, backslashes and
// control characters, and three octal digits for any other byte that is not
// printable ASCII.
std::string escaped(std::string_view bytes) {
  // Paired by position with kLetters: a line feed is at index 3 here, and index 3 there is 'n'. A
  // change to one needs the same change to the other.
  static constexpr std::string_view kNamed = "\a\b\t\n\v\f\r";
  static constexpr std::string_view kLetters = "abtnvfr";
  constexpr unsigned kOctal = 8;
  constexpr unsigned char kFirstPrintable = 0x20;
  constexpr unsigned char kDelete = 0x7f;
  std::string shown = "\"";
  for (const char byte_char : bytes) {
    // char may be signed, and then a byte such as 0xE9 would be negative; as unsigned it is 233
    // and compares and divides correctly.
    const auto byte = static_cast<unsigned char>(byte_char);
    const std::size_t named = kNamed.find(byte_char);
    if (byte_char == '"' || byte_char == '\\') {
      shown += '\\';
      shown += byte_char;
    } else if (named != std::string_view::npos) {
      shown += '\\';
      shown += kLetters[named];
    } else if (byte < kFirstPrintable || byte >= kDelete) {
      shown += '\\';
      // Byte 233 gives 233 / 64 = 3, 233 / 8 % 8 = 5 and 233 % 8 = 1, so \351. All three digits
      // are written even when zero, so that a digit that follows is not taken into the escape:
      // byte 1 before '2' shows as \0012.
      shown += static_cast<char>('0' + byte / (kOctal * kOctal));
      shown += static_cast<char>('0' + byte / kOctal % kOctal);
      shown += static_cast<char>('0' + byte % kOctal);
    } else {
      shown += byte_char;
    }
  }
  return shown + "\"";
}

} // namespace

std::string printable(std::string_view bytes) {
  // A long one shows its ends and its length.
  constexpr std::size_t kShown = 80;
  constexpr std::size_t kEnd = 32;
  // 80 bytes are still shown whole; 81 show the first 32 and the last 32 and leave out 17. The two
  // ends cannot overlap, as 2 * 32 is below kShown. Lengths count raw bytes, before escaping.
  if (bytes.size() <= kShown) {
    return escaped(bytes);
  }
  return escaped(bytes.substr(0, kEnd)) + " ... " +
         escaped(bytes.substr(bytes.size() - kEnd)) + " (" +
         std::to_string(bytes.size()) + " bytes)";
}

// Each call makes a new stream. Kinds that hold nothing, such as Directory or Closed, ignore the
// pieces.
Stream make(const Source &source) {
  return kind_of(source.kind).make(source.pieces);
}

// Reads only the table and makes nothing, so it can be asked before make().
std::optional<Facility> needed_by(Kind kind) { return kind_of(kind).needs; }

std::string named(const Source &source) {
  std::string shown = kind_of(source.kind).name;
  for (std::size_t i = 0; i < source.pieces.size(); ++i) {
    // Each piece is quoted on its own, so the boundaries show: a Pipe with the pieces 1 and 2
    // gives: a pipe, holding "1" "2". Without pieces the name stands alone.
    shown += (i == 0 ? ", holding " : " ") + printable(source.pieces[i]);
  }
  return shown;
}

} // namespace inline5_test
