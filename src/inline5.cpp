// SPDX-License-Identifier: MIT
//
// inline5: reads one pair of signed decimal integers from standard input and
// writes it back to standard output as one canonical line, "first second\n".
//
// Only the C library's formatted input and output are used, so that the
// program links against nothing but libc and starts as fast as a plain C
// program. Every libc function it imports costs time at each start under
// immediate binding, so the list is kept short.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// ISO C and POSIX leave a %lld conversion of a number beyond the range of
// long long undefined. The GNU C library's scanf converts with strtoll and so
// saturates it at LLONG_MAX or LLONG_MIN, which clamp_to_int32 relies on;
// other C libraries do not (musl's wraps around), and a build on one of them
// would print wrong values without a word.
// clang-format off
#ifndef __GLIBC__
#error "inline5 needs the GNU C library: it relies on its scanf saturating an out-of-range %lld conversion at the limits of long long, which ISO C leaves undefined and other C libraries (musl) wrap around"
#endif
// clang-format on

// Standard input may be a file of more than 2 GiB, whose offset lseek cannot
// give without a 64-bit off_t (on 32-bit systems: _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= sizeof(std::int64_t),
              "inline5 must be built with large-file support "
              "(_FILE_OFFSET_BITS=64)");

namespace {

// The buffer of standard input wherever it is read in blocks. It is static,
// so that reading never depends on an allocation, which can fail when memory
// is tight. 64 KiB holds any UDP datagram and any line a terminal delivers.
constexpr std::size_t kInputBufferSize = std::size_t{64} * 1024U;
char input_buffer[kInputBufferSize];

// How standard input is read, so that whatever follows the pair is left to
// the next reader of standard input, and how it stood before, so that a run
// that fails leaves it as it found it.
struct Input {
  // What cannot seek can take back nothing that stdio has read ahead. A
  // pipe, a FIFO, a stream socket or a file that cannot seek gives one byte
  // to a one-byte read: it is read a byte at a time, as the shell's read
  // builtin does. Anything else is read in blocks: a terminal or another
  // character device gives what it has at once (a line, a record), a
  // datagram or sequenced-packet socket one whole message (the system drops
  // the part that does not fit). What cannot be examined is read a byte at a
  // time.
  bool bytewise = false;
  // Whatever can seek (a regular file, a block device) has its offset set
  // back to just after the pair once the pair has been read, and back to
  // where it stood when a run fails.
  bool seekable = false;
  off_t offset = 0;
  // Direct I/O (O_DIRECT) reads only whole blocks at aligned offsets: after
  // a short read at the end of a file that then grows, the next read would
  // start off a block boundary and fail. It is turned off for the run, and
  // on again after it.
  bool direct_turned_off = false;
};

// The open file of standard input is shared by every process that holds it,
// and so are its flags: only direct I/O is the run's to turn off and on, and
// every other flag stays as it stands, whoever set it.

// Turns direct I/O off, where the flags `flags` show it on: true where it
// did.
bool turn_direct_io_off(int flags) {
  return flags >= 0 && (flags & O_DIRECT) != 0 &&
         fcntl(STDIN_FILENO, F_SETFL, flags & ~O_DIRECT) == 0;
}

// Sets direct I/O on again, with the other flags as they stand now: another
// process may have changed them meanwhile.
bool turn_direct_io_on() {
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  return flags >= 0 && fcntl(STDIN_FILENO, F_SETFL, flags | O_DIRECT) == 0;
}

// Another process that shares the open file, such as a second run of this
// program, can set direct I/O on again while this run reads without it (it
// found it off, or turned it off itself), and a read off a block boundary
// then fails with EINVAL. Where a read has failed so and the open file shows
// direct I/O on, it is turned off again, to be set on after the run like one
// that the run found on: true where the read is worth making again, with
// errno kept. A run reads the pair at most this many times.
constexpr int kTriesAtDirectIo = 3;

bool direct_io_turned_off_again(bool &turned_off) {
  const int error = errno;
  const bool again =
      error == EINVAL && turn_direct_io_off(fcntl(STDIN_FILENO, F_GETFL));
  turned_off = turned_off || again;
  errno = error;
  return again;
}

// The C library's clearerr_unlocked as its header's ferror_unlocked reads
// the flag: no function to bind at start-up.
void clear_error(std::FILE *stream) { stream->_flags &= ~_IO_ERR_SEEN; }

Input standard_input() {
  Input input;
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  const bool direct = flags >= 0 && (flags & O_DIRECT) != 0;
  // Seeking is the test of whether the offset can be set back, whatever
  // the kind of file.
  input.offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (input.offset >= 0) {
    input.seekable = true;
    input.direct_turned_off = turn_direct_io_off(flags);
    return input;
  }
  // statx, not fstat: the GNU C library has it since 2.28, as fcntl64, where
  // its fstat needs 2.33, a version more to check at each start. A seccomp
  // filter or a security module may refuse it (EPERM, EACCES): a socket
  // still gives its type, and anything else is read a byte at a time, which
  // leaves the rest of any stream to the next reader.
  struct statx status {};
  const bool typed =
      statx(STDIN_FILENO, "", AT_EMPTY_PATH, STATX_TYPE, &status) == 0;
  if (typed && S_ISCHR(status.stx_mode)) {
    return input;
  }
  if (!typed || S_ISSOCK(status.stx_mode)) {
    int type = 0;
    socklen_t length = sizeof type;
    input.bytewise =
        getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) != 0 ||
        type == SOCK_STREAM;
    return input;
  }
  // A pipe whose writer is in packet mode (O_DIRECT) gives a whole packet
  // to each read and drops what does not fit. Linux sets that mode on the
  // writing end alone (pipe2 with O_DIRECT), so that the reader cannot tell
  // such a pipe from any other: one whose reading end is set to O_DIRECT
  // too is taken to carry packets, and read in blocks, as a message socket
  // is.
  input.bytewise = !(S_ISFIFO(status.stx_mode) && direct);
  return input;
}

