// SPDX-License-Identifier: MIT
//
// The examples in the documents: every command shown in README.md and in the
// manual page is run, and what it prints is compared with what is shown.

#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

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

// Runs each example in bash, in a new folder of its own, in which the
// command inline5 runs the program under test, whatever its file is called,
// and standard error goes where standard output goes, as on a terminal;
// compares what it shows.
void expect_shown_as_documented(const std::vector<Example> &examples) {
  ASSERT_FALSE(examples.empty()) << "no example found";
  for (const Example &example : examples) {
    const Options options{
        .under = {"/bin/bash", "-c",
                  "inline5() { \"$0\" \"$@\"; }\n"
                  "cd \"$(mktemp -d)\" && trap 'rm -rf \"$PWD\"' EXIT || exit\n"
                  "exec 2>&1\n" +
                      example.command}};
    EXPECT_EQ(run(opened("/dev/null", O_RDONLY), options).out, example.shown)
        << "$ " << example.command;
  }
}

// The words of `arguments` of a roff request: separated by white space, a
// double-quoted one whole.
std::vector<std::string> words_of(const std::string &arguments) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool started = false;
  for (const char letter : arguments) {
    if (letter == '"') {
      quoted = !quoted;
      started = true;
    } else if (letter == ' ' && !quoted) {
      if (started) {
        words.push_back(word);
      }
      word.clear();
      started = false;
    } else {
      word += letter;
      started = true;
    }
  }
  if (started) {
    words.push_back(word);
  }
  return words;
}

// `text` with each run of white space made one space.
std::string folded(const std::string &text) {
  std::string one;
  for (const char letter : text) {
    const bool space = letter == ' ' || letter == '\n' || letter == '\t';
    if (!space) {
      one += letter;
    } else if (!one.empty() && one.back() != ' ') {
      one += ' ';
    }
  }
  return one;
}

