// SPDX-License-Identifier: MIT
//
// What is left on standard input for the next reader after a run.

#include "harness.hpp"

#include <string_view>
#include <vector>

namespace inline5_test {
namespace {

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

} // namespace
} // namespace inline5_test
