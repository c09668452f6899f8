/*
 * Builds the parser's help, usage and version texts, each as a Styled that keeps a plain copy and
 * a terminal-coloured copy in step. usage_body and the HelpRow builders feed usage_line and
 * render_help. put_rows lines up each section's text after its widest left column, so every row
 * must record the plain length of its left text. text_outcome moves a finished text into an
 * Outcome, as version_outcome does.
 */
#include "platform/args_internal.h"

#include <algorithm>

namespace sorvik::platform::args::detail {
namespace {

constexpr std::string_view kUsageHeading = "Usage:";
constexpr std::string_view kCommandsHeading = "Commands:";
constexpr std::string_view kOptionsHeading = "Options:";
constexpr std::string_view kArgumentsHeading = "Arguments:";

// The usage of a level. Without used options the full form ("prog sub [OPTIONS] --req <REQ>");
// with them, the required options followed by the used ones.
Styled usage_body(const Level& lv, const std::vector<const Arg*>* used) {
  Styled out;
  out.put(Style::Literal, lv.bin_name);
  // The help subcommand has a fixed usage and no options, because all_args is empty for it.
  if (lv.help_command) {
    out.put(" ");
    out.put(kHelpSubcommandArg);
    return out;
  }
  const std::vector<const Arg*> all = lv.all_args();
  if (used == nullptr || used->empty()) {
    bool optional_exists = false;
    // "[OPTIONS]" appears once if any option, own or inherited, is not required.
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
  // Required options come first, in all_args order, then used ones not already shown, each only
  // once. For example, required --a with used {--b, --a} shows --a then --b. An optional
  // subcommand is left out of this form.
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

struct HelpRow {
  Styled left;
  // This is the plain length of left, counted apart because the coloured text also holds escape
  // codes.
  std::size_t width = 0;
  // Non-owning: help and possible point into the Arg or into constants that must outlive the row.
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
    // Each text starts two spaces after the widest left column. With widths 10 and 6, the shorter
    // row gets 6 spaces and the longer gets 2. A row with neither help nor possible values gets no
    // padding.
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
  // Four spaces stand in for "-h, " so that long flags line up, and the width counts 4 either way.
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
    // The " <" and ">" add 3 to the width. For example, "    --out <FILE>" is 4 + 5 + 4 + 3 = 16.
    row.width += value_name.size() + 3;
  }
  row.help = help;
  return row;
}

}  // namespace

void put_arg_display(Styled& out, const Arg& arg) {
  out.put(Style::Literal, long_flag(arg.long_name));
  if (arg.kind != ValueKind::Flag) {
    out.put(" <");
    out.put(arg.value_name);
    out.put(">");
  }
}

Styled usage_line(const Level& lv, const std::vector<const Arg*>* used) {
  Styled out;
  out.put(Style::Header, kUsageHeading);
  out.put(" ");
  out.put(usage_body(lv, used));
  return out;
}

Styled render_help(const Level& lv) {
  Styled out;
  const std::string_view about = lv.help_command ? kHelpSubcommandAbout : std::string_view(lv.cmd->get_about());
  if (!about.empty()) {
    out.put(about);
    out.put("\n\n");
  }
  // Passing nullptr selects the full usage form.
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
    // The built-in help subcommand is listed last, after the command's own subcommands.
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
    // Only Choice and Custom options list their possible values.
    if (a->kind == ValueKind::Choice || a->kind == ValueKind::Custom) row.possible = &a->possible_values;
    rows.push_back(std::move(row));
  }
  // -h is on every level, while -V appears only at the top level and only when a version is set.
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
  // text is taken by value, so its strings can be moved out rather than copied.
  o.plain = std::move(text.plain());
  o.coloured = std::move(text.coloured());
  return o;
}

Outcome version_outcome(const Command& root) {
  Styled out;
  out.put(root.name());
  out.put(" ");
  out.put(root.get_version());
  out.put("\n");
  return text_outcome(OutcomeKind::VersionRequested, std::move(out));
}

}  // namespace sorvik::platform::args::detail
