/*
 * Turns a finished run's report into a printed summary. TallyRun counts status reports by their
 * status value and scans every module log line for fixed text fragments that mark delivery, retry
 * and attachment events. PrintSummary tallies once and passes the report and the tally to the
 * section printers in a fixed order, ending with the verdict from RunSucceeded.
 * DeliveryFailureReason walks the log on its own to explain the last delivery attempt.
 * ProfileNames builds a map from profile ID to description out of the module's XML configuration,
 * the same kind of map PrintStatuses looks up in report.profileNames.
 */
#include "host/scenario/run_summary.h"

#include <tinyxml.h>

#include <cstdlib>
#include <ctime>

#include "host/platform/c_runtime.h"
#include "host/system_description.h"

namespace refhost::scenario {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
  // compare is given the prefix length as a count, which it clamps to the text's size. A text
  // shorter than the prefix therefore just compares unequal and does not throw.
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool Contains(const std::string& text, const char* fragment) {
  return text.find(fragment) != std::string::npos;
}

// True with the transfer tool's exit code for the module's line about one
// delivery attempt.
bool AttemptExitCode(const std::string& text, int* exitCode) {
  static const char kAttempt[] = "Notification attempt return code= ";
  const size_t attempt = text.find(kAttempt);
  // On a match the number starts just past the marker, because sizeof minus one skips the
  // terminator; for "...return code= 7" exitCode becomes 7. atoi stops at the first non-digit and
  // gives 0 when no digits follow, and callers count 0 as accepted.
  if (attempt == std::string::npos) return false;
  *exitCode = std::atoi(text.c_str() + attempt + sizeof(kAttempt) - 1);
  return true;
}

// Delivery and retry lines of the module's log.
void TallyDelivery(const std::string& text, RunTally* tally) {
  int exitCode = 0;
  // Each attempt line counts once, and only exit code 0 counts as accepted by a server.
  if (AttemptExitCode(text, &exitCode)) {
    ++tally->attempts;
    if (exitCode == 0) ++tally->accepted;
  }
  // These checks are separate ifs, not an else chain, so one line can raise several counters. The
  // "will be retried" phrase is not a substring of the "will NOT be retried" phrase, so the two
  // never match the same line.
  if (Contains(text, "This message will be retried")) ++tally->retryQueued;
  if (Contains(text, "This message will NOT be retried")) ++tally->dropped;
  if (StartsWith(text, "Retrying failed notification for file")) ++tally->retried;
  // A retry counts as successful only when the line has both the prefix and the word matched here;
  // other lines about retry files are ignored.
  if (StartsWith(text, "Retry for notification file") && Contains(text, "suceeded")) {
    ++tally->retrySucceeded;
  }
  if (Contains(text, "will be discarded")) ++tally->discarded;
}

void TallyAttachment(const std::string& text, RunTally* tally) {
  static const char kAttachment[] = "Attachment ";
  static const char kFailed[] = "Failed to prepare video attachment for source: ";
  if (StartsWith(text, kAttachment)) {
    // The stored text is whatever follows "Attachment ". It counts as a clip when it contains ",
    // preview " and as a still otherwise.
    const std::string what = text.substr(sizeof(kAttachment) - 1);
    (Contains(what, ", preview ") ? tally->clips : tally->stills).push_back(what);
  } else if (StartsWith(text, kFailed)) {
    // The module's line ends in ", " where a reason might have followed.
    std::string source = text.substr(sizeof(kFailed) - 1);
    while (!source.empty() && (source.back() == ' ' || source.back() == ',')) source.pop_back();
    // For "...source: Lobby, " the stored source is "Lobby". A line holding only commas and spaces
    // after the prefix stores an empty string.
    tally->failedAttachments.push_back(source);
  }
}

std::string Plural(size_t count, const char* one, const char* many) {
  // Plural(1, "clip", "clips") gives "1 clip", and zero takes the plural form: "0 clips".
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string CodecName(uint32_t codec) {
  // The codec arrives unsigned and is compared against the signed standard constants. An unknown
  // value prints as its unsigned number.
  switch (static_cast<int32_t>(codec)) {
    case kStandardJpeg:
      return "MJPEG";
    case kStandardMpeg4:
      return "MPEG-4";
    case kStandardH264:
      return "H.264";
    case kStandardH265:
      return "H.265";
    default:
      return "codec " + std::to_string(codec);
  }
}

std::string StatusText(int32_t status) {
  // These are the same status values TallyRun counts; any other value is printed as its raw
  // number.
  switch (status) {
    case 0:
      return "delivered";
    case 1:
      return "failed";
    case -1:
      return "reset by a configuration change";
    default:
      return "status " + std::to_string(status);
  }
}

std::string ClockTime(int64_t seconds) {
  const time_t when = static_cast<time_t>(seconds);
  const tm local = platform::LocalTime(when);
  char text[16];
  // Formats the seconds as local wall time through platform::LocalTime and drops the date.
  // "HH:MM:SS" needs 9 bytes, which fits the 16-byte buffer.
  strftime(text, sizeof(text), "%H:%M:%S", &local);
  return text;
}

void PrintStatuses(const RunReport& report, const RunTally& tally, FILE* out) {
  // The header counts come from the tally. Then one line is printed per report, in report order.
  fprintf(out, "Status reports:  %d delivered, %d failed", tally.delivered, tally.failed);
  if (tally.reset > 0) fprintf(out, ", %d reset", tally.reset);
  fprintf(out, "\n");
  for (const ProfileStatusReport& status : report.statuses) {
    const auto name = report.profileNames.find(status.id);
    // The quoted name is a temporary string, and its c_str stays valid until fprintf returns,
    // because temporaries live to the end of the full expression. A profile with no entry in
    // profileNames prints with no name.
    fprintf(out, "  %s profile %d%s: %s\n", ClockTime(status.time).c_str(), status.id,
            name == report.profileNames.end() ? "" : (" \"" + name->second + "\"").c_str(),
            StatusText(status.status).c_str());
  }
}

void PrintDeliveries(const RunTally& tally, FILE* out) {
  fprintf(out, "Deliveries:      %s, %d accepted by a server, %d not retried\n",
          Plural(static_cast<size_t>(tally.attempts), "attempt", "attempts").c_str(),
          tally.accepted, tally.dropped);
  fprintf(out, "Retries:         %d queued, %d retried, %d succeeded, %d discarded\n",
          tally.retryQueued, tally.retried, tally.retrySucceeded, tally.discarded);
}

void PrintAttachments(const RunTally& tally, FILE* out) {
  fprintf(out, "Attachments:     %s, %s, %d failed\n",
          Plural(tally.clips.size(), "clip", "clips").c_str(),
          Plural(tally.stills.size(), "still", "stills").c_str(),
          static_cast<int>(tally.failedAttachments.size()));
  // Entries are listed in this order: clips, then stills, then failed sources, each group in the
  // order its log lines appeared.
  for (const std::string& clip : tally.clips) fprintf(out, "  clip  %s\n", clip.c_str());
  for (const std::string& still : tally.stills) fprintf(out, "  still %s\n", still.c_str());
  for (const std::string& failed : tally.failedAttachments) {
    fprintf(out, "  failed %s\n", failed.c_str());
  }
}

void PrintFeeds(const RunReport& report, FILE* out) {
  // The whole section, header included, is left out when the run had no feeds.
  if (report.feeds.empty()) return;
  fprintf(out, "Feeds:\n");
  for (const FeedReport& feed : report.feeds) {
    fprintf(out, "  %s (stream %u, %s %ux%u): %llu frames, %llu kept, %llu refused\n",
            feed.label.c_str(), feed.streamId, CodecName(feed.format.codec).c_str(),
            feed.format.width, feed.format.height,
            static_cast<unsigned long long>(feed.stats.frames),
            static_cast<unsigned long long>(feed.stats.kept),
            static_cast<unsigned long long>(feed.stats.refused));
  }
}

void PrintFrames(const RunReport& report, FILE* out) {
  const FramePoolCounts& frames = report.frames;
  // The second figure is returned plus outstanding. The third figure prints "all returned" unless
  // frameFaults holds text, in which case that text is printed instead.
  fprintf(out, "Frame buffers:   %llu lent, %llu kept by the module, %s\n",
          static_cast<unsigned long long>(frames.allocated),
          static_cast<unsigned long long>(frames.returned + frames.outstanding),
          report.frameFaults.empty() ? "all returned" : report.frameFaults.c_str());
}

}  // namespace

RunTally TallyRun(const RunReport& report) {
  RunTally tally;
  // Statuses other than 0, 1 and -1 are counted nowhere.
  for (const ProfileStatusReport& status : report.statuses) {
    if (status.status == 0) ++tally.delivered;
    if (status.status == 1) ++tally.failed;
    if (status.status == -1) ++tally.reset;
  }
  for (const LogLine& line : report.log) {
    // Only the exact warning level counts as a warning, while every level from kLogError up counts
    // as an error. Each line is then passed to both scanners.
    if (line.level == kLogWarning) ++tally.warnings;
    if (line.level >= kLogError) ++tally.errors;
    TallyDelivery(line.text, &tally);
    TallyAttachment(line.text, &tally);
  }
  return tally;
}

std::string DeliveryFailureReason(const RunReport& report) {
  // The module logs the tool's error output (at information level) right
  // after the attempt that failed; curl's own error line comes last.
  static const char kToolError[] = "curl: (";
  int failedExit = 0;
  std::string toolError;
  std::string firstError;
  for (const LogLine& line : report.log) {
    int exitCode = 0;
    // Every attempt line resets the state, so only the last attempt decides the result. If that
    // attempt exited 0, failedExit returns to 0 and any earlier curl line is dropped.
    if (AttemptExitCode(line.text, &exitCode)) {
      failedExit = exitCode;
      toolError.clear();
    } else if (failedExit != 0 && StartsWith(line.text, kToolError)) {
      // A later curl line replaces an earlier one, so the last curl line after the failed attempt
      // is kept.
      toolError = line.text;
    } else if (line.level >= kLogError && firstError.empty()) {
      // Only the first error-level line is kept, as a fallback. Attempt lines, and curl lines
      // after a failure, are never taken here even when they are at error level.
      firstError = line.text;
    }
  }
  // When the final attempt did not fail, the result is the first error line, or an empty string if
  // there was none. Otherwise, exit 7 with "curl: (7) ..." gives: curl exit code 7, "curl: (7)
  // ...".
  if (failedExit == 0) return firstError;
  return "curl exit code " + std::to_string(failedExit) +
         (toolError.empty() ? "" : ", \"" + toolError + "\"");
}

std::map<int32_t, std::string> ProfileNames(const std::string& configuration) {
  // Walks the root element, then Notify, Profiles and each smtp child. A missing level, including
  // a document that failed to parse, gives an empty map. An element without a parseable ID or a
  // description is skipped, and a later duplicate ID overwrites the earlier one.
  std::map<int32_t, std::string> names;
  TiXmlDocument document;
  document.Parse(configuration.c_str());
  const TiXmlElement* root = document.RootElement();
  const TiXmlElement* notify = root != nullptr ? root->FirstChildElement("Notify") : nullptr;
  const TiXmlElement* profiles =
      notify != nullptr ? notify->FirstChildElement("Profiles") : nullptr;
  if (profiles == nullptr) return names;
  for (const TiXmlElement* profile = profiles->FirstChildElement("smtp"); profile != nullptr;
       profile = profile->NextSiblingElement("smtp")) {
    int id = 0;
    const char* description = profile->Attribute("description");
    if (profile->QueryIntAttribute("ID", &id) == TIXML_SUCCESS && description != nullptr) {
      names[id] = description;
    }
  }
  return names;
}

bool RunSucceeded(const RunReport& report) {
  // Success depends only on recorded failures and on the frame pool: nothing outstanding, nothing
  // released twice and nothing unknown. Failed deliveries in the log do not affect it.
  return report.failures.empty() && report.frames.outstanding == 0 &&
         report.frames.releasedTwice == 0 && report.frames.unknown == 0;
}

void PrintSummary(const RunReport& report, FILE* out) {
  // Tallying once up front means every section sees the same counts. The final fflush pushes the
  // summary out even when out is buffered.
  const RunTally tally = TallyRun(report);
  fprintf(out, "\n== Summary\n");
  fprintf(out, "Alarms sent:     %s, %s, %s\n",
          Plural(report.alarmStarts, "start", "starts").c_str(),
          Plural(report.alarmEnds, "end", "ends").c_str(),
          Plural(report.tests, "test", "tests").c_str());
  PrintStatuses(report, tally, out);
  PrintDeliveries(tally, out);
  PrintAttachments(tally, out);
  PrintFeeds(report, out);
  PrintFrames(report, out);
  fprintf(out, "Module log:      %s, %d warnings, %d errors\n",
          Plural(report.log.size(), "line", "lines").c_str(), tally.warnings, tally.errors);
  for (const std::string& failure : report.failures)
    fprintf(out, "Problem:         %s\n", failure.c_str());
  fprintf(out, "Result:          %s\n", RunSucceeded(report) ? "OK" : "FAILED");
  fflush(out);
}

}  // namespace refhost::scenario
