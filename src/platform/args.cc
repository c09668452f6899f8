/*
 * Parses a word list against a Command tree and returns an Outcome that holds either Matches or a
 * complete help, version or error text. Parser walks argv once, sharing the position pos_ across
 * levels. parse_level handles one command level, descends into a subcommand by recursion and
 * validates each level before it leaves that level. Values go into that level's Matches, except
 * global options, which always land in the root matches. The caller then moves values out with the
 * Matches take_* methods, and colour_rule decides whether the printed text is coloured.
 */
#include "platform/args.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/args_internal.h"
#include "platform/utf8.h"

namespace sorvik::platform::args {

namespace detail {

// A subcommand level inherits every option its parent inherited, plus the parent's own global
// options, and its display name grows by one word: "app" and subcommand "add" give "app add".
Level child_level(const Level& parent, const Command& sub) {
  Level child;
  child.cmd = &sub;
  child.bin_name = parent.bin_name + " " + sub.name();
  child.inherited = parent.inherited;
  for (const Arg& a : parent.cmd->args()) {
    if (a.global) child.inherited.push_back(&a);
  }
  return child;
}

}  // namespace detail

namespace {

using namespace detail;

// The three failure reasons parse_u64 returns, shown after the value in the invalid-number report.
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";

// Parses an unsigned 64-bit number: an optional '+', then ASCII digits. On failure, the reason.
std::optional<std::string_view> parse_u64(std::string_view text, std::uint64_t& out) {
  // "" gives the empty reason, and a lone "+" gives the invalid-digit reason; "+12" gives 12, and
  // "-1" fails on '-'.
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
    // The check runs before the multiply, so it cannot wrap. With value 1844674407370955161, digit
    // 5 passes and yields 18446744073709551615, while digit 6 fails, because (2^64-1-6)/10 is
    // 1844674407370955160.
    if (value > (UINT64_MAX - digit) / 10) return kTooLarge;
    value = value * 10 + digit;
  }
  out = value;
  return std::nullopt;
}

class Parser {
 public:
  Parser(const Command& root, const std::vector<std::string>& argv) : root_(root), argv_(argv) {}

  Outcome run() {
    Outcome accepted;
    Level top;
    top.cmd = &root_;
    // argv_[0] is the program path, so the words to parse start at index 1.
    top.bin_name = argv_.empty() ? root_.name() : display_name(argv_[0], root_.name());
    top.matches = &accepted.matches;
    top.top = true;
    // store() sends every global option here, whatever level it was given at.
    root_matches_ = &accepted.matches;
    pos_ = 1;
    // parse_level returns a value only for help, version or an error; nullopt means the whole line
    // was accepted.
    if (std::optional<Outcome> done = parse_level(top)) return std::move(*done);
    return accepted;
  }

 private:
  using Result = std::optional<Outcome>;

  const Arg* find_long(const Level& lv, std::string_view name) const {
    for (const Arg* a : lv.all_args()) {
      if (a->long_name == name) return a;
    }
    return nullptr;
  }

