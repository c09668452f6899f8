// A general command-line parser: commands with subcommands, long options, value parsers,
// generated help, usage and version texts, suggestions of similar names and coloured
// reports. It knows nothing of the program that uses it, and it never prints or exits:
// parse() returns an outcome that the caller prints.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sorvik::platform::args {

class Command;
struct Arg;

// What an option accepts.
enum class ValueKind : std::uint8_t {
  Text,      // any valid UTF-8 word, the empty word included
  Path,      // any bytes except the empty word
  Flag,      // no value; true when given
  Unsigned,  // optional single '+', then ASCII digits; at most 2^64-1
  Choice,    // exactly one of the possible values; yields the name
  Custom,    // the program's own parser; yields an integer code
};

// The failure of a value parser: an invalid value outside a fixed list.
struct InvalidValue {
  std::string value;  // the value as text (invalid UTF-8 shown as U+FFFD)
  // The names to list and the option's display form; when empty the parser takes the
  // option's own possible_values and display().
  std::vector<std::string> possible_values;
  std::string arg_display;
};

// A custom value parser: given the command, the option and the raw word, an integer code or
// the invalid-value error (which the parser reports with the option's possible values).
using CustomParser = std::function<std::variant<std::int64_t, InvalidValue>(
    const Command& command, const Arg* arg, std::string_view raw)>;

struct Arg {
  std::string id;          // the key of the parsed value
  std::string long_name;   // without the leading "--"
  std::string value_name;  // shown as <VALUE_NAME>; empty for a flag
  std::string help;
  ValueKind kind = ValueKind::Text;
  bool required = false;
  bool global = false;      // accepted before or after the subcommand word
  bool repeatable = false;  // each occurrence adds one value
  std::vector<std::string> possible_values;  // Choice and Custom
  CustomParser custom;

  // "--name <VALUE_NAME>", or "--name" for a flag.
  std::string display() const;
};

struct Group {
  std::string id;
  std::vector<std::string> members;
};

class Command {
 public:
  explicit Command(std::string name) : name_(std::move(name)) {}

  Command& version(std::string v) { version_ = std::move(v); return *this; }
  Command& about(std::string a) { about_ = std::move(a); return *this; }
  Command& after_help(std::string t) { after_help_ = std::move(t); return *this; }
  Command& subcommand_required(bool b) { subcommand_required_ = b; return *this; }
  Command& help_when_nothing_named(bool b) { help_when_nothing_named_ = b; return *this; }
  Command& arg(Arg a) { args_.push_back(std::move(a)); return *this; }
  Command& group(Group g) { groups_.push_back(std::move(g)); return *this; }
  Command& subcommand(Command c) { subcommands_.push_back(std::move(c)); return *this; }

  const std::string& name() const { return name_; }
  const std::string& get_version() const { return version_; }
  const std::string& get_about() const { return about_; }
  const std::string& get_after_help() const { return after_help_; }
  bool get_subcommand_required() const { return subcommand_required_; }
  bool get_help_when_nothing_named() const { return help_when_nothing_named_; }
  const std::vector<Arg>& args() const { return args_; }
  const std::vector<Group>& groups() const { return groups_; }
  const std::vector<Command>& subcommands() const { return subcommands_; }
  const Command* find_subcommand(std::string_view name) const;

 private:
  std::string name_;
  std::string version_;
  std::string about_;
  std::string after_help_;
  bool subcommand_required_ = false;
  bool help_when_nothing_named_ = false;
  std::vector<Arg> args_;
  std::vector<Group> groups_;
  std::vector<Command> subcommands_;
};

// One parsed value: text, path and choice give a string, unsigned a number, flag a bool,
// custom an integer code.
using ParsedValue = std::variant<std::string, std::uint64_t, bool, std::int64_t>;

// The accepted values of one command level, taken out by argument id. The values of global
// options are kept in the top-level matches, wherever the option was given; when a global
// option is given both before and after the subcommand word, the later value wins.
class Matches {
 public:
  // Each take_* removes the values under id and returns them; absent when not given.
  std::optional<std::string> take_string(std::string_view id);
  std::optional<std::uint64_t> take_unsigned(std::string_view id);
  std::optional<std::int64_t> take_custom(std::string_view id);
  bool take_flag(std::string_view id);  // false when not given
  std::vector<std::string> take_strings(std::string_view id);  // command-line order

  // The subcommand word that was given, and its values.
  const std::optional<std::string>& subcommand_name() const { return subcommand_name_; }
  Matches* subcommand_matches() { return subcommand_.get(); }

  // Used by the parser.
  void add(const std::string& id, ParsedValue v) { values_[id].push_back(std::move(v)); }
  void set(const std::string& id, ParsedValue v) {
    auto& slot = values_[id];
    slot.clear();
    slot.push_back(std::move(v));
  }
  void set_subcommand(std::string name, std::unique_ptr<Matches> m) {
    subcommand_name_ = std::move(name);
    subcommand_ = std::move(m);
  }
  bool contains(std::string_view id) const;

 private:
  std::map<std::string, std::vector<ParsedValue>, std::less<>> values_;
  std::optional<std::string> subcommand_name_;
  std::unique_ptr<Matches> subcommand_;
};

enum class OutcomeKind : std::uint8_t {
  Accepted,           // matches hold the values
  HelpRequested,      // -h, --help or the help subcommand: standard output, status 0
  VersionRequested,   // -V or --version: standard output, status 0
  HelpNothingNamed,   // neither an option nor a subcommand named: standard error, status 2
  Error,              // every other failure: standard error, status 2
};

enum class ErrorKind : std::uint8_t {
  None,
  UnknownArgument,
  InvalidSubcommand,
  MissingRequiredArgument,
  ArgumentConflict,  // a non-repeatable option given twice
  NoValue,           // "a value is required for '{}' but none was supplied"
  InvalidValue,      // outside a fixed list
  ValueValidation,   // an unsigned number that does not parse
  TooManyValues,     // a value joined with '=' to a flag
  InvalidUtf8,
  MissingSubcommand,
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::Accepted;
  ErrorKind error = ErrorKind::None;
  Matches matches;  // Accepted only
  // For every other kind, the complete text to print (ending with a line feed),
  // plain and with terminal colour sequences.
  std::string plain;
  std::string coloured;

  const std::string& text(bool colour) const { return colour ? coloured : plain; }
};

// The program's display name: the last component of program_path when there is one and it
// is valid UTF-8, else fallback.
std::string display_name(std::string_view program_path, std::string_view fallback);

// Parses argv (the program path first) against command. The program's display name in
// usage lines and messages is the last component of argv[0] when that is valid UTF-8,
// else the command's own name.
Outcome parse(const Command& command, const std::vector<std::string>& argv);

// The colour rule for one stream (a file descriptor), from NO_COLOR, CLICOLOR_FORCE,
// CLICOLOR, TERM, CI and whether the stream is a terminal.
bool colour_enabled(int fd);

// The same rule with the environment looked up through get_env (nullptr when a variable is
// unset) and the terminal test given as is_terminal.
bool colour_rule(const std::function<const char*(const char*)>& get_env, bool is_terminal);

}  // namespace sorvik::platform::args