// The manual as it reads: comments and requests dropped, the words of the
// font requests kept (.B and .I with spaces between them, the alternating
// ones such as .BR without), escapes resolved, white space folded.
std::string manual_text() {
  std::string text;
  for (const std::string &line : lines_of(read_file(INLINE5_MANUAL))) {
    if (line.empty() || line.rfind(".\\\"", 0) == 0) {
      continue;
    }
    if (line[0] != '.') {
      text += unroff(line) + " ";
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string request = line.substr(1, space - 1);
    const std::vector<std::string> words =
        words_of(space == std::string::npos ? "" : line.substr(space + 1));
    const bool spaced = request == "B" || request == "I";
    const bool alternating =
        request.size() == 2 &&
        request.find_first_not_of("BIR") == std::string::npos;
    if (!spaced && !alternating) {
      text += " ";
      continue;
    }
    for (const std::string &word : words) {
      text += unroff(word) + (spaced ? " " : "");
    }
    text += " ";
  }
  return folded(text);
}

std::string readme_text() { return folded(read_file(INLINE5_README)); }

// Whether the test of the full name `name` (suite.test) is in this program.
bool is_a_test(const std::string &name) {
  const testing::UnitTest &tests = *testing::UnitTest::GetInstance();
  for (int suite = 0; suite < tests.total_test_suite_count(); ++suite) {
    const testing::TestSuite &cases = *tests.GetTestSuite(suite);
    for (int test = 0; test < cases.total_test_count(); ++test) {
      if (std::string(cases.name()) + "." + cases.GetTestInfo(test)->name() ==
          name) {
        return true;
      }
    }
  }
  return false;
}

// A statement of a document that no example of it shows, by a phrase that
// stands in it as written, and what shows that it holds: tests of this
// program, by their full names, or gates of CI, as "gate NAME". A change of
// the phrase fails here; a change of what the program does fails what shows
// it.
struct Statement {
  std::string_view phrase;
  std::vector<std::string> shown_by;
};

void expect_stated_and_shown(const std::string &text, const char *document,
                             const std::vector<Statement> &statements) {
  const std::string gates = std::string(INLINE5_SOURCE_DIR) + "/.ci/gates/";
  for (const Statement &statement : statements) {
    EXPECT_NE(text.find(statement.phrase), std::string::npos)
        << document << " no longer says \"" << statement.phrase
        << "\": say here what it says now, once what shows it does";
    for (const std::string &shown_by : statement.shown_by) {
      const bool shown =
          shown_by.rfind("gate ", 0) == 0
              ? access((gates + shown_by.substr(5)).c_str(), R_OK) == 0
              : is_a_test(shown_by);
      EXPECT_TRUE(shown) << "\"" << statement.phrase << "\" is shown by "
                         << shown_by << ", which is not there";
    }
  }
}

TEST(Documents, ReadmeExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(readme_examples());
}

TEST(Documents, ManualExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(manual_examples());
}

// The test of the case `name` of the table `table` of the suite Inline5.
std::string row(const std::string &table, const std::string &name) {
  static const std::map<std::string, std::string> kTests{
      {"ReadRules", "WritesThePairAsOneCanonicalLine"},
      {"NextReader", "GetsTheInputAfterEachRunsPair"},
      {"ReadFailures", "GiveTheSystemsReasonOrNone"},
      {"StreamFaults", "AreReportedWithStatusOneAndNoLine"},
      {"CloseOfStandardOutput", "ReportsTheSystemsReason"},
      {"DigitRunBeyondMemory", "IsAReadErrorAndNoLine"},
      {"DigitRunWithinMemory", "IsReadAndClamped"},
      {"BlankInputUnderTightMemory", "IsZeroZeroAtEveryLimitItRunsIn"}};
  return "Inline5/" + table + "." + kTests.at(table) + "/" + name;
}

TEST(Documents, ManualStatesWhatTheTestsShow) {
  const std::string plain = "Inline5.";
  expect_stated_and_shown(
      manual_text(), "the manual page",
      {{"in the order read, as one line: the first integer, one space, the "
        "second integer and a line feed",
        {row("ReadRules", "Plain")}},
       {"a minus sign before a negative value, no sign before zero or a "
        "positive value, and no leading zeros or padding",
        {row("ReadRules", "NegativeZero"),
         row("ReadRules", "LeadingZerosAndPlusVanish")}},
       {"No carriage return, prompt or other text is ever written.",
        {row("ReadRules", "CarriageReturnAfterPairNotCopied")}},
       {"White space of any kind and amount (space, horizontal tab, line feed, "
        "vertical tab, form feed, carriage return) may stand before each "
        "number, so the two numbers may stand on different lines.",
        {row("ReadRules", "AnyAmountOfWhiteSpace"),
         row("ReadRules", "VerticalTabFormFeedCarriageReturn"),
         row("ReadRules", "NumbersOnSeparateLines")}},
       {"A number is an optional + or - sign followed by one or more ASCII "
        "digits, read in base 10.",
        {row("ReadRules", "SignWithoutDigit"),
         row("ReadRules", "LeadingZerosAndPlusVanish")}},
       {"there is no octal or hexadecimal reading, so 010 is ten and 0x1F is "
        "the number 0 followed by the text x1F.",
        {row("ReadRules", "LeadingZerosAndPlusVanish"),
         row("ReadRules", "HexPrefixReadsAsZero")}},
       {"A number ends at the first character that is not a digit.",
        {row("ReadRules", "LetterEndsFirstNumber")}},
       {"No white space is needed before a second number that begins with a "
        "sign: 5-6 is the pair 5 and -6.",
        {row("ReadRules", "MinusBeginsSecondNumber"),
         row("ReadRules", "PlusBeginsSecondNumber")}},
       {"The program waits until the character that ends the second number "
        "has arrived, or the end of the input; then it writes the line and "
        "ends, without waiting for anything further.",
        {plain + "EndsOnceThePairHasArrivedWithoutWaitingForEndOfInput"}},
       {"At a terminal, a user who has entered one number and a newline is "
        "waited on for the second.",
        {row("NextReader", "TerminalWaitsForTheSecondNumberOnTheNextLine")}},
       {"From a regular file, the file's offset is left at the character "
        "that ended the second number, so the next reader starts with that "
        "character.",
        {row("NextReader", "FileLeftAtTheCharacterEndingThePair"),
         row("NextReader", "FileKeepsTheSignOfTheNextNumber")}},
       {"From a pipe, a FIFO or a stream socket, the program reads one byte "
        "at a time and no further than the character that ended the second "
        "number. That character is read with the pair and is lost to the "
        "next reader, which starts just after it: a sign directly after the "
        "second number, as in 1 2-3 4, is lost with it.",
        {row("NextReader", "PipeGivesEachRunItsOwnPair"),
         row("NextReader", "FifoGivesEachRunItsOwnPair"),
         row("NextReader", "StreamSocketGivesEachRunItsOwnPair"),
         row("NextReader", "PipeLosesTheSignOfTheNextNumber")}},
       {"From a datagram or sequenced-packet socket, the program reads one "
        "message at a time, each into a buffer of 64 KiB; the part of a "
        "message beyond that is dropped by the system.",
        {row("NextReader", "SeqPacketSocketReadsAMessageOf64KiBWhole"),
         row("NextReader", "DatagramSocketReadsAMessageOf64KiBWhole"),
         row("NextReader", "DatagramSocketDropsWhatIsBeyond64KiB"),
         plain + "DatagramSocketIsReadAMessageAtATime"}},
       {"The pair may span messages. The rest of the message that holds the "
        "character ending the second number is read with it and lost; the "
        "messages after it are left.",
        {row("NextReader", "SeqPacketSocketLosesOnlyTheRestOfTheLastMessage"),
         row("NextReader", "SeqPacketSocketGivesEachRunItsOwnMessage")}},
       {"An empty message is the end of the input, and so is, on a "
        "sequenced-packet socket, the peer's closing it: datagrams 1, an "
        "empty one and 2 3 give 1 0 and leave 2 3 for the next reader.",
        {row("NextReader", "SeqPacketSocketEndsAtAnEmptyMessage"),
         row("NextReader", "DatagramSocketEndsAtAnEmptyMessage"),
         row("NextReader", "SeqPacketSocketEndsWhenThePeerCloses")}},
       {"A datagram socket has no other end of input, so a second number "
        "that ends its message without a character after it waits for the "
        "next message.",
        {row("NextReader", "DatagramSocketNumberGoesOnInTheNextMessage")}},
       {"From a terminal in its usual (canonical) mode, the rest of the line "
        "that holds the second number is read with it and is lost; the lines "
        "after it are left.",
        {row("NextReader", "TerminalLosesTheRestOfTheLine")}},
       {"When the second number is ended by the end-of-file character "
        "(usually Control-D) instead of a newline, the program waits for the "
        "next line and reads it whole, or for a second end-of-file "
        "character.",
        {row("NextReader", "TerminalReadsTheLineAfterEndOfFileWhole"),
         row("NextReader", "TerminalEndsAtASecondEndOfFile")}},
       {"In non-canonical (raw) mode, all that has arrived when the program "
        "reads is read, up to 64 KiB, and lost.",
        {plain + "RawTerminalLosesAllThatHasArrived"}},
       {"the C library keeps a copy of all of its characters (its sign and "
        "its digits, leading zeros included)",
        {row("DigitRunBeyondMemory", "LeadingZeros"),
         row("DigitRunWithinMemory", "SignedSecondNumberEndsTheInput")}},
       {"A number longer than the memory that the process may allocate is a "
        "read error.",
        {row("DigitRunBeyondMemory", "FirstNumber"),
         row("DigitRunBeyondMemory", "SecondNumber")}},
       {"under a limit of 16 MiB, a number of 8388607 characters (2^23 - 1, a "
        "sign included) is read, and one of 8388608 is not.",
        {row("DigitRunWithinMemory", "SecondNumberEndsTheInput"),
         row("DigitRunWithinMemory", "SignedSecondNumberEndsTheInput"),
         row("DigitRunBeyondMemory", "SecondNumberEndsTheInput"),
         row("DigitRunBeyondMemory", "SignedSecondNumberEndsTheInput")}},
       {"Empty input, or white space alone, needs no memory beyond the "
        "program's own, however tight the limit.",
        {row("BlankInputUnderTightMemory", "NullDevice"),
         row("BlankInputUnderTightMemory", "EmptyFile"),
         row("BlankInputUnderTightMemory", "WhiteSpaceFile")}},
       {"Arguments on the command line are ignored.",
        {plain + "ArgumentsChangeNothing"}},
       {"it is a directory or is closed (Is a directory, Bad file "
        "descriptor), or a number was longer than the memory the process may "
        "allocate (Cannot allocate memory).",
        {row("StreamFaults", "StdinIsDirectory"),
         row("StreamFaults", "StdinClosed"),
         row("DigitRunBeyondMemory", "FirstNumber")}},
       {"Standard input set to non-blocking gives Resource temporarily "
        "unavailable whenever the program reads and nothing is ready, at the "
        "start or in the middle of a pair (such as 3 4 with the writer still "
        "open), and so does a socket with a receive timeout (SO_RCVTIMEO) "
        "when the timeout passes; what was read of the pair is lost. Nothing "
        "is written to standard output.",
        {row("ReadFailures", "NonBlockingPipeInThePair"),
         plain + "NonBlockingTerminalWithoutAWholeLine",
         row("ReadFailures", "DatagramSocketTimesOut")}},
       {"The end of the input and text that is not a number are not read "
        "errors.",
        {row("ReadRules", "EmptyInput"),
         row("ReadRules", "LetterEndsFirstNumber")}},
       {"The same, with no reason: the read that failed was the one just "
        "after the digits of the second number, and that number lies beyond "
        "the range of -9223372036854775808 to 9223372036854775807.",
        {row("ReadFailures", "NonBlockingPipeAfterSecondNumberBeyondLongLong"),
         row("ReadFailures", "NonBlockingPipeAfterSecondNumberBelowLongLong"),
         row("ReadFailures", "NonBlockingPipeAfterSecondNumberInRange"),
         row("ReadFailures", "NonBlockingPipeAfterFirstNumberBeyondLongLong"),
         row("ReadFailures", "ResetSocketAfterSecondNumberBeyondLongLong")}},
       {"The line could not be written, or standard output could not be "
        "closed: a full device, a closed standard output, a broken pipe while "
        "SIGPIPE is ignored, or a file system that reports a failed write "
        "only when the file is closed, such as NFS.",
        {row("StreamFaults", "StdoutOnFullDevice"),
         row("StreamFaults", "StdoutClosed"),
         row("StreamFaults", "StdoutBrokenPipeWithSigpipeIgnored"),
         row("CloseOfStandardOutput", "FailsWithEio")}},
       {"With SIGPIPE at its default, writing to a pipe that nobody reads "
        "ends the program by that signal",
        {plain + "BrokenPipeEndsItBySigpipe"}},
       {"A number that is not there is written as 0. When the input ends "
        "before a number, or holds text that cannot begin one (a letter, a "
        "comma, a sign not followed by a digit), the numbers read so far are "
        "written and each missing one is 0; the exit status is still 0. Thus "
        "3,4 gives 3 0, and 0x1F 3, +-5 6, empty input and white space alone "
        "give 0 0.",
        {row("ReadRules", "InputEndsAfterFirstNumber"),
         row("ReadRules", "LetterEndsFirstNumber"),
         row("ReadRules", "CommaIsNoSeparator"),
         row("ReadRules", "HexPrefixReadsAsZero"),
         row("ReadRules", "SignWithoutDigit"), row("ReadRules", "EmptyInput"),
         row("ReadRules", "WhiteSpaceOnly")}},
       {"The integers are 32-bit signed values. A number outside the range "
        "-2147483648 to 2147483647 is written as the nearest of those limits, "
        "in either position, and reading goes on to the second number as "
        "usual.",
        {row("ReadRules", "Int32Limits"),
         row("ReadRules", "JustOutOfRangeClampsToLimits"),
         row("ReadRules", "TwoToThe32Clamps"),
         row("ReadRules", "FarBelowRangeClamps"),
         row("ReadRules", "BeyondLongLongClamps")}},
       {"It keeps 007, +4 and numbers of any size as written, and the shell's "
        "arithmetic then reads a leading 0 as octal",
        {"Documents.ReadmeExamplesShowWhatTheyPrint"}}});
}

TEST(Documents, ReadmeStatesWhatTheTestsAndChecksShow) {
  expect_stated_and_shown(
      readme_text(), "README.md",
      {{"A number is an optional sign and decimal digits, nothing else.",
        {row("ReadRules", "SignWithoutDigit"),
         row("ReadRules", "HexPrefixReadsAsZero"),
         row("ReadRules", "CommaIsNoSeparator")}},
       {"A number that is not there is written as 0, and one beyond the "
        "32-bit range as the nearest limit.",
        {row("ReadRules", "EmptyInput"),
         row("ReadRules", "JustOutOfRangeClampsToLimits")}},
       {"A failed read or write is reported on standard error, with exit "
        "status 1",
        {row("StreamFaults", "StdinIsDirectory"),
         row("StreamFaults", "StdoutOnFullDevice")}},
       {"From a regular file, the next reader starts with the character that "
        "ends the pair; through a pipe, that character is lost with the pair",
        {row("NextReader", "FileKeepsTheSignOfTheNextNumber"),
         row("NextReader", "PipeLosesTheSignOfTheNextNumber")}},
       {"From a terminal, a datagram or a sequenced-packet socket, the rest of "
        "the line or message that ends the pair is lost with it.",
        {row("NextReader", "TerminalLosesTheRestOfTheLine"),
         row("NextReader", "DatagramSocketLosesTheRestOfTheMessage"),
         row("NextReader", "SeqPacketSocketLosesOnlyTheRestOfTheLastMessage")}},
       {"after a build, `man -l build/inline5.1`", {"gate manual"}},
       {"It keeps `007`, `+4` and numbers of any size as written, and the "
        "shell's arithmetic then takes a leading 0 for octal",
        {"Documents.ReadmeExamplesShowWhatTheyPrint"}},
       {"its last line is `7 4`", {"gate readme", "gate bare-system"}},
       {"builds the program and its tests in `build-test/` and runs the tests: "
        "ctest's summary is `100% tests passed, 0 tests failed out of` their "
        "number",
        {"gate readme"}},
       {"`prerequisites` runs `apt-get update` and `apt-get install` only when "
        "a package is missing: as root directly, and otherwise through "
        "`sudo`. For a user without sudo, or whom sudo refuses, it prints, "
        "after what sudo itself says, the one command to run as root instead, "
        "and exits 1; once root has run it, type the line again. It takes "
        "several words at once",
        {"gate prerequisites", "gate bare-system"}},
       {"- `build`: `g++`, `cmake`, `ninja-build`, `make` and `gzip`; - "
        "`test`: those of `build`, `libgtest-dev` (GoogleTest) and `strace`, "
        "with which the tests make a close of standard output fail; - "
        "`package`: those of `build`, `dpkg-dev`, `file` and `binutils`, "
        "which CPack uses to make the .deb; - `doc`: `man-db`, which has "
        "`man`, for the manual page.",
        {"gate prerequisites", "gate bare-system"}},
       {"a build against another C library, such as musl, stops with a "
        "message that says so",
        {"gate musl"}},
       {"a C++20 compiler (GCC 11 or clang 13 and later), CMake 3.20 or later "
        "(3.25 or later for the presets and workflows above), Ninja, which "
        "the presets build with on every processor",
        {"gate oldest-toolchains", "gate cmake-3.20", "gate presets"}},
       {"for the tests, GoogleTest 1.10 or later and strace",
        {"gate oldest-toolchains", "gate bare-system"}},
       {"leaving `inline5_<version>_<arch>.deb` there; the second line "
        "installs it, and the third shows its manual page, after installing "
        "`man` if it is missing. `sudo apt-get remove inline5` removes the "
        "package again.",
        {"gate package", "gate bare-system"}},
       {"The package's dependency on the C library is worked out from the "
        "binary.",
        {"gate package"}},
       {"sets their own with `-DINLINE5_MAINTAINER=\"Name <address>\"` when "
        "configuring",
        {"gate build-options"}},
       {"the package is the same to the byte whoever builds it, wherever and "
        "whenever, and whatever the umask: its dates are those of the newest "
        "entry in `changelog`, unless `SOURCE_DATE_EPOCH` gives others",
        {"gate reproducible", "gate source-package", "gate package"}},
       {"`cmake --build build --target source-package` writes "
        "`build/inline5-<version>.tar.gz` (it needs git, and says so where "
        "git is missing)",
        {"gate source-package"}},
       {"`cmake --install build --prefix DIR` installs `DIR/bin/inline5`, "
        "`DIR/share/man/man1/inline5.1.gz`, and the copyright file and "
        "changelog in `DIR/share/doc/inline5/` (the default prefix is "
        "`/usr/local`). Whatever the umask, the folders it makes are 0755, "
        "its files 0644 and the program 0755; folders that are there already "
        "are left as they are.",
        {"gate build-options"}},
       {"`-DBUILD_TESTING=OFF` builds the program without its tests and "
        "without GoogleTest",
        {"gate build-options"}},
       {"Each build has a folder of its own, so that none gets in another's "
        "way, whatever order they are made in",
        {"gate readme"}},
       {"Hardening is on unless `-DINLINE5_HARDENING=OFF`: PIE, the stack "
        "protector (`-fstack-protector-strong`), stack clash protection, "
        "`_FORTIFY_SOURCE=2` in optimised builds where the flags set no "
        "level, and full RELRO with immediate binding.",
        {"gate hardening", "gate distribution"}},
       {"Every build has large-file support (`_FILE_OFFSET_BITS=64`), also a "
        "32-bit one.",
        {"gate build-options"}},
       {"`hardening-check` therefore reports \"Control flow integrity: no\" "
        "and exits 1 unless it is given `--nocfprotection`",
        {"gate hardening"}},
       {"`inline5` costs at most 8.3 % more instructions than a program that "
        "reads and writes the pair with one `scanf` and one `printf` and "
        "checks nothing, and needs no shared library but the C library, "
        "whichever compiler builds it",
        {"gate bench"}},
       {"The oldest toolchains that build and pass the tests are CMake 3.20 "
        "(for a build without the presets), GCC 11, clang 13 and GoogleTest "
        "1.10.",
        {"gate cmake-3.20", "gate oldest-toolchains"}}});
}

// The files that the README's Contributing section names, in backquotes, are
// there: in the source tree, or in tests/.
TEST(Documents, ReadmeNamesFilesThatAreThere) {
  const std::string text = read_file(INLINE5_README);
  const std::size_t start = text.find("\n## Contributing\n");
  ASSERT_NE(start, std::string::npos) << "README.md has no Contributing";
  const std::string section =
      text.substr(start, text.find("\n## ", start + 1) - start);
  const std::string source = INLINE5_SOURCE_DIR "/";
  const std::string tests = INLINE5_SOURCE_DIR "/tests/";
  int named = 0;
  for (std::size_t open = section.find('`'); open != std::string::npos;
       open = section.find('`', open + 1)) {
    const std::size_t close = section.find('`', open + 1);
    ASSERT_NE(close, std::string::npos) << "an unclosed ` in Contributing";
    const std::string word = section.substr(open + 1, close - open - 1);
    open = close;
    // Build folders are made by the builds, and ../ is outside the tree.
    const bool path = word.find_first_of(" *'=") == std::string::npos &&
                      word.rfind("build", 0) != 0 &&
                      word.rfind("../", 0) != 0 &&
                      (word.find('/') != std::string::npos ||
                       word.find(".cpp") != std::string::npos ||
                       word.find(".hpp") != std::string::npos ||
                       word.find(".bats") != std::string::npos);
    if (!path) {
      continue;
    }
    ++named;
    const std::string in_source = source + word;
    const std::string in_tests = tests + word;
    EXPECT_TRUE(access(in_source.c_str(), F_OK) == 0 ||
                access(in_tests.c_str(), F_OK) == 0)
        << "README.md names " << word << ", which is not there";
  }
  EXPECT_GT(named, 0) << "README.md's Contributing names no file";
}

// Each entry of the manual's EXIT STATUS, by the status it stands under: its
// message, or else the first words of what it says.
std::map<std::string, int> exit_statuses() {
  std::map<std::string, int> listed;
  int status = -1;
  bool in_section = false;
  bool entry_next = false;
  for (const std::string &line : lines_of(read_file(INLINE5_MANUAL))) {
    if (line.rfind(".SH ", 0) == 0) {
      in_section = line == ".SH EXIT STATUS";
    } else if (!in_section) {
      continue;
    } else if (line == ".TP") {
      entry_next = true;
    } else if (entry_next) {
      entry_next = false;
      const std::size_t space = line.find(' ');
      const std::vector<std::string> words = words_of(line.substr(space + 1));
      if (words.size() == 1 &&
          words[0].find_first_not_of("0123456789") == std::string::npos) {
        status = std::stoi(words[0]);
      } else if (!words.empty()) {
        listed[words[0]] = status;
      }
    } else if (status >= 0) {
      listed.try_emplace("status " + std::to_string(status), status);
    }
  }
  return listed;
}

TEST(Documents, ManualGivesTheExitStatusOfEachOutcome) {
  struct Listed {
    std::string entry;
    Outcome outcome;
  };
  const std::vector<Listed> outcomes{
      {"status 0", run("3 4\n")},
      {"status 1", run(opened("/", O_RDONLY | O_DIRECTORY))},
      {"inline5: read error: ", run(opened("/", O_RDONLY | O_DIRECTORY))},
      {"inline5: read error",
       run(nonblocking_pipe_holding("1 9223372036854775808"))},
      {"inline5: write error: ",
       run(pipe_holding("3 4\n"), opened("/dev/full", O_WRONLY))}};
  std::map<std::string, int> listed = exit_statuses();
  for (const Listed &tested : outcomes) {
    const auto found = listed.find(tested.entry);
    if (found == listed.end()) {
      ADD_FAILURE() << "EXIT STATUS lists no \"" << tested.entry << "\"";
      continue;
    }
    EXPECT_EQ(tested.outcome.status, found->second)
        << "\"" << tested.entry << "\" stands under status " << found->second;
    if (tested.entry.rfind("inline5:", 0) == 0) {
      EXPECT_EQ(tested.outcome.err.rfind(tested.entry, 0), 0U)
          << "\"" << tested.entry
          << "\" is not what it writes: " << printable(tested.outcome.err);
    }
    listed.erase(found);
  }
  for (const auto &[entry, status] : listed) {
    ADD_FAILURE() << "EXIT STATUS lists \"" << entry << "\" under status "
                  << status << ", which no case here shows";
  }
}

} // namespace
} // namespace inline5_test
