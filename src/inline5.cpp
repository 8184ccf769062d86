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
#include <cstdint>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Numbers are read as long long, which the C library saturates at the limits
// of long long, and saturated here again to the 32-bit range: a number too
// large or too small is written as the nearest limit instead of wrapping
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
  // Whatever follows the pair belongs to the next reader of standard input.
  // A pipe or a socket cannot take back what stdio has read ahead, so there
  // the input is read unbuffered, a byte at a time, as the shell's read
  // builtin does. A regular file is read in blocks and its offset is set
  // back after the read. A terminal delivers a line at a time anyway.
  struct stat input {};
  const bool known = fstat(STDIN_FILENO, &input) == 0;
  if (known && (S_ISFIFO(input.st_mode) || S_ISSOCK(input.st_mode))) {
    (void)std::setvbuf(stdin, nullptr, _IONBF, 0);
  }

  // A number that the read never reaches (end of input, or text that cannot
  // begin a number) keeps its 0.
  long long first_read = 0;
  long long second_read = 0;

  // How many numbers were assigned does not matter: missing ones stay 0. An
  // I/O error is not the end of the input, and is reported. So is a number
  // too long for the memory that scanf needs to hold its digits: scanf then
  // returns EOF with ENOMEM but sets no error flag, and the 0s it leaves are
  // not in the input. On a regular file the flush comes last: POSIX has
  // flushing an input stream on a seekable file set the file's offset to the
  // stream's position, just after the second number.
  errno = 0;
  const int assigned = std::scanf("%lld %lld", &first_read, &second_read);
  if (std::ferror(stdin) != 0 || (assigned == EOF && errno == ENOMEM) ||
      (known && S_ISREG(input.st_mode) && std::fflush(stdin) != 0)) {
    std::perror("inline5: read error");
    return 1;
  }

  const std::int32_t first = clamp_to_int32(first_read);
  const std::int32_t second = clamp_to_int32(second_read);

  // The flush makes a failed write (a full device, a closed or broken
  // standard output) visible here, while the exit status can still say so.
  if (std::printf("%d %d\n", first, second) < 0 || std::fflush(stdout) != 0) {
    std::perror("inline5: write error");
    return 1;
  }
  return 0;
}
