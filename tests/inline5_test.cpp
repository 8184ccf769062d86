// SPDX-License-Identifier: MIT
//
// Black-box tests: each case runs the built inline5 as a child process with
// its standard streams set up as the case needs, and checks the exact bytes on
// standard output and standard error and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

void PrintTo(const Outcome &outcome, std::ostream *os) {
  *os << "{stdout " << testing::PrintToString(outcome.out) << ", stderr "
      << testing::PrintToString(outcome.err) << ", status " << outcome.status
      << "}";
}

[[noreturn]] void fail_with_errno(const char *what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe make_pipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0) {
    fail_with_errno("pipe2");
  }
  return {fds[0], fds[1]};
}

void close_fd(int &fd) {
  if (fd >= 0) {
    close(fd);
    fd = -1;
  }
}

// Exit statuses of the child when it could not become the program.
constexpr int kSetupFailed = 126;
constexpr int kExecFailed = 127;
// Added to the number of the signal that ended the child, as a shell does.
constexpr int kSignalBase = 128;

// In the child, between fork and exec: make `target` the given stream, using
// `pipe_end` for the pipe kinds and the given descriptor. Only
// async-signal-safe calls are allowed here.
void place_stream(int target, Stream stream, int pipe_end) {
  int fd = -1;
  switch (stream) {
  case Stream::Pipe:
  case Stream::BrokenPipe:
  case Stream::BrokenPipeSigpipeIgnored:
  case Stream::Given:
    fd = pipe_end;
    break;
  case Stream::Closed:
    close(target);
    return;
  case Stream::DevFull:
    fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    break;
  case Stream::Directory:
    fd = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    break;
  }
  if (fd < 0 || dup2(fd, target) < 0) {
    _exit(kSetupFailed);
  }
}

// The test's ends of the child's three standard streams.
struct Channels {
  Pipe in = make_pipe();
  Pipe out = make_pipe();
  Pipe err = make_pipe();
};

// Starts the program with its streams set up as `setup` asks, and closes the
// child's ends of the pipes in the test.
pid_t start(const Child &setup, Channels &channels) {
  const bool ignore_sigpipe = setup.out == Stream::BrokenPipeSigpipeIgnored;
  if (setup.out == Stream::BrokenPipe || ignore_sigpipe) {
    close_fd(channels.out.read);
  }
  std::vector<std::string> words = setup.command;
  if (words.empty()) {
    words.emplace_back(INLINE5_BINARY);
    words.insert(words.end(), setup.args.begin(), setup.args.end());
  }
  std::vector<char *> argv;
  argv.reserve(words.size() + 1);
  for (std::string &word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    fail_with_errno("fork");
  }
  if (pid == 0) {
    place_stream(STDIN_FILENO, setup.in,
                 setup.in == Stream::Given ? setup.given_input
                                           : channels.in.read);
    place_stream(STDOUT_FILENO, setup.out, channels.out.write);
    place_stream(STDERR_FILENO, Stream::Pipe, channels.err.write);
    (void)std::signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    if (setup.address_space != 0) {
      const rlimit limit{setup.address_space, setup.address_space};
      if (setrlimit(RLIMIT_AS, &limit) != 0) {
        _exit(kSetupFailed);
      }
    }
    execv(argv[0], argv.data());
    _exit(kExecFailed);
  }
  close_fd(channels.in.read);
  close_fd(channels.out.write);
  close_fd(channels.err.write);
  if (setup.in != Stream::Pipe) {
    close_fd(channels.in.write);
  }
  return pid;
}

// Writes the next piece of `pending` to `fd`, which poll found writable.
void feed(int fd, std::string_view &pending) {
  // POLLOUT on a pipe promises room for PIPE_BUF bytes.
  const std::size_t chunk = std::min<std::size_t>(pending.size(), PIPE_BUF);
  const ssize_t put = write(fd, pending.data(), chunk);
  if (put >= 0) {
    pending.remove_prefix(static_cast<std::size_t>(put));
  } else if (errno != EINTR) {
    pending = {}; // the program stopped reading: the rest is not wanted
  }
}

