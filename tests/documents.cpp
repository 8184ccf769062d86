// SPDX-License-Identifier: MIT
//
// What the documents state, and what shows it. Every command shown in an
// example of README.md or of the manual page is run, and what it prints is
// compared with what is shown; every statement of README.md, CONTRIBUTING.md
// and the manual that no example shows names, in a comment beside it, the
// tests or gates that do, and each of those is there. The documents are read
// by tests/read-document, their one reader, the manual page's roff as the
// Markdown; a figure that they give and another file sets is compared with
// that file here, by a case of Figures, and nowhere else.

#include "harness.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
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

// What the command `command` shows, run as an example: in bash, in a new
// folder of its own, in which the command inline5 runs the program under
// test, whatever its file is called, and standard error goes where standard
// output goes, as on a terminal.
std::string shown_by_running(const std::string &command) {
  const Options options{
      .under = {"/bin/bash", "-c",
                "inline5() { \"$0\" \"$@\"; }\n"
                "cd \"$(mktemp -d)\" && trap 'rm -rf \"$PWD\"' EXIT || exit\n"
                "exec 2>&1\n" +
                    command}};
  return run(opened("/dev/null", O_RDONLY), options).out;
}

// Runs each example, and compares what it shows.
void expect_shown_as_documented(const std::vector<Example> &examples) {
  ASSERT_FALSE(examples.empty()) << "no example found";
  for (const Example &example : examples) {
    EXPECT_EQ(shown_by_running(example.command), example.shown)
        << "$ " << example.command;
  }
}

// The words of `arguments`: separated by spaces, a double-quoted one whole.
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

std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A statement of a document: a paragraph or a list item of the README
// outside its code blocks, a paragraph of the manual outside SEE ALSO (which
// names other pages and states nothing), as tests/read-document gives them.
// What shows it is an example (a "$ " line of a code block that follows it
// in the README, or of an .EX block in it or after it in the manual), or
// what a shown-by comment beside it names: tests and gates, with commas
// between.
struct Statement {
  std::size_t line = 0; // where it begins, or its comment, from 1; 0: nowhere
  std::string text{};   // its first line; empty for a comment beside none
  std::string said{};   // all its lines, joined by spaces
  bool exemplified = false;
  std::string shown{}; // what its examples show, the lines after the commands
  std::vector<std::string> shown_by{};
};

// Adds to `statement` the names `names`, with commas between.
void add_names(std::string_view names, Statement &statement) {
  for (std::size_t comma = 0; comma != std::string_view::npos;) {
    comma = names.find(',');
    statement.shown_by.emplace_back(trimmed(names.substr(0, comma)));
    names.remove_prefix(comma == std::string_view::npos ? names.size()
                                                        : comma + 1);
  }
}

constexpr std::size_t kNone = std::string::npos;

// A line `line` of an example block after the statement of `found` at
// `before`, if there is one (not kNone): a command shows that statement, and
// the other lines are what the commands show.
void add_example_line(const std::string &line, std::vector<Statement> &found,
                      std::size_t before) {
  if (before == kNone) {
    return;
  }
  if (line.starts_with("$ ")) {
    found[before].exemplified = true;
  } else {
    found[before].shown.append(line).append("\n");
  }
}

// A document (README.md, CONTRIBUTING.md, the manual page) as
// tests/read-document, the one reader of them, reads it.
struct Document {
  std::string name; // its file name, as a failure names it
  std::vector<Statement> statements{};
  // A line of a code block: the block's number, the heading it stands
  // under, and the line.
  struct Code {
    std::size_t block = 0;
    std::string section;
    std::string text;
  };
  std::vector<Code> code{};
  // The tag of a paragraph of the manual's .TP: the heading it stands under
  // and its words.
  struct Tag {
    std::string section;
    std::vector<std::string> words;
  };
  std::vector<Tag> tags{};
};

// A shown-by comment as the reader gives it: the statement that it is
// beside (from 1; 0: none), where it begins, and the names, with commas
// between.
struct Beside {
  std::size_t statement = 0;
  std::size_t line = 0;
  std::string names;
};

// Adds the shown-by comment `comment` to the statement of `found` that it is
// beside, or, if it is beside none, as a statement of its own with no text.
void add_beside(std::vector<Statement> &found, const Beside &comment) {
  std::size_t beside = comment.statement;
  if (beside == 0 || beside > found.size()) {
    found.push_back(Statement{.line = comment.line});
    beside = found.size();
  }
  add_names(comment.names, found[beside - 1]);
}

