/*
 * Turns the program's argument words into a CommandLine. ParseCommandLine walks the words once:
 * each word starting with '-' goes to ReadOption, the first other word is looked up as the command
 * in kCommands, and the words after it become its arguments. Each option is found in kOptions,
 * whose apply function both checks the value and stores it in the CommandLine. Every option read
 * is recorded so that CheckCommand can, once all words are read, reject options that belong to
 * other commands and a wrong number of arguments. Options may therefore come before or after the
 * command word.
 */
#include "host/cli/command_line.h"

#include <cstdlib>
#include <filesystem>

#include "host/platform/shared_library.h"
#include "host/scenario/scenario_directive.h"

namespace refhost::cli {
namespace {

using scenario::ParseInteger;

// Thresholds accepted by --log-level run from 1 up to this value.
constexpr int64_t kMaxLogLevel = 1000;
// The longest --seconds accepted: the seconds of a 366-day year, 31,622,400.
constexpr int64_t kMaxSeconds = 366 * 86400;

// Printed for help, --help and -h; it is plain text, so an option or command added to the tables
// below must also be described here.
const char kUsage[] =
    "usage: alertmod-host [options] COMMAND [ARGUMENTS]\n"
    "\n"
    "The reference recording server: loads the alert module and drives it the way a\n"
    "recording server does.\n"
    "\n"
    "commands:\n"
    "  run SCENARIO          play a scenario file (see scenarios/README.md), then print\n"
    "                        a summary\n"
    "  validate FILE         read a notify.xml the way the module does and report what\n"
    "                        it made of it\n"
    "  show-config           print the configuration the module posts, passwords as ***\n"
    "  test-profile ID       send a test notification for profile ID and wait for its\n"
    "                        delivery report\n"
    "  serve                 run the module for a while with the working directory's\n"
    "                        notify.xml, optionally playing video files as cameras\n"
    "  help                  show this text\n"
    "\n"
    "options of every command:\n"
    "  --module PATH         the module to load (default: the one built beside this\n"
    "                        program)\n"
    "  --workdir DIR         the host's working directory, where notify.xml and data/\n"
    "                        live (default: the current directory; for run a new\n"
    "                        temporary directory, removed afterwards)\n"
    "  --log-level N         the host's log threshold: 25 info, 50 warning, 75 error\n"
    "  --log-file PATH       also append the module's log to PATH\n"
    "  --transfer-tool PATH  the program that \"./curl\" runs (default: curl on PATH)\n"
    "  --host-key PATH       the password key file (default: hostkey.bin in the\n"
    "                        working directory)\n"
    "  --quiet               no live log, only the result\n"
    "run:\n"
    "  --set NAME=VALUE      gives ${NAME} in the scenario this value (repeatable);\n"
    "                        other names come from the environment\n"
    "  --keep                keep the temporary working directory\n"
    "serve:\n"
    "  --seconds N           how long to run (default 5)\n"
    "  --feed ID=FILE        play FILE (H.264, H.265, MPEG-4 or MJPEG) as camera stream\n"
    "                        ID, again and again (repeatable)\n"
    "  --fast-feeds          push frames as fast as the module takes them\n"
    "  --update FILE         after Open, send FILE as a configuration update\n"
    "test-profile:\n"
    "  --timeout SECONDS     how long to wait for the delivery report (default 60)\n"
    "\n"
    "exit status: 0 success; 1 the run, test or check failed; 2 a usage error or\n"
    "unreadable input.\n";

// A command word, the Command it selects and the exact number of arguments it takes; CheckCommand
// rejects both fewer and more.
struct CommandInfo {
  const char* name;
  Command command;
  size_t arguments;
};

// FindCommand searches this table; the first word of the line that is not an option must be one of
// these names.
constexpr CommandInfo kCommands[] = {
    {"help", Command::kHelp, 0},
    {"run", Command::kRun, 1},
    {"validate", Command::kValidate, 1},
    {"show-config", Command::kShowConfig, 0},
    {"test-profile", Command::kTestProfile, 1},
    {"serve", Command::kServe, 0},
};

// Which commands an option belongs to.
enum : unsigned {
  // Each command owns the bit 1 << its Command value, so these eight bits cover every command
  // while there are at most eight; an option's mask holds the bits of the commands it may be used
  // with.
  kAll = 0xFF,
  // validate always works in a temporary directory of its own, so that the
  // checked file never replaces a live configuration.
  kAllButValidate = kAll & ~(1u << static_cast<int>(Command::kValidate)),
  kForRun = 1u << static_cast<int>(Command::kRun),
  kForServe = 1u << static_cast<int>(Command::kServe),
  kForTest = 1u << static_cast<int>(Command::kTestProfile),
};

using Apply = bool (*)(const std::string& value, CommandLine* line);

// One option: its spelling, whether a value follows it (inline after '=' or as the next word), the
// mask of commands it is allowed with, and the function that checks and stores the value.
struct OptionInfo {
  const char* name;
  bool takesValue;
  unsigned commands;
  const char* owner;  // for the message when it is used with another command
  Apply apply;
};

// Accepts 0 through max inclusive, so a caller that needs at least 1 must reject 0 itself, as
// ApplyLogLevel does; "0" passes for --seconds.
bool PositiveInt(const std::string& text, int64_t max, int64_t* value) {
  return ParseInteger(text, value) && *value >= 0 && *value <= max;
}

// "ID=FILE" with a decimal stream id.
bool ApplyFeed(const std::string& value, CommandLine* line) {
  // Splitting at the first '=' lets the file name hold '=': "3=a=b.mp4" gives stream 3 and file
  // "a=b.mp4", and "--feed=3=a.mp4" works too because ReadOption also splits at the first '='.
  const size_t equals = value.find('=');
  int64_t id = 0;
  // Rejects a value without '=' and one ending in it, such as "3=", which names no file.
  if (equals == std::string::npos || equals + 1 == value.size()) return false;
  if (!PositiveInt(value.substr(0, equals), UINT32_MAX, &id)) return false;
  // Feeds accumulate, so each repeated --feed adds one more stream.
  line->feeds.emplace_back(static_cast<uint32_t>(id), value.substr(equals + 1));
  return true;
}

bool ApplySet(const std::string& value, CommandLine* line) {
  const size_t equals = value.find('=');
  // The name must not be empty but the value may be: "X=" sets ${X} to the empty string, and a
  // repeated name keeps its last value.
  if (equals == std::string::npos || equals == 0) return false;
  line->variables[value.substr(0, equals)] = value.substr(equals + 1);
  return true;
}

bool ApplyLogLevel(const std::string& value, CommandLine* line) {
  int64_t level = 0;
  // Rejecting 0 here makes the accepted range 1 to kMaxLogLevel.
  if (!PositiveInt(value, kMaxLogLevel, &level) || level == 0) return false;
  line->host.logThreshold = static_cast<int32_t>(level);
  return true;
}

bool ApplySeconds(const std::string& value, CommandLine* line) {
  int64_t seconds = 0;
  if (!PositiveInt(value, kMaxSeconds, &seconds)) return false;
  line->seconds = static_cast<int>(seconds);
  return true;
}

bool ApplyTimeout(const std::string& value, CommandLine* line) {
  char* end = nullptr;
  line->timeoutSeconds = std::strtod(value.c_str(), &end);
  // The empty check is needed because strtod consumes nothing on "" and leaves end at the
  // terminating '\0'; "1.5" passes, while "1.5s" and "0" fail.
  return !value.empty() && *end == '\0' && line->timeoutSeconds > 0;
}

// Options taking a path store it and fail only on an empty value, so "--module=" is a bad value,
// not a return to the default; the flags return the true they assign.
const OptionInfo kOptions[] = {
    {"--module", true, kAll, "",
     [](const std::string& v, CommandLine* l) { return !(l->host.modulePath = v).empty(); }},
    {"--workdir", true, kAllButValidate, "every command but validate",
     [](const std::string& v, CommandLine* l) { return !(l->workDir = v).empty(); }},
    {"--log-level", true, kAll, "", ApplyLogLevel},
    {"--log-file", true, kAll, "",
     [](const std::string& v, CommandLine* l) { return !(l->host.logFile = v).empty(); }},
    {"--transfer-tool", true, kAll, "",
     [](const std::string& v, CommandLine* l) { return !(l->host.transferTool = v).empty(); }},
    {"--host-key", true, kAll, "",
     [](const std::string& v, CommandLine* l) {
       // Marked before the empty check; an empty path fails the whole parse anyway. The mark lets
       // commands tell a given key file from the default name.
       l->hostKeyGiven = true;
       return !(l->host.hostKeyFile = v).empty();
     }},
    {"--quiet", false, kAll, "",
     [](const std::string&, CommandLine* l) { return l->quiet = true; }},
    {"--set", true, kForRun, "run", ApplySet},
    {"--keep", false, kForRun, "run",
     [](const std::string&, CommandLine* l) { return l->keepWorkDir = true; }},
    {"--seconds", true, kForServe, "serve", ApplySeconds},
    {"--feed", true, kForServe, "serve", ApplyFeed},
    {"--fast-feeds", false, kForServe, "serve",
     [](const std::string&, CommandLine* l) { return l->fastFeeds = true; }},
    {"--update", true, kForServe, "serve",
     [](const std::string& v, CommandLine* l) { return !(l->updateFile = v).empty(); }},
    {"--timeout", true, kForTest, "test-profile", ApplyTimeout},
};

// Linear search by exact spelling; ReadOption has already cut off any inline "=value".
const OptionInfo* FindOption(const std::string& name) {
  for (const OptionInfo& option : kOptions) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

const CommandInfo* FindCommand(const std::string& name) {
  for (const CommandInfo& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

// Reads the option at words[*i] (and its value); advances *i past them.
bool ReadOption(const std::vector<std::string>& words, size_t* i, CommandLine* line,
                std::vector<const OptionInfo*>* given, std::string* error) {
  std::string name = words[*i];
  std::string value;
  // "--name=value" carries its value inline, split at the first '='. Otherwise a value-taking
  // option consumes the next word, even one starting with '-', so "--log-file --quiet" logs to a
  // file named "--quiet".
  const size_t equals = name.find('=');
  const bool inlineValue = equals != std::string::npos;
  if (inlineValue) {
    value = name.substr(equals + 1);
    name.resize(equals);
  }
  const OptionInfo* option = FindOption(name);
  if (option == nullptr) {
    *error = "unknown option " + name;
    return false;
  }
  if (option->takesValue && !inlineValue) {
    if (*i + 1 >= words.size()) {
      *error = name + " needs a value";
      return false;
    }
    // Advancing *i here makes ParseCommandLine's loop skip the consumed value word.
    value = words[++*i];
  } else if (!option->takesValue && inlineValue) {
    *error = name + " takes no value";
    return false;
  }
  if (!option->apply(value, line)) {
    *error = "bad value for " + name + ": \"" + value + "\"";
    return false;
  }
  // Every occurrence is recorded, duplicates included, for CheckCommand; for single-valued fields
  // the last occurrence's value wins.
  given->push_back(option);
  return true;
}

bool CheckCommand(const CommandLine& line, const CommandInfo& command,
                  const std::vector<const OptionInfo*>& given, std::string* error) {
  // The command's bit, matching the masks in kOptions: --keep with serve fails because kForRun
  // lacks serve's bit, giving "--keep is an option of run, not of serve".
  const unsigned bit = 1u << static_cast<int>(line.command);
  for (const OptionInfo* option : given) {
    if ((option->commands & bit) == 0) {
      *error = std::string(option->name) + " is an option of " + option->owner + ", not of " +
               command.name;
      return false;
    }
  }
  // The message names what is missing per command; only run, validate and test-profile take an
  // argument.
  if (line.arguments.size() < command.arguments) {
    *error = std::string(command.name) + " needs " +
             (command.command == Command::kTestProfile ? "a profile number"
              : command.command == Command::kRun       ? "a scenario file"
                                                       : "a file");
    return false;
  }
  // Only the first surplus argument is quoted.
  if (line.arguments.size() > command.arguments) {
    *error = "unexpected argument \"" + line.arguments[command.arguments] + "\"";
    return false;
  }
  return true;
}

}  // namespace

// Looks for the module in ../alertmod relative to the program's own directory, using the current
// directory in place of the program's when its path is unknown.
std::string DefaultModulePath() {
  const std::string program = platform::ProgramPath();
  const std::filesystem::path dir =
      program.empty() ? "." : std::filesystem::path(program).parent_path();
  const std::string built = (dir / ".." / "alertmod" / platform::kModuleFileName).string();
#ifdef ALERTMOD_INSTALLED_MODULE
  // An installed program has no build tree beside it, but the module at the
  // same place relative to the program (the prefix may have been moved).
  std::error_code ignored;
  if (!std::filesystem::exists(built, ignored)) return (dir / ALERTMOD_INSTALLED_MODULE).string();
#endif
  return built;
}

const char* UsageText() {
  return kUsage;
}

bool ParseCommandLine(const std::vector<std::string>& words, CommandLine* line,
                      std::string* error) {
  *line = CommandLine();
  // Set before any option is read, so that --module overrides it.
  line->host.modulePath = DefaultModulePath();
  std::vector<const OptionInfo*> given;
  const CommandInfo* command = nullptr;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // --help and -h win wherever they appear and every later word is ignored, but options before
    // them have already been applied, and a bad one still fails the parse.
    if (word == "--help" || word == "-h") {
      line->command = Command::kHelp;
      return true;
    }
    // A lone "-" is not an option: it becomes the command word or an argument.
    if (word.size() > 1 && word[0] == '-') {
      if (!ReadOption(words, &i, line, &given, error)) return false;
    } else if (command == nullptr) {
      command = FindCommand(word);
      if (command == nullptr) {
        *error = "unknown command \"" + word + "\"";
        return false;
      }
      line->command = command->command;
    } else {
      line->arguments.push_back(word);
    }
  }
  // Options without any command word are an error.
  if (command == nullptr) {
    *error = "no command given";
    return false;
  }
  return CheckCommand(*line, *command, given, error);
}

}  // namespace refhost::cli
