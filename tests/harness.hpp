// SPDX-License-Identifier: MIT
//
// The child-process harness of the black-box tests: it runs the built inline5
// (or a given command) with its standard streams set up as a case needs, and
// collects the exact bytes it writes on standard output and standard error
// and its exit status.

#ifndef INLINE5_TESTS_HARNESS_HPP
#define INLINE5_TESTS_HARNESS_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace inline5_test {

// What one of the child's standard streams is.
enum class Stream {
  Pipe,                     // a pipe from or to the test
  Closed,                   // the descriptor is not open at all
  DevFull,                  // /dev/full: every write fails with ENOSPC
  Directory,                // a directory: every read fails with EISDIR
  BrokenPipe,               // a pipe nobody reads: writes raise SIGPIPE
  BrokenPipeSigpipeIgnored, // the same with SIGPIPE ignored: writes get EPIPE
  Given,                    // standard input only: Child::given_input
};

struct Child {
  Stream in = Stream::Pipe;
  Stream out = Stream::Pipe;
  // With Stream::Given: a descriptor of the test's that becomes the child's
  // standard input, shared with the test and with any later child.
  int given_input = -1;
  // What is run instead of the program with `args`, when not empty.
  std::vector<std::string> command;
  std::vector<std::string> args;
  // A limit on the child's address space in bytes (RLIMIT_AS), if not 0.
  rlim_t address_space = 0;
  // Keep standard input open until the program has ended, as a terminal or a
  // producer that is still running would.
  bool hold_input_open = false;
};

struct Outcome {
  std::string out;
  std::string err;
  int status = -1; // the exit status, or 128 + the signal that ended it

  friend bool operator==(const Outcome &, const Outcome &) = default;
};

void PrintTo(const Outcome &outcome, std::ostream *os);

// Added to the number of the signal that ended the child, as a shell does.
constexpr int kSignalBase = 128;

// The program under test: the inline5 that was built with the tests, or the
// one that the environment variable INLINE5_UNDER_TEST names, so that the
// same tests can be run on another build of it.
const std::string &program();

// A run that has not ended after this many seconds is killed by SIGALRM, so
// that a program that waits for input it should not need fails instead of
// hanging the suite.
constexpr unsigned kRunSeconds = 10;

// Runs the child as `setup` says, feeding `input` to its standard input when
// that is a pipe, and waits for it to end.
Outcome run(std::string_view input, const Child &setup = {});

// The same, and how many read system calls the child made (the syscr of
// /proc/PID/io): the dynamic loader's, and the program's own.
struct CountedRun {
  Outcome outcome;
  std::uint64_t read_calls = 0;
};
CountedRun run_counting_reads(std::string_view input, const Child &setup = {});

// What a run that wrote `line`, nothing on standard error, and exited with 0
// ends with.
Outcome written(std::string_view line);

// `name`, the name of case `index` of a table, if it is one that GoogleTest
// takes: letters, digits and underscores, and used once in the table. Any
// other stops the test program with a message on standard output that names
// it and says why, which the build shows when it lists the tests (GoogleTest's
// own check aborts the program there instead).
std::string checked_case_name(const char *name, std::size_t index);

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &tested) {
  return checked_case_name(tested.param.name, tested.index);
}

// `bytes` as a C string literal, with its control characters escaped, as a
// failing case shows its input and outcome; a long one by its two ends and
// its length.
std::string printable(std::string_view bytes);

// Closes `fd` if it is open, and marks it closed.
void close_fd(int &fd);

// A descriptor of the test's own, closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { close_fd(fd); }
};

[[noreturn]] void fail_with_errno(const char *what);

void write_all(int fd, std::string_view bytes);

// A regular file (already unlinked) that holds `content`, open for reading
// at its start.
Descriptor file_holding(std::string_view content);

// The reading end of a pipe that holds `content` (less than the pipe's
// capacity) and whose writing end is closed.
Descriptor pipe_holding(std::string_view content);

// Everything that can still be read from `fd`: up to its end, or, where more
// could still come (a terminal, a datagram socket), all that is there now.
// Leaves `fd` non-blocking.
std::string read_rest(int fd);

} // namespace inline5_test

#endif