// Reads what is ready on `fd` into `into`; closes `fd` at end of file.
void drain(int &fd, std::string &into) {
  std::array<char, PIPE_BUF> buffer{};
  const ssize_t got = read(fd, buffer.data(), buffer.size());
  if (got > 0) {
    into.append(buffer.data(), static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(fd);
  }
}

// Feeds `input` to the child and collects what it writes, until it has closed
// both its standard output and its standard error.
void exchange(std::string_view input, bool hold_input_open, Channels &channels,
              Outcome &outcome) {
  std::string_view pending = input;
  while (channels.out.read >= 0 || channels.err.read >= 0) {
    if (pending.empty() && !hold_input_open) {
      close_fd(channels.in.write);
    }
    std::array<pollfd, 3> watched{{
        {pending.empty() ? -1 : channels.in.write, POLLOUT, 0},
        {channels.out.read, POLLIN, 0},
        {channels.err.read, POLLIN, 0},
    }};
    if (poll(watched.data(), watched.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      fail_with_errno("poll");
    }
    if (watched[0].revents != 0) {
      feed(channels.in.write, pending);
    }
    if (watched[1].revents != 0) {
      drain(channels.out.read, outcome.out);
    }
    if (watched[2].revents != 0) {
      drain(channels.err.read, outcome.err);
    }
  }
  close_fd(channels.in.write);
}

// Waits for the child; returns its exit status, or 128 + the signal that
// ended it, as a shell reports it.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail_with_errno("waitpid");
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : kSignalBase + WTERMSIG(status);
}

Outcome run(std::string_view input, const Child &setup = {}) {
  // Writing to a program that has already ended must not kill the test; the
  // child puts SIGPIPE back to its default before exec.
  (void)std::signal(SIGPIPE, SIG_IGN);
  Channels channels;
  const pid_t pid = start(setup, channels);
  Outcome outcome;
  exchange(input, setup.hold_input_open, channels, outcome);
  outcome.status = wait_for(pid);
  return outcome;
}

Outcome written(std::string_view line) { return {std::string(line), "", 0}; }

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &tested) {
  return tested.param.name;
}

// --- Reading the pair -------------------------------------------------------

struct EchoCase {
  const char *name;
  std::string_view input;
  std::string_view line;
};

class ReadRules : public testing::TestWithParam<EchoCase> {};

TEST_P(ReadRules, WritesThePairAsOneCanonicalLine) {
  EXPECT_EQ(run(GetParam().input), written(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, ReadRules,
    testing::Values(
        EchoCase{"Plain", "3 4\n", "3 4\n"},
        EchoCase{"NumbersOnSeparateLines", "-12\n+7\n", "-12 7\n"},
        EchoCase{"AnyAmountOfWhiteSpace", "  8\t\n\n  9\n", "8 9\n"},
        EchoCase{"VerticalTabFormFeedCarriageReturn", "\v\f7\r8", "7 8\n"},
        EchoCase{"OnlyOnePairIsRead", "1 2 3\n4 5\n", "1 2\n"},
        EchoCase{"CarriageReturnAfterPairNotCopied", "3 4\r\n", "3 4\n"},
        EchoCase{"LeadingZerosAndPlusVanish", "007 +010", "7 10\n"},
        EchoCase{"LongRunsOfLeadingZeros",
                 "000000000000000000000000042 -000000000000000000000000001",
                 "42 -1\n"},
        EchoCase{"NegativeZero", "-0 +0", "0 0\n"},
        EchoCase{"MinusBeginsSecondNumber", "5-6", "5 -6\n"},
        EchoCase{"PlusBeginsSecondNumber", "1+2", "1 2\n"},
        EchoCase{"Int32Limits", "2147483647 -2147483648\n",
                 "2147483647 -2147483648\n"},
        EchoCase{"LongestLine", "-2147483648 -2147483648",
                 "-2147483648 -2147483648\n"},
        EchoCase{"JustOutOfRangeClampsToLimits", "2147483648 -2147483649",
                 "2147483647 -2147483648\n"},
        EchoCase{"TwoToThe32Clamps", "4294967296 5", "2147483647 5\n"},
        EchoCase{"BeyondLongLongClamps", "99999999999999999999 1",
                 "2147483647 1\n"},
        EchoCase{"FarBelowRangeClamps", "-99999999999999999999 -4294967296",
                 "-2147483648 -2147483648\n"},
        EchoCase{"HexPrefixReadsAsZero", "0x1F 3", "0 0\n"},
        EchoCase{"LetterEndsFirstNumber", "12abc 3", "12 0\n"},
        EchoCase{"CommaIsNoSeparator", "3,4", "3 0\n"},
        EchoCase{"SignWithoutDigit", "+-5 6", "0 0\n"},
        EchoCase{"EmptyInput", "", "0 0\n"},
        EchoCase{"WhiteSpaceOnly", " \n\t", "0 0\n"},
        EchoCase{"InputEndsAfterFirstNumber", "5\n", "5 0\n"}),
    case_name<EchoCase>);

TEST(Inline5, ArgumentsChangeNothing) {
  Child setup;
  setup.args = {"--help", "-n", "9 9", ""};
  EXPECT_EQ(run("007 +4\n", setup), written("7 4\n"));
}

TEST(Inline5, EndsOnceThePairHasArrivedWithoutWaitingForEndOfInput) {
  Child setup;
  setup.hold_input_open = true;
  EXPECT_EQ(run("-12\n+7\n", setup), written("-12 7\n"));
}

// --- Failures of the streams themselves -------------------------------------

struct FaultCase {
  const char *name;
  Stream in;
  Stream out;
  std::string_view message;
};

class StreamFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(StreamFaults, AreReportedWithStatusOneAndNoLine) {
  Child setup;
  setup.in = GetParam().in;
  setup.out = GetParam().out;
  EXPECT_EQ(run("3 4\n", setup),
            (Outcome{"", std::string(GetParam().message), 1}));
}

INSTANTIATE_TEST_SUITE_P(
    Inline5, StreamFaults,
    testing::Values(
        FaultCase{"StdoutOnFullDevice", Stream::Pipe, Stream::DevFull,
                  "inline5: write error: No space left on device\n"},
        FaultCase{"StdoutClosed", Stream::Pipe, Stream::Closed,
                  "inline5: write error: Bad file descriptor\n"},
        FaultCase{"StdoutBrokenPipeWithSigpipeIgnored", Stream::Pipe,
                  Stream::BrokenPipeSigpipeIgnored,
                  "inline5: write error: Broken pipe\n"},
        FaultCase{"StdinIsDirectory", Stream::Directory, Stream::Pipe,
                  "inline5: read error: Is a directory\n"},
        FaultCase{"StdinClosed", Stream::Closed, Stream::Pipe,
                  "inline5: read error: Bad file descriptor\n"}),
    case_name<FaultCase>);

// Like any filter, it leaves SIGPIPE alone: a reader that has gone away ends
// it by that signal, silently.
TEST(Inline5, BrokenPipeEndsItBySigpipe) {
  Child setup;
  setup.out = Stream::BrokenPipe;
  EXPECT_EQ(run("3 4\n", setup), (Outcome{"", "", kSignalBase + SIGPIPE}));
}

// --- What is left for the next reader ----------------------------------------

// A descriptor of the test's own, closed when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(Descriptor &&other) noexcept : fd(std::exchange(other.fd, -1)) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() { close_fd(fd); }
};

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

// A regular file (already unlinked) that holds `content`, open for reading
// at its start.
Descriptor file_holding(std::string_view content) {
  const char *dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr ? dir : "/tmp") + "/inline5.XXXXXX";
  Descriptor file(mkostemp(path.data(), O_CLOEXEC));
  if (file.fd < 0) {
    fail_with_errno("mkostemp");
  }
  unlink(path.c_str());
  write_all(file.fd, content);
  if (lseek(file.fd, 0, SEEK_SET) != 0) {
    fail_with_errno("lseek");
  }
  return file;
}

