// The sorvik command line: every report text of a rejected command line, the help of every
// command, and the Cli of accepted command lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/cli_args.h"
#include "main/grammar.h"
#include "platform/args.h"

namespace {

using sorvik::cli::build_cli_command;
using sorvik::cli::cli_from_matches;
namespace args = sorvik::platform::args;
using args::ErrorKind;
using args::OutcomeKind;

// Returns one grammar built on first use and shared by every test that calls run, run_with or
// parse_mark_state. It is built by handing a root Command named "sorvik" to build_cli_command.
// DefinitionIsTheSameOnEveryBuild builds a second one and compares it against this one.
const args::Command& grammar() {
  // A function-local static is initialized once, even if several threads make the first call at
  // the same time, so the grammar is never rebuilt per test.
  static const args::Command command = build_cli_command(args::Command("sorvik"));
  return command;
}

// Puts the program word in front of the words, because parse reads the first element as the
// program name. ProgramNameFromPath shows that error and usage texts then use its last path part,
// for example "/opt/tools/sv" gives "sv".
args::Outcome run_with(const std::string& program, const std::vector<std::string>& words) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), words.begin(), words.end());
  return args::parse(grammar(), argv);
}

// Fixes the program word to "sorvik", so every expected text in the report and help tests names
// "sorvik".
args::Outcome run(const std::vector<std::string>& words) { return run_with("sorvik", words); }

// Wraps each word in brackets so that empty words and leading or trailing blanks show up in
// failure messages. For example, {"list", "--state", ""} becomes "[list][--state][]".
std::string label(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += "[" + w + "]";
  return out;
}

// The material reference used in every after-help example. The expected descriptions in
// EveryAfterHelpExampleParses are built from it, so the help texts and this constant must change
// together.
constexpr const char* kMaterial = "https://example.com/books/dasi-example-guide";

// The complete top-level help, expected byte for byte for no words, a lone "--", --help, -h and
// help, with or without --json. Its tail equals the "top" entry of kAfterHelps plus one newline,
// which TopLevelHelpEndsWithItsAfterHelp checks separately.
const char* const kTopHelp =
    "Keep a local log of a person's or agent's interactions with books, articles and other materials\n"
    "\n"
    "Usage: sorvik [OPTIONS] <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  add    Save a material reference and any supplied account of interaction\n"
    "  list   List saved interactions\n"
    "  get    Read one record and its revision\n"
    "  edit   Correct one record\n"
    "  rm     Delete one record's content\n"
    "  mark   Set or clear a material's Focus/Later mark\n"
    "  marks  Read material marks and their revisions\n"
    "  help   Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "      --data-dir <DATA_DIR>  Required for data commands: absolute private directory outside public code checkouts\n"
    "      --json                 JSON results on stdout and errors on stderr; output only\n"
    "  -h, --help                 Print help\n"
    "  -V, --version              Print version\n"
    "\n"
    "Start:\n"
    "  sorvik add --help\n"
    "\n"
    "Use the same private data directory for later commands. Keep real records outside\n"
    "public code checkouts. Saving a reference alone does not claim reading.\n"
    "The actor is the person or agent who interacted with the material.\n"
    "\n"
    "Use sorvik <command> --help for its fields, example and recovery steps.\n"
    "Exit codes: 0 success; 1 operation/storage error; 2 flag parsing error;\n"
    "3 revision or ID conflict. After an uncertain write, read the current state.\n";

// Shared tails of error reports, joined to the case texts by string-literal concatenation. MORE
// closes every error report; the two usage macros add a blank line and the usage line that the
// expected text uses.
#define MORE "\nFor more information, try '--help'.\n"
// Only the usage line with [OPTIONS] is here. When arguments are missing or a tip names an
// argument, the report shows a usage line without [OPTIONS] that lists those arguments instead, so
// those cases spell it out in full.
#define ADD_USAGE "\nUsage: sorvik add [OPTIONS] --material <MATERIAL> --actor <ACTOR>\n"
#define TOP_USAGE "\nUsage: sorvik [OPTIONS] <COMMAND>\n"

// One command line and its exact expected result: the outcome kind, the error kind (None for help
// and version), and the complete plain text.
struct ReportCase {
  std::vector<std::string> words;
  OutcomeKind kind;
  ErrorKind error;
  const char* text;
};

