// The pieces shared by the argument parser's three parts: parsing (args.cc), help and
// usage texts (args_help.cc) and error reports (args_errors.cc). Private to the parser.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/args.h"

namespace sorvik::platform::args::detail {

// The built-in entries of every command.
inline constexpr std::string_view kHelpLong = "help";
inline constexpr std::string_view kVersionLong = "version";
inline constexpr std::string_view kHelpFlagHelp = "Print help";
inline constexpr std::string_view kVersionFlagHelp = "Print version";
inline constexpr std::string_view kHelpSubcommand = "help";
inline constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";
inline constexpr std::string_view kHelpSubcommandArg = "[COMMAND]...";
inline constexpr std::string_view kHelpSubcommandArgHelp = "Print help for the subcommand(s)";

enum class Style : std::uint8_t { Plain, Error, Header, Literal, Valid, Invalid };

inline std::string_view style_code(Style style) {
  switch (style) {
    case Style::Plain: return "";
    case Style::Error: return "\x1b[1m\x1b[31m";
    case Style::Header: return "\x1b[1m\x1b[4m";
    case Style::Literal: return "\x1b[1m";
    case Style::Valid: return "\x1b[32m";
    case Style::Invalid: return "\x1b[33m";
  }
  return "";
}

struct Segment {
  Style style;
  std::string_view text;
};

// A text built twice at once: plain, and with terminal styles.
class Styled {
 public:
  void put(std::string_view text) {
    plain_ += text;
    coloured_ += text;
  }
  void put(Style style, std::string_view text) {
    plain_ += text;
    if (style == Style::Plain || text.empty()) {
      coloured_ += text;
      return;
    }
    coloured_ += style_code(style);
    coloured_ += text;
    coloured_ += "\x1b[0m";
  }
  void put(const Styled& other) {
    plain_ += other.plain_;
    coloured_ += other.coloured_;
  }
  void spaces(std::size_t n) { put(std::string(n, ' ')); }
  // The template with each {} replaced by the next segment.
  void fill(std::string_view tmpl, std::initializer_list<Segment> segments) {
    auto segment = segments.begin();
    std::size_t start = 0;
    for (;;) {
      const std::size_t at = tmpl.find("{}", start);
      if (at == std::string_view::npos || segment == segments.end()) break;
      put(tmpl.substr(start, at - start));
      put(segment->style, segment->text);
      ++segment;
      start = at + 2;
    }
    put(tmpl.substr(start));
  }
  std::string& plain() { return plain_; }
  std::string& coloured() { return coloured_; }

 private:
  std::string plain_;
  std::string coloured_;
};

inline std::string long_flag(std::string_view name) {
  std::string out = "--";
  out += name;
  return out;
}

// One command level being parsed.
struct Level {
  const Command* cmd = nullptr;
  std::string bin_name;                      // "prog" or "prog sub"
  std::vector<const Arg*> inherited;         // global options of the enclosing commands
  Matches* matches = nullptr;                // this level's values
  std::vector<const Arg*> used;              // options given here, in first-occurrence order
  bool help_command = false;                 // the built-in help subcommand
  bool top = false;

  bool was_used(const Arg* arg) const {
    return std::find(used.begin(), used.end(), arg) != used.end();
  }
  bool has_subcommands() const { return !help_command && !cmd->subcommands().empty(); }
  bool has_version() const { return top && !cmd->get_version().empty(); }
  // Own options, then inherited global options: the order of help and suggestions.
  std::vector<const Arg*> all_args() const {
    std::vector<const Arg*> out;
    if (!help_command) {
      for (const Arg& a : cmd->args()) out.push_back(&a);
      for (const Arg* a : inherited) out.push_back(a);
    }
    return out;
  }
  std::vector<std::string_view> subcommand_names() const {
    std::vector<std::string_view> out;
    if (!has_subcommands()) return out;
    for (const Command& c : cmd->subcommands()) out.push_back(c.name());
    out.push_back(kHelpSubcommand);
    return out;
  }
};

// The level of subcommand sub, entered from parent: its name appended, the global options
// of parent added to the inherited ones.
Level child_level(const Level& parent, const Command& sub);

// Help and usage texts (args_help.cc).

// "--name <VALUE_NAME>", or "--name" for a flag, the name styled as a literal.
void put_arg_display(Styled& out, const Arg& arg);
// "Usage: " and the usage of the level. Without used options the full form
// ("prog sub [OPTIONS] --req <REQ>"); with them, the required options followed by the used ones.
Styled usage_line(const Level& lv, const std::vector<const Arg*>* used);
// The help of the level: about, usage, commands, options and the after-help text.
Styled render_help(const Level& lv);
// An outcome of kind with text as its plain and coloured texts.
Outcome text_outcome(OutcomeKind kind, Styled text);
// "{name} {version}" and a line feed.
Outcome version_outcome(const Command& root);

// Error reports (args_errors.cc): the complete text of each, with its usage line and tips.

// A subcommand is required and none was given.
Outcome missing_subcommand(const Level& lv);
// The required options in missing were not given.
Outcome missing_required(const Level& lv, const std::vector<const Arg*>& missing);
// An unsigned value that does not parse, with the reason.
Outcome invalid_number(const Arg& arg, std::string_view raw, std::string_view reason);
Outcome value_required(const Arg& arg);
// A value outside possible (an empty value reads as a missing one), with the most similar
// possible value as a tip.
Outcome invalid_value(std::string value, const std::vector<std::string>& possible,
                      const std::string& display);
Outcome invalid_utf8(const Level& lv);
Outcome used_twice(const Level& lv, const Arg& arg);
// A value joined with '=' to an option that takes none.
Outcome unexpected_value(const Level& lv, std::string_view value, const std::string& display);
Outcome unexpected_argument(const Level& lv, std::string_view shown, std::vector<Styled> tips,
                            const std::vector<const Arg*>* used);
// A word that is neither an option nor a value of one; trailing when it follows "--".
Outcome word_error(const Level& lv, const std::string& word, bool trailing);
// An unknown "--name": suggests a similar option of this level, or else one of a subcommand
// named later on the command line, from argv[next] on.
Outcome unknown_long(const Level& lv, std::string_view raw_name,
                     const std::vector<std::string>& argv, std::size_t next);
Outcome unrecognized_subcommand(const Level& lv, const std::string& shown,
                                std::vector<Styled> tips);

}  // namespace sorvik::platform::args::detail
