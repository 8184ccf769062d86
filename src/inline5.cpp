// inline5: reads one pair of signed decimal integers from standard input and
// writes it back to standard output as one canonical line, "first second\n".
//
// Only the C library's formatted input and output are used, so that the
// program links against nothing but libc and starts as fast as a plain C
// program.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

int report_failure(const char *what, int error) {
  (void)std::fprintf(stderr, "inline5: %s error: %s\n", what,
                     std::strerror(error));
  return 1;
}

} // namespace

int main() {
  // A number that the read never reaches (end of input, or text that cannot
  // begin a number) keeps its 0.
  long long first_read = 0;
  long long second_read = 0;

  // How many numbers were assigned does not matter: missing ones stay 0. An
  // I/O error is different from end of input or bad text, and is reported.
  (void)std::scanf("%lld %lld", &first_read, &second_read);
  if (std::ferror(stdin) != 0) {
    return report_failure("read", errno);
  }

  const std::int32_t first = clamp_to_int32(first_read);
  const std::int32_t second = clamp_to_int32(second_read);

  // The flush makes a failed write (a full device, a closed or broken
  // standard output) visible here, while the exit status can still say so.
  if (std::printf("%d %d\n", first, second) < 0 || std::fflush(stdout) != 0) {
    return report_failure("write", errno);
  }
  return 0;
}
