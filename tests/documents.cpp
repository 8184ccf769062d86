// SPDX-License-Identifier: MIT
//
// The examples in the documents: every command shown in README.md and in the
// manual page is run, and what it prints is compared with what is shown.

#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>

namespace inline5_test {
namespace {

// A command as a shell user types it, and what it shows on the terminal.
struct Example {
  std::string command;
  std::string shown;
};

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

// Runs each example in bash, in which the command inline5 runs the program
// under test, whatever its file is called, and standard error goes where
// standard output goes, as on a terminal; compares what it shows.
void expect_shown_as_documented(const std::vector<Example> &examples) {
  ASSERT_FALSE(examples.empty()) << "no example found";
  for (const Example &example : examples) {
    const Options options{.under = {"/bin/bash", "-c",
                                    "inline5() { \"$0\" \"$@\"; }\n"
                                    "exec 2>&1\n" +
                                        example.command}};
    EXPECT_EQ(run(opened("/dev/null", O_RDONLY), options).out, example.shown)
        << "$ " << example.command;
  }
}

TEST(Documents, ReadmeExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(readme_examples());
}

TEST(Documents, ManualExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(manual_examples());
}

} // namespace
} // namespace inline5_test