// The next field of a record of tests/read-document, up to a tab; or, as
// `last`, the rest of it.
std::string field(std::istream &record, bool last = false) {
  std::string text;
  std::getline(record, text, last ? '\n' : '\t');
  return text;
}

std::size_t number_field(std::istream &record) {
  const std::string text = field(record);
  return text.empty() ? 0 : std::stoul(text);
}

constexpr std::string_view kReader = INLINE5_SOURCE_DIR "/tests/read-document";

// The document `file` of the source tree, by tests/read-document's records.
Document document(const std::string &file) {
  const Options reader{.under = {"/bin/bash", "-c", "exec \"$1\" \"$2\"",
                                 "read-document", std::string(kReader),
                                 std::string(INLINE5_SOURCE_DIR) + "/" + file}};
  const Outcome read = run(opened("/dev/null", O_RDONLY), reader);
  EXPECT_TRUE(read.status == 0 && read.err.empty())
      << "tests/read-document " << file << " exited " << read.status << ": "
      << read.err;
  Document document{.name = file};
  std::vector<std::pair<std::size_t, std::string>> examples;
  std::vector<Beside> comments;
  for (const std::string &line : lines_of(read.out)) {
    std::istringstream record(line);
    const std::string kind = field(record);
    if (kind == "statement") {
      Statement &begun = document.statements.emplace_back();
      number_field(record); // their order is their number
      begun.line = number_field(record);
      begun.text = field(record);
      begun.said = field(record, true);
    } else if (kind == "shown-by") {
      Beside &comment = comments.emplace_back();
      comment.statement = number_field(record);
      comment.line = number_field(record);
      comment.names = field(record, true);
    } else if (kind == "code") {
      Document::Code &code = document.code.emplace_back();
      code.block = number_field(record);
      const std::size_t follows = number_field(record);
      number_field(record); // its line
      code.section = field(record);
      code.text = field(record, true);
      examples.emplace_back(follows, code.text);
    } else if (kind == "tag") {
      Document::Tag &tag = document.tags.emplace_back();
      number_field(record); // the statement it begins
      number_field(record); // its line
      tag.section = field(record);
      for (std::string word; std::getline(record, word, '\t');) {
        tag.words.push_back(word);
      }
    } else {
      ADD_FAILURE() << file << ": " << line
                    << (kind == "unended" ? ": a comment that does not end"
                                          : ": a record of no known kind");
    }
  }
  // Statements come last from the reader; what is beside them, or follows
  // them, is added once they are there.
  for (const auto &[follows, line] : examples) {
    add_example_line(line, document.statements,
                     follows == 0 ? kNone : follows - 1);
  }
  for (const Beside &comment : comments) {
    add_beside(document.statements, comment);
  }
  return document;
}

// The examples of `document`: a line "$ command" of a code block, followed
// by the lines it shows, up to the next command or the block's end.
std::vector<Example> examples_of(const Document &document) {
  std::vector<Example> found;
  Example *current = nullptr;
  std::size_t block = 0;
  for (const Document::Code &line : document.code) {
    if (line.block != block) {
      block = line.block;
      current = nullptr;
    }
    if (line.text.starts_with("$ ")) {
      current = &found.emplace_back(Example{line.text.substr(2), ""});
    } else if (current != nullptr) {
      current->shown += line.text + "\n";
    }
  }
  return found;
}

// The full name of each test of this program, "Suite.Test", as ctest names
// them too.
std::vector<std::string> test_names() {
  std::vector<std::string> names;
  const testing::UnitTest &tests = *testing::UnitTest::GetInstance();
  for (int suite = 0; suite < tests.total_test_suite_count(); ++suite) {
    const testing::TestSuite &cases = *tests.GetTestSuite(suite);
    for (int test = 0; test < cases.total_test_count(); ++test) {
      names.push_back(std::string(cases.name()) + "." +
                      cases.GetTestInfo(test)->name());
    }
  }
  return names;
}

