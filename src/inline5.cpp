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

// Standard input may be a file of more than 2 GiB, which fstat cannot
// describe without a 64-bit off_t (on 32-bit systems: _FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= sizeof(std::int64_t),
              "inline5 must be built with large-file support "
              "(_FILE_OFFSET_BITS=64)");

namespace {

// The buffer of standard input wherever it is read in blocks. It is static,
// so that reading never depends on an allocation, which can fail when memory
// is tight. 64 KiB holds any UDP datagram and any line a terminal delivers.
// It is aligned to a page, as direct I/O (a file opened with O_DIRECT) wants
// the buffer aligned to the device's logical block size: 512 bytes or 4 KiB.
constexpr std::size_t kInputBufferSize = std::size_t{64} * 1024U;
constexpr off_t kDirectIoAlignment = 4096;
alignas(kDirectIoAlignment) char input_buffer[kInputBufferSize];

// How standard input is read, so that whatever follows the pair is left to
// the next reader of standard input.
struct Input {
  // A pipe, a FIFO or a stream socket can take back nothing that stdio has
  // read ahead, and a one-byte read takes one byte of it: it is read a byte
  // at a time, as the shell's read builtin does. Anything else is read in
  // blocks: a terminal delivers a line to each read, a datagram or
  // sequenced-packet socket one whole message (the system drops the part
  // that does not fit), and a device or a descriptor that cannot be
  // examined gives what its reads give.
  bool bytewise = false;
  // Whatever can seek (a regular file, a block device) has its offset set
  // back to just after the pair once the pair has been read.
  bool seekable = false;
  // Direct I/O (O_DIRECT) reads only at offsets that are multiples of the
  // device's logical block size, 512 bytes or 4 KiB: reading starts this
  // many bytes before the offset that the input was left at, and they are
  // dropped.
  off_t skipped = 0;
};

Input standard_input() {
  Input input;
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  const bool direct = flags >= 0 && (flags & O_DIRECT) != 0;
  // Seeking is the test of whether the offset can be set back, whatever
  // the kind of file.
  const off_t offset = lseek(STDIN_FILENO, 0, SEEK_CUR);
  if (offset >= 0) {
    input.seekable = true;
    const off_t aligned = offset / kDirectIoAlignment * kDirectIoAlignment;
    if (direct && lseek(STDIN_FILENO, aligned, SEEK_SET) == aligned) {
      input.skipped = offset - aligned;
    }
    return input;
  }
  // A pipe whose writer is in packet mode (O_DIRECT) gives a whole packet
  // to each read and drops what does not fit. Where the reading end shows
  // that mode too, it is read in blocks, as a message socket is. Linux sets
  // it on the writing end alone (pipe2 with O_DIRECT), so that the reader
  // of such a pipe cannot tell it from any other, and reads a byte at a
  // time.
  if (fcntl(STDIN_FILENO, F_GETPIPE_SZ) >= 0) {
    input.bytewise = !direct;
    return input;
  }
  int type = 0;
  socklen_t length = sizeof type;
  input.bytewise =
      getsockopt(STDIN_FILENO, SOL_SOCKET, SO_TYPE, &type, &length) == 0 &&
      type == SOCK_STREAM;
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

} // namespace

int main() {
  const Input input = standard_input();
  (void)std::setvbuf(stdin, input_buffer, input.bytewise ? _IONBF : _IOFBF,
                     sizeof input_buffer);
  // The first read, from the aligned offset, fills the buffer; what stands
  // before the offset that the input was left at is passed over in it.
  for (off_t left = input.skipped; left > 0; --left) {
    if (std::scanf("%*c") == EOF) {
      break;
    }
  }

  // The numbers as read. One that the read never reaches (end of input, or
  // text that cannot begin a number) keeps its 0.
  long long first_value = 0;
  long long second_value = 0;

  // How many numbers were assigned does not matter: missing ones stay 0. An
  // I/O error is not the end of the input, and is reported. So is a number
  // too long for the memory that scanf needs to hold its digits: the GNU C
  // library's scanf then returns EOF with ENOMEM but sets no error flag, and
  // the 0s it leaves are not in the input. Standard input has its buffer
  // already, so nothing else in the read allocates and sets ENOMEM.
  errno = 0;
  const int assigned = std::scanf("%lld %lld", &first_value, &second_value);
  bool failed = std::ferror(stdin) != 0 || (assigned == EOF && errno == ENOMEM);
  if (!failed && input.seekable) {
    // POSIX has flushing an input stream on a seekable file set the file's
    // offset to the stream's position: just after the second number. A
    // failure to do so is a read error: the next reader would not start
    // where the pair ends.
    failed = std::fflush(stdin) != 0;
  }
  if (failed) {
    // When a read fails just after a run of digits, the GNU C library's scanf
    // still converts them, and a number beyond the range of long long sets
    // ERANGE over the reason the read failed for. That reason is lost, and
    // the conversion's is not the failure's, so none is given.
    if (errno == ERANGE) {
      (void)std::fputs("inline5: read error\n", stderr);
    } else {
      std::perror("inline5: read error");
    }
    return 1;
  }

  const std::int32_t first = clamp_to_int32(first_value);
  const std::int32_t second = clamp_to_int32(second_value);

  // Closing standard output writes the line and reports what the system
  // says of it while the exit status can still say so: a full device, a
  // closed or broken output, or a file system that reports a failed write
  // only when the file is closed (NFS, and others).
  if (std::printf("%d %d\n", first, second) < 0 || std::fclose(stdout) != 0) {
    std::perror("inline5: write error");
    return 1;
  }
  return 0;
}