// The reading end of a pipe that holds `content` (less than the pipe's
// capacity) and whose writing end is closed.
Descriptor pipe_holding(std::string_view content) {
  Pipe holder = make_pipe();
  write_all(holder.write, content);
  close_fd(holder.write);
  return Descriptor(holder.read);
}

std::string read_rest(int fd) {
  std::string rest;
  std::array<char, PIPE_BUF> buffer{};
  ssize_t got = 0;
  while ((got = read(fd, buffer.data(), buffer.size())) != 0) {
    if (got < 0 && errno != EINTR) {
      fail_with_errno("read");
    }
    if (got > 0) {
      rest.append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  return rest;
}

enum class Source { File, Pipe };

struct SharedCase {
  const char *name;
  Source source;
  std::string_view input;
  std::vector<std::string_view> lines; // what each run in turn writes
  std::string_view rest;               // what the next reader then gets
};

class NextReader : public testing::TestWithParam<SharedCase> {};

TEST_P(NextReader, GetsTheInputAfterEachRunsPair) {
  const SharedCase &tested = GetParam();
  const Descriptor input = tested.source == Source::File
                               ? file_holding(tested.input)
                               : pipe_holding(tested.input);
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
                   "1 2\n3 4\n5 6\n",
                   {"1 2\n", "3 4\n"},
                   "\n5 6\n"},
        SharedCase{"FileKeepsTheSignOfTheNextNumber",
                   Source::File,
                   "1 2-3 4 rest\n",
                   {"1 2\n", "-3 4\n"},
                   " rest\n"},
        // The character that ends the pair is read with it and lost.
        SharedCase{"PipeGivesEachRunItsOwnPair",
                   Source::Pipe,
                   "1 2\n3 4\n5 6\n",
                   {"1 2\n", "3 4\n"},
                   "5 6\n"},
        SharedCase{"PipeLosesTheSignOfTheNextNumber",
                   Source::Pipe,
                   "1 2-3 4 rest\n",
                   {"1 2\n", "3 4\n"},
                   "rest\n"},
        SharedCase{"PipeEndsWithThePair",
                   Source::Pipe,
                   "1 2",
                   {"1 2\n", "0 0\n"},
                   ""}),
    case_name<SharedCase>);