// What is wrong with `name`, a name of a shown-by comment, or "" if nothing:
// "gate NAME", a file of .ci/gates/; a test of this program by its full name
// ("Suite.Test", or "Prefix/Table.Test/Case" for a case of a table), or a
// case by its table and its own name alone ("Table/Case"), if that names one.
std::string wrong_with(const std::string &name) {
  constexpr std::string_view kGate = "gate ";
  if (name.starts_with(kGate)) {
    const std::string gate = name.substr(kGate.size());
    const std::string file = INLINE5_SOURCE_DIR "/.ci/gates/" + gate;
    const bool there = !gate.empty() && gate.find('/') == std::string::npos &&
                       access(file.c_str(), R_OK) == 0;
    return there ? "" : "no gate of .ci/gates/ has that name";
  }
  const bool full = name.find('.') != std::string::npos;
  const std::size_t slash = name.find('/');
  if (!full && slash == std::string::npos) {
    return "a test is Suite.Test or Table/Case, a gate gate NAME";
  }
  const std::string table = "/" + name.substr(0, slash);
  const std::string tested = name.substr(slash + 1);
  int named = 0;
  for (const std::string &full_name : test_names()) {
    const std::size_t dot = full_name.find('.');
    const std::string suite_name = "/" + full_name.substr(0, dot);
    const std::string test_name = full_name.substr(dot + 1);
    named += static_cast<int>(full ? full_name == name
                                   : suite_name.ends_with(table) &&
                                         test_name.ends_with("/" + tested));
  }
  if (named == 1) {
    return "";
  }
  return full ? "no test of this program has that name"
              : "it names " + std::to_string(named) + " cases, not one";
}

// The exit statuses that `text` gives: each number after "status " or
// "exits "; or, for what an example shows (`shown`), each line "status N",
// as echo "status $?" writes it.
std::set<int> statuses_in(const std::string &text, bool shown) {
  constexpr std::string_view kStatus = "status ";
  std::set<int> found;
  if (shown) {
    for (const std::string &line : lines_of(text)) {
      if (line.starts_with(kStatus) && line.size() > kStatus.size() &&
          line.find_first_not_of("0123456789", kStatus.size()) ==
              std::string::npos) {
        found.insert(std::stoi(line.substr(kStatus.size())));
      }
    }
    return found;
  }
  for (const std::string_view word : {kStatus, std::string_view("exits ")}) {
    for (std::size_t at = text.find(word); at != std::string::npos;
         at = text.find(word, at + 1)) {
      const std::size_t digits = at + word.size();
      if (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        found.insert(std::stoi(text.substr(digits)));
      }
    }
  }
  return found;
}

// The members of `set`, with commas between.
template <typename Member> std::string listed(const std::set<Member> &set) {
  std::ostringstream list;
  for (const Member &member : set) {
    list << (list.tellp() == 0 ? "" : ", ") << member;
  }
  return list.str();
}

// Each statement of `document` is shown by an example or by what its
// shown-by comment names, as `comment` is written in it, and each name names
// a test or a gate that is there. A statement that gives exit statuses and
// whose examples show some gives those they show.
void expect_each_shown(const std::vector<Statement> &statements,
                       const std::string &document,
                       const std::string &comment) {
  ASSERT_FALSE(statements.empty()) << document << ": no statement found";
  for (const Statement &statement : statements) {
    const std::string where = document + ":" + std::to_string(statement.line);
    if (statement.text.empty()) {
      ADD_FAILURE() << where << ": a shown-by comment beside no statement: it "
                    << "stands in the statement it shows or directly after it";
    } else if (!statement.exemplified && statement.shown_by.empty()) {
      ADD_FAILURE() << where << ": " << statement.text << "\n  is shown by no "
                    << "example and names nothing that shows it: a run that "
                    << "shows it is an example; else say beside it what "
                    << "shows it, as " << comment;
    }
    const std::set<int> stated = statuses_in(statement.said, false);
    const std::set<int> shown = statuses_in(statement.shown, true);
    if (!stated.empty() && !shown.empty() && stated != shown) {
      ADD_FAILURE() << where << ": " << statement.text << "\n  gives the exit "
                    << "status " << listed(stated) << ", and its examples "
                    << "show status " << listed(shown);
    }
    for (const std::string &name : statement.shown_by) {
      const std::string wrong = wrong_with(name);
      if (!wrong.empty()) {
        ADD_FAILURE() << where << ": shown by \"" << name << "\": " << wrong;
      }
    }
  }
}

