// The general command-line parser: similarity, program names, the colour rule and parsing
// against a small grammar of its own.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/args.h"
#include "platform/jaro.h"

namespace {

namespace args = sorvik::platform::args;
using args::OutcomeKind;

// Expected values are plain Jaro similarity rounded to six places, which is why a 1e-6 tolerance
// holds. For example, martha/marhta has 6 matches, and the swapped t/h pair counts as one
// transposition: (6/6 + 6/6 + 5/6) / 3 = 0.944444. mar/mark has 3 matches and none swapped: (3/3 +
// 3/4 + 3/3) / 3 = 0.916667, with no prefix bonus on top. Two empty strings score 1, but one empty
// side scores 0. Case counts, so Focus/focus falls short of 1.
TEST(ArgsJaro, KnownValues) {
  struct Case {
    const char* a;
    const char* b;
    double expected;
  };
  const Case cases[] = {
      {"", "", 1.0},
      {"a", "", 0.0},
      {"", "a", 0.0},
      {"abc", "xyz", 0.0},
      {"a", "a", 1.0},
      {"martha", "marhta", 0.944444},
      {"dixon", "dicksonx", 0.766667},
      {"jellyfish", "smellyfish", 0.896296},
      {"Focus", "focus", 0.866667},
      {"mar", "mark", 0.916667},
      {"mar", "marks", 0.866667},
      {"version", "portion", 0.714286},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 1.0},  // code points, not bytes
      {"\xc3\xa9", "e", 0.0},
  };
  for (const Case& c : cases) {
    // The message prints both inputs so a failing pair can be found among the rows.
    EXPECT_NEAR(sorvik::platform::jaro_similarity(c.a, c.b), c.expected, 1e-6) << c.a << " " << c.b;
  }
}

// The result is the last path component, ignoring trailing slashes and a trailing '.'. The given
// default is used when nothing usable remains: empty, '/', '.' and 'bin/..' all give 'prog'. Only
// the chosen component has to be valid UTF-8, so an invalid byte in the last component forces the
// default while one in an earlier component does not. A path that looks like an option, '--json',
// is returned as it stands.
TEST(ArgsDisplayName, LastComponentWhenValidUtf8) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {
      {"sorvik", "sorvik"},     {"/usr/local/bin/sv", "sv"}, {"./sv", "sv"},
      {"bin/sv/", "sv"},        {"bin/sv/.", "sv"},          {"", "prog"},
      {"/", "prog"},            {".", "prog"},               {"bin/..", "prog"},
      {"/opt/\xff", "prog"},    {"\xff/sv", "sv"},           {"--json", "--json"},
      {"/opt/d\xc3\xa9j\xc3\xa0", "d\xc3\xa9j\xc3\xa0"},
  };
  for (const Case& c : cases) EXPECT_EQ(args::display_name(c.path, "prog"), c.name) << c.path;
}

using Env = std::map<std::string, std::string>;

// The table gives this precedence. A non-empty NO_COLOR turns colour off, even against
// CLICOLOR_FORCE on a terminal. Otherwise a non-empty CLICOLOR_FORCE turns it on, even off a
// terminal and over CLICOLOR=0. Empty values of these two count as unset. Without forcing, a
// non-terminal never gets colour. On a terminal, CLICOLOR=0 turns colour off. TERM=dumb or an
// unset TERM also turns it off, unless CLICOLOR other than 0 or CI is present, even empty. An
// empty TERM still allows colour.
TEST(ArgsColour, RuleTable) {
  struct Case {
    Env env;
    bool terminal;
    bool colour;
  };
  const Case cases[] = {
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"NO_COLOR", ""}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"CLICOLOR_FORCE", ""}, {"TERM", "xterm"}}, false, false},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
      {{{"CLICOLOR", "0"}, {"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"TERM", "xterm"}}, false, false},
      {{{"TERM", "xterm"}}, true, true},
      {{{"TERM", ""}}, true, true},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"CLICOLOR", "1"}}, true, true},
      {{{"TERM", "dumb"}, {"CLICOLOR", ""}}, true, true},
      {{{"TERM", "dumb"}, {"CI", ""}}, true, true},
      {{}, true, false},
      {{{"CI", "true"}}, true, true},
  };
  for (const Case& c : cases) {
    // Mimics getenv over the case's map: an absent key yields nullptr, which the rule treats
    // differently from an empty string, as the rows with an empty CLICOLOR or CI show.
    const auto get = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    std::string label;
    // std::map iterates in sorted key order, so the label for a case is the same on every run.
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    EXPECT_EQ(args::colour_rule(get, c.terminal), c.colour) << label << "terminal=" << c.terminal;
  }
}

