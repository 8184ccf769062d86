// SPDX-License-Identifier: MIT
//
// The test program's main: GoogleTest's own, but for one thing. Where
// GTEST_OUTPUT names a folder ("json:DIR/"), each process writes its report
// to a file of its own there, whose name it takes before the tests run.
// GoogleTest picks a name that no file has when the process starts and
// writes the file when it ends, so that processes run at the same time
// (ctest -j, which runs each test as a process of its own) would pick the
// same name and write one report over another. A listing of the tests
// (--gtest_list_tests: CMake's discovery of them, a facility's probe) ran
// no test, and writes no report there.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// The option that gives this process's report a file of its own in the
// folder that GTEST_OUTPUT names, or "" where it names none.
std::string own_report(const std::vector<char *> &args) {
  const char *const wanted = std::getenv("GTEST_OUTPUT");
  const std::string_view output = wanted == nullptr ? "" : wanted;
  const std::size_t colon = output.find(':');
  if (colon == std::string_view::npos || !output.ends_with('/')) {
    return "";
  }
  for (const char *arg : args) {
    if (std::string_view(arg) == "--gtest_list_tests") {
      return "--gtest_output=";
    }
  }
  const std::string format(output.substr(0, colon));
  const std::string folder(output.substr(colon + 1));
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Made here, at once and only if no file has its name (mkstemps), so that
  // no other process takes it; GoogleTest writes the report into it.
  std::string path = folder + "report-XXXXXX." + format;
  const int fd = mkstemps(path.data(), static_cast<int>(format.size() + 1));
  if (fd < 0) {
    const int made = errno;
    (void)std::fprintf(stderr,
                       "inline5_tests: a report in %s (GTEST_OUTPUT): %s\n",
                       folder.c_str(), std::strerror(made));
    std::exit(1);
  }
  close(fd);
  return "--gtest_output=" + format + ":" + path;
}

} // namespace

int main(int argc, char **argv) {
  std::vector<char *> args(argv, argv + argc);
  // Before the options given, which override it as they do GTEST_OUTPUT.
  std::string report = own_report(args);
  if (!report.empty()) {
    args.insert(args.empty() ? args.begin() : args.begin() + 1, report.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  testing::InitGoogleTest(&count, args.data());
  return RUN_ALL_TESTS();
}