constexpr std::string_view kReadme = "README.md";
constexpr std::string_view kContributing = "CONTRIBUTING.md";
constexpr std::string_view kManual = "man/inline5.1.in";
constexpr std::string_view kMarkdownShownBy =
    "<!-- shown by: Inline5.ArgumentsChangeNothing, ReadRules/Plain, gate "
    "readme -->";

TEST(Documents, ReadmeExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(examples_of(document(std::string(kReadme))));
}

TEST(Documents, ManualExamplesShowWhatTheyPrint) {
  expect_shown_as_documented(examples_of(document(std::string(kManual))));
}

TEST(Documents, ManualStatesWhatTheTestsShow) {
  expect_each_shown(document(std::string(kManual)).statements,
                    std::string(kManual),
                    ".\\\" shown by: Inline5.ArgumentsChangeNothing, "
                    "ReadRules/Plain, gate manual");
}

TEST(Documents, ReadmeStatesWhatTheTestsAndChecksShow) {
  expect_each_shown(document(std::string(kReadme)).statements,
                    std::string(kReadme), std::string(kMarkdownShownBy));
}

TEST(Documents, ContributingStatesWhatTheTestsAndChecksShow) {
  expect_each_shown(document(std::string(kContributing)).statements,
                    std::string(kContributing), std::string(kMarkdownShownBy));
}

// The words of `said` in backquotes; an unclosed one is the rest of it.
std::vector<std::string> quoted(const std::string &said) {
  std::vector<std::string> words;
  for (std::size_t open = said.find('`'); open != std::string::npos;
       open = said.find('`', open + 1)) {
    const std::size_t close = std::min(said.find('`', open + 1), said.size());
    words.push_back(said.substr(open + 1, close - open - 1));
    open = close;
  }
  return words;
}

// Whether the word `word` in backquotes is a path of the source tree, or of
// tests/: build folders are made by the builds, and ../ is outside the tree.
bool is_path(const std::string &word) {
  return word.find_first_of(" *'=") == std::string::npos &&
         word.rfind("build", 0) != 0 && word.rfind("../", 0) != 0 &&
         (word.find('/') != std::string::npos ||
          word.find(".cpp") != std::string::npos ||
          word.find(".hpp") != std::string::npos ||
          word.find(".bats") != std::string::npos);
}

// The files that CONTRIBUTING.md names, in backquotes, are there: in the
// source tree, or in tests/.
TEST(Documents, ContributingNamesFilesThatAreThere) {
  const std::string source = INLINE5_SOURCE_DIR "/";
  const std::string tests = INLINE5_SOURCE_DIR "/tests/";
  int named = 0;
  for (const Statement &statement :
       document(std::string(kContributing)).statements) {
    EXPECT_EQ(std::count(statement.said.begin(), statement.said.end(), '`') % 2,
              0)
        << kContributing << ":" << statement.line << ": an unclosed `";
    for (const std::string &word : quoted(statement.said)) {
      if (!is_path(word)) {
        continue;
      }
      ++named;
      const std::string in_source = source + word;
      const std::string in_tests = tests + word;
      EXPECT_TRUE(access(in_source.c_str(), F_OK) == 0 ||
                  access(in_tests.c_str(), F_OK) == 0)
          << kContributing << ":" << statement.line << " names " << word
          << ", which is not there";
    }
  }
  EXPECT_GT(named, 0) << kContributing << " names no file";
}

// Each fault of the command `command`, tests/catch-faults and their names, is
// one of tests/planted/ (fault.NAME.patch).
void expect_faults_there(std::string_view command) {
  for (const std::string &fault : words_of(std::string(command))) {
    std::string patch = INLINE5_SOURCE_DIR "/tests/planted/fault.";
    patch.append(fault).append(".patch");
    EXPECT_EQ(access(patch.c_str(), F_OK), 0)
        << kContributing << ": tests/catch-faults " << command << ": no fault "
        << fault << " (" << patch << ")";
  }
}

// The regular expression `pattern` of the ctest command `command` picks
// tests of this program, as ctest picks them by name: one at least.
void expect_tests_picked(std::string_view command, const std::string &pattern) {
  const std::regex picks(pattern, std::regex::extended);
  const std::vector<std::string> names = test_names();
  EXPECT_TRUE(std::any_of(
      names.begin(), names.end(),
      [&](const std::string &name) { return std::regex_search(name, picks); }))
      << kContributing << ": " << command << ": picks no test";
}

