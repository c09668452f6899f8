/*
 * Builds the Outcome for each parse error. Each public function composes a Styled message, any
 * tips and, for most kinds, a usage line. error_outcome then frames them with the error label and
 * a closing pointer to --help, and records the ErrorKind. Suggestions come from similar_names,
 * which scores candidate names with jaro_similarity against a threshold and orders them so that
 * the best match is last. Several reports hand usage_line their own list of options to treat as
 * used.
 */
#include "platform/args_internal.h"

#include <algorithm>

#include "platform/jaro.h"
#include "platform/utf8.h"

namespace sorvik::platform::args::detail {
namespace {

// Report texts. Each {} is filled, left to right, with one styled segment.
constexpr std::string_view kErrorLabel = "error:";
// Both labels are styled: the error label as an error, the tip label as valid.
constexpr std::string_view kTipLabel = "tip:";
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

// Suggestions need more than this similarity.
constexpr double kSimilarityThreshold = 0.7;

// The possible names ordered from the least to the most similar to word, keeping only those
// above the threshold; equally similar names keep their order.
std::vector<std::string> similar_names(std::string_view word,
                                       const std::vector<std::string_view>& names) {
  // The test is strictly greater, so a score of exactly 0.7 is dropped.
  std::vector<std::pair<double, std::string_view>> scored;
  for (std::string_view name : names) {
    const double score = jaro_similarity(word, name);
    if (score > kSimilarityThreshold) scored.emplace_back(score, name);
  }
  // The ascending stable sort puts the best match last, which is why callers use back(); among
  // equal scores, the later listed name ends last.
  std::stable_sort(scored.begin(), scored.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  out.reserve(scored.size());
  for (const auto& [score, name] : scored) out.emplace_back(name);
  return out;
}

// Writes "\n  [possible values: a, b]", with each name in the valid style; an empty list still
// prints the brackets.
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

// The views point into names, so names must outlive the returned vector.
std::vector<std::string_view> views(const std::vector<std::string>& names) {
  return {names.begin(), names.end()};
}

// The complete error report: message, tips, usage and the closing line.
Outcome error_outcome(ErrorKind kind, const Styled& message, const std::vector<Styled>& tips,
                      const Styled* usage) {
  // The layout is "error: message", then a blank line and one indented tip per line, then a blank
  // line and the usage, and finally a blank line, "For more information, try '--help'." and a line
  // feed.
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

}  // namespace

// Lists the level's subcommand names before the usage.
Outcome missing_subcommand(const Level& lv) {
  Styled msg;
  msg.fill(kRequiresSubcommand, {{Style::Invalid, lv.bin_name}});
  put_list_line(msg, kSubcommandsList, lv.subcommand_names());
  const Styled usage = usage_line(lv, nullptr);
  return error_outcome(ErrorKind::MissingSubcommand, msg, {}, &usage);
}

Outcome missing_required(const Level& lv, const std::vector<const Arg*>& missing) {
  Styled msg;
  msg.put(kMissingRequired);
  for (const Arg* a : missing) {
    msg.put("\n  ");
    Styled display;
    put_arg_display(display, *a);
    msg.put(Style::Valid, display.plain());
  }
  // The missing options are appended to used, so the usage line includes them.
  std::vector<const Arg*> used = lv.used;
  used.insert(used.end(), missing.begin(), missing.end());
  const Styled usage = usage_line(lv, &used);
  return error_outcome(ErrorKind::MissingRequiredArgument, msg, {}, &usage);
}

// Shows the raw word with the parse_u64 reason, and no usage line.
Outcome invalid_number(const Arg& arg, std::string_view raw, std::string_view reason) {
  Styled msg;
  msg.fill(kInvalidValueReason,
           {{Style::Invalid, raw}, {Style::Literal, arg.display()}, {Style::Plain, reason}});
  return error_outcome(ErrorKind::ValueValidation, msg, {}, nullptr);
}

Outcome value_required(const Arg& arg) {
  Styled msg;
  msg.fill(kValueRequired, {{Style::Literal, arg.display()}});
  // Possible values are listed only for Choice and Custom options that have them.
  if ((arg.kind == ValueKind::Choice || arg.kind == ValueKind::Custom) && !arg.possible_values.empty()) {
    put_list_line(msg, kPossibleValuesList, views(arg.possible_values));
  }
  return error_outcome(ErrorKind::NoValue, msg, {}, nullptr);
}

Outcome invalid_value(std::string value, const std::vector<std::string>& possible,
                      const std::string& display) {
  Styled msg;
  // An empty value is reported as a missing value, with kind NoValue, but the possible values
  // still follow.
  if (value.empty()) {
    msg.fill(kValueRequired, {{Style::Literal, display}});
  } else {
    msg.fill(kInvalidValue, {{Style::Invalid, value}, {Style::Literal, display}});
  }
  put_list_line(msg, kPossibleValuesList, views(possible));
  std::vector<Styled> tips;
  // The empty value is scored too; only the single best name becomes a tip.
  const std::vector<std::string> similar = similar_names(value, views(possible));
  if (!similar.empty()) {
    Styled tip;
    tip.fill(kTipSimilarValue, {{Style::Valid, similar.back()}});
    tips.push_back(std::move(tip));
  }
  return error_outcome(value.empty() ? ErrorKind::NoValue : ErrorKind::InvalidValue, msg, tips,
                       nullptr);
}

// The report does not show the offending word.
Outcome invalid_utf8(const Level& lv) {
  Styled msg;
  msg.put(kInvalidUtf8);
  const Styled usage = usage_line(lv, nullptr);
  return error_outcome(ErrorKind::InvalidUtf8, msg, {}, &usage);
}

Outcome used_twice(const Level& lv, const Arg& arg) {
  Styled msg;
  msg.fill(kUsedMultipleTimes, {{Style::Literal, arg.display()}});
  const Styled usage = usage_line(lv, nullptr);
  return error_outcome(ErrorKind::ArgumentConflict, msg, {}, &usage);
}

Outcome unexpected_value(const Level& lv, std::string_view value, const std::string& display) {
  Styled msg;
  const std::string shown = utf8_lossy(value);
  msg.fill(kUnexpectedValue, {{Style::Invalid, shown}, {Style::Literal, display}});
  std::vector<const Arg*> used;
  // Only the optional options already used are passed on to the usage line.
  for (const Arg* a : lv.used) {
    if (!a->required) used.push_back(a);
  }
  const Styled usage = usage_line(lv, &used);
  return error_outcome(ErrorKind::TooManyValues, msg, {}, &usage);
}

Outcome unexpected_argument(const Level& lv, std::string_view shown, std::vector<Styled> tips,
                            const std::vector<const Arg*>* used) {
  Styled msg;
  msg.fill(kUnexpectedArgument, {{Style::Invalid, shown}});
  const Styled usage = usage_line(lv, used);
  return error_outcome(ErrorKind::UnknownArgument, msg, tips, &usage);
}

Outcome unrecognized_subcommand(const Level& lv, const std::string& shown,
                                std::vector<Styled> tips) {
  Styled msg;
  msg.fill(kUnrecognizedSubcommand, {{Style::Invalid, shown}});
  const Styled usage = usage_line(lv, nullptr);
  return error_outcome(ErrorKind::InvalidSubcommand, msg, tips, &usage);
}

// trailing is true only for a word after "--"; when that word names a subcommand or help, the tip
// says to remove the "--".
Outcome word_error(const Level& lv, const std::string& word, bool trailing) {
  const std::string shown = utf8_lossy(word);
  if (lv.has_subcommands()) {
    if (trailing && (lv.cmd->find_subcommand(word) != nullptr || word == kHelpSubcommand)) {
      Styled tip;
      tip.fill(kTipRemoveEscape, {{Style::Valid, shown}, {Style::Invalid, "--"}});
      std::vector<Styled> tips;
      tips.push_back(std::move(tip));
      return unexpected_argument(lv, shown, std::move(tips), nullptr);
    }
    // One similar name gives a single tip, and several are listed from the least to the most
    // similar. Either way a second tip shows how to pass the word as a value, such as "app -- ad".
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
  // A level without subcommands reports a plain unexpected argument.
  return unexpected_argument(lv, shown, {}, nullptr);
}

// next is the index after the unknown word, used to look for subcommand names that follow it.
Outcome unknown_long(const Level& lv, std::string_view raw_name,
                     const std::vector<std::string>& argv, std::size_t next) {
  const std::string name = utf8_lossy(raw_name);
  const std::string shown = long_flag(name);
  std::vector<std::string_view> longs;
  const std::vector<const Arg*> all = lv.all_args();
  // At the help command's level there are no candidates, so the search goes straight to the
  // subcommands.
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
      // The suggested option is added to the usage line's list unless it was already used.
      if (a->long_name == similar.back() && !lv.was_used(a)) used.push_back(a);
    }
  } else if (lv.has_subcommands()) {
    std::size_t best_position = argv.size();
    std::string best;
    for (const Command& sub : lv.cmd->subcommands()) {
      const Level child = child_level(lv, sub);
      std::vector<std::string_view> sub_longs;
      for (const Arg* a : child.all_args()) sub_longs.push_back(a->long_name);
      sub_longs.push_back(kHelpLong);
      const std::vector<std::string> sub_similar = similar_names(name, sub_longs);
      if (sub_similar.empty()) continue;
      // The scan stops at the best position found so far, so a later subcommand wins only if its
      // name appears earlier in argv after the unknown word.
      for (std::size_t i = next; i < best_position; ++i) {
        if (argv[i] == sub.name()) {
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
  // The tips and the widened used list go into the unexpected-argument report.
  return unexpected_argument(lv, shown, std::move(tips), &used);
}

}  // namespace sorvik::platform::args::detail