// Sets the colour variables for one case and restores them afterwards.
class ScopedColourEnv {
 public:
  // Every managed name is saved and cleared before the case is applied. Without this, values
  // inherited from the test runner, such as a real TERM or CI, would leak into a case that leaves
  // them unset.
  explicit ScopedColourEnv(const Env& env) {
    for (const char* name : kNames) {
      if (const char* v = std::getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
  }
  // All managed names are cleared first, so a name the case set but the runner lacked ends up
  // unset again; only names that had values are then restored.
  ~ScopedColourEnv() {
    for (const char* name : kNames) unsetenv(name);
    for (const auto& [k, v] : saved_) setenv(k.c_str(), v.c_str(), 1);
  }
  // Copying is deleted because each copy would restore the saved values again when destroyed.
  ScopedColourEnv(const ScopedColourEnv&) = delete;
  ScopedColourEnv& operator=(const ScopedColourEnv&) = delete;

 private:
  // Only these five names are saved and restored; the environment of a case should use no others.
  static constexpr const char* kNames[] = {"NO_COLOR", "CLICOLOR_FORCE", "CLICOLOR", "TERM", "CI"};
  // Holds the values present at construction, keyed by name. A name absent then has no entry here,
  // which is how the destructor knows to leave it unset.
  std::map<std::string, std::string> saved_;
};

// colour_enabled reads the real process environment and checks the descriptor itself. The test
// therefore gives it a genuine terminal, the slave side of a pseudo-terminal, and the write end of
// a pipe as a non-terminal.
TEST(ArgsColour, StreamsFromTheEnvironment) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // The master must be granted and unlocked before the slave named by ptsname can be opened.
  // O_NOCTTY keeps both sides from becoming the process's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const char* slave_name = ptsname(master);
  ASSERT_NE(slave_name, nullptr);
  const int terminal = open(slave_name, O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // Every on_terminal row depends on the slave counting as a terminal, so that premise is checked
  // before any case runs.
  ASSERT_EQ(isatty(terminal), 1);

  struct Case {
    Env env;
    bool on_terminal;
    bool colour;
  };
  const Case cases[] = {
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, true, false},
      {{{"CLICOLOR_FORCE", "1"}}, false, true},
      {{{"TERM", "xterm-256color"}}, false, false},
      {{{"TERM", "xterm-256color"}}, true, true},
      {{{"TERM", "dumb"}}, true, false},
      {{{"TERM", "dumb"}, {"CI", "1"}}, true, true},
      {{{"CLICOLOR", "0"}, {"TERM", "xterm"}}, true, false},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each case's variables are restored before the next case sets
    // its own.
    ScopedColourEnv scoped(c.env);
    std::string label;
    for (const auto& [k, v] : c.env) label += k + "=" + v + " ";
    // The xterm-256color pair differs only in the descriptor and flips the result; the NO_COLOR
    // pair stays off on both descriptors.
    EXPECT_EQ(args::colour_enabled(c.on_terminal ? terminal : pipe_fds[1]), c.colour)
        << label << (c.on_terminal ? "terminal" : "pipe");
  }
  // The descriptors are shared by all cases, so they are closed only after the loop.
  close(terminal);
  close(master);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

// A small grammar: a global option and flag, a subcommand with a required number, a
// repeatable list option and an option with the program's own parser.
args::Command tool() {
  // A fresh grammar is built on every call, and each parse in these tests gets its own.
  args::Command root("tool");
  args::Arg level;
  level.id = "level";
  level.long_name = "level";
  level.value_name = "LEVEL";
  // global lets --level appear before or after the subcommand; GlobalsLandInTheTopLevelMatches
  // shows its value is kept in the top-level matches only.
  level.global = true;
  args::Arg quiet;
  quiet.id = "quiet";
  quiet.long_name = "quiet";
  quiet.kind = args::ValueKind::Flag;
  quiet.global = true;
  // subcommand_required makes an empty command line an error whose report lists the subcommands,
  // including a help entry this grammar never adds. version makes -V print 'tool 9.9'.
  root.arg(level).arg(quiet).version("9.9").about("A tool").subcommand_required(true);

  args::Command run("run");
  args::Arg count;
  count.id = "count";
  count.long_name = "count";
  count.value_name = "COUNT";
  // Unsigned accepts a leading plus sign: '+12' is read as 12 in TakeRemovesValues.
  count.kind = args::ValueKind::Unsigned;
  // Required options are printed outside [OPTIONS] in the usage line, as in 'tool run [OPTIONS]
  // --count <COUNT>'.
  count.required = true;
  args::Arg tag;
  tag.id = "tag";
  tag.long_name = "tag";
  tag.value_name = "TAG";
  tag.kind = args::ValueKind::Choice;
  // Every occurrence is kept in command-line order, duplicates included, so three --tag options
  // give red, green, red.
  tag.repeatable = true;
  tag.possible_values = {"red", "green"};
  args::Arg size;
  size.id = "size";
  size.long_name = "size";
  size.value_name = "SIZE";
  // For a Custom option the callback turns the raw text into an int64 or an InvalidValue.
  // possible_values is still shown in the reports: '--size medium' lists small and large.
  size.kind = args::ValueKind::Custom;
  size.possible_values = {"small", "large"};
  size.custom = [](const args::Command&, const args::Arg*,
                   std::string_view raw) -> std::variant<std::int64_t, args::InvalidValue> {
    if (raw == "small") return std::int64_t{1};
    if (raw == "large") return std::int64_t{2};
    // Any other text is rejected, with the raw text carried in the InvalidValue.
    return args::InvalidValue{std::string(raw), {}, {}};
  };
  run.arg(count).arg(tag).arg(size).about("Run it");
  root.subcommand(std::move(run));
  return root;
}

// parse expects a whole argument vector, so the program name 'tool' goes in front; that name then
// appears in usage and error reports.
args::Outcome parse_tool(std::vector<std::string> words) {
  words.insert(words.begin(), "tool");
  return args::parse(tool(), words);
}

// A later occurrence of a global replaces an earlier one on either side of 'run': the third case
// ends with 'b'. A flag given twice stays true.
TEST(ArgsParse, GlobalsLandInTheTopLevelMatches) {
  struct Case {
    std::vector<std::string> words;
    std::optional<std::string> level;
    bool quiet;
  };
  const Case cases[] = {
      {{"--level", "a", "run", "--count", "1"}, "a", false},
      {{"run", "--count", "1", "--level=b", "--quiet"}, "b", true},
      {{"--level", "a", "--quiet", "run", "--level", "b", "--count", "1", "--quiet"}, "b", true},
      {{"run", "--count", "1"}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    args::Outcome o = parse_tool(c.words);
    ASSERT_EQ(o.kind, OutcomeKind::Accepted) << o.plain;
    EXPECT_EQ(o.matches.take_string("level"), c.level);
    EXPECT_EQ(o.matches.take_flag("quiet"), c.quiet);
    ASSERT_NE(o.matches.subcommand_matches(), nullptr);
    // The global never shows up in the subcommand's matches, even when it was given after 'run'.
    EXPECT_FALSE(o.matches.subcommand_matches()->contains("level"));
    EXPECT_EQ(o.matches.subcommand_name(), "run");
  }
}

// Each take_ call hands a value over and removes it, so a second take finds nothing: nullopt for a
// single value, an empty vector for a list.
TEST(ArgsParse, TakeRemovesValues) {
  args::Outcome o = parse_tool({"run", "--count", "+12", "--tag", "red", "--tag=green", "--tag",
                                "red", "--size", "large"});
  ASSERT_EQ(o.kind, OutcomeKind::Accepted) << o.plain;
  args::Matches& m = *o.matches.subcommand_matches();
  EXPECT_TRUE(m.contains("count"));
  EXPECT_EQ(m.take_unsigned("count"), 12u);
  EXPECT_FALSE(m.contains("count"));
  EXPECT_EQ(m.take_unsigned("count"), std::nullopt);
  EXPECT_EQ(m.take_strings("tag"), (std::vector<std::string>{"red", "green", "red"}));
  EXPECT_TRUE(m.take_strings("tag").empty());
  EXPECT_EQ(m.take_custom("size"), 2);
  // count was removed by take_unsigned, so asking for it as a string also returns nullopt.
  EXPECT_EQ(m.take_string("count"), std::nullopt);
}

// Each case checks the outcome kind and the exact plain text. The report for an unknown '--siz'
// suggests the closest option, '--size'. For 'run -hV', help wins over version: it lists run's own
// options, then the globals, then -h, and the text has no version line.
TEST(ArgsParse, ReportsOfTheSmallGrammar) {
  struct Case {
    std::vector<std::string> words;
    OutcomeKind kind;
    const char* text;
  };
  const Case cases[] = {
      {{"-V"}, OutcomeKind::VersionRequested, "tool 9.9\n"},
      {{}, OutcomeKind::Error,
       "error: 'tool' requires a subcommand but one was not provided\n"
       "  [subcommands: run, help]\n"
       "\n"
       "Usage: tool [OPTIONS] <COMMAND>\n"
       "\n"
       "For more information, try '--help'.\n"},
      {{"run", "--count", "1", "--size", "medium"}, OutcomeKind::Error,
       "error: invalid value 'medium' for '--size <SIZE>'\n"
       "  [possible values: small, large]\n"
       "\n"
       "For more information, try '--help'.\n"},
      {{"run", "--count", "1", "--siz", "small"}, OutcomeKind::Error,
       "error: unexpected argument '--siz' found\n"
       "\n"
       "  tip: a similar argument exists: '--size'\n"
       "\n"
       "Usage: tool run --count <COUNT> --size <SIZE>\n"
       "\n"
       "For more information, try '--help'.\n"},
      {{"run", "--tag", "\xff"}, OutcomeKind::Error,
       "error: invalid UTF-8 was detected in one or more arguments\n"
       "\n"
       "Usage: tool run [OPTIONS] --count <COUNT>\n"
       "\n"
       "For more information, try '--help'.\n"},
      {{"run", "-hV"}, OutcomeKind::HelpRequested,
       "Run it\n"
       "\n"
       "Usage: tool run [OPTIONS] --count <COUNT>\n"
       "\n"
       "Options:\n"
       "      --count <COUNT>\n"
       "      --tag <TAG>      [possible values: red, green]\n"
       "      --size <SIZE>    [possible values: small, large]\n"
       "      --level <LEVEL>\n"
       "      --quiet\n"
       "  -h, --help           Print help\n"},
  };
  for (const Case& c : cases) {
    const args::Outcome o = parse_tool(c.words);
    std::string label;
    // Brackets make empty words and spaces inside words visible in the failure message.
    for (const std::string& w : c.words) label += "[" + w + "]";
    EXPECT_EQ(o.kind, c.kind) << label;
    EXPECT_EQ(o.plain, c.text) << label;
  }
}

TEST(ArgsParse, CutCommandLinesNeverCrash) {
  // Every prefix of a long valid command line parses to some outcome with a text or values.
  const std::vector<std::string> full = {"tool", "--level", "x", "run", "--count", "3", "--tag",
                                         "red", "--size", "small", "--quiet", "--", "extra"};
  // n runs from 0 to the full length inclusive. That covers the empty vector, with no program name
  // at all, and the complete line including '--' and a trailing word.
  for (std::size_t n = 0; n <= full.size(); ++n) {
    // The cast gives the offset the signed type that iterator arithmetic takes.
    const std::vector<std::string> argv(full.begin(), full.begin() + static_cast<long>(n));
    const args::Outcome o = args::parse(tool(), argv);
    // Accepted outcomes carry values rather than text, so only the others must have a non-empty
    // report ending in a newline.
    if (o.kind != OutcomeKind::Accepted) {
      EXPECT_FALSE(o.plain.empty()) << n;
      EXPECT_EQ(o.plain.back(), '\n') << n;
    }
  }
}

}  // namespace
