// SPDX-License-Identifier: MIT
//
// What the system gives the cases beyond the program itself, each probed
// once, by trying the mechanism that a case needs.

#include "harness.hpp"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace inline5_test {

namespace {

std::optional<std::string> probe_loop_devices() {
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    return std::string("loop devices: /dev/loop-control: ") +
           std::strerror(errno) + " (making one needs root)";
  }
  close(control);
  return std::nullopt;
}

} // namespace

std::optional<std::string> missing(Facility facility) {
  switch (facility) {
  case Facility::LoopDevices: {
    static const std::optional<std::string> why = probe_loop_devices();
    return why;
  }
  }
  return "an unknown facility";
}

} // namespace inline5_test
