// SPDX-License-Identifier: MIT
//
// The one way the tests start a child process, feed and collect its
// standard streams, and wait for it: the harness runs the program with it,
// and the probes of facilities.cpp their commands and their trials.

#ifndef INLINE5_TESTS_PROCESS_HPP
#define INLINE5_TESTS_PROCESS_HPP

#include "streams.hpp"

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

namespace inline5_test {

// Added to the number of the signal that ended a child, as a shell does.
constexpr int kSignalBase = 128;

// Exit statuses of a child that could not become what it was to run: its
// set-up failed (a stream not placed, a limit refused), or exec did, which
// it then says on its standard error, as a shell does.
constexpr int kSetupFailed = 126;
constexpr int kExecFailed = 127;

// How a child is started.
struct Start {
  // The command it runs: its first word is found on PATH where it names no
  // path, as a shell finds it.
  std::vector<std::string> command{};
  // Its three standard streams, by the test's descriptors for them (-1:
  // closed).
  std::array<int, 3> streams{-1, -1, -1};
  rlim_t address_space = 0;     // a limit on it (RLIMIT_AS), if not 0
  bool sigpipe_ignored = false; // SIGPIPE ignored instead of at its default
  unsigned alarm_seconds = 0;   // after which SIGALRM ends it, if not 0
  int released_by = -1;         // a pipe it reads a byte from before it goes on
  // What it runs instead of a command, where it is given: a function that
  // returns the child's exit status, and makes only async-signal-safe calls.
  int (*instead)() = nullptr;
};

// Forks the child that `start` describes, and returns its process ID.
pid_t start_child(const Start &start);

// The test's ends of the pipes of a child's standard streams: the one it
// feeds `input` through, if any, and those it collects standard output and
// standard error from, where they are collected.
struct Ends {
  std::string_view input;
  Descriptor in{-1};
  Descriptor out{-1};
  Descriptor err{-1};
};

// Feeds the input, closing `in` once it has gone, and collects what the
// child writes, until it has closed `out` and `err`. Writing to a child that
// has already ended must not kill the test: the test ignores SIGPIPE from
// then on (a child is given its own, Start::sigpipe_ignored).
void exchange(Ends &ends, std::string &out, std::string &err);

// Waits until the child has ended, and leaves it to wait_for: what /proc
// has of it can still be read.
void wait_until_ended(pid_t pid);

// Waits for the child; returns its exit status, or kSignalBase + the signal
// that ended it, as a shell reports it.
int wait_for(pid_t pid);

} // namespace inline5_test

#endif