// --- A number longer than the memory the process may use ---------------------

#if defined(__SANITIZE_ADDRESS__)
#define INLINE5_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define INLINE5_SANITIZED 1
#endif
#endif

struct MemoryCase {
  const char *name;
  std::string_view before; // the input before the run of digits
  char digit;
};

class DigitRunBeyondMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(DigitRunBeyondMemory, IsAReadErrorAndNoLine) {
#ifdef INLINE5_SANITIZED
  GTEST_SKIP() << "a small address-space limit stops the sanitizer runtime "
                  "itself before the program runs";
#endif
  constexpr rlim_t kLimit = rlim_t{16} << 20U;
  std::string input(GetParam().before);
  input.append(std::size_t{2} * kLimit, GetParam().digit);
  input.append(" 5 6\n");
  const Descriptor file = file_holding(input);
  Child setup;
  setup.in = Stream::Given;
  setup.given_input = file.fd;
  setup.address_space = kLimit;
  EXPECT_EQ(run("", setup),
            (Outcome{"", "inline5: read error: Cannot allocate memory\n", 1}));
}

INSTANTIATE_TEST_SUITE_P(Inline5, DigitRunBeyondMemory,
                         testing::Values(MemoryCase{"FirstNumber", "", '9'},
                                         MemoryCase{"SecondNumber", "7 ", '9'},
                                         MemoryCase{"LeadingZeros", "", '0'}),
                         case_name<MemoryCase>);

// --- The examples in the documents -------------------------------------------

// A command as a shell user types it, and what it shows on the terminal.
struct Example {
  std::string command;
  std::string shown;
};

std::string read_file(const char *path) {
  const Descriptor file(open(path, O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) {
    fail_with_errno(path);
  }
  return read_rest(file.fd);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Collects the examples among `lines`: a line "$ command" inside a block,
// followed by the lines it shows, up to the next command or the block's end.
template <typename IsFence, typename Unescape>
std::vector<Example> examples_in(const std::vector<std::string> &lines,
                                 IsFence is_fence, Unescape unescape) {
  std::vector<Example> found;
  bool inside = false;
  Example *current = nullptr;
  for (const std::string &line : lines) {
    if (is_fence(line, inside)) {
      inside = !inside;
      current = nullptr;
    } else if (inside && line.rfind("$ ", 0) == 0) {
      current = &found.emplace_back(Example{unescape(line.substr(2)), ""});
    } else if (current != nullptr) {
      current->shown += unescape(line) + "\n";
    }
  }
  return found;
}

// The README's examples stand in ``` blocks, as plain text.
std::vector<Example> readme_examples() {
  return examples_in(
      lines_of(read_file(INLINE5_README)),
      [](const std::string &line, bool) { return line.rfind("```", 0) == 0; },
      [](const std::string &line) { return line; });
}

// The manual's stand between .EX and .EE, with roff's escapes for the
// characters that it would otherwise typeset differently.
std::string unroff(const std::string &line) {
  static const std::array<std::pair<std::string_view, std::string_view>, 5>
      escapes{{{"\\(aq", "'"},
               {"\\(dq", "\""},
               {"\\e", "\\"},
               {"\\-", "-"},
               {"\\&", ""}}};
  std::string plain;
  for (std::size_t at = 0; at < line.size();) {
    const auto *known =
        std::find_if(escapes.begin(), escapes.end(), [&](const auto &escape) {
          return line.compare(at, escape.first.size(), escape.first) == 0;
        });
    if (known != escapes.end()) {
      plain += known->second;
      at += known->first.size();
    } else if (line[at] == '\\') {
      ADD_FAILURE() << "an escape the examples test does not know: " << line;
      return line;
    } else {
      plain += line[at++];
    }
  }
  return plain;
}

std::vector<Example> manual_examples() {
  return examples_in(
      lines_of(read_file(INLINE5_MANUAL)),
      [](const std::string &line, bool inside) {
        return line == (inside ? ".EE" : ".EX");
      },
      unroff);
}

// Runs each example in bash, with inline5 on the PATH and standard error on
// the terminal's standard output, and compares what it shows.
void expect_shown_as_documented(const std::vector<Example> &examples) {
  ASSERT_FALSE(examples.empty()) << "no example found";
  const std::string binary = INLINE5_BINARY;
  const std::string path =
      binary.substr(0, binary.rfind('/')) + ":" +
      (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
  for (const Example &example : examples) {
    Child setup;
    setup.command = {"/usr/bin/env", "PATH=" + path, "/bin/bash", "-c",
                     "exec 2>&1\n" + example.command};
    EXPECT_EQ(run("", setup).out, example.shown) << "$ " << example.command;
  }
}

TEST(Documents, ReadmeExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(readme_examples());
}

TEST(Documents, ManualExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(manual_examples());
}

} // namespace