  // pending is a value option whose value must be the next word; trailing becomes true after "--".
  Result parse_level(Level& lv) {
    bool trailing = false;
    const Arg* pending = nullptr;
    while (pos_ < argv_.size()) {
      const std::string& word = argv_[pos_++];
      // A lone "-" does not count as dashed, so it is treated as a value or a command word.
      const bool dashed = word.size() > 1 && word[0] == '-';
      // Only a word without a dash fills pending. A dashed word that comes after a value option
      // ends in an error: value_required for "--", for a known long option or for -h, and
      // unexpected_argument or unknown_long otherwise.
      if (pending != nullptr && !dashed) {
        if (Result r = apply_value(lv, *pending, word)) return r;
        pending = nullptr;
        continue;
      }
      // pending is never set after "--", so every later word is reported by word_error with
      // trailing set.
      if (trailing) return word_error(lv, word, true);
      if (!dashed) {
        // "help" opens the help subcommand only at a level that has subcommands; elsewhere it is
        // an ordinary unexpected word.
        if (lv.has_subcommands()) {
          if (word == kHelpSubcommand) return help_subcommand(lv);
          if (const Command* sub = lv.cmd->find_subcommand(word)) {
            // This level is checked before descending, with subcommand_given true, so only its
            // missing required options can fail here.
            if (Result r = validate(lv, true)) return r;
            Level child = child_level(lv, *sub);
            auto child_matches = std::make_unique<Matches>();
            child.matches = child_matches.get();
            // The child consumes the rest of argv; once it returns, parsing at this level ends.
            if (Result r = parse_level(child)) return r;
            // The child's matches are attached only after the child was accepted.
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
      // dashed guarantees the word has at least two characters, so word[1] exists.
      if (word[1] == '-') {
        if (Result r = long_option(lv, word, pending)) return r;
        continue;
      }
      // A short cluster decides this level at once: its result is returned without validating the
      // level.
      return short_cluster(lv, word, pending);
    }
    // An option still waiting when the words run out has no value.
    if (pending != nullptr) return value_required(*pending);
    return validate(lv, false);
  }

  // "--name" or "--name=value"; pending is the option still waiting for its value.
  Result long_option(Level& lv, const std::string& word, const Arg*& pending) {
    // The name is split at the first '=': "--a=b=c" gives the name a and the value "b=c".
    const std::string_view body = std::string_view(word).substr(2);
    const std::size_t eq = body.find('=');
    const std::string_view name = body.substr(0, eq);
    std::optional<std::string_view> attached;
    if (eq != std::string_view::npos) attached = body.substr(eq + 1);

    const bool is_help = name == kHelpLong;
    const bool is_version = name == kVersionLong && lv.has_version();
    // At the help command's level no option is looked up, so any name other than --help or
    // --version is unknown.
    const Arg* arg = (is_help || is_version || lv.help_command) ? nullptr : find_long(lv, name);
    // An unknown name is reported before a pending option's missing value.
    if (arg == nullptr && !is_help && !is_version) return unknown_long(lv, name, argv_, pos_);
    if (pending != nullptr) return value_required(*pending);

    // A null arg here means --help or --version was given.
    if (arg == nullptr || arg->kind == ValueKind::Flag) {
      if (attached) {
        const std::string display = long_flag(arg == nullptr ? name : std::string_view(arg->long_name));
        return unexpected_value(lv, *attached, display);
      }
      if (is_help) return text_outcome(OutcomeKind::HelpRequested, render_help(lv));
      if (is_version) return version_outcome(root_);
      // A flag given twice is always a conflict; repeatable is not consulted for flags.
      if (lv.was_used(arg)) return used_twice(lv, *arg);
      lv.used.push_back(arg);
      store(lv, *arg, true);
      return std::nullopt;
    }
    // used records each option once, even when a repeatable one occurs several times.
    if (lv.was_used(arg) && !arg->repeatable) return used_twice(lv, *arg);
    if (!lv.was_used(arg)) lv.used.push_back(arg);
    // An empty attached value, as in "--name=", reaches apply_value: Text accepts it, while Path,
    // Choice and Custom report a missing value.
    if (attached) return apply_value(lv, *arg, *attached);
    // Without '=', the next word becomes the value through parse_level.
    pending = arg;
    return std::nullopt;
  }

  // "-xyz": only the built-in -h and -V exist.
  Result short_cluster(Level& lv, const std::string& word, const Arg* pending) {
    // Only the first letter counts: "-hx" gives help, while "-xh" reports "-x". Invalid bytes are
    // turned into U+FFFD before the letters are decoded.
    const std::string letters = utf8_lossy(std::string_view(word).substr(1));
    std::size_t pos = 0;
    while (pos < letters.size()) {
      const std::size_t start = pos;
      const char32_t c = next_code_point(letters, pos);
      // -V is recognised only when the root command has a version.
      if (c == U'h' || (c == U'V' && lv.has_version())) {
        if (pending != nullptr) return value_required(*pending);
        if (c == U'h') return text_outcome(OutcomeKind::HelpRequested, render_help(lv));
        return version_outcome(root_);
      }
      std::string shown = "-";
      shown += letters.substr(start, pos - start);
      return unexpected_argument(lv, shown, {}, nullptr);
    }
    return std::nullopt;
  }

  // The words after "help" name the command whose help is shown.
  Result help_subcommand(const Level& lv) {
    // A fresh level with no matches and nothing used; it serves only to find the command whose
    // help is rendered.
    Level cur;
    cur.cmd = lv.cmd;
    cur.bin_name = lv.bin_name;
    cur.inherited = lv.inherited;
    cur.top = lv.top;
    while (pos_ < argv_.size()) {
      const std::string& word = argv_[pos_++];
      // The words walk down the subcommand tree: "help add" renders the help of add.
      const Command* sub = cur.has_subcommands() ? cur.cmd->find_subcommand(word) : nullptr;
      if (sub != nullptr) {
        cur = child_level(cur, *sub);
        continue;
      }
      // "help help" renders the help of the help command itself, which then offers no options of
      // its own.
      if (cur.has_subcommands() && word == kHelpSubcommand) {
        cur.bin_name += " ";
        cur.bin_name += kHelpSubcommand;
        cur.help_command = true;
        cur.top = false;
        continue;
      }
      // The first word that names neither a subcommand nor help is reported as an unrecognized
      // subcommand, without tips.
      return unrecognized_subcommand(cur, utf8_lossy(word), {});
    }
    return text_outcome(OutcomeKind::HelpRequested, render_help(cur));
  }

  Result validate(const Level& lv, bool subcommand_given) {
    // Help for an empty line is shown only at the top level, and only when no option was used and
    // no subcommand was given.
    if (lv.top && lv.cmd->get_help_when_nothing_named() && lv.used.empty() && !subcommand_given) {
      return text_outcome(OutcomeKind::HelpNothingNamed, render_help(lv));
    }
    if (lv.has_subcommands() && lv.cmd->get_subcommand_required() && !subcommand_given) {
      return missing_subcommand(lv);
    }
    std::vector<const Arg*> missing;
    // Missing required options are collected across all_args and reported together, in that order.
    for (const Arg* a : lv.all_args()) {
      if (a->required && !lv.was_used(a)) missing.push_back(a);
    }
    if (missing.empty()) return std::nullopt;
    return missing_required(lv, missing);
  }

  void store(const Level& lv, const Arg& arg, ParsedValue value) {
    // A global option replaces its earlier value in the root matches, so its last occurrence wins,
    // even for a repeatable one. Other options append, so repeatable ones keep command-line order.
    if (arg.global) {
      root_matches_->set(arg.id, std::move(value));
    } else {
      lv.matches->add(arg.id, std::move(value));
    }
  }

  Result apply_value(const Level& lv, const Arg& arg, std::string_view raw) {
    switch (arg.kind) {
      case ValueKind::Text:
        // Text rejects invalid UTF-8 but allows the empty word; Path allows any bytes except the
        // empty word.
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
        // "12a", for example, fails with the invalid-digit reason, which is shown next to the raw
        // word.
        if (std::optional<std::string_view> reason = parse_u64(raw, n)) {
          return invalid_number(arg, raw, *reason);
        }
        store(lv, arg, n);
        return std::nullopt;
      }
      case ValueKind::Choice:
        if (!is_valid_utf8(raw)) return invalid_utf8(lv);
        if (raw.empty()) return value_required(arg);
        // The match is an exact byte comparison, so case matters.
        for (const std::string& name : arg.possible_values) {
          if (name == raw) {
            store(lv, arg, std::string(raw));
            return std::nullopt;
          }
        }
        return invalid_value(std::string(raw), arg.possible_values, arg.display());
      case ValueKind::Custom: {
        if (raw.empty()) return value_required(arg);
        // A Custom option without a parser reports every non-empty value as invalid.
        if (!arg.custom) return invalid_value(utf8_lossy(raw), arg.possible_values, arg.display());
        auto parsed = arg.custom(*lv.cmd, &arg, raw);
        if (const auto* code = std::get_if<std::int64_t>(&parsed)) {
          store(lv, arg, *code);
          return std::nullopt;
        }
        // An error field that the custom parser left empty falls back to the option's own possible
        // values or display form.
        InvalidValue& bad = std::get<InvalidValue>(parsed);
        return invalid_value(std::move(bad.value),
                             bad.possible_values.empty() ? arg.possible_values : bad.possible_values,
                             bad.arg_display.empty() ? arg.display() : bad.arg_display);
      }
    }
    return std::nullopt;
  }

  const Command& root_;
  const std::vector<std::string>& argv_;
  Matches* root_matches_ = nullptr;
  std::size_t pos_ = 1;
};

}  // namespace

// long_name "db" with value_name "PATH" gives "--db <PATH>".
std::string Arg::display() const {
  std::string out = long_flag(long_name);
  if (kind != ValueKind::Flag) {
    out += " <";
    out += value_name;
    out += ">";
  }
  return out;
}

// A linear search; the first subcommand with an equal name wins.
const Command* Command::find_subcommand(std::string_view name) const {
  for (const Command& c : subcommands_) {
    if (c.name() == name) return &c;
  }
  return nullptr;
}

namespace {

// Returns the first value of type T under id and erases the whole entry, so a second take of the
// same id is absent. A value of another type yields nullopt, and its entry is still erased.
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

// Absent, or stored as something other than a bool, reads as false.
bool Matches::take_flag(std::string_view id) { return take_one<bool>(values_, id).value_or(false); }

// Collects only the string values, in the order they were stored, and then erases the entry.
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

// "/usr/bin/app" gives "app" and "./app/." gives "app", while "dir/.." and "" give fallback.
std::string display_name(std::string_view program_path, std::string_view fallback) {
  // The last component, ignoring empty and "." components.
  std::string_view last;
  std::size_t start = 0;
  while (start < program_path.size()) {
    std::size_t end = program_path.find('/', start);
    if (end == std::string_view::npos) end = program_path.size();
    const std::string_view component = program_path.substr(start, end - start);
    if (!component.empty() && component != ".") last = component;
    // Moving past the last '/' ends the loop, so with a trailing slash, as in "a/", the last
    // component is "a".
    start = end + 1;
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return std::string(fallback);
  return std::string(last);
}

Outcome parse(const Command& command, const std::vector<std::string>& argv) {
  Parser parser(command, argv);
  return parser.run();
}

// Checks in priority order: a non-empty NO_COLOR turns colour off; a non-empty CLICOLOR_FORCE
// turns it on, even when the stream is not a terminal; CLICOLOR equal to exactly "0" turns it off;
// a stream that is not a terminal turns it off. After that, a TERM other than "dumb" turns colour
// on, and otherwise colour is on only when CLICOLOR or CI is set, even to an empty value.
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

// isatty returns 1 only for a terminal.
bool colour_enabled(int fd) {
  return colour_rule([](const char* name) -> const char* { return std::getenv(name); },
                     isatty(fd) == 1);
}

}  // namespace sorvik::platform::args
