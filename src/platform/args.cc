#include "platform/args.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/jaro.h"
#include "platform/utf8.h"

namespace sorvik::platform::args {
namespace {

// Report texts. Each {} is filled, left to right, with one styled segment.
constexpr std::string_view kErrorLabel = "error:";
constexpr std::string_view kTipLabel = "tip:";
constexpr std::string_view kUsageHeading = "Usage:";
constexpr std::string_view kCommandsHeading = "Commands:";
constexpr std::string_view kOptionsHeading = "Options:";
constexpr std::string_view kArgumentsHeading = "Arguments:";
constexpr std::string_view kMoreInformation = "For more information, try '{}'.";

constexpr std::string_view kUnexpectedArgument = "unexpected argument '{}' found";
constexpr std::string_view kUnrecognizedSubcommand = "unrecognized subcommand '{}'";
constexpr std::string_view kMissingRequired = "the following required arguments were not provided:";
constexpr std::string_view kUsedMultipleTimes = "the argument '{}' cannot be used multiple times";
constexpr std::string_view kValueRequired = "a value is required for '{}' but none was supplied";
constexpr std::string_view kInvalidValue = "invalid value '{}' for '{}'";
constexpr std::string_view kInvalidValueReason = "invalid value '{}' for '{}': {}";
constexpr std::string_view kUnexpectedValue =
    "unexpected value '{}' for '{}' found; no more were expected";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8 was detected in one or more arguments";
constexpr std::string_view kRequiresSubcommand =
    "'{}' requires a subcommand but one was not provided";
constexpr std::string_view kPossibleValuesList = "possible values";
constexpr std::string_view kSubcommandsList = "subcommands";

constexpr std::string_view kTipSimilarArgument = "a similar argument exists: '{}'";
constexpr std::string_view kTipSubcommandArgument = "'{}' exists";
constexpr std::string_view kTipSimilarSubcommand = "a similar subcommand exists: '{}'";
constexpr std::string_view kTipSimilarSubcommands = "some similar subcommands exist: ";
constexpr std::string_view kTipPassAsValue = "to pass '{}' as a value, use '{}'";
constexpr std::string_view kTipRemoveEscape =
    "subcommand '{}' exists; to use it, remove the '{}' before it";
constexpr std::string_view kTipSimilarValue = "a similar value exists: '{}'";

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";

// The built-in entries of every command.
constexpr std::string_view kHelpLong = "help";
constexpr std::string_view kVersionLong = "version";
constexpr std::string_view kHelpFlagHelp = "Print help";
constexpr std::string_view kVersionFlagHelp = "Print version";
constexpr std::string_view kHelpSubcommand = "help";
constexpr std::string_view kHelpSubcommandAbout =
    "Print this message or the help of the given subcommand(s)";
constexpr std::string_view kHelpSubcommandArg = "[COMMAND]...";
constexpr std::string_view kHelpSubcommandArgHelp = "Print help for the subcommand(s)";

// Suggestions need more than this similarity.
constexpr double kSimilarityThreshold = 0.7;

enum class Style : std::uint8_t { Plain, Error, Header, Literal, Valid, Invalid };

std::string_view style_code(Style style) {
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

// The possible names ordered from the least to the most similar to word, keeping only those
// above the threshold; equally similar names keep their order.
std::vector<std::string> similar_names(std::string_view word,
                                       const std::vector<std::string_view>& names) {
  std::vector<std::pair<double, std::string_view>> scored;
  for (std::string_view name : names) {
    const double score = jaro_similarity(word, name);
    if (score > kSimilarityThreshold) scored.emplace_back(score, name);
  }
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(scored.size());
  for (const auto& [score, name] : scored) out.emplace_back(name);
  return out;
}

// Parses an unsigned 64-bit number: an optional '+', then ASCII digits. On failure, the reason.
std::optional<std::string_view> parse_u64(std::string_view text, std::uint64_t& out) {
  if (text.empty()) return kEmptyInteger;
  std::size_t i = 0;
  if (text[0] == '+') {
    i = 1;
    if (text.size() == 1) return kInvalidDigit;
  }
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return kInvalidDigit;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return kTooLarge;
    value = value * 10 + digit;
  }
  out = value;
  return std::nullopt;
}

std::string long_flag(std::string_view name) {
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

void put_arg_display(Styled& out, const Arg& arg) {
  out.put(Style::Literal, long_flag(arg.long_name));
  if (arg.kind != ValueKind::Flag) {
    out.put(" <");
    out.put(arg.value_name);
    out.put(">");
  }
}

// The usage of a level. Without used options the full form ("prog sub [OPTIONS] --req <REQ>");
// with them, the required options followed by the used ones.
Styled usage_body(const Level& lv, const std::vector<const Arg*>* used) {
  Styled out;
  out.put(Style::Literal, lv.bin_name);
  if (lv.help_command) {
    out.put(" ");
    out.put(kHelpSubcommandArg);
    return out;
  }
  const std::vector<const Arg*> all = lv.all_args();
  if (used == nullptr || used->empty()) {
    bool optional_exists = false;
    for (const Arg* a : all) optional_exists = optional_exists || !a->required;
    if (optional_exists) out.put(" [OPTIONS]");
    for (const Arg* a : all) {
      if (!a->required) continue;
      out.put(" ");
      put_arg_display(out, *a);
    }
    if (lv.has_subcommands()) out.put(lv.cmd->get_subcommand_required() ? " <COMMAND>" : " [COMMAND]");
    return out;
  }
  std::vector<const Arg*> shown;
  for (const Arg* a : all) {
    if (a->required) shown.push_back(a);
  }
  for (const Arg* a : *used) {
    if (std::find(shown.begin(), shown.end(), a) == shown.end()) shown.push_back(a);
  }
  for (const Arg* a : shown) {
    out.put(" ");
    put_arg_display(out, *a);
  }
  if (lv.has_subcommands() && lv.cmd->get_subcommand_required()) out.put(" <COMMAND>");
  return out;
}

Styled usage_line(const Level& lv, const std::vector<const Arg*>* used) {
  Styled out;
  out.put(Style::Header, kUsageHeading);
  out.put(" ");
  out.put(usage_body(lv, used));
  return out;
}

void put_list_line(Styled& out, std::string_view list_name, const std::vector<std::string_view>& items) {
  out.put("\n  [");
  out.put(list_name);
  out.put(": ");
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.put(", ");
    out.put(Style::Valid, items[i]);
  }
  out.put("]");
}

std::vector<std::string_view> views(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

struct HelpRow {
  Styled left;
  std::size_t width = 0;
  std::string_view help;
  const std::vector<std::string>* possible = nullptr;
};

void put_rows(Styled& out, std::string_view heading, const std::vector<HelpRow>& rows) {
  std::size_t width = 0;
  for (const HelpRow& r : rows) width = std::max(width, r.width);
  out.put("\n");
  out.put(Style::Header, heading);
  out.put("\n");
  for (const HelpRow& r : rows) {
    out.put("  ");
    out.put(r.left);
    const bool has_possible = r.possible != nullptr && !r.possible->empty();
    if (!r.help.empty() || has_possible) out.spaces(width - r.width + 2);
    out.put(r.help);
    if (has_possible) {
      if (!r.help.empty()) out.put(" ");
      out.put("[possible values: ");
      for (std::size_t i = 0; i < r.possible->size(); ++i) {
        if (i > 0) out.put(", ");
        out.put((*r.possible)[i]);
      }
      out.put("]");
    }
    out.put("\n");
  }
}

HelpRow option_row(std::string_view short_flag, std::string_view long_name,
                   std::string_view value_name, std::string_view help) {
  HelpRow row;
  if (short_flag.empty()) {
    row.left.put("    ");
  } else {
    row.left.put(Style::Literal, short_flag);
    row.left.put(", ");
  }
  const std::string flag = long_flag(long_name);
  row.left.put(Style::Literal, flag);
  row.width = 4 + flag.size();
  if (!value_name.empty()) {
    row.left.put(" <");
    row.left.put(value_name);
    row.left.put(">");
    row.width += value_name.size() + 3;
  }
  row.help = help;
  return row;
}

Styled render_help(const Level& lv) {
  Styled out;
  const std::string_view about = lv.help_command ? kHelpSubcommandAbout : std::string_view(lv.cmd->get_about());
  if (!about.empty()) {
    out.put(about);
    out.put("\n\n");
  }
  out.put(usage_line(lv, nullptr));
  out.put("\n");
  if (lv.help_command) {
    HelpRow row;
    row.left.put(kHelpSubcommandArg);
    row.width = kHelpSubcommandArg.size();
    row.help = kHelpSubcommandArgHelp;
    std::vector<HelpRow> rows;
    rows.push_back(std::move(row));
    put_rows(out, kArgumentsHeading, rows);
    return out;
  }
  if (lv.has_subcommands()) {
    std::vector<HelpRow> rows;
    for (const Command& c : lv.cmd->subcommands()) {
      HelpRow row;
      row.left.put(Style::Literal, c.name());
      row.width = c.name().size();
      row.help = c.get_about();
      rows.push_back(std::move(row));
    }
    HelpRow help_row;
    help_row.left.put(Style::Literal, kHelpSubcommand);
    help_row.width = kHelpSubcommand.size();
    help_row.help = kHelpSubcommandAbout;
    rows.push_back(std::move(help_row));
    put_rows(out, kCommandsHeading, rows);
  }
  std::vector<HelpRow> rows;
  for (const Arg* a : lv.all_args()) {
    HelpRow row = option_row("", a->long_name,
                             a->kind == ValueKind::Flag ? std::string_view() : a->value_name, a->help);
    if (a->kind == ValueKind::Choice || a->kind == ValueKind::Custom) row.possible = &a->possible_values;
    rows.push_back(std::move(row));
  }
  rows.push_back(option_row("-h", kHelpLong, "", kHelpFlagHelp));
  if (lv.has_version()) rows.push_back(option_row("-V", kVersionLong, "", kVersionFlagHelp));
  put_rows(out, kOptionsHeading, rows);
  const std::string& after = lv.cmd->get_after_help();
  if (!after.empty()) {
    out.put("\n");
    out.put(after);
    out.put("\n");
  }
  return out;
}

Outcome text_outcome(OutcomeKind kind, Styled text) {
  Outcome o;
  o.kind = kind;
  o.plain = std::move(text.plain());
  o.coloured = std::move(text.coloured());
  return o;
}

// The complete error report: message, tips, usage and the closing line.
Outcome error_outcome(ErrorKind kind, const Styled& message, const std::vector<Styled>& tips,
                      const Styled* usage) {
  Styled out;
  out.put(Style::Error, kErrorLabel);
  out.put(" ");
  out.put(message);
  if (!tips.empty()) {
    out.put("\n");
    for (const Styled& tip : tips) {
      out.put("\n  ");
      out.put(Style::Valid, kTipLabel);
      out.put(" ");
      out.put(tip);
    }
  }
  if (usage != nullptr) {
    out.put("\n\n");
    out.put(*usage);
  }
  out.put("\n\n");
  out.fill(kMoreInformation, {{Style::Literal, "--help"}});
  out.put("\n");
  Outcome o = text_outcome(OutcomeKind::Error, std::move(out));
  o.error = kind;
  return o;
}

class Parser {
 public:
  Parser(const Command& root, const std::vector<std::string>& argv) : root_(root), argv_(argv) {}

  Outcome run() {
    Outcome accepted;
    Level top;
    top.cmd = &root_;
    top.bin_name = argv_.empty() ? root_.name() : display_name(argv_[0], root_.name());
    top.matches = &accepted.matches;
    top.top = true;
    root_matches_ = &accepted.matches;
    pos_ = 1;
    if (std::optional<Outcome> done = parse_level(top)) return std::move(*done);
    return accepted;
  }

 private:
  using Result = std::optional<Outcome>;

  Level child_level(const Level& parent, const Command& sub) const {
    Level child;
    child.cmd = &sub;
    child.bin_name = parent.bin_name + " " + sub.name();
    child.inherited = parent.inherited;
    for (const Arg& a : parent.cmd->args()) {
      if (a.global) child.inherited.push_back(&a);
    }
    return child;
  }

  const Arg* find_long(const Level& lv, std::string_view name) const {
    for (const Arg* a : lv.all_args()) {
      if (a->long_name == name) return a;
    }
    return nullptr;
  }

  Result parse_level(Level& lv) {
    bool trailing = false;
    const Arg* pending = nullptr;
    while (pos_ < argv_.size()) {
      const std::string& word = argv_[pos_++];
      const bool dashed = word.size() > 1 && word[0] == '-';
      if (pending != nullptr && !dashed) {
        if (Result r = apply_value(lv, *pending, word)) return r;
        pending = nullptr;
        continue;
      }
      if (trailing) return word_error(lv, word, true);
      if (!dashed) {
        if (lv.has_subcommands()) {
          if (word == kHelpSubcommand) return help_subcommand(lv);
          if (const Command* sub = lv.cmd->find_subcommand(word)) {
            if (Result r = validate(lv, true)) return r;
            Level child = child_level(lv, *sub);
            auto child_matches = std::make_unique<Matches>();
            child.matches = child_matches.get();
            if (Result r = parse_level(child)) return r;
            lv.matches->set_subcommand(sub->name(), std::move(child_matches));
            return std::nullopt;
          }
        }
        return word_error(lv, word, false);
      }
      if (word == "--") {
        if (pending != nullptr) return value_required(*pending);
        trailing = true;
        continue;
      }
      if (word[1] == '-') {
        if (Result r = long_option(lv, word, pending)) return r;
        continue;
      }
      return short_cluster(lv, word, pending);
    }
    if (pending != nullptr) return value_required(*pending);
    return validate(lv, false);
  }

  // "--name" or "--name=value"; pending is the option still waiting for its value.
  Result long_option(Level& lv, const std::string& word, const Arg*& pending) {
    const std::string_view body = std::string_view(word).substr(2);
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    std::optional<std::string_view> attached;
    if (eq != std::string_view::npos) attached = body.substr(eq + 1);

    const bool is_help = name == kHelpLong;
    const bool is_version = name == kVersionLong && lv.has_version();
    const Arg* arg = (is_help || is_version || lv.help_command) ? nullptr : find_long(lv, name);
    if (arg == nullptr && !is_help && !is_version) return unknown_long(lv, name);
    if (pending != nullptr) return value_required(*pending);

    if (arg == nullptr || arg->kind == ValueKind::Flag) {
      if (attached) {
        const std::string display = long_flag(arg == nullptr ? name : std::string_view(arg->long_name));
        return unexpected_value(lv, *attached, display);
      }
      if (is_help) return text_outcome(OutcomeKind::HelpRequested, render_help(lv));
      if (is_version) return version_outcome();
      if (lv.was_used(arg)) return used_twice(lv, *arg);
      lv.used.push_back(arg);
      store(lv, *arg, true);
      return std::nullopt;
    }
    if (lv.was_used(arg) && !arg->repeatable) return used_twice(lv, *arg);
    if (!lv.was_used(arg)) lv.used.push_back(arg);
    if (attached) return apply_value(lv, *arg, *attached);
    pending = arg;
    return std::nullopt;
  }

  // "-xyz": only the built-in -h and -V exist.
  Result short_cluster(Level& lv, const std::string& word, const Arg* pending) {
    const std::string letters = utf8_lossy(std::string_view(word).substr(1));
    std::size_t pos = 0;
    while (pos < letters.size()) {
      const std::size_t start = pos;
      const char32_t c = next_code_point(letters, pos);
      if (c == U'h' || (c == U'V' && lv.has_version())) {
        if (pending != nullptr) return value_required(*pending);
        if (c == U'h') return text_outcome(OutcomeKind::HelpRequested, render_help(lv));
        return version_outcome();
      }
      std::string shown = "-";
      shown += letters.substr(start, pos - start);
      return unexpected_argument(lv, shown, {}, nullptr);
    }
    return std::nullopt;
  }

  // The words after "help" name the command whose help is shown.
  Result help_subcommand(const Level& lv) {
    Level cur;
    cur.cmd = lv.cmd;
    cur.bin_name = lv.bin_name;
    cur.inherited = lv.inherited;
    cur.top = lv.top;
    while (pos_ < argv_.size()) {
      const std::string& word = argv_[pos_++];
      const Command* sub = cur.has_subcommands() ? cur.cmd->find_subcommand(word) : nullptr;
      if (sub != nullptr) {
        cur = child_level(cur, *sub);
        continue;
      }
      if (cur.has_subcommands() && word == kHelpSubcommand) {
        cur.bin_name += " ";
        cur.bin_name += kHelpSubcommand;
        cur.help_command = true;
        cur.top = false;
        continue;
      }
      return unrecognized_subcommand(cur, utf8_lossy(word), {});
    }
    return text_outcome(OutcomeKind::HelpRequested, render_help(cur));
  }

  Result validate(const Level& lv, bool subcommand_given) {
    if (lv.top && lv.cmd->get_help_when_nothing_named() && lv.used.empty() && !subcommand_given) {
      return text_outcome(OutcomeKind::HelpNothingNamed, render_help(lv));
    }
    if (lv.has_subcommands() && lv.cmd->get_subcommand_required() && !subcommand_given) {
      Styled msg;
      msg.fill(kRequiresSubcommand, {{Style::Invalid, lv.bin_name}});
      put_list_line(msg, kSubcommandsList, lv.subcommand_names());
      const Styled usage = usage_line(lv, nullptr);
      return error_outcome(ErrorKind::MissingSubcommand, msg, {}, &usage);
    }
    std::vector<const Arg*> missing;
    for (const Arg* a : lv.all_args()) {
      if (a->required && !lv.was_used(a)) missing.push_back(a);
    }
    if (missing.empty()) return std::nullopt;
    Styled msg;
    msg.put(kMissingRequired);
    for (const Arg* a : missing) {
      msg.put("\n  ");
      Styled display;
      put_arg_display(display, *a);
      msg.put(Style::Valid, display.plain());
    }
    std::vector<const Arg*> used = lv.used;
    used.insert(used.end(), missing.begin(), missing.end());
    const Styled usage = usage_line(lv, &used);
    return error_outcome(ErrorKind::MissingRequiredArgument, msg, {}, &usage);
  }

  void store(const Level& lv, const Arg& arg, ParsedValue value) {
    if (arg.global) {
      root_matches_->set(arg.id, std::move(value));
    } else {
      lv.matches->add(arg.id, std::move(value));
    }
  }

  Result apply_value(const Level& lv, const Arg& arg, std::string_view raw) {
    switch (arg.kind) {
      case ValueKind::Text:
        if (!is_valid_utf8(raw)) return invalid_utf8(lv);
        store(lv, arg, std::string(raw));
        return std::nullopt;
      case ValueKind::Path:
        if (raw.empty()) return value_required(arg);
        store(lv, arg, std::string(raw));
        return std::nullopt;
      case ValueKind::Flag:
        store(lv, arg, true);
        return std::nullopt;
      case ValueKind::Unsigned: {
        if (!is_valid_utf8(raw)) return invalid_utf8(lv);
        std::uint64_t n = 0;
        if (std::optional<std::string_view> reason = parse_u64(raw, n)) {
          Styled msg;
          msg.fill(kInvalidValueReason,
                   {{Style::Invalid, raw}, {Style::Literal, arg.display()}, {Style::Plain, *reason}});
          return error_outcome(ErrorKind::ValueValidation, msg, {}, nullptr);
        }
        store(lv, arg, n);
        return std::nullopt;
      }
      case ValueKind::Choice:
        if (!is_valid_utf8(raw)) return invalid_utf8(lv);
        if (raw.empty()) return value_required(arg);
        for (const std::string& name : arg.possible_values) {
          if (name == raw) {
            store(lv, arg, std::string(raw));
            return std::nullopt;
          }
        }
        return invalid_value(std::string(raw), arg.possible_values, arg.display());
      case ValueKind::Custom: {
        if (raw.empty()) return value_required(arg);
        if (!arg.custom) return invalid_value(utf8_lossy(raw), arg.possible_values, arg.display());
        auto parsed = arg.custom(*lv.cmd, &arg, raw);
        if (const auto* code = std::get_if<std::int64_t>(&parsed)) {
          store(lv, arg, *code);
          return std::nullopt;
        }
        InvalidValue& bad = std::get<InvalidValue>(parsed);
        return invalid_value(std::move(bad.value),
                             bad.possible_values.empty() ? arg.possible_values : bad.possible_values,
                             bad.arg_display.empty() ? arg.display() : bad.arg_display);
      }
    }
    return std::nullopt;
  }

  Outcome version_outcome() const {
    Styled out;
    out.put(root_.name());
    out.put(" ");
    out.put(root_.get_version());
    out.put("\n");
    return text_outcome(OutcomeKind::VersionRequested, std::move(out));
  }

  Outcome value_required(const Arg& arg) const {
    Styled msg;
    msg.fill(kValueRequired, {{Style::Literal, arg.display()}});
    if ((arg.kind == ValueKind::Choice || arg.kind == ValueKind::Custom) && !arg.possible_values.empty()) {
      put_list_line(msg, kPossibleValuesList, views(arg.possible_values));
    }
    return error_outcome(ErrorKind::NoValue, msg, {}, nullptr);
  }

  Outcome invalid_value(std::string value, const std::vector<std::string>& possible,
                        const std::string& display) const {
    Styled msg;
    if (value.empty()) {
      msg.fill(kValueRequired, {{Style::Literal, display}});
    } else {
      msg.fill(kInvalidValue, {{Style::Invalid, value}, {Style::Literal, display}});
    }
    put_list_line(msg, kPossibleValuesList, views(possible));
    std::vector<Styled> tips;
    const std::vector<std::string> similar = similar_names(value, views(possible));
    if (!similar.empty()) {
      Styled tip;
      tip.fill(kTipSimilarValue, {{Style::Valid, similar.back()}});
      tips.push_back(std::move(tip));
    }
    return error_outcome(value.empty() ? ErrorKind::NoValue : ErrorKind::InvalidValue, msg, tips,
                         nullptr);
  }

  Outcome invalid_utf8(const Level& lv) const {
    Styled msg;
    msg.put(kInvalidUtf8);
    const Styled usage = usage_line(lv, nullptr);
    return error_outcome(ErrorKind::InvalidUtf8, msg, {}, &usage);
  }

  Outcome used_twice(const Level& lv, const Arg& arg) const {
    Styled msg;
    msg.fill(kUsedMultipleTimes, {{Style::Literal, arg.display()}});
    const Styled usage = usage_line(lv, nullptr);
    return error_outcome(ErrorKind::ArgumentConflict, msg, {}, &usage);
  }

  Outcome unexpected_value(const Level& lv, std::string_view value, const std::string& display) const {
    Styled msg;
    const std::string shown = utf8_lossy(value);
    msg.fill(kUnexpectedValue, {{Style::Invalid, shown}, {Style::Literal, display}});
    std::vector<const Arg*> used;
    for (const Arg* a : lv.used) {
      if (!a->required) used.push_back(a);
    }
    const Styled usage = usage_line(lv, &used);
    return error_outcome(ErrorKind::TooManyValues, msg, {}, &usage);
  }

  Outcome unexpected_argument(const Level& lv, std::string_view shown, std::vector<Styled> tips,
                              const std::vector<const Arg*>* used) const {
    Styled msg;
    msg.fill(kUnexpectedArgument, {{Style::Invalid, shown}});
    const Styled usage = usage_line(lv, used);
    return error_outcome(ErrorKind::UnknownArgument, msg, tips, &usage);
  }

  Outcome unrecognized_subcommand(const Level& lv, const std::string& shown,
                                  std::vector<Styled> tips) const {
    Styled msg;
    msg.fill(kUnrecognizedSubcommand, {{Style::Invalid, shown}});
    const Styled usage = usage_line(lv, nullptr);
    return error_outcome(ErrorKind::InvalidSubcommand, msg, tips, &usage);
  }

  // A word that is neither an option nor a value of one.
  Outcome word_error(const Level& lv, const std::string& word, bool trailing) const {
    const std::string shown = utf8_lossy(word);
    if (lv.has_subcommands()) {
      if (trailing && (lv.cmd->find_subcommand(word) != nullptr || word == kHelpSubcommand)) {
        Styled tip;
        tip.fill(kTipRemoveEscape, {{Style::Valid, shown}, {Style::Invalid, "--"}});
        std::vector<Styled> tips;
        tips.push_back(std::move(tip));
        return unexpected_argument(lv, shown, std::move(tips), nullptr);
      }
      const std::vector<std::string> similar = similar_names(shown, lv.subcommand_names());
      std::vector<Styled> tips;
      if (!similar.empty()) {
        Styled tip;
        if (similar.size() == 1) {
          tip.fill(kTipSimilarSubcommand, {{Style::Valid, similar[0]}});
        } else {
          tip.put(kTipSimilarSubcommands);
          for (std::size_t i = 0; i < similar.size(); ++i) {
            if (i > 0) tip.put(", ");
            tip.put("'");
            tip.put(Style::Valid, similar[i]);
            tip.put("'");
          }
        }
        tips.push_back(std::move(tip));
        Styled pass;
        const std::string escaped = lv.bin_name + " -- " + shown;
        pass.fill(kTipPassAsValue, {{Style::Invalid, shown}, {Style::Valid, escaped}});
        tips.push_back(std::move(pass));
      }
      return unrecognized_subcommand(lv, shown, std::move(tips));
    }
    return unexpected_argument(lv, shown, {}, nullptr);
  }

  // An unknown "--name": suggest a similar option of this command, or else one of a
  // subcommand named later on the command line.
  Outcome unknown_long(const Level& lv, std::string_view raw_name) const {
    const std::string name = utf8_lossy(raw_name);
    const std::string shown = long_flag(name);
    std::vector<std::string_view> longs;
    const std::vector<const Arg*> all = lv.all_args();
    if (!lv.help_command) {
      for (const Arg* a : all) longs.push_back(a->long_name);
      longs.push_back(kHelpLong);
      if (lv.has_version()) longs.push_back(kVersionLong);
    }
    std::vector<Styled> tips;
    std::vector<const Arg*> used = lv.used;
    const std::vector<std::string> similar = similar_names(name, longs);
    if (!similar.empty()) {
      Styled tip;
      tip.fill(kTipSimilarArgument, {{Style::Valid, long_flag(similar.back())}});
      tips.push_back(std::move(tip));
      for (const Arg* a : all) {
        if (a->long_name == similar.back() && !lv.was_used(a)) used.push_back(a);
      }
    } else if (lv.has_subcommands()) {
      std::size_t best_position = argv_.size();
      std::string best;
      for (const Command& sub : lv.cmd->subcommands()) {
        const Level child = child_level(lv, sub);
        std::vector<std::string_view> sub_longs;
        for (const Arg* a : child.all_args()) sub_longs.push_back(a->long_name);
        sub_longs.push_back(kHelpLong);
        const std::vector<std::string> sub_similar = similar_names(name, sub_longs);
        if (sub_similar.empty()) continue;
        for (std::size_t i = pos_; i < best_position; ++i) {
          if (argv_[i] == sub.name()) {
            best_position = i;
            best = sub.name() + " " + long_flag(sub_similar.back());
            break;
          }
        }
      }
      if (!best.empty()) {
        Styled tip;
        tip.fill(kTipSubcommandArgument, {{Style::Valid, best}});
        tips.push_back(std::move(tip));
      }
    }
    return unexpected_argument(lv, shown, std::move(tips), &used);
  }

  const Command& root_;
  const std::vector<std::string>& argv_;
  Matches* root_matches_ = nullptr;
  std::size_t pos_ = 1;
};

}  // namespace

std::string Arg::display() const {
  std::string out = long_flag(long_name);
  if (kind != ValueKind::Flag) {
    out += " <";
    out += value_name;
    out += ">";
  }
  return out;
}

const Command* Command::find_subcommand(std::string_view name) const {
  for (const Command& c : subcommands_) {
    if (c.name() == name) return &c;
  }
  return nullptr;
}

namespace {

template <class T>
std::optional<T> take_one(std::map<std::string, std::vector<ParsedValue>, std::less<>>& values,
                          std::string_view id) {
  auto it = values.find(id);
  if (it == values.end()) return std::nullopt;
  std::optional<T> out;
  for (ParsedValue& v : it->second) {
    if (auto* p = std::get_if<T>(&v)) {
      out = std::move(*p);
      break;
    }
  }
  values.erase(it);
  return out;
}

}  // namespace

std::optional<std::string> Matches::take_string(std::string_view id) {
  return take_one<std::string>(values_, id);
}

std::optional<std::uint64_t> Matches::take_unsigned(std::string_view id) {
  return take_one<std::uint64_t>(values_, id);
}

std::optional<std::int64_t> Matches::take_custom(std::string_view id) {
  return take_one<std::int64_t>(values_, id);
}

bool Matches::take_flag(std::string_view id) { return take_one<bool>(values_, id).value_or(false); }

std::vector<std::string> Matches::take_strings(std::string_view id) {
  std::vector<std::string> out;
  auto it = values_.find(id);
  if (it == values_.end()) return out;
  for (ParsedValue& v : it->second) {
    if (auto* p = std::get_if<std::string>(&v)) out.push_back(std::move(*p));
  }
  values_.erase(it);
  return out;
}

bool Matches::contains(std::string_view id) const { return values_.find(id) != values_.end(); }

std::string display_name(std::string_view program_path, std::string_view fallback) {
  // The last component, ignoring empty and "." components.
  std::string_view last;
  std::size_t start = 0;
  while (start < program_path.size()) {
    std::size_t end = program_path.find('/', start);
    if (end == std::string_view::npos) end = program_path.size();
    const std::string_view component = program_path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    start = end + 1;
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return std::string(fallback);
  return std::string(last);
}

Outcome parse(const Command& command, const std::vector<std::string>& argv) {
  Parser parser(command, argv);
  return parser.run();
}

bool colour_rule(const std::function<const char*(const char*)>& get_env, bool is_terminal) {
  const auto set_non_empty = [&](const char* name) {
    const char* v = get_env(name);
    return v != nullptr && v[0] != '\0';
  };
  if (set_non_empty("NO_COLOR")) return false;
  if (set_non_empty("CLICOLOR_FORCE")) return true;
  const char* clicolor = get_env("CLICOLOR");
  if (clicolor != nullptr && std::strcmp(clicolor, "0") == 0) return false;
  if (!is_terminal) return false;
  const char* term = get_env("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") != 0) return true;
  return clicolor != nullptr || get_env("CI") != nullptr;
}

bool colour_enabled(int fd) {
  return colour_rule([](const char* name) -> const char* { return std::getenv(name); },
                     isatty(fd) == 1);
}

}  // namespace sorvik::platform::args
