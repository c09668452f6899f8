#include "main/entry.h"

#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "main/cli_args.h"
#include "main/grammar.h"
#include "main/render.h"
#include "model/app_error.h"
#include "platform/args.h"
#include "platform/io_error.h"
#include "platform/json_value.h"
#include "platform/posix.h"
#include "platform/text.h"
#include "store/executor.h"

namespace sorvik::cli {

namespace {

namespace json = platform::json;

// Exit statuses; the entry point alone chooses them.
constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitConflict = 3;

constexpr std::string_view kRawJsonFlag = "--json";
constexpr std::string_view kErrorLine = "sorvik: {}\n";
constexpr std::string_view kOutputFailed =
    "output failed: {}; the operation may have committed; read current state before retrying";


// True when one argument, the program path included, is exactly "--json". The scan neither
// stops at "--" nor looks inside an argument.
bool scan_raw_json_flag(const std::vector<std::string>& argv) {
  for (const std::string& a : argv) {
    if (a == kRawJsonFlag) return true;
  }
  return false;
}

// Standard error carries diagnostics only; when it cannot take them there is nobody left
// to tell, so a failed write is dropped.
void print_stderr(std::string_view text) { (void)platform::write_all(STDERR_FILENO, text); }

// The fixed name "sorvik", whatever name the program was started under.
void print_error_line(std::string_view message) { print_stderr(platform::fill_template(kErrorLine, {message})); }

// One compact JSON error object and a line feed.
void print_error_object(json::Object object) {
  std::string line;
  json::write_compact(line, json::Value::object(std::move(object)));
  line += '\n';
  print_stderr(line);
}

int report_parse_error(const args::Outcome& outcome, bool raw_json) {
  const bool requested = outcome.kind == args::OutcomeKind::HelpRequested ||
                         outcome.kind == args::OutcomeKind::VersionRequested;
  if (raw_json && !requested) {
    json::Object object;
    object.insert("error", json::Value::string(outcome.plain));
    print_error_object(std::move(object));
    return kExitUsage;
  }
  const int fd = requested ? STDOUT_FILENO : STDERR_FILENO;
  (void)platform::write_all(fd, outcome.text(args::colour_enabled(fd)));
  return requested ? kExitSuccess : kExitUsage;
}

int report_output_failure(const platform::IoError& error, bool json_mode) {
  std::string message = platform::fill_template(kOutputFailed, {platform::display_io_error(error)});
  if (json_mode) {
    json::Object object;
    object.insert("error", json::Value::string(std::move(message)));
    print_error_object(std::move(object));
  } else {
    print_error_line(message);
  }
  return kExitFailure;
}

// 2 × (1 when a current revision is present, else 0) + 1.
int error_exit_code(const model::AppError& error) {
  return error.current_revision ? kExitConflict : kExitFailure;
}

int report_app_error(const model::AppError& error, bool json_mode) {
  if (json_mode) {
    json::Object object;
    object.insert("current_revision", error.current_revision
                                          ? json::Value::unsigned_int(*error.current_revision)
                                          : json::Value::null());
    object.insert("error", json::Value::string(model::display_app_error(error)));
    print_error_object(std::move(object));
  } else {
    print_error_line(model::display_app_error(error));
  }
  return error_exit_code(error);
}

// The whole run after start-up. json_mode follows the form that reports take so far: the
// raw --json scan, then the parsed flag.
int run_program(int argc, char** argv, bool& json_mode) {
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<std::size_t>(argc > 0 ? argc : 0));
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  const bool raw_json = scan_raw_json_flag(arguments);
  json_mode = raw_json;

  const args::Command command = build_cli_command(args::Command(std::string(kProgramName)));
  args::Outcome outcome = args::parse(command, arguments);
  if (outcome.kind != args::OutcomeKind::Accepted) return report_parse_error(outcome, raw_json);

  store::Cli cli = cli_from_matches(std::move(outcome.matches));
  json_mode = cli.json;
  model::Result<json::Value> result = store::run_command(std::move(cli));
  if (!result) return report_app_error(result.error(), json_mode);

  // The process ends right after the write: a large listing is left for the system to
  // reclaim rather than freed value by value (kept reachable, so leak checkers stay quiet).
  static json::Value* kept_result = nullptr;
  kept_result = new json::Value(std::move(*result));
  const std::string text = render_result(*kept_result, json_mode);
  platform::IoStatus written = platform::write_all(STDOUT_FILENO, text);
  if (!written) return report_output_failure(written.error(), json_mode);
  return kExitSuccess;
}

}  // namespace

int cli_main(int argc, char** argv) {
  platform::prepare_standard_streams();
  bool json_mode = false;
  try {
    return run_program(argc, argv, json_mode);
  } catch (const std::bad_alloc&) {
    // Every result and report goes out in one write once its text is complete, so nothing
    // has been printed yet: memory running out is reported like a failed operation.
    return report_app_error(model::app_error_from_io(platform::IoError::from_errno(ENOMEM)),
                            json_mode);
  }
}

}  // namespace sorvik::cli