// What the command lines of CONTRIBUTING.md name is there: the faults that
// tests/catch-faults is given, and the tests that ctest's -R 'PATTERN'
// picks.
TEST(Documents, ContributingCommandsNameFaultsAndTestsThatAreThere) {
  constexpr std::string_view kFaults = "tests/catch-faults ";
  constexpr std::string_view kPattern = " -R '";
  int commands = 0;
  for (const Document::Code &line : document(std::string(kContributing)).code) {
    const std::string_view command = trimmed(line.text);
    const std::size_t pattern = command.find(kPattern);
    if (command.starts_with(kFaults)) {
      ++commands;
      expect_faults_there(command.substr(kFaults.size()));
    } else if (command.starts_with("ctest ") &&
               pattern != std::string_view::npos) {
      ++commands;
      const std::size_t from = pattern + kPattern.size();
      expect_tests_picked(command, std::string(command.substr(
                                       from, command.find('\'', from) - from)));
    }
  }
  EXPECT_GT(commands, 0) << kContributing
                         << " shows no command that names a fault or tests";
}

// The text of the file `file` of the source tree.
std::string source_file(const std::string &file) {
  return read_file(INLINE5_SOURCE_DIR "/" + file);
}

// The first group of the extended regular expression `pattern` in `text`, or
// "" if it is not there.
std::string matched(const std::string &text, const std::string &pattern) {
  std::smatch match;
  return std::regex_search(text, match,
                           std::regex(pattern, std::regex::extended))
             ? match.str(1)
             : "";
}

// `number` as printf's %g writes it: an ostream's default notation, with 6
// significant digits.
std::string as_g(double number) {
  std::ostringstream written;
  written << number;
  return written.str();
}

// A figure that the documents give and another file sets: the statements
// whose shown-by comment names its case of this table (Figures/NAME) give it,
// each at least once where `pattern` (an extended regular expression, its
// first group the figure) matches, and no other.
struct Figure {
  std::string name;
  std::string pattern;
  std::string (*source)(); // the figure as the file that sets it has it
  std::string of;          // what that is, as a failure says it
};

// What the quick start's build line ends with: its last command, which runs
// the program built on an example, run on the program under test.
std::string quick_start_prints() {
  for (const Document::Code &line : document(std::string(kReadme)).code) {
    const std::size_t last = line.text.rfind("&& ");
    const std::string command =
        last == std::string::npos ? "" : line.text.substr(last + 3);
    const std::size_t program = command.find("build/inline5");
    if (line.section == "Quick start" && program != std::string::npos) {
      const std::string out = shown_by_running(
          std::string(command).replace(program, 13, "inline5"));
      return out.ends_with('\n') ? out.substr(0, out.size() - 1) : out;
    }
  }
  return "(no line of the quick start runs build/inline5 last)";
}

// How many cases an ordinary user sees skipped, as a word: the tests whose
// names hold the word that .ci/gates/ordinary-user, which runs the tests as
// one, takes for the block-device cases and expects skipped.
std::string skipped_for_users() {
  static const std::array<std::string_view, 11> kCounts{
      "no",  "one",   "two",   "three", "four", "five",
      "six", "seven", "eight", "nine",  "ten"};
  const std::string word = matched(source_file(".ci/gates/ordinary-user"),
                                   "\nblock_devices=([A-Za-z]+)\n");
  if (word.empty()) {
    return {};
  }
  const std::vector<std::string> names = test_names();
  const auto count = static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [&](const std::string &name) {
        return name.find(word) != std::string::npos;
      }));
  return count < kCounts.size() ? std::string(kCounts[count])
                                : std::to_string(count);
}

// The version that .ci/gates/oldest-toolchains gives the oldest toolchain
// whose word (the package's name, or GoogleTest's version) `pattern` (an
// extended regular expression, its first group the version) matches.
std::string oldest(const std::string &pattern) {
  return matched(source_file(".ci/gates/oldest-toolchains"), pattern);
}

void PrintTo(const Figure &figure, std::ostream *os) {
  *os << figure.of << ", in the statements shown by Figures/" << figure.name;
}

class Figures : public testing::TestWithParam<Figure> {};

