/*
 * Carries out a parsed CommandLine. RunCommand dispatches on the command. Each command resolves
 * the given paths against the starting directory and enters a working directory. Then it either
 * plays a scenario through ScenarioRunner (run, serve, test-profile) or loads and opens the module
 * once to read what it posted and logged (validate, show-config). Serve and test-profile build
 * their scenario in code from the options instead of reading a file. Each command returns kExitOk,
 * kExitFailed or kExitUsage, with reasons on stderr and results on stdout.
 */
#include "host/cli/commands.h"

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/cli/config_report.h"
#include "host/cli/work_directory.h"
#include "host/config_store.h"
#include "host/scenario/console.h"
#include "host/scenario/run_summary.h"
#include "host/scenario/scenario_directive.h"
#include "host/scenario/scenario_parser.h"
#include "host/scenario/scenario_runner.h"

namespace refhost::cli {
namespace {

using scenario::RunReport;
using scenario::Scenario;
using scenario::TimelineEntry;

// The configuration's name in whichever working directory a command uses.
constexpr char kConfigurationFile[] = "notify.xml";
// The key file name validate looks for beside the checked file.
constexpr char kHostKeyFile[] = "hostkey.bin";
// The module's log line showing it loaded notify.xml; validate counts the file as usable only when
// this appears.
constexpr char kLoadedLine[] = "Loaded configuration from disk successfully";
constexpr char kTestMessage[] = "Testing Profile";

// Prints to stderr and hands back the status so that callers can return it in one statement.
int Complain(const std::string& message, int status) {
  fprintf(stderr, "alertmod-host: %s\n", message.c_str());
  return status;
}

bool ReadWholeFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  *text = content.str();
  // A file that cannot be opened gives false; a read that stops at end of file still counts as
  // success.
  return static_cast<bool>(in) || in.eof();
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the check makes a failed final flush show in the stream state.
  out.close();
  return static_cast<bool>(out);
}

// Paths given on the command line are taken from where the program was
// started, before any command changes the working directory.
HostOptions ResolvedHostOptions(const CommandLine& line) {
  HostOptions options = line.host;
  options.modulePath = AbsolutePath(options.modulePath);
  options.logFile = AbsolutePath(options.logFile);
  // A bare program name such as "curl" has no parent path and is left as it is, so it is still
  // searched for on PATH; a name with a directory is made absolute.
  if (std::filesystem::path(options.transferTool).has_parent_path()) {
    options.transferTool = AbsolutePath(options.transferTool);
  }
  // Without --host-key the default relative name stays, so it resolves in whichever working
  // directory the command enters.
  if (line.hostKeyGiven) options.hostKeyFile = AbsolutePath(options.hostKeyFile);
  // The console shows the log; a log file gets its own copy.
  options.echoLog = !options.logFile.empty();
  return options;
}

// The console is given stderr and the quiet flag, which decides whether the live log is shown.
RunReport Play(const Scenario& scenario, const CommandLine& line, const HostOptions& options) {
  scenario::Console console(stderr, line.quiet);
  scenario::ScenarioRunner runner(scenario, options, console);
  return runner.Run();
}

bool PlayAndSummarise(const Scenario& scenario, const CommandLine& line,
                      const HostOptions& options) {
  // The summary goes to stdout whether the run succeeded or not.
  const RunReport report = Play(scenario, line, options);
  PrintSummary(report, stdout);
  return scenario::RunSucceeded(report);
}

bool EnterWorkDirectory(const CommandLine& line, bool temporary, WorkDirectory* directory) {
  std::string error;
  // The error is printed here; the caller returns its own exit status.
  if (!directory->Enter(line.workDir, temporary, &error)) {
    Complain(error, kExitFailed);
    return false;
  }
  if (line.keepWorkDir) directory->Keep();
  if (!line.quiet) {
    // The note about removal appears only for a temporary directory that --keep does not preserve.
    const bool removed = directory->temporary() && !line.keepWorkDir;
    fprintf(stderr, "alertmod-host: working directory %s%s\n", directory->path().c_str(),
            removed ? " (removed afterwards; --keep keeps it)" : "");
  }
  return true;
}

int RunScenarioCommand(const CommandLine& line) {
  // Made absolute before the working directory changes; diagnostics still show the path as typed.
  const std::string path = AbsolutePath(line.arguments[0]);
  scenario::ParseResult parsed =
      scenario::LoadScenario(path, scenario::EnvironmentVariables(line.variables));
  if (!parsed.ok()) {
    for (const scenario::Diagnostic& error : parsed.errors) {
      fprintf(stderr, "%s\n", scenario::FormatDiagnostic(line.arguments[0], error).c_str());
    }
    // A scenario with errors is a usage error, and nothing is run.
    return kExitUsage;
  }
  const HostOptions options = ResolvedHostOptions(line);
  WorkDirectory directory;
  // run always asks for a temporary directory.
  if (!EnterWorkDirectory(line, true, &directory)) return kExitFailed;
  return PlayAndSummarise(parsed.scenario, line, options) ? kExitOk : kExitFailed;
}

int ServeCommand(const CommandLine& line) {
  Scenario scenario;
  scenario.name = "serve";
  for (const auto& [id, file] : line.feeds) {
    // The third field is the inverse of --fast-feeds.
    scenario.rawFeeds.push_back(scenario::RawFeed{id, AbsolutePath(file), !line.fastFeeds});
  }
  // With --update, the file is delivered as a configuration update instead of as the notify.xml
  // the module starts with.
  if (!line.updateFile.empty()) {
    scenario.config.source = scenario::ConfigSetting::Source::kFile;
    scenario.config.delivery = scenario::ConfigSetting::Delivery::kUpdate;
    scenario.config.file = AbsolutePath(line.updateFile);
  }
  // The only timeline entry stops the run after line.seconds; serve schedules nothing else.
  TimelineEntry stop;
  stop.kind = TimelineEntry::Kind::kStop;
  stop.at = line.seconds;
  scenario.timeline.push_back(stop);
  const HostOptions options = ResolvedHostOptions(line);
  WorkDirectory directory;
  // serve works in the given or current directory, not a temporary one, so it uses the notify.xml
  // already there.
  if (!EnterWorkDirectory(line, false, &directory)) return kExitFailed;
  return PlayAndSummarise(scenario, line, options) ? kExitOk : kExitFailed;
}

// The profile numbers of the working directory's notify.xml, listed for a
// message; empty when the file is missing or has none.
std::string ConfiguredProfiles(const std::map<int32_t, std::string>& names) {
  // std::map keeps the ids ascending, so ids {4, 1} print "1, 4"; no ids give "none", not an empty
  // string.
  std::string list;
  for (const auto& entry : names) list += (list.empty() ? "" : ", ") + std::to_string(entry.first);
  return list.empty() ? "none" : list;
}

// Report status values read here; kNoStatus is only what DeliveryStatus returns when no report
// with either value exists.
constexpr int32_t kStatusDelivered = 0;
constexpr int32_t kStatusFailed = 1;
constexpr int32_t kNoStatus = -2;

// The last delivery report (delivered or failed) for `profile`, or kNoStatus.
int32_t DeliveryStatus(const RunReport& report, int32_t profile) {
  // Walking from the newest report makes the latest delivered or failed report win; reports with
  // other status values are passed over.
  for (auto status = report.statuses.rbegin(); status != report.statuses.rend(); ++status) {
    if (status->id == profile &&
        (status->status == kStatusDelivered || status->status == kStatusFailed)) {
      return status->status;
    }
  }
  return kNoStatus;
}

Scenario TestScenario(int32_t profile, double timeoutSeconds) {
  Scenario scenario;
  scenario.name = "test-profile";
  TimelineEntry test;
  test.label = "test notification";
  test.test = true;
  AlarmRequest request;
  // A request with no camera source, addressed only to the profile.
  request.source.reset();
  request.profile = profile;
  request.message = kTestMessage;
  test.requests.push_back(request);
  TimelineEntry wait;
  wait.kind = TimelineEntry::Kind::kWait;
  // Waits for one report for this profile, for at most the --timeout seconds.
  wait.wait.reports = 1;
  wait.wait.profile = profile;
  wait.wait.timeoutSeconds = timeoutSeconds;
  scenario.timeline = {test, wait};
  return scenario;
}

int TestProfileCommand(const CommandLine& line) {
  int64_t id = 0;
  // Profile numbers must lie in 1..INT32_MAX; anything else is a usage error, found before any
  // directory is entered.
  if (!scenario::ParseInteger(line.arguments[0], &id) || id < 1 || id > INT32_MAX) {
    return Complain("test-profile needs a profile number, not \"" + line.arguments[0] + "\"",
                    kExitUsage);
  }
  const int32_t profile = static_cast<int32_t>(id);
  const HostOptions options = ResolvedHostOptions(line);
  WorkDirectory directory;
  if (!EnterWorkDirectory(line, false, &directory)) return kExitFailed;
  std::string file;
  // A missing or unreadable notify.xml leaves file empty, which yields no profile names and the
  // "no profile" message below.
  ReadWholeFile(kConfigurationFile, &file);
  const auto names = scenario::ProfileNames(file);
  if (names.count(profile) == 0) {
    return Complain(directory.path() + "/notify.xml has no profile " + std::to_string(profile) +
                        " (profiles: " + ConfiguredProfiles(names) + ")",
                    kExitFailed);
  }
  RunReport report = Play(TestScenario(profile, line.timeoutSeconds), line, options);
  const int32_t status = DeliveryStatus(report, profile);
  // The reason is added to the report's failures before the summary is printed, so the summary
  // shows it.
  if (status == kStatusFailed) {
    // The run itself went well, but what it was for did not.
    const std::string reason = scenario::DeliveryFailureReason(report);
    report.failures.push_back(
        "test notification for profile " + std::to_string(profile) +
        " not delivered: " + (reason.empty() ? "the module's log tells no reason" : reason));
  }
  PrintSummary(report, stdout);
  // names.at cannot throw here, because the profile was checked above.
  printf("Profile %d \"%s\": %s\n", profile, names.at(profile).c_str(),
         status == kStatusDelivered ? "test notification delivered"
         : status == kStatusFailed  ? "test notification FAILED"
                                    : "no delivery report");
  // Success needs a delivered report and a successful run; a timeout with no report gives
  // kExitFailed.
  return status == kStatusDelivered && scenario::RunSucceeded(report) ? kExitOk : kExitFailed;
}

// What the module made of the working directory's configuration when it was
// loaded and opened once, without the lent threads.
struct OpenedModule {
  std::string error;          // the module could not be loaded
  std::string configuration;  // as posted; empty when none was
  std::vector<LogLine> log;
};

// The module is opened and stopped straight away, and the configuration and log are read after
// Stop; on a load failure only error is set.
OpenedModule OpenModuleOnce(const HostOptions& options) {
  OpenedModule opened;
  ReferenceHost host(options);
  if (!host.LoadModule(&opened.error)) return opened;
  host.OpenModule();
  host.Stop();
  opened.configuration = host.Config().Configuration();
  opened.log = host.Log().Lines();
  return opened;
}

// True when any line's level is at or above the given one.
bool LoggedAtLeast(const OpenedModule& opened, int32_t level) {
  for (const LogLine& line : opened.log) {
    if (line.level >= level) return true;
  }
  return false;
}

bool Logged(const OpenedModule& opened, const char* text) {
  for (const LogLine& line : opened.log) {
    if (line.text.find(text) != std::string::npos) return true;
  }
  return false;
}

void PrintValidation(const std::string& name, const OpenedModule& opened,
                     const std::vector<std::string>& dropped, bool valid) {
  printf("%s: %s\n", name.c_str(), valid ? "valid" : "NOT VALID");
  printf("The module logged:\n");
  for (const LogLine& line : opened.log) {
    printf("  %-5s %s\n", LogSink::LevelName(line.level).c_str(), line.text.c_str());
  }
  // Three outcomes: nothing posted; posted without the loaded line, meaning the module fell back
  // to its defaults; or a configuration described entry by entry.
  if (opened.configuration.empty()) {
    printf("The module posted no configuration.\n");
  } else if (!Logged(opened, kLoadedLine)) {
    printf("The module could not use the file and goes on with its defaults.\n");
  } else {
    printf("The module's configuration:\n");
    for (const std::string& text : DescribeConfiguration(opened.configuration)) {
      printf("  %s\n", text.c_str());
    }
  }
  if (dropped.empty()) return;
  printf("Left out by the module:\n");
  for (const std::string& text : dropped) printf("  %s\n", text.c_str());
}

int ValidateCommand(const CommandLine& line) {
  // The file is read before the temporary directory is entered, so its path resolves against the
  // starting directory.
  const std::string path = AbsolutePath(line.arguments[0]);
  std::string file;
  if (!ReadWholeFile(path, &file)) return Complain("cannot read " + line.arguments[0], kExitUsage);
  HostOptions options = ResolvedHostOptions(line);
  // Protected passwords open only with the key of the host that wrote them,
  // which it keeps beside its notify.xml.
  const std::string besideFile = DirectoryOf(path) + "/" + kHostKeyFile;
  // A --host-key given on the command line takes precedence over a key file beside the checked
  // file.
  if (!line.hostKeyGiven && FileExists(besideFile)) options.hostKeyFile = besideFile;
  WorkDirectory directory;
  std::string error;
  // An empty directory name with temporary set gives a fresh directory, so the checked copy never
  // overwrites a live notify.xml.
  if (!directory.Enter("", true, &error)) return Complain(error, kExitFailed);
  if (!WriteWholeFile(kConfigurationFile, file))
    return Complain("cannot write notify.xml", kExitFailed);
  const OpenedModule opened = OpenModuleOnce(options);
  if (!opened.error.empty())
    return Complain("cannot load the module: " + opened.error, kExitFailed);
  // Entries of the file that are missing from the configuration the module posted.
  const std::vector<std::string> dropped = DroppedEntries(file, opened.configuration);
  // Valid needs all four: the loaded line, no log line at error level, a posted configuration and
  // nothing dropped.
  const bool valid = Logged(opened, kLoadedLine) && !LoggedAtLeast(opened, kLogError) &&
                     !opened.configuration.empty() && dropped.empty();
  PrintValidation(line.arguments[0], opened, dropped, valid);
  return valid ? kExitOk : kExitFailed;
}

int ShowConfigCommand(const CommandLine& line) {
  const HostOptions options = ResolvedHostOptions(line);
  WorkDirectory directory;
  std::string error;
  if (!directory.Enter(line.workDir, false, &error)) return Complain(error, kExitFailed);
  const OpenedModule opened = OpenModuleOnce(options);
  if (!opened.error.empty())
    return Complain("cannot load the module: " + opened.error, kExitFailed);
  for (const LogLine& text : opened.log) {
    // Only lines above kLogInfo are echoed, to stderr, so that stdout holds just the
    // configuration.
    if (text.level > kLogInfo) {
      fprintf(stderr, "module %s: %s\n", LogSink::LevelName(text.level).c_str(), text.text.c_str());
    }
  }
  if (opened.configuration.empty())
    return Complain("the module posted no configuration", kExitFailed);
  printf("Configuration posted by the module:\n%s",
         MaskedConfiguration(opened.configuration).c_str());
  return kExitOk;
}

}  // namespace

int RunCommand(const CommandLine& line) {
  switch (line.command) {
    case Command::kHelp:
      fputs(UsageText(), stdout);
      return kExitOk;
    case Command::kRun:
      return RunScenarioCommand(line);
    case Command::kServe:
      return ServeCommand(line);
    case Command::kValidate:
      return ValidateCommand(line);
    case Command::kShowConfig:
      return ShowConfigCommand(line);
    case Command::kTestProfile:
      return TestProfileCommand(line);
  }
  // Reached only for a Command value none of the cases names.
  return kExitUsage;
}

}  // namespace refhost::cli