// Numbers are read as long long, which the GNU C library saturates at the
// limits of long long, and saturated here again to the 32-bit range: a number
// too large or too small is written as the nearest limit instead of wrapping
// around.
std::int32_t clamp_to_int32(long long value) {
  if (value > INT32_MAX) {
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    return INT32_MIN;
  }
  return static_cast<std::int32_t>(value);
}

// The pair as read. A number that the read never reaches (end of input, or
// text that cannot begin a number) keeps its 0.
struct Pair {
  long long first = 0;
  long long second = 0;
};

// Reads the pair; false on a read error, with errno its reason. How many
// numbers were assigned does not matter: missing ones stay 0. An I/O error
// is not the end of the input. Nor is a number too long for the memory that
// scanf needs to hold its digits: the GNU C library's scanf then returns EOF
// with ENOMEM but sets no error flag, and the 0s it leaves are not in the
// input. Standard input has its buffer already, so nothing else in the read
// allocates and sets ENOMEM. The error flag is read with ferror_unlocked,
// which the GNU C library's header makes a test of the stream's flags in an
// optimised build: no function to bind at start-up, as ferror would be.
// A read that another holder's direct I/O made fail is tried again from
// where the run found the offset; the failed read left the stream's buffer
// empty.
bool read_pair(Pair &pair, Input &input) {
  for (int tries = 1;; ++tries) {
    errno = 0;
    pair = Pair{};
    const int assigned = std::scanf("%lld %lld", &pair.first, &pair.second);
    if (ferror_unlocked(stdin) == 0) {
      return !(assigned == EOF && errno == ENOMEM);
    }
    if (tries == kTriesAtDirectIo || !input.seekable ||
        !direct_io_turned_off_again(input.direct_turned_off)) {
      return false;
    }
    const int error = errno;
    if (lseek(STDIN_FILENO, input.offset, SEEK_SET) != input.offset) {
      errno = error;
      return false;
    }
    clear_error(stdin);
  }
}

// Leaves what follows the pair to the next reader: sets the offset of what
// can seek back to just after the pair, and direct I/O on again where the
// run turned it off. False where that fails, with errno its reason: the next
// reader would not start where the pair ends, or not read as it did before.
bool set_back(Input &input) {
  // POSIX has flushing an input stream on a seekable file set the file's
  // offset to the stream's position: just after the second number.
  if (input.seekable && std::fflush(stdin) != 0) {
    return false;
  }
  if (input.direct_turned_off) {
    if (!turn_direct_io_on()) {
      return false;
    }
    input.direct_turned_off = false;
  }
  return true;
}

// After a failed run, standard input as the run found it, where the system
// lets it be set so: its offset where it stood, direct I/O on again.
void leave_as_found(const Input &input) {
  if (input.direct_turned_off) {
    (void)turn_direct_io_on();
  }
  if (input.seekable) {
    (void)lseek(STDIN_FILENO, input.offset, SEEK_SET);
    // At exit, the GNU C library sets the offset of a buffered input stream
    // back by what it holds unread, from wherever the offset is; a closed
    // stream it leaves alone.
    (void)std::fclose(stdin);
  }
}

void report_read_error() {
  // When a read fails just after a run of digits, the GNU C library's scanf
  // still converts them, and a number beyond the range of long long sets
  // ERANGE over the reason the read failed for. That reason is lost, and
  // the conversion's is not the failure's, so none is given.
  if (errno == ERANGE) {
    (void)std::fputs("inline5: read error\n", stderr);
  } else {
    std::perror("inline5: read error");
  }
}

// Writes the line. Closing standard output writes it and reports what the
// system says of it while the exit status can still say so: a full device,
// a closed or broken output, or a file system that reports a failed write
// only when the file is closed (NFS, and others).
//
// An output open for direct I/O is written as it stands: where the file
// system requires whole blocks at aligned offsets (a block device, ext4),
// it refuses the line (EINVAL), a write error. Turning direct I/O off for
// the write would cost every run the output's flags at its start
// (bench/README.md).
bool write_line(const Pair &pair) {
  return std::printf("%d %d\n", clamp_to_int32(pair.first),
                     clamp_to_int32(pair.second)) >= 0 &&
         std::fclose(stdout) == 0;
}

} // namespace

int main() {
  Input input = standard_input();
  (void)std::setvbuf(stdin, input_buffer, input.bytewise ? _IONBF : _IOFBF,
                     sizeof input_buffer);
  Pair pair;
  if (!read_pair(pair, input) || !set_back(input)) {
    report_read_error();
  } else if (write_line(pair)) {
    return 0;
  } else {
    std::perror("inline5: write error");
  }
  leave_as_found(input);
  return 1;
}