// The figures that `statement` gives where the pattern of `figure` matches:
// its first group.
std::set<std::string> figures_in(const Statement &statement,
                                 const Figure &figure) {
  const std::regex matching(figure.pattern, std::regex::extended);
  std::set<std::string> given;
  for (auto match = std::sregex_iterator(statement.said.begin(),
                                         statement.said.end(), matching);
       match != std::sregex_iterator(); ++match) {
    given.insert(match->str(1));
  }
  return given;
}

// The statement `statement` of the document `file` gives `figure` as
// `expected`, and no other.
void expect_given(std::string_view file, const Statement &statement,
                  const Figure &figure, const std::string &expected) {
  const std::set<std::string> given = figures_in(statement, figure);
  EXPECT_EQ(given, std::set<std::string>{expected})
      << file << ":" << statement.line << ": " << statement.text << "\n  gives "
      << (given.empty() ? "no figure" : listed(given)) << " where /"
      << figure.pattern << "/ matches; " << figure.of << " is " << expected;
}

TEST_P(Figures, AreThoseOfTheFilesThatSetThem) {
  const Figure &figure = GetParam();
  const std::string name = "Figures/" + figure.name;
  const std::string expected = figure.source();
  ASSERT_FALSE(expected.empty()) << figure.of << ": not found";
  int stating = 0;
  for (const std::string_view file : {kReadme, kContributing}) {
    for (const Statement &statement : document(std::string(file)).statements) {
      if (std::find(statement.shown_by.begin(), statement.shown_by.end(),
                    name) != statement.shown_by.end()) {
        ++stating;
        expect_given(file, statement, figure, expected);
      }
    }
  }
  EXPECT_GT(stating, 0) << "no statement of " << kReadme << " or "
                        << kContributing << " names " << name
                        << " as what shows it";
}

INSTANTIATE_TEST_SUITE_P(
    Documents, Figures,
    testing::Values(
        Figure{"StartupCost", "([0-9][0-9.]*) ?%",
               [] {
                 const std::string ratio = matched(source_file("bench/startup"),
                                                   "\nmax_ratio=([0-9.]+)\n");
                 return ratio.empty() ? ratio
                                      : as_g((std::stod(ratio) - 1) * 100);
               },
               "the instruction ratio of bench/startup's max_ratio, as a "
               "percentage more"},
        Figure{"OldestCMake", "CMake (3\\.[0-9]+) (or later|\\(for a build)",
               [] {
                 return matched(source_file("CMakeLists.txt"),
                                "cmake_minimum_required\\(VERSION "
                                "([0-9]+\\.[0-9]+)");
               },
               "the oldest CMake that CMakeLists.txt's "
               "cmake_minimum_required names"},
        Figure{"PresetsCMake", "(3\\.[0-9]+) or later for the presets",
               [] {
                 const std::string presets = source_file("CMakePresets.json");
                 const std::string major = matched(
                     presets, "\"cmakeMinimumRequired\": \\{ \"major\": "
                              "([0-9]+)");
                 const std::string minor =
                     matched(presets, "\"cmakeMinimumRequired\": \\{ "
                                      "\"major\": [0-9]+, \"minor\": ([0-9]+)");
                 return major.empty() || minor.empty() ? ""
                                                       : major + "." + minor;
               },
               "the CMake that CMakePresets.json's cmakeMinimumRequired "
               "names"},
        Figure{"QuickStartLine", "`(-?[0-9]+ +-?[0-9]+)`", quick_start_prints,
               "what the last command of the quick start's build line prints"},
        Figure{"GateLimit", "([0-9][0-9.]*) hours?",
               [] {
                 const std::string seconds = matched(
                     source_file(".ci/run"), "INLINE5_GATE_LIMIT:-([0-9]+)}");
                 return seconds.empty() ? seconds
                                        : as_g(std::stod(seconds) / 3600);
               },
               "the limit of a gate's time that .ci/run sets, in hours"},
        Figure{"PackageVersion", "inline5_([^_ `<]+)_[a-z0-9]+\\.deb",
               [] { return std::string(INLINE5_VERSION); },
               "the version that the build takes from the changelog's newest "
               "entry"},
        Figure{"PackageDescription", "^`inline5` (.+)$",
               [] {
                 const std::string_view text = INLINE5_DESCRIPTION;
                 return text.starts_with("inline5 ")
                            ? std::string(text.substr(8))
                            : std::string();
               },
               "the package's description in debian/control, after the "
               "program's name that begins it"},
        Figure{"SkippedForUsers", "([a-z]+) tests that did not run",
               skipped_for_users,
               "the count of block-device cases, which the gates that run "
               "the tests as an ordinary user expect skipped"},
        Figure{"CompilePeak", "compiles of ([0-9]+) MiB",
               [] {
                 return matched(
                     source_file(".ci/build-slot"),
                     "\npeak_kib=\\$\\(\\(([0-9]+) \\* 1024\\)\\)\n");
               },
               "the peak of the heaviest compile that .ci/build-slot "
               "counts a build slot's memory by, in MiB"},
        Figure{"OldestGCC", "GCC ([0-9]+)",
               [] { return oldest("\ncompilers=\\(g\\+\\+-([0-9]+) "); },
               "the oldest GCC, g++-N, that .ci/gates/oldest-toolchains "
               "builds with"},
        Figure{"OldestClang", "clang ([0-9]+)",
               [] {
                 return oldest("\ncompilers=\\([^)]* clang\\+\\+-([0-9]+)\\)");
               },
               "the oldest clang, clang++-N, that .ci/gates/oldest-toolchains "
               "builds with"},
        Figure{"OldestGoogleTest", "GoogleTest ([0-9]+\\.[0-9]+)",
               [] { return oldest("\ngtest_package=([0-9]+\\.[0-9]+)\\."); },
               "the oldest GoogleTest, the version of Debian's package that "
               ".ci/gates/oldest-toolchains builds with"}),
    case_name<Figure>);