// Rejected command lines, plus version and help requests, must produce exactly these kinds and
// texts, since scripts and users read them.
TEST(GrammarReport, ExactTexts) {
  // Notable cases: empty words and a lone "--" print help as HelpNothingNamed, but a lone --json
  // or --data-dir is MissingSubcommand. A near miss such as "Focus" gets a tip, while "soon" does
  // not. An empty --state or --data-dir value is NoValue, but an empty --if-revision value goes
  // through number parsing. 18446744073709551616 is one more than the largest 64-bit unsigned
  // value. "-1" is read as an unknown flag. A repeated option is ArgumentConflict. A word after
  // "--" is an unexpected argument, and an invalid UTF-8 byte in a value is InvalidUtf8.
  const ReportCase cases[] = {
      {{"--version"}, OutcomeKind::VersionRequested, ErrorKind::None, "sorvik 0.1.2\n"},
      {{"-V"}, OutcomeKind::VersionRequested, ErrorKind::None, "sorvik 0.1.2\n"},
      {{"--json", "--version"}, OutcomeKind::VersionRequested, ErrorKind::None, "sorvik 0.1.2\n"},
      {{}, OutcomeKind::HelpNothingNamed, ErrorKind::None, kTopHelp},
      {{"--"}, OutcomeKind::HelpNothingNamed, ErrorKind::None, kTopHelp},
      {{"--help"}, OutcomeKind::HelpRequested, ErrorKind::None, kTopHelp},
      {{"-h"}, OutcomeKind::HelpRequested, ErrorKind::None, kTopHelp},
      {{"help"}, OutcomeKind::HelpRequested, ErrorKind::None, kTopHelp},
      {{"--json", "--help"}, OutcomeKind::HelpRequested, ErrorKind::None, kTopHelp},
      {{"--json"}, OutcomeKind::Error, ErrorKind::MissingSubcommand,
       "error: 'sorvik' requires a subcommand but one was not provided\n"
       "  [subcommands: add, list, get, edit, rm, mark, marks, help]\n" TOP_USAGE MORE},
      {{"--data-dir", "/d"}, OutcomeKind::Error, ErrorKind::MissingSubcommand,
       "error: 'sorvik' requires a subcommand but one was not provided\n"
       "  [subcommands: add, list, get, edit, rm, mark, marks, help]\n" TOP_USAGE MORE},
      {{"list", "--state", "Focus"}, OutcomeKind::Error, ErrorKind::InvalidValue,
       "error: invalid value 'Focus' for '--state <STATE>'\n"
       "  [possible values: focus, later, none]\n"
       "\n"
       "  tip: a similar value exists: 'focus'\n" MORE},
      {{"list", "--state", " focus"}, OutcomeKind::Error, ErrorKind::InvalidValue,
       "error: invalid value ' focus' for '--state <STATE>'\n"
       "  [possible values: focus, later, none]\n"
       "\n"
       "  tip: a similar value exists: 'focus'\n" MORE},
      {{"list", "--state", "soon"}, OutcomeKind::Error, ErrorKind::InvalidValue,
       "error: invalid value 'soon' for '--state <STATE>'\n"
       "  [possible values: focus, later, none]\n" MORE},
      {{"list", "--state", "\xff"}, OutcomeKind::Error, ErrorKind::InvalidValue,
       "error: invalid value '\xEF\xBF\xBD' for '--state <STATE>'\n"
       "  [possible values: focus, later, none]\n" MORE},
      {{"list", "--state", ""}, OutcomeKind::Error, ErrorKind::NoValue,
       "error: a value is required for '--state <STATE>' but none was supplied\n"
       "  [possible values: focus, later, none]\n" MORE},
      {{"list", "--state"}, OutcomeKind::Error, ErrorKind::NoValue,
       "error: a value is required for '--state <STATE>' but none was supplied\n"
       "  [possible values: focus, later, none]\n" MORE},
      {{"--data-dir", "", "list"}, OutcomeKind::Error, ErrorKind::NoValue,
       "error: a value is required for '--data-dir <DATA_DIR>' but none was supplied\n" MORE},
      {{"list", "--data-dir="}, OutcomeKind::Error, ErrorKind::NoValue,
       "error: a value is required for '--data-dir <DATA_DIR>' but none was supplied\n" MORE},
      {{"add", "--material", "--actor", "a"}, OutcomeKind::Error, ErrorKind::NoValue,
       "error: a value is required for '--material <MATERIAL>' but none was supplied\n" MORE},
      {{"edit", "--id", "a", "--if-revision", "1", "--clear", "interaction_date"},
       OutcomeKind::Error, ErrorKind::InvalidValue,
       "error: invalid value 'interaction_date' for '--clear <CLEAR>'\n"
       "  [possible values: original, interaction-date, action, portion, context, note, artifact]\n"
       "\n"
       "  tip: a similar value exists: 'interaction-date'\n" MORE},
      {{"edit", "--id", "a", "--if-revision", "1", "--clear", ""}, OutcomeKind::Error,
       ErrorKind::NoValue,
       "error: a value is required for '--clear <CLEAR>' but none was supplied\n"
       "  [possible values: original, interaction-date, action, portion, context, note, artifact]\n" MORE},
      {{"edit", "--id", "a", "--if-revision", "18446744073709551616"}, OutcomeKind::Error,
       ErrorKind::ValueValidation,
       "error: invalid value '18446744073709551616' for '--if-revision <IF_REVISION>': "
       "number too large to fit in target type\n" MORE},
      {{"rm", "--id", "a", "--if-revision", "1x"}, OutcomeKind::Error, ErrorKind::ValueValidation,
       "error: invalid value '1x' for '--if-revision <IF_REVISION>': invalid digit found in string\n" MORE},
      {{"rm", "--id", "a", "--if-revision", ""}, OutcomeKind::Error, ErrorKind::ValueValidation,
       "error: invalid value '' for '--if-revision <IF_REVISION>': "
       "cannot parse integer from empty string\n" MORE},
      {{"mark", "--if-revision=+", "--material", "m", "--state", "none"}, OutcomeKind::Error,
       ErrorKind::ValueValidation,
       "error: invalid value '+' for '--if-revision <IF_REVISION>': invalid digit found in string\n" MORE},
      {{"mark", "--if-revision", "++7"}, OutcomeKind::Error, ErrorKind::ValueValidation,
       "error: invalid value '++7' for '--if-revision <IF_REVISION>': invalid digit found in string\n" MORE},
      {{"add", "--material", "a", "--actor", "b", "--material", "c"}, OutcomeKind::Error,
       ErrorKind::ArgumentConflict,
       "error: the argument '--material <MATERIAL>' cannot be used multiple times\n" ADD_USAGE MORE},
      {{"add", "--json", "--json"}, OutcomeKind::Error, ErrorKind::ArgumentConflict,
       "error: the argument '--json' cannot be used multiple times\n" ADD_USAGE MORE},
      {{"add"}, OutcomeKind::Error, ErrorKind::MissingRequiredArgument,
       "error: the following required arguments were not provided:\n"
       "  --material <MATERIAL>\n"
       "  --actor <ACTOR>\n"
       "\n"
       "Usage: sorvik add --material <MATERIAL> --actor <ACTOR>\n" MORE},
      {{"--json", "mark", "--state", "focus"}, OutcomeKind::Error,
       ErrorKind::MissingRequiredArgument,
       "error: the following required arguments were not provided:\n"
       "  --material <MATERIAL>\n"
       "  --if-revision <IF_REVISION>\n"
       "\n"
       "Usage: sorvik mark --material <MATERIAL> --state <STATE> --if-revision <IF_REVISION>\n" MORE},
      {{"--json=yes"}, OutcomeKind::Error, ErrorKind::TooManyValues,
       "error: unexpected value 'yes' for '--json' found; no more were expected\n" TOP_USAGE MORE},
      {{"marks", "--help=x"}, OutcomeKind::Error, ErrorKind::TooManyValues,
       "error: unexpected value 'x' for '--help' found; no more were expected\n"
       "\n"
       "Usage: sorvik marks [OPTIONS]\n" MORE},
      {{"add", "--materal", "x"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument '--materal' found\n"
       "\n"
       "  tip: a similar argument exists: '--material'\n"
       "\n"
       "Usage: sorvik add --material <MATERIAL> --actor <ACTOR>\n" MORE},
      {{"add", "--bogus=1"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument '--bogus' found\n" ADD_USAGE MORE},
      {{"--materal", "x", "add"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument '--materal' found\n"
       "\n"
       "  tip: 'add --material' exists\n" TOP_USAGE MORE},
      {{"add", "--version"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument '--version' found\n"
       "\n"
       "  tip: a similar argument exists: '--portion'\n"
       "\n"
       "Usage: sorvik add --material <MATERIAL> --actor <ACTOR> --portion <PORTION>\n" MORE},
      {{"add", "-V"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument '-V' found\n" ADD_USAGE MORE},
      {{"edit", "--id", "a", "--if-revision", "-1"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument '-1' found\n"
       "\n"
       "Usage: sorvik edit [OPTIONS] --id <ID> --if-revision <IF_REVISION>\n" MORE},
      {{"add", "--material", "a", "--actor", "b", "--", "--json"}, OutcomeKind::Error,
       ErrorKind::UnknownArgument, "error: unexpected argument '--json' found\n" ADD_USAGE MORE},
      {{"get", "--id", "a", "extra"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument 'extra' found\n\nUsage: sorvik get [OPTIONS] --id <ID>\n" MORE},
      {{"ad"}, OutcomeKind::Error, ErrorKind::InvalidSubcommand,
       "error: unrecognized subcommand 'ad'\n"
       "\n"
       "  tip: a similar subcommand exists: 'add'\n"
       "  tip: to pass 'ad' as a value, use 'sorvik -- ad'\n" TOP_USAGE MORE},
      {{"mar"}, OutcomeKind::Error, ErrorKind::InvalidSubcommand,
       "error: unrecognized subcommand 'mar'\n"
       "\n"
       "  tip: some similar subcommands exist: 'marks', 'mark'\n"
       "  tip: to pass 'mar' as a value, use 'sorvik -- mar'\n" TOP_USAGE MORE},
      {{"frobnicate"}, OutcomeKind::Error, ErrorKind::InvalidSubcommand,
       "error: unrecognized subcommand 'frobnicate'\n" TOP_USAGE MORE},
      {{"--", "add"}, OutcomeKind::Error, ErrorKind::UnknownArgument,
       "error: unexpected argument 'add' found\n"
       "\n"
       "  tip: subcommand 'add' exists; to use it, remove the '--' before it\n" TOP_USAGE MORE},
      {{"help", "frobnicate"}, OutcomeKind::Error, ErrorKind::InvalidSubcommand,
       "error: unrecognized subcommand 'frobnicate'\n" TOP_USAGE MORE},
      {{"add", "--material", "a", "--actor", "b", "--note", "\xc3"}, OutcomeKind::Error,
       ErrorKind::InvalidUtf8,
       "error: invalid UTF-8 was detected in one or more arguments\n" ADD_USAGE MORE},
  };
  // Every case runs against the shared grammar with the default program word. EXPECT lets the loop
  // go on after a failure, and label shows which case failed.
  for (const ReportCase& c : cases) {
    const args::Outcome o = run(c.words);
    EXPECT_EQ(o.kind, c.kind) << label(c.words);
    EXPECT_EQ(o.error, c.error) << label(c.words);
    // Only the uncoloured text is compared here; the coloured form is checked once in
    // ColouredTextStylesAndStripsToPlain.
    EXPECT_EQ(o.plain, c.text) << label(c.words);
  }
}

// The program word changes the name shown in errors and usage, but not the version text.
TEST(GrammarReport, ProgramNameFromPath) {
  // One program word, the words after it, and the exact plain text expected.
  struct Case {
    std::string program;
    std::vector<std::string> words;
    const char* text;
  };
  // A path keeps only its last part ("/opt/tools/sv" and "./sv" become "sv"). A program word that
  // is not valid UTF-8 falls back to "sorvik", which is why that case ends with TOP_USAGE. "-V"
  // under "/bin/other" still prints "sorvik" and its version.
  const Case cases[] = {
      {"/opt/tools/sv", {"--json"},
       "error: 'sv' requires a subcommand but one was not provided\n"
       "  [subcommands: add, list, get, edit, rm, mark, marks, help]\n"
       "\n"
       "Usage: sv [OPTIONS] <COMMAND>\n" MORE},
      {"/opt/\xff\xfe", {"--json"},
       "error: 'sorvik' requires a subcommand but one was not provided\n"
       "  [subcommands: add, list, get, edit, rm, mark, marks, help]\n" TOP_USAGE MORE},
      {"./sv", {"ad"},
       "error: unrecognized subcommand 'ad'\n"
       "\n"
       "  tip: a similar subcommand exists: 'add'\n"
       "  tip: to pass 'ad' as a value, use 'sv -- ad'\n"
       "\n"
       "Usage: sv [OPTIONS] <COMMAND>\n" MORE},
      {"sv", {"add"},
       "error: the following required arguments were not provided:\n"
       "  --material <MATERIAL>\n"
       "  --actor <ACTOR>\n"
       "\n"
       "Usage: sv add --material <MATERIAL> --actor <ACTOR>\n" MORE},
      {"/bin/other", {"-V"}, "sorvik 0.1.2\n"},
  };
  // Only the plain text is checked, since kind and error kind for these lines are already covered
  // by ExactTexts.
  for (const Case& c : cases) {
    EXPECT_EQ(run_with(c.program, c.words).plain, c.text) << c.program << label(c.words);
  }
}

// Uses a case whose report carries a tip and possible values, so several styled parts are present.
TEST(GrammarReport, ColouredTextStylesAndStripsToPlain) {
  const args::Outcome o = run({"list", "--state", "Focus"});
  // The coloured form must actually differ, otherwise the strip check below would prove nothing.
  EXPECT_NE(o.coloured, o.plain);
  // rfind with position 0 is a starts-with check: the coloured text must open with an escape
  // sequence.
  EXPECT_EQ(o.coloured.rfind("\x1b[", 0), 0u) << o.coloured;
  std::string stripped;
  // Removes every escape sequence from ESC up to and including its closing 'm'. After find moves i
  // onto the 'm', continue and ++i step past it.
  for (std::size_t i = 0; i < o.coloured.size(); ++i) {
    if (o.coloured[i] == '\x1b') {
      i = o.coloured.find('m', i);
      continue;
    }
    stripped += o.coloured[i];
  }
  // Equality after stripping shows that colouring only inserts escape sequences and never changes
  // the words.
  EXPECT_EQ(stripped, o.plain);
  // Asking for text without colour must give exactly the plain field.
  EXPECT_EQ(o.text(false), o.plain);
}

// The after-help texts as users see them.
struct AfterHelp {
  // The subcommand name as typed, or "top" for the root command's text.
  const char* command;
  // Stored without a trailing newline. The help tests add a blank line before it and one newline
  // after it when matching the end of a help page.
  const char* text;
};
// Looked up by after_help_of for the tail of each help page. Lines of the form two blanks then
// "sorvik " are also run as command lines by EveryAfterHelpExampleParses, so editing an example
// also means editing the expected descriptions there. The ORVIK_DEMO_DIR assignment lines are not
// matched by that search.
const AfterHelp kAfterHelps[] = {
    {"top",
      "Start:\n"
      "  sorvik add --help\n"
      "\n"
      "Use the same private data directory for later commands. Keep real records outside\n"
      "public code checkouts. Saving a reference alone does not claim reading.\n"
      "The actor is the person or agent who interacted with the material.\n"
      "\n"
      "Use sorvik <command> --help for its fields, example and recovery steps.\n"
      "Exit codes: 0 success; 1 operation/storage error; 2 flag parsing error;\n"
      "3 revision or ID conflict. After an uncertain write, read the current state."},
    {"add",
      "Only --material and --actor are required record fields. Other fields are optional.\n"
      "The data directory is initialized on the first write. Use a persistent private\n"
      "directory for real records. A material reference alone claims no reading.\n"
      "\n"
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
      "\n"
      "The result contains record.id and record.revision. Keep the ID for later reads\n"
      "and changes. A new record starts at revision 1.\n"
      "\n"
      "Retry: choose and retain --id before sending add. The same ID and all the same\n"
      "supplied fields confirm the existing record only while it is still at revision 1.\n"
      "Changed fields, an edited record or a deleted ID produce a conflict.\n"
      "If an automatically generated ID is lost, recover with list --material and get;\n"
      "do not blindly repeat add. If several records match, the result is unresolved."},
    {"list",
      "Lists live interactions, newest recording time first, then ascending ID for ties.\n"
      "Filters combine with AND. Omit --state for All. --state none includes materials\n"
      "that were never marked and materials whose marks were cleared.\n"
      "The optional interaction date does not control this order.\n"
      "\n"
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json list --material https://example.com/books/dasi-example-guide\n"
      "\n"
      "The result contains a records array, with each record's ID and revision.\n"
      "Reads require an initialized data directory. Malformed data makes the whole list\n"
      "fail without partial output. Deletion receipts are available through get."},
    {"get",
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
      "\n"
      "The result contains record. Use record.revision as --if-revision when editing\n"
      "or deleting this record. Read again before a later change.\n"
      "A deleted record returns its ID/revision deletion receipt with status deleted.\n"
      "An unknown ID is an error. This command does not change data."},
    {"edit",
      "First read get --id with the same data directory. Copy record.revision into\n"
      "--if-revision. Supply at least one field to change or --clear FIELD.\n"
      "Omitted fields, the record ID and recording time stay unchanged.\n"
      "--clear removes an optional field; repeat it to clear several fields.\n"
      "\n"
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json edit --id dasi-example-1 --if-revision 1 --note \"Dasi Example correction\"\n"
      "\n"
      "Revision 1 is valid here because the example just created this record.\n"
      "The result contains record with its updated revision.\n"
      "\n"
      "On a revision conflict, get the current record and reconsider the change.\n"
      "Do not merely increase --if-revision and repeat. After an uncertain result,\n"
      "use get to compare fields and revision with the intended change. A matching\n"
      "value alone does not prove which caller wrote it."},
    {"rm",
      "First read get --id with the same data directory. Copy record.revision into\n"
      "--if-revision. Deletion removes content and keeps an ID/revision receipt.\n"
      "The ID stays reserved; it cannot be reused for a new record.\n"
      "\n"
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json rm --id dasi-example-1 --if-revision 1\n"
      "\n"
      "Revision 1 is valid here because the example just created this record.\n"
      "The result contains record with status deleted and its new revision.\n"
      "\n"
      "After an uncertain deletion, repeat rm with the same pre-deletion revision\n"
      "to confirm its receipt without another write, or read get.\n"
      "On a conflict, read get and reconsider the deletion; do not guess a revision.\n"
      "Filesystem blocks and external backups are not securely erased."},
    {"mark",
      "First run marks with the same data directory. Find the exact material reference\n"
      "in its marks object and use that entry's revision as --if-revision.\n"
      "Use 0 only if the material is absent. Mark and record revisions are separate.\n"
      "\n"
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json marks\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json mark --material https://example.com/books/dasi-example-guide --state focus --if-revision 0\n"
      "\n"
      "Revision 0 is valid here because the example's marks object is empty.\n"
      "The result contains material and mark with its state and updated revision.\n"
      "Focus and Later are mutually exclusive. --state none clears the mark and\n"
      "increments its revision; it does not reset to 0. Marks are independent of records.\n"
      "Marks can exist without records; mark can initialize an empty data directory.\n"
      "\n"
      "On a conflict, run marks and reconsider the change. Do not merely increase\n"
      "the revision and repeat. After an uncertain result, compare the material's\n"
      "state and revision with the intended change; matching values alone do not\n"
      "prove which caller wrote them."},
    {"marks",
      "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
      "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json mark --material https://example.com/books/dasi-example-guide --state focus --if-revision 0\n"
      "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json marks\n"
      "\n"
      "The result contains a marks object keyed by exact material references.\n"
      "Each entry has state and revision. Use that revision when changing the mark.\n"
      "A cleared mark remains present with state none and its current revision;\n"
      "only an absent entry uses revision 0. Reads require an initialized directory.\n"
      "This command does not change data or read interaction records."},
};

// Expected visible parts of one subcommand's help page. They are checked in order, and the full
// text is not compared.
struct HelpCase {
  // The subcommand word, used both to run "<command> --help" and to look up its after-help.
  const char* command;
  // First line of the page, followed by a blank line and then the usage line.
  const char* about;
  // The full usage line, including the program word "sorvik".
  const char* usage;
  // Pairs: the display form with its two trailing blanks, then the text that must end the same
  // line. The vector must have an even length; a leftover odd element would be ignored.
  std::vector<const char*> lines;  // each option's help text, with its possible values
};

// Same wording as on the top-level page. It is repeated on every subcommand page because
// --data-dir and --json are accepted at either level.
const char* const kDataDirLine =
    "Required for data commands: absolute private directory outside public code checkouts";
// Shared help line of --json for every subcommand page.
const char* const kJsonLine = "JSON results on stdout and errors on stderr; output only";

// Covers each subcommand except help, whose page has no options and is checked on its own. The
// static vector is built on the first call.
const std::vector<HelpCase>& help_cases() {
  static const std::vector<HelpCase> cases = {
      {"add", "Save a material reference and any supplied account of interaction",
       "Usage: sorvik add [OPTIONS] --material <MATERIAL> --actor <ACTOR>",
       {"--id <ID>  ", "Choose and retain before add for safe retries; 1..64 lowercase ASCII letters, digits, '-' or '_'; no Windows device names",
        "--material <MATERIAL>  ", "Exact URL or other material reference; stored without fetching or normalization",
        "--actor <ACTOR>  ", "Person or agent who interacted with the material; do not infer from the caller",
        "--original <ORIGINAL>  ", "Original statement, stored exactly as supplied",
        "--interaction-date <INTERACTION_DATE>  ", "Date of the interaction, YYYY-MM-DD; separate from when this record is saved",
        "--action <ACTION>  ", "Supplied action label, for example opened or read; no action is inferred",
        "--portion <PORTION>  ", "Part of the material, for example introduction or pages 1-5",
        "--context <CONTEXT>  ", "Context text; list --context matches a case-sensitive substring",
        "--note <NOTE>  ", "Additional note about this record",
        "--artifact <ARTIFACT>  ", "Reference to related output, stored without fetching",
        "--data-dir <DATA_DIR>  ", kDataDirLine, "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
      {"list", "List saved interactions", "Usage: sorvik list [OPTIONS]",
       {"--material <MATERIAL>  ", "Exact material reference; no URL normalization",
        "--context <CONTEXT>  ", "Case-sensitive substring in context",
        "--state <STATE>  ", "Current material mark; omit for All [possible values: focus, later, none]",
        "--data-dir <DATA_DIR>  ", kDataDirLine, "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
      {"get", "Read one record and its revision", "Usage: sorvik get [OPTIONS] --id <ID>",
       {"--id <ID>  ", "Record ID from add or list", "--data-dir <DATA_DIR>  ", kDataDirLine,
        "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
      {"edit", "Correct one record",
       "Usage: sorvik edit [OPTIONS] --id <ID> --if-revision <IF_REVISION>",
       {"--id <ID>  ", "Record ID from add or list",
        "--if-revision <IF_REVISION>  ", "Current record.revision from get; read before changing",
        "--material <MATERIAL>  ", "Correct the exact material reference; no fetching or normalization",
        "--actor <ACTOR>  ", "Correct the stated person or agent; do not infer from the caller",
        "--original <ORIGINAL>  ", "Original statement, stored exactly as supplied",
        "--interaction-date <INTERACTION_DATE>  ", "Date of the interaction, YYYY-MM-DD; separate from when this record is saved",
        "--action <ACTION>  ", "Supplied action label, for example opened or read; no action is inferred",
        "--portion <PORTION>  ", "Part of the material, for example introduction or pages 1-5",
        "--context <CONTEXT>  ", "Context text; list --context matches a case-sensitive substring",
        "--note <NOTE>  ", "Additional note about this record",
        "--artifact <ARTIFACT>  ", "Reference to related output, stored without fetching",
        "--clear <CLEAR>  ", "Clear an optional field; repeat for multiple fields [possible values: original, interaction-date, action, portion, context, note, artifact]",
        "--data-dir <DATA_DIR>  ", kDataDirLine, "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
      {"rm", "Delete one record's content",
       "Usage: sorvik rm [OPTIONS] --id <ID> --if-revision <IF_REVISION>",
       {"--id <ID>  ", "Record ID from add or list",
        "--if-revision <IF_REVISION>  ", "Current record.revision from get; read before deleting",
        "--data-dir <DATA_DIR>  ", kDataDirLine, "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
      {"mark", "Set or clear a material's Focus/Later mark",
       "Usage: sorvik mark [OPTIONS] --material <MATERIAL> --state <STATE> --if-revision <IF_REVISION>",
       {"--material <MATERIAL>  ", "Exact material reference whose mark should change",
        "--state <STATE>  ", "focus: current focus; later: keep for later; none: clear [possible values: focus, later, none]",
        "--if-revision <IF_REVISION>  ", "Material's mark revision from marks; 0 only if absent, never a record revision",
        "--data-dir <DATA_DIR>  ", kDataDirLine, "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
      {"marks", "Read material marks and their revisions", "Usage: sorvik marks [OPTIONS]",
       {"--data-dir <DATA_DIR>  ", kDataDirLine, "--json  ", kJsonLine, "-h, --help  ", "Print help"}},
  };
  // Returned by reference, so callers iterate the one static vector without copying it.
  return cases;
}

// Linear search by name. An unknown name gives "", so the expected tail becomes two newlines plus
// one more and will not match a real page.
const char* after_help_of(const std::string& command) {
  for (const AfterHelp& a : kAfterHelps) {
    if (command == a.command) return a.text;
  }
  return "";
}

// The top-level page must end with the shared "top" after-help.
TEST(GrammarHelp, TopLevelHelpEndsWithItsAfterHelp) {
  const std::string help = run({"--help"}).plain;
  // A blank line separates the options from the after-help, and the page ends with one newline.
  const std::string tail = std::string("\n\n") + after_help_of("top") + "\n";
  // ASSERT stops here, because substr with a start beyond the size would throw out_of_range.
  ASSERT_GE(help.size(), tail.size());
  EXPECT_EQ(help.substr(help.size() - tail.size()), tail);
}

// For each subcommand, checks the head, every option line in order, and the tail, and that the
// other routes to help give the same page.
TEST(GrammarHelp, EverySubcommandShowsItsTexts) {
  for (const HelpCase& c : help_cases()) {
    const args::Outcome o = run({c.command, "--help"});
    const std::string& help = o.plain;
    EXPECT_EQ(o.kind, OutcomeKind::HelpRequested) << c.command;
    // rfind at position 0 acts as starts-with: about, blank line, usage, blank line, at the very
    // start.
    EXPECT_EQ(help.rfind(std::string(c.about) + "\n\n" + c.usage + "\n\n", 0), 0u)
        << c.command << "\n" << help;
    // Each option's help text follows its display form on one line, in declaration order.
    std::size_t at = 0;
    // Steps two entries at a time, so lines[i] is a display form and lines[i + 1] is its text.
    for (std::size_t i = 0; i + 1 < c.lines.size(); i += 2) {
      // Searching from the end of the previous match enforces declaration order: an option listed
      // earlier in help_cases must appear earlier on the page.
      const std::size_t name = help.find(c.lines[i], at);
      ASSERT_NE(name, std::string::npos) << c.command << " " << c.lines[i];
      // The text must end on the same line as its display form, so a help text wrapped onto a
      // second line would fail here.
      const std::size_t eol = help.find('\n', name);
      const std::string line = help.substr(name, eol - name);
      const std::string text = c.lines[i + 1];
      // Guards the ends-with check below against a line shorter than its expected text.
      ASSERT_GE(line.size(), text.size()) << c.command << " " << c.lines[i];
      // Only the end of the line is compared, so the padding between the name and its text can
      // change without breaking the test.
      EXPECT_EQ(line.substr(line.size() - text.size()), text) << c.command << " " << line;
      // The next option is searched from this line's end.
      at = eol;
    }
    // Same tail rule as the top-level page, using this subcommand's after-help.
    const std::string tail = std::string("\n\n") + after_help_of(c.command) + "\n";
    ASSERT_GE(help.size(), tail.size()) << c.command;
    EXPECT_EQ(help.substr(help.size() - tail.size()), tail) << c.command;
    // The short flag must give the identical page.
    EXPECT_EQ(run({c.command, "-h"}).plain, help) << c.command;
    // "help <command>" must give the identical page too.
    EXPECT_EQ(run({"help", c.command}).plain, help) << c.command;
    // For commands that have --material, "--help" is not taken as its value, so the value is
    // missing. For the others, --material is an unknown argument. Either way the result is an
    // error, not help.
    EXPECT_EQ(run({"--json", c.command, "--material", "--help"}).kind, OutcomeKind::Error) << c.command;
  }
}

// The built-in help subcommand's own page, compared in full, with no after-help or options part.
TEST(GrammarHelp, HelpSubcommandHasItsOwnHelp) {
  EXPECT_EQ(run({"help", "help"}).plain,
            "Print this message or the help of the given subcommand(s)\n"
            "\n"
            "Usage: sorvik help [COMMAND]...\n"
            "\n"
            "Arguments:\n"
            "  [COMMAND]...  Print help for the subcommand(s)\n");
}

// A second, independently built Command must give the same help page for each subcommand as the
// shared one. This shows that building the grammar twice gives the same definition.
TEST(GrammarHelp, DefinitionIsTheSameOnEveryBuild) {
  const args::Command again = build_cli_command(args::Command("sorvik"));
  for (const HelpCase& c : help_cases()) {
    std::vector<std::string> argv{"sorvik", c.command, "--help"};
    EXPECT_EQ(args::parse(again, argv).plain, run({c.command, "--help"}).plain) << c.command;
  }
}

// A readable form of a Cli, to compare whole values.
std::string describe(const sorvik::store::Cli& cli) {
  // A present value is quoted and an absent one is "-", so an empty string ("''") stays different
  // from an absent value.
  auto opt = [](const std::optional<std::string>& s) { return s ? "'" + *s + "'" : std::string("-"); };
  // All seven detail fields in a fixed order. Any expected string must list them all, which is
  // what kNoDetails provides.
  auto details = [&](const sorvik::store::DetailArgs& d) {
    return " original=" + opt(d.original) + " interaction_date=" + opt(d.interaction_date) +
           " action=" + opt(d.action) + " portion=" + opt(d.portion) + " context=" + opt(d.context) +
           " note=" + opt(d.note) + " artifact=" + opt(d.artifact);
  };
  // A present state is shown by its model name, an absent one by "-".
  auto state = [](std::optional<sorvik::model::MarkState> s) {
    return s ? std::string(sorvik::model::mark_state_name(*s)) : std::string("-");
  };
  // Global settings come first, shared by every command form.
  std::string out = "data_dir=" + opt(cli.data_dir) + " json=" + (cli.json ? "1" : "0") + " ";
  // Holds references to the three lambdas because their types have no names; decltype names them.
  // std::visit needs an overload for every alternative of cli.command, or the call does not
  // compile.
  struct Visitor {
    decltype(opt)& o;
    decltype(details)& d;
    decltype(state)& s;
    // The material and actor of add are plain strings, so they are always quoted, even when empty.
    std::string operator()(const sorvik::store::AddCommand& c) const {
      return "add id=" + o(c.id) + " material='" + c.material + "' actor='" + c.actor + "'" + d(c.details);
    }
    // Filters absent from the command line print "-"; an absent state means no mark filter.
    std::string operator()(const sorvik::store::ListCommand& c) const {
      return "list material=" + o(c.material) + " context=" + o(c.context) + " state=" + s(c.state);
    }
    std::string operator()(const sorvik::store::GetCommand& c) const { return "get id='" + c.id + "'"; }
    std::string operator()(const sorvik::store::EditCommand& c) const {
      std::string clear;
      // Cleared fields are printed in command-line order, and duplicates are kept, as the
      // "clear=note clear=note" case expects.
      for (const std::string& n : c.clear) clear += " clear=" + n;
      // if_revision is printed as a decimal number, so "+7" and "00" show as their parsed values 7
      // and 0.
      return "edit id='" + c.id + "' if_revision=" + std::to_string(c.if_revision) +
             " material=" + o(c.material) + " actor=" + o(c.actor) + d(c.details) + clear;
    }
    std::string operator()(const sorvik::store::RmCommand& c) const {
      return "rm id='" + c.id + "' if_revision=" + std::to_string(c.if_revision);
    }
    // mark requires a state, so the state is not optional here, unlike in list.
    std::string operator()(const sorvik::store::MarkCommand& c) const {
      return "mark material='" + c.material + "' state=" + s(c.state) +
             " if_revision=" + std::to_string(c.if_revision);
    }
    // marks has no options of its own beyond the globals.
    std::string operator()(const sorvik::store::MarksCommand&) const { return "marks"; }
  };
  // Appends the form of whichever command the variant holds.
  return out + std::visit(Visitor{opt, details, state}, cli.command);
}

// Turns a command line into either its Cli description or "rejected: " followed by the report, so
// a wrongly rejected case shows why in the failure message.
std::string parsed(const std::vector<std::string>& words) {
  args::Outcome o = run(words);
  if (o.kind != OutcomeKind::Accepted) return "rejected: " + o.plain;
  // The matches are moved into cli_from_matches, since the outcome is not used afterwards.
  return describe(cli_from_matches(std::move(o.matches)));
}

// The seven optional detail fields, all absent.
const std::string kNoDetails =
    " original=- interaction_date=- action=- portion=- context=- note=- artifact=-";

// Command lines the grammar accepts, and the exact Cli each one yields.
TEST(GrammarCli, AcceptedCommandLines) {
  struct Case {
    std::vector<std::string> words;
    std::string cli;
  };
  // An empty --material still counts as supplied. "=" splits at the first '=', so --actor=a=b
  // gives actor 'a=b'. --json works before or after the subcommand. --data-dir given at both
  // levels keeps the later '/b' instead of conflicting. A data directory that is not valid UTF-8
  // is kept byte for byte. "+7" parses as 7 and "00" as 0, and the largest 64-bit unsigned value
  // is accepted. A repeated --clear is kept, the date is not checked, the ID format is not
  // checked, and a trailing "--" is ignored.
  const Case cases[] = {
      {{"add", "--material", "m", "--actor", "a"},
       "data_dir=- json=0 add id=- material='m' actor='a'" + kNoDetails},
      {{"add", "--material", "", "--actor", "a"},
       "data_dir=- json=0 add id=- material='' actor='a'" + kNoDetails},
      {{"add", "--material=m", "--actor=a=b", "--json", "--note", "", "--id", "x"},
       "data_dir=- json=1 add id='x' material='m' actor='a=b' original=- interaction_date=- "
       "action=- portion=- context=- note='' artifact=-"},
      {{"--json", "list"}, "data_dir=- json=1 list material=- context=- state=-"},
      {{"list", "--json"}, "data_dir=- json=1 list material=- context=- state=-"},
      {{"list", "--state", "later", "--context", "c", "--material", "-"},
       "data_dir=- json=0 list material='-' context='c' state=later"},
      {{"--data-dir", "/a", "list", "--data-dir", "/b"},
       "data_dir='/b' json=0 list material=- context=- state=-"},
      {{"--data-dir", "/d/\xff", "marks"}, "data_dir='/d/\xff' json=0 marks"},
      {{"edit", "--id", "r", "--if-revision", "+7", "--clear", "note", "--clear", "note"},
       "data_dir=- json=0 edit id='r' if_revision=7 material=- actor=-" + kNoDetails +
           " clear=note clear=note"},
      {{"edit", "--id", "r", "--if-revision", "18446744073709551615", "--interaction-date", "2024-02-30",
        "--clear", "interaction-date", "--clear", "artifact"},
       "data_dir=- json=0 edit id='r' if_revision=18446744073709551615 material=- actor=- "
       "original=- interaction_date='2024-02-30' action=- portion=- context=- note=- artifact=-"
       " clear=interaction-date clear=artifact"},
      {{"mark", "--material", "m", "--state", "none", "--if-revision", "0"},
       "data_dir=- json=0 mark material='m' state=none if_revision=0"},
      {{"rm", "--if-revision", "00", "--id", "BAD ID"}, "data_dir=- json=0 rm id='BAD ID' if_revision=0"},
      {{"get", "--id", "x", "--"}, "data_dir=- json=0 get id='x'"},
  };
  // Each line is compared through its readable description, so any field that differs shows in the
  // message.
  for (const Case& c : cases) EXPECT_EQ(parsed(c.words), c.cli) << label(c.words);
}

// Splits one shell example line: words separated by blanks, double quotes grouping, the
// demo directory variable replaced by a path.
std::vector<std::string> shell_words(const std::string& line) {
  // Words are collected as the line is scanned, with one pass and no escape handling.
  std::vector<std::string> out;
  std::string word;
  // in_word records that a word has started, so that "" gives an empty word; quoted makes blanks
  // part of the word.
  bool in_word = false, quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The quote itself is dropped. Only the quoting state flips, and the word counts as started.
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) out.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no blank after it, so it is added here.
  if (in_word) out.push_back(word);
  // Only a word that is exactly the variable is replaced. In the examples it is always quoted, and
  // the quotes are removed above, so the whole word matches.
  for (std::string& w : out) {
    // A fixed path standing for the output of mktemp, so the expected descriptions can name it.
    if (w == "$ORVIK_DEMO_DIR") w = "/tmp/dasi-example-orvik.Ab12Cd";
  }
  return out;
}

// Every "sorvik ..." example line in each subcommand's help must parse to the expected Cli, in the
// order shown.
TEST(GrammarCli, EveryAfterHelpExampleParses) {
  // Every example passes the demo directory and --json, so every description starts with this
  // prefix.
  const std::string dir = "data_dir='/tmp/dasi-example-orvik.Ab12Cd' json=1 ";
  // The add line is the first example of every page.
  const std::string add = dir + "add id='dasi-example-1' material='" + kMaterial +
                          "' actor='Dasi Example' original='Dasi Example: I opened the introduction.'"
                          " interaction_date=- action=- portion=- context=- note=- artifact=-";
  const std::string get = dir + "get id='dasi-example-1'";
  struct Example {
    const char* command;
    std::vector<std::string> clis;
  };
  // Each entry lists the descriptions of that page's example lines from top to bottom.
  const Example examples[] = {
      {"add", {add, get}},
      {"list", {add, dir + "list material='" + kMaterial + "' context=- state=-"}},
      {"get", {add, get}},
      {"edit", {add, get, dir + "edit id='dasi-example-1' if_revision=1 material=- actor=-"
                               " original=- interaction_date=- action=- portion=- context=-"
                               " note='Dasi Example correction' artifact=-"}},
      {"rm", {add, get, dir + "rm id='dasi-example-1' if_revision=1"}},
      {"mark", {add, dir + "marks", dir + "mark material='" + kMaterial + "' state=focus if_revision=0"}},
      {"marks", {add, dir + "mark material='" + kMaterial + "' state=focus if_revision=0", dir + "marks"}},
  };
  // Runs each subcommand's help and collects its example command lines.
  for (const Example& e : examples) {
    const std::string help = run({e.command, "--help"}).plain;
    std::vector<std::string> found;
    std::size_t at = 0;
    // Matches lines that start with two blanks and "sorvik ", the form of every example command;
    // the variable assignment lines do not match.
    while ((at = help.find("\n  sorvik ", at)) != std::string::npos) {
      // Searching from at + 1 skips the newline that begins this match.
      const std::size_t eol = help.find('\n', at + 1);
      // at + 3 skips the newline and the two blanks, so the slice begins with "sorvik" and stops
      // before the line's newline.
      std::vector<std::string> words = shell_words(help.substr(at + 3, eol - at - 3));
      // The leading "sorvik" is dropped because run adds the program word itself.
      words.erase(words.begin());
      found.push_back(parsed(words));
      // The next search starts at this line's newline, which can itself begin the next example.
      at = eol;
    }
    // The whole vector is compared, so both an extra or missing example and a change of order
    // fail.
    EXPECT_EQ(found, e.clis) << e.command;
  }
}

// The mark state helpers used to build --state: possible values, names and the value parser.
TEST(GrammarMarkState, ParserAndNames) {
  using sorvik::model::MarkState;
  // The possible values, in the order shown in the help and error reports.
  EXPECT_EQ(sorvik::cli::mark_state_possible_values(),
            (std::vector<std::string>{"focus", "later", "none"}));
  EXPECT_EQ(sorvik::cli::mark_state_possible_value(MarkState::Later), "later");
  // A cursor shared by successive calls. It must start at 0. Each call returns the next name and
  // advances it, and after the third name the result is nullopt.
  std::size_t position = 0;
  EXPECT_EQ(sorvik::cli::mark_state_name_strings(position), "focus");
  EXPECT_EQ(sorvik::cli::mark_state_name_strings(position), "later");
  EXPECT_EQ(sorvik::cli::mark_state_name_strings(position), "none");
  EXPECT_EQ(sorvik::cli::mark_state_name_strings(position), std::nullopt);

  struct Case {
    std::string raw;
    std::optional<MarkState> state;
    std::string shown;
  };
  // Only exact lowercase names parse. A capital letter or a trailing blank is rejected with the
  // value echoed as given. An invalid byte is rejected and shown as a substitute sequence instead
  // of the raw byte.
  const Case cases[] = {
      {"focus", MarkState::Focus, ""}, {"later", MarkState::Later, ""},
      {"none", MarkState::None, ""},   {"Focus", std::nullopt, "Focus"},
      {"none ", std::nullopt, "none "}, {"\xfe", std::nullopt, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    // Parses with the shared grammar, so the error can carry the argument's display form and
    // possible values.
    auto r = sorvik::cli::parse_mark_state(grammar(), nullptr, c.raw);
    // ASSERT stops this case before *r or error() is read on the wrong kind of result.
    ASSERT_EQ(r.ok(), c.state.has_value()) << c.raw;
    if (r.ok()) {
      EXPECT_EQ(*r, *c.state) << c.raw;
    } else {
      // The shown value is what the report prints between quotes in "invalid value '...'".
      EXPECT_EQ(r.error().value, c.shown) << c.raw;
      // The same display form as in the ExactTexts reports for --state.
      EXPECT_EQ(r.error().arg_display, "--state <STATE>") << c.raw;
      // The three possible values that the report lists after the error line.
      EXPECT_EQ(r.error().possible_values.size(), 3u) << c.raw;
    }
  }
}

}  // namespace
