// SPDX-License-Identifier: MIT
//
// Reading the pair: how the input is read and what line is written for it.

#include "harness.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

#include <fcntl.h>

namespace inline5_test {
namespace {

struct EchoCase {
  const char *name;
  std::string_view input;
  std::string_view line;
};

void PrintTo(const EchoCase &tested, std::ostream *os) {
  *os << tested.name << ": input " << named(Fed{std::string(tested.input)});
}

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
  EXPECT_EQ(run("007 +4\n", {.args = {"--help", "-n", "9 9", ""}}),
            written("7 4\n"));
}

TEST(Inline5, EndsOnceThePairHasArrivedWithoutWaitingForEndOfInput) {
  EXPECT_EQ(run(open_pipe_holding("-12\n+7\n")), written("-12 7\n"));
}

// A regular file is read in blocks of 64 KiB, where a pipe must be read a
// byte at a time: 1 MiB of white space before the pair takes one read a
// block more than an empty file does. The count is the whole process's, and
// reads of its own besides standard input's may differ by a few between two
// runs: under an emulator (qemu-user), which reads /proc/self/maps in pieces,
// as many as the mappings of that run fill. So a few more are let pass; a
// buffer of half the size would take 16 more, one byte a read a million.
TEST(Inline5, RegularFileIsReadInBlocks) {
  INLINE5_NEED(Facility::ReadCounting);
  constexpr std::size_t kBlock = std::size_t{64} << 10U;
  constexpr std::size_t kBlocks = 16;
  constexpr std::size_t kOwnReadsVary = 4;
  const std::string blank = std::string(kBlocks * kBlock, ' ') + "1 2";
  const CountedRun empty = run_counting_reads(file_holding(""));
  const CountedRun long_one = run_counting_reads(file_holding(blank));
  EXPECT_EQ(empty.outcome, written("0 0\n")) << "the run on an empty file";
  EXPECT_EQ(long_one.outcome, written("1 2\n"))
      << "the run on 1 MiB of spaces and 1 2";
  EXPECT_LE(long_one.read_calls, empty.read_calls + kBlocks + 1 + kOwnReadsVary)
      << "reads of an empty file: " << empty.read_calls;
}

// Direct I/O reads into a buffer aligned to the device's logical block size.
// The pair ends the file, so the read after it starts at an offset that
// direct I/O could not read from, were it not the end of the file.
TEST(Inline5, FileOpenedForDirectIoIsRead) {
  INLINE5_NEED(Facility::DirectIo);
  const Stream pair = file_holding("-12 +7", O_DIRECT);
  const std::string pair_shown = described(pair);
  EXPECT_EQ(run(pair), written("-12 7\n")) << "run 1 of 2, on " << pair_shown;
  const std::string blank = std::string(std::size_t{70000}, '\n') + "1 2";
  const Stream long_one = file_holding(blank, O_DIRECT);
  const std::string long_shown = described(long_one);
  EXPECT_EQ(run(long_one), written("1 2\n")) << "run 2 of 2, on " << long_shown;
}

} // namespace
} // namespace inline5_test
