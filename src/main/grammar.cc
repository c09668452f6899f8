/*
 * Defines the sorvik command-line grammar handed to the args parser: the global data-directory and
 * JSON options, seven subcommands with their options, help texts and after-help examples, and the
 * parsing of mark states. build_cli_command assembles the tree from small Arg builders and groups.
 * The argument ids chosen here are the names cli_args.cc later takes values under, so the two must
 * change together. The --state option turns its text into a MarkState carried as an int64 through
 * parse_mark_state. The words it accepts come from the same three-state table that error messages
 * list.
 */
#include "main/grammar.h"

#include <array>
#include <utility>

#include "platform/utf8.h"

namespace sorvik::cli {
namespace {

using args::Arg;
using args::Command;
using args::Group;
using args::ValueKind;

constexpr std::string_view kAbout =
    "Keep a local log of a person's or agent's interactions with books, articles and other "
    "materials";

constexpr std::string_view kDataDirHelp =
    "Required for data commands: absolute private directory outside public code checkouts";
constexpr std::string_view kJsonHelp = "JSON results on stdout and errors on stderr; output only";

constexpr std::string_view kAddAbout = "Save a material reference and any supplied account of interaction";
constexpr std::string_view kListAbout = "List saved interactions";
constexpr std::string_view kGetAbout = "Read one record and its revision";
constexpr std::string_view kEditAbout = "Correct one record";
constexpr std::string_view kRmAbout = "Delete one record's content";
constexpr std::string_view kMarkAbout = "Set or clear a material's Focus/Later mark";
constexpr std::string_view kMarksAbout = "Read material marks and their revisions";

// The limits this text states are not checked here: id is a plain Text option.
constexpr std::string_view kAddIdHelp =
    "Choose and retain before add for safe retries; 1..64 lowercase ASCII letters, digits, '-' "
    "or '_'; no Windows device names";
constexpr std::string_view kAddMaterialHelp =
    "Exact URL or other material reference; stored without fetching or normalization";
constexpr std::string_view kAddActorHelp =
    "Person or agent who interacted with the material; do not infer from the caller";
constexpr std::string_view kListMaterialHelp = "Exact material reference; no URL normalization";
constexpr std::string_view kListContextHelp = "Case-sensitive substring in context";
constexpr std::string_view kListStateHelp = "Current material mark; omit for All";
constexpr std::string_view kRecordIdHelp = "Record ID from add or list";
constexpr std::string_view kEditIfRevisionHelp = "Current record.revision from get; read before changing";
constexpr std::string_view kEditMaterialHelp =
    "Correct the exact material reference; no fetching or normalization";
constexpr std::string_view kEditActorHelp =
    "Correct the stated person or agent; do not infer from the caller";
constexpr std::string_view kEditClearHelp = "Clear an optional field; repeat for multiple fields";
constexpr std::string_view kRmIfRevisionHelp = "Current record.revision from get; read before deleting";
constexpr std::string_view kMarkMaterialHelp = "Exact material reference whose mark should change";
constexpr std::string_view kMarkStateHelp = "focus: current focus; later: keep for later; none: clear";
constexpr std::string_view kMarkIfRevisionHelp =
    "Material's mark revision from marks; 0 only if absent, never a record revision";

// One detail option: its id is also the argument id and the DetailArgs group member, and with '_'
// turned to '-' it is the long name.
struct DetailOption {
  std::string_view id;
  std::string_view help;
};
// The order here is the order in which the seven options are added and listed in the group; each
// id must match a key that detail_args_from_matches takes.
constexpr std::array<DetailOption, 7> kDetailOptions = {{
    {"original", "Original statement, stored exactly as supplied"},
    {"interaction_date",
     "Date of the interaction, YYYY-MM-DD; separate from when this record is saved"},
    {"action", "Supplied action label, for example opened or read; no action is inferred"},
    {"portion", "Part of the material, for example introduction or pages 1-5"},
    {"context", "Context text; list --context matches a case-sensitive substring"},
    {"note", "Additional note about this record"},
    {"artifact", "Reference to related output, stored without fetching"},
}};

// The names --clear accepts, in the order of the details.
constexpr std::array<std::string_view, 7> kClearNames = {
    "original", "interaction-date", "action", "portion", "context", "note", "artifact"};

// This order sets the order of possible values shown in help and errors, and the order in which
// parse_mark_state tries them.
constexpr std::array<model::MarkState, 3> kMarkStates = {
    model::MarkState::Focus, model::MarkState::Later, model::MarkState::None};

// Shown in a parse error when parse_mark_state gets no Arg to describe.
constexpr std::string_view kStateDisplay = "--state <STATE>";

// After-help texts. Each subcommand's template takes the setup example in its first {} and
// the add example in its second.
constexpr std::string_view kExampleSetup =
    "Example in Bash. Use a fresh directory for invented Dasi Example data:\n"
    "  ORVIK_DEMO_DIR=\"$(mktemp -d /tmp/dasi-example-orvik.XXXXXX)\"";
constexpr std::string_view kExampleAdd =
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json add --id dasi-example-1 --material https://example.com/books/dasi-example-guide --actor \"Dasi Example\" --original \"Dasi Example: I opened the introduction.\"";
// Used as it stands; only the subcommand texts below are templates.
constexpr std::string_view kTopAfterHelp =
    "Start:\n"
    "  sorvik add --help\n"
    "\n"
    "Use the same private data directory for later commands. Keep real records outside\n"
    "public code checkouts. Saving a reference alone does not claim reading.\n"
    "The actor is the person or agent who interacted with the material.\n"
    "\n"
    "Use sorvik <command> --help for its fields, example and recovery steps.\n"
    "Exit codes: 0 success; 1 operation/storage error; 2 flag parsing error;\n"
    "3 revision or ID conflict. After an uncertain write, read the current state.";
// compose_after_help replaces only the first two {} markers; any later pair would stay in the text
// as written.
constexpr std::string_view kAddAfterHelpTemplate =
    "Only --material and --actor are required record fields. Other fields are optional.\n"
    "The data directory is initialized on the first write. Use a persistent private\n"
    "directory for real records. A material reference alone claims no reading.\n"
    "\n"
    "{}\n"
    "{}\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
    "\n"
    "The result contains record.id and record.revision. Keep the ID for later reads\n"
    "and changes. A new record starts at revision 1.\n"
    "\n"
    "Retry: choose and retain --id before sending add. The same ID and all the same\n"
    "supplied fields confirm the existing record only while it is still at revision 1.\n"
    "Changed fields, an edited record or a deleted ID produce a conflict.\n"
    "If an automatically generated ID is lost, recover with list --material and get;\n"
    "do not blindly repeat add. If several records match, the result is unresolved.";
constexpr std::string_view kListAfterHelpTemplate =
    "Lists live interactions, newest recording time first, then ascending ID for ties.\n"
    "Filters combine with AND. Omit --state for All. --state none includes materials\n"
    "that were never marked and materials whose marks were cleared.\n"
    "The optional interaction date does not control this order.\n"
    "\n"
    "{}\n"
    "{}\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json list --material https://example.com/books/dasi-example-guide\n"
    "\n"
    "The result contains a records array, with each record's ID and revision.\n"
    "Reads require an initialized data directory. Malformed data makes the whole list\n"
    "fail without partial output. Deletion receipts are available through get.";
constexpr std::string_view kGetAfterHelpTemplate =
    "{}\n"
    "{}\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
    "\n"
    "The result contains record. Use record.revision as --if-revision when editing\n"
    "or deleting this record. Read again before a later change.\n"
    "A deleted record returns its ID/revision deletion receipt with status deleted.\n"
    "An unknown ID is an error. This command does not change data.";
constexpr std::string_view kEditAfterHelpTemplate =
    "First read get --id with the same data directory. Copy record.revision into\n"
    "--if-revision. Supply at least one field to change or --clear FIELD.\n"
    "Omitted fields, the record ID and recording time stay unchanged.\n"
    "--clear removes an optional field; repeat it to clear several fields.\n"
    "\n"
    "{}\n"
    "{}\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json edit --id dasi-example-1 --if-revision 1 --note \"Dasi Example correction\"\n"
    "\n"
    "Revision 1 is valid here because the example just created this record.\n"
    "The result contains record with its updated revision.\n"
    "\n"
    "On a revision conflict, get the current record and reconsider the change.\n"
    "Do not merely increase --if-revision and repeat. After an uncertain result,\n"
    "use get to compare fields and revision with the intended change. A matching\n"
    "value alone does not prove which caller wrote it.";
constexpr std::string_view kRmAfterHelpTemplate =
    "First read get --id with the same data directory. Copy record.revision into\n"
    "--if-revision. Deletion removes content and keeps an ID/revision receipt.\n"
    "The ID stays reserved; it cannot be reused for a new record.\n"
    "\n"
    "{}\n"
    "{}\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json get --id dasi-example-1\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json rm --id dasi-example-1 --if-revision 1\n"
    "\n"
    "Revision 1 is valid here because the example just created this record.\n"
    "The result contains record with status deleted and its new revision.\n"
    "\n"
    "After an uncertain deletion, repeat rm with the same pre-deletion revision\n"
    "to confirm its receipt without another write, or read get.\n"
    "On a conflict, read get and reconsider the deletion; do not guess a revision.\n"
    "Filesystem blocks and external backups are not securely erased.";
constexpr std::string_view kMarkAfterHelpTemplate =
    "First run marks with the same data directory. Find the exact material reference\n"
    "in its marks object and use that entry's revision as --if-revision.\n"
    "Use 0 only if the material is absent. Mark and record revisions are separate.\n"
    "\n"
    "{}\n"
    "{}\n"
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
    "prove which caller wrote them.";
constexpr std::string_view kMarksAfterHelpTemplate =
    "{}\n"
    "{}\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json mark --material https://example.com/books/dasi-example-guide --state focus --if-revision 0\n"
    "  sorvik --data-dir \"$ORVIK_DEMO_DIR\" --json marks\n"
    "\n"
    "The result contains a marks object keyed by exact material references.\n"
    "Each entry has state and revision. Use that revision when changing the mark.\n"
    "A cleared mark remains present with state none and its current revision;\n"
    "only an absent entry uses revision 0. Reads require an initialized directory.\n"
    "This command does not change data or read interaction records.";

// Splices the examples into a template: for "A{}B{}C" the result is A, the setup example, B, the
// add example, then C.
std::string compose_after_help(std::string_view tmpl) {
  std::string out;
  // Reserves the template plus both examples, four bytes more than needed since the two markers
  // are dropped.
  out.reserve(tmpl.size() + kExampleSetup.size() + kExampleAdd.size());
  const std::size_t first = tmpl.find("{}");
  // The second search starts after the first marker, so the two positions differ.
  const std::size_t second = tmpl.find("{}", first + 2);
  out += tmpl.substr(0, first);
  out += kExampleSetup;
  // The middle part runs from just past the first marker to the second, which is second - first -
  // 2 bytes.
  out += tmpl.substr(first + 2, second - first - 2);
  out += kExampleAdd;
  out += tmpl.substr(second + 2);
  return out;
}

// An option whose long name and value name follow from its id.
Arg option(std::string_view id, std::string_view help, ValueKind kind = ValueKind::Text) {
  Arg a;
  a.id = std::string(id);
  a.long_name = a.id;
  a.value_name = a.id;
  // Long name: "if_revision" becomes "if-revision".
  for (char& c : a.long_name) {
    if (c == '_') c = '-';
  }
  // Value name: ASCII lowercase letters become upper case and '_' stays, so "if_revision" shows as
  // IF_REVISION.
  for (char& c : a.value_name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  a.help = std::string(help);
  a.kind = kind;
  return a;
}

// required and global take an Arg by value and return the changed copy, so they wrap option(...)
// in place, as in required(option("id", ...)).
Arg required(Arg a) {
  a.required = true;
  return a;
}

Arg global(Arg a) {
  a.global = true;
  return a;
}

// --state is a Custom option: its text is checked against the three state names and carried as an
// int64, which take_state_arg in cli_args.cc turns back into a MarkState.
Arg state_option(std::string_view help) {
  Arg a = option("state", help, ValueKind::Custom);
  a.possible_values = mark_state_possible_values();
  a.custom = [](const Command& command, const Arg* arg,
                std::string_view raw) -> std::variant<std::int64_t, args::InvalidValue> {
    auto parsed = parse_mark_state(command, arg, raw);
    // A rejected word returns parse_mark_state's InvalidValue unchanged, carrying the value and
    // the possible states for the parser's message.
    if (!parsed.ok()) return std::move(parsed).error();
    return static_cast<std::int64_t>(*parsed);
  };
  return a;
}

// --clear is a repeatable Choice over kClearNames. These names use '-' ("interaction-date"),
// unlike the detail id interaction_date.
Arg clear_option() {
  Arg a = option("clear", kEditClearHelp, ValueKind::Choice);
  a.repeatable = true;
  a.possible_values.assign(kClearNames.begin(), kClearNames.end());
  return a;
}

// A group with an id and the argument ids named in it; an empty list gives a group whose members
// are added later.
Group group(std::string_view id, std::initializer_list<std::string_view> members) {
  Group g;
  g.id = std::string(id);
  for (std::string_view m : members) g.members.emplace_back(m);
  return g;
}

}  // namespace

// Used by add and edit: first a DetailArgs group holding all seven detail ids, then the seven
// options themselves. command is taken by value, so callers assign the result back.
Command augment_detail_args(Command command) {
  Group details = group("DetailArgs", {});
  // Members are filled from the same table as the options added below, so the group lists exactly
  // the ids that get added.
  for (const DetailOption& d : kDetailOptions) details.members.emplace_back(d.id);
  command.group(std::move(details));
  for (const DetailOption& d : kDetailOptions) command.arg(option(d.id, d.help));
  return command;
}

Command build_cli_command(Command root) {
  // The root's group names the two values cli_from_matches takes before it looks at the
  // subcommand.
  root.group(group("Cli", {"data_dir", "json"}));
  // data_dir is a Path and json a Flag, both marked global on the root command.
  root.arg(global(option("data_dir", kDataDirHelp, ValueKind::Path)));
  root.arg(global(option("json", kJsonHelp, ValueKind::Flag)));

  Command add("add");
  // Only material and actor are required; id stays optional, which matches command_from_matches
  // passing only those two through required().
  add.group(group("Add", {}))
      .arg(option("id", kAddIdHelp))
      .arg(required(option("material", kAddMaterialHelp)))
      .arg(required(option("actor", kAddActorHelp)));
  add = augment_detail_args(std::move(add));
  add.about(std::string(kAddAbout)).after_help(compose_after_help(kAddAfterHelpTemplate));
  // Each subcommand is moved into root once its args, about and after-help are set.
  root.subcommand(std::move(add));

  Command list("list");
  // All three filters are optional here, so --state is not required and every ListCommand field
  // may be empty.
  list.group(group("List", {"material", "context", "state"}))
      .arg(option("material", kListMaterialHelp))
      .arg(option("context", kListContextHelp))
      .arg(state_option(kListStateHelp))
      .about(std::string(kListAbout))
      .after_help(compose_after_help(kListAfterHelpTemplate));
  root.subcommand(std::move(list));

  Command get("get");
  get.group(group("Get", {"id"}))
      .arg(required(option("id", kRecordIdHelp)))
      .about(std::string(kGetAbout))
      .after_help(compose_after_help(kGetAfterHelpTemplate));
  root.subcommand(std::move(get));

  Command edit("edit");
  // edit requires id and if_revision; the Unsigned kind makes if_revision arrive as a number for
  // take_if_revision_arg. --clear is added after the details.
  edit.group(group("Edit", {}))
      .arg(required(option("id", kRecordIdHelp)))
      .arg(required(option("if_revision", kEditIfRevisionHelp, ValueKind::Unsigned)))
      .arg(option("material", kEditMaterialHelp))
      .arg(option("actor", kEditActorHelp));
  edit = augment_detail_args(std::move(edit));
  edit.arg(clear_option())
      .about(std::string(kEditAbout))
      .after_help(compose_after_help(kEditAfterHelpTemplate));
  root.subcommand(std::move(edit));

  Command rm("rm");
  // rm takes exactly the two values RmCommand holds, both required.
  rm.group(group("Rm", {"id", "if_revision"}))
      .arg(required(option("id", kRecordIdHelp)))
      .arg(required(option("if_revision", kRmIfRevisionHelp, ValueKind::Unsigned)))
      .about(std::string(kRmAbout))
      .after_help(compose_after_help(kRmAfterHelpTemplate));
  root.subcommand(std::move(rm));

  Command mark("mark");
  // All three mark options are required, so cli_args passes each through required().
  mark.group(group("Mark", {"material", "state", "if_revision"}))
      .arg(required(option("material", kMarkMaterialHelp)))
      .arg(required(state_option(kMarkStateHelp)))
      .arg(required(option("if_revision", kMarkIfRevisionHelp, ValueKind::Unsigned)))
      .about(std::string(kMarkAbout))
      .after_help(compose_after_help(kMarkAfterHelpTemplate));
  root.subcommand(std::move(mark));

  // marks takes no options; only its about and after-help are set.
  Command marks("marks");
  marks.about(std::string(kMarksAbout)).after_help(compose_after_help(kMarksAfterHelpTemplate));
  root.subcommand(std::move(marks));

  // subcommand_required asks the parser for a subcommand, which cli_from_matches relies on,
  // aborting without one; help_when_nothing_named is set as well.
  root.version(std::string(kVersion))
      .about(std::string(kAbout))
      .after_help(std::string(kTopAfterHelp))
      .subcommand_required(true)
      .help_when_nothing_named(true);
  return root;
}

// The command parameter is unused. arg may be null, in which case kStateDisplay names the option
// in the error.
platform::Expected<model::MarkState, args::InvalidValue> parse_mark_state(
    const args::Command& command, const args::Arg* arg, std::string_view value) {
  (void)command;
  args::InvalidValue invalid;
  // An invalid UTF-8 value is never compared; the error carries a lossy copy so its text stays
  // valid UTF-8.
  if (!platform::is_valid_utf8(value)) {
    invalid.value = platform::utf8_lossy(value);
  } else {
    for (model::MarkState state : kMarkStates) {
      // Compared exactly against each state's name in kMarkStates order; the first equal one wins.
      if (value == mark_state_possible_value(state)) return state;
    }
    invalid.value = std::string(value);
  }
  // Whatever the cause, the error lists all possible state words.
  invalid.possible_values = mark_state_possible_values();
  invalid.arg_display = arg != nullptr ? arg->display() : std::string(kStateDisplay);
  return platform::unexpected(std::move(invalid));
}

// The word accepted on the command line is the model's own name for the state.
std::string_view mark_state_possible_value(model::MarkState state) {
  return model::mark_state_name(state);
}

// A cursor over kMarkStates: returns the name at position and advances it, or nothing once
// position reaches 3. Starting from 0, three calls give three names and the fourth ends the walk.
std::optional<std::string> mark_state_name_strings(std::size_t& position) {
  if (position >= kMarkStates.size()) return std::nullopt;
  return std::string(mark_state_possible_value(kMarkStates[position++]));
}

// Collects every name through that cursor, in kMarkStates order; used for the option's possible
// values and for error messages.
std::vector<std::string> mark_state_possible_values() {
  std::vector<std::string> out;
  out.reserve(kMarkStates.size());
  std::size_t position = 0;
  while (std::optional<std::string> name = mark_state_name_strings(position)) {
    out.push_back(std::move(*name));
  }
  return out;
}

}  // namespace sorvik::cli
