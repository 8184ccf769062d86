// SPDX-License-Identifier: MIT
//
// The child-process harness of the black-box tests, the cases' own layer
// and the one that uses GoogleTest: it runs the built inline5 with the
// standard streams that a case hands it (streams.hpp), or pipes of its own,
// and collects the exact bytes it writes on standard output and standard
// error and its exit status; and it skips a case whose facility the system
// lacks (facilities.hpp).

#ifndef INLINE5_TESTS_HARNESS_HPP
#define INLINE5_TESTS_HARNESS_HPP

#include "facilities.hpp"
#include "process.hpp"
#include "streams.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <sys/resource.h>

namespace inline5_test {

struct Outcome {
  std::string out;
  std::string err;
  int status = -1; // the exit status, or kSignalBase + the signal that ended it

  friend bool operator==(const Outcome &, const Outcome &) = default;
};

void PrintTo(const Outcome &outcome, std::ostream *os);

// What a run that wrote `line`, nothing on standard error, and exited with 0
// ends with.
Outcome written(std::string_view line);

// The program under test: the inline5 that was built with the tests, or the
// one that the environment variable INLINE5_UNDER_TEST names, so that the
// same tests can be run on another build of it.
const std::string &program();

// A run that has not ended after this many seconds is killed by SIGALRM, so
// that a program that waits for input it should not need fails instead of
// hanging the suite: 10, and more under an emulator (tests/CMakeLists.txt).
constexpr unsigned kRunSeconds = INLINE5_RUN_SECONDS;

// How the program is run, beyond its standard streams.
struct Options {
  std::vector<std::string> args{}; // its arguments
  // A command that runs it (a tracer, a shell), with the program's path and
  // `args` after its own words.
  std::vector<std::string> under{};
  rlim_t address_space =
      0; // a limit on its address space (RLIMIT_AS), if not 0
  bool sigpipe_ignored = false; // SIGPIPE ignored instead of at its default
};

// A command to run the program under (Options::under): Debian's strace,
// tracing the system calls that the regular expression `calls` names (one
// call has another name on some architectures: lseek, _llseek) on the file
// `path` alone (-P), with strace's `inject` (such as "error=EIO:when=2")
// applied to them, or nothing where it is empty.
std::vector<std::string> traced(const std::string &path,
                                const std::string &calls,
                                const std::string &inject = {});

// The same with several injections, each into the calls of its own regular
// expression (lseek failing with ESPIPE, and statx with EPERM).
struct Injection {
  std::string calls;
  std::string inject;
};
std::vector<std::string> traced(const std::string &path,
                                const std::vector<Injection> &injections);

// Runs the program with `input` on its standard input, through a pipe that
// is closed once `input` has been written, and collects its standard output.
Outcome run(std::string_view input, const Options &options = {});

// The same with `input` as its standard input.
Outcome run(const Stream &input, const Options &options = {});

// The same with `output` as its standard output, which is then not
// collected: the outcome's `out` is empty.
Outcome run(const Stream &input, const Stream &output,
            const Options &options = {});

// The harness's own standard streams, which a case names beside those of
// the kinds of streams.hpp: standard input through a pipe that the harness
// feeds `input` through while the program runs and then closes, and
// standard output through a pipe that it collects.
struct Fed {
  std::string input;
};
struct Collected {};

// What a case gives the program as standard input, and as standard output.
using Input = std::variant<Source, Fed>;
using Output = std::variant<Source, Collected>;

// The stream as a case shows it, without making it: streams.hpp's named,
// or the harness's own pipe ("a pipe, fed and then closed, holding
// \"3 4\\n\"", "a pipe, collected").
std::string named(const Input &input);
std::string named(const Output &output);

// A run on the streams that `input` and `output` name, and those streams as
// the system described them before it ("input a pipe, holding \"3 4\\n\",
// output the device /dev/full, open for writing only"), or as named where
// they are the harness's own, for a failing case to show.
struct NamedRun {
  Outcome outcome;
  std::string streams;
};
NamedRun run_on(const Input &input, const Output &output,
                const Options &options = {});

// A run on `input`, and how many read system calls the program made in it
// (the syscr of its /proc/PID/io): the dynamic loader's, and its own.
struct CountedRun {
  Outcome outcome;
  std::uint64_t read_calls = 0;
};
CountedRun run_counting_reads(const Stream &input);

// The name of a case of a table: its `name`, which GoogleTest checks (a
// letter, digit or underscore, once in the table).
template <typename Case>
std::string case_name(const testing::TestParamInfo<Case> &tested) {
  return tested.param.name;
}

// The stream as a failing case shows the input or output it gave: its kind,
// its flags, whether its other end is held open, and what it holds where
// that can be seen without taking it ("a pipe, holding \"3 4\\n\"", "the
// directory /", "closed").
std::string described(const Stream &stream);

// The message of a case skipped for want of `facility`, for the reason
// `reason`: "facility NAME: " and the reason, NAME the facility's name
// (facility.hpp). Records both as properties of the case, which
// GoogleTest's report of it gives: "facility", NAME, and "reason".
std::string skipped_for(Facility facility, const std::string &reason);

} // namespace inline5_test

// Skips the case, with the reason, where the system lacks `facility`.
#define INLINE5_NEED(facility)                                                 \
  if (const std::optional<std::string> inline5_missing =                       \
          ::inline5_test::missing(facility);                                   \
      !inline5_missing) {                                                      \
  } else                                                                       \
    GTEST_SKIP() << ::inline5_test::skipped_for(facility, *inline5_missing)

#endif