// Each entry of the manual's EXIT STATUS, by the status it stands under: a
// tag that is a number N is "status N", and each tag after it, the message
// that its first word gives, stands under N.
std::map<std::string, int> exit_statuses() {
  std::map<std::string, int> listed;
  int status = -1;
  for (const Document::Tag &tag : document(std::string(kManual)).tags) {
    if (tag.section != "EXIT STATUS" || tag.words.empty()) {
      continue;
    }
    const std::string &word = tag.words[0];
    if (tag.words.size() == 1 && !word.empty() &&
        word.find_first_not_of("0123456789") == std::string::npos) {
      status = std::stoi(word);
      listed.try_emplace("status " + word, status);
    } else {
      listed[word] = status;
    }
  }
  return listed;
}

TEST(Documents, ManualGivesTheExitStatusOfEachOutcome) {
  struct Listed {
    std::string entry;
    std::string given; // the run's streams, as a failure shows them
    Outcome outcome;
  };
  // The run for `entry` on `input`, and on `output` where it is given.
  const auto run_for = [](std::string entry, const Stream &input,
                          const Stream &output = closed()) {
    const bool collected = output.fd.fd < 0;
    return Listed{std::move(entry),
                  "the run on " + described(input) + ", output " +
                      (collected ? "a pipe, collected" : described(output)),
                  collected ? run(input) : run(input, output)};
  };
  const std::vector<Listed> outcomes{
      run_for("status 0", pipe_holding("3 4\n")),
      run_for("status 1", opened("/", O_RDONLY | O_DIRECTORY)),
      run_for("inline5: read error: ", opened("/", O_RDONLY | O_DIRECTORY)),
      run_for("inline5: read error",
              nonblocking_pipe_holding("1 9223372036854775808")),
      run_for("inline5: write error: ", pipe_holding("3 4\n"),
              opened("/dev/full", O_WRONLY))};
  std::map<std::string, int> listed = exit_statuses();
  for (const Listed &tested : outcomes) {
    const auto found = listed.find(tested.entry);
    if (found == listed.end()) {
      ADD_FAILURE() << "EXIT STATUS lists no \"" << tested.entry << "\"";
      continue;
    }
    EXPECT_EQ(tested.outcome.status, found->second)
        << "\"" << tested.entry << "\" stands under status " << found->second
        << "; " << tested.given;
    if (tested.entry.rfind("inline5:", 0) == 0) {
      EXPECT_EQ(tested.outcome.err.rfind(tested.entry, 0), 0U)
          << "\"" << tested.entry
          << "\" is not what it writes: " << printable(tested.outcome.err)
          << "; " << tested.given;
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
