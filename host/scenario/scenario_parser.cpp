/*
 * Parses a scenario script into a ParseResult. Each logical line, where a trailing backslash joins
 * it with the next, is split into tokens and sent by its first word to a handler. The handler
 * reads attributes through a Directive, adds to the scenario only when the line has no fault, and
 * every fault becomes a diagnostic at the line where the logical line started. Handlers keep maps
 * of cameras, triggers, groups, events and profiles, so a line can refer only to things defined on
 * earlier lines, and lines starting with "at" resolve their timeline actions through those maps.
 * After the last line the timeline is sorted by time, entries planned after a stop are reported,
 * and diagnostics are stably sorted by line.
 */
#include "host/scenario/scenario_parser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "host/scenario/scenario_directive.h"
#include "host/scenario/scenario_vocabulary.h"

namespace refhost::scenario {
namespace {

// kMaxId keeps numeric IDs within int32_t; the other limits are passed as upper bounds to
// Directive range checks.
constexpr int64_t kMaxId = INT32_MAX;
constexpr int32_t kByteMax = 255;
constexpr int32_t kMaxContext = 15;  // four bits of the event source key
constexpr int32_t kMaxSizeLimitMb = 2047;
constexpr int32_t kMaxPictureSide = 16384;
// Every request made by a test action carries this message.
constexpr char kTestMessage[] = "Testing Profile";

// A code of `vocabulary` by its word, or a number when `numbers` allows it.
std::optional<int32_t> NamedValue(Directive& d, const char* key, Vocabulary vocabulary,
                                  bool numbers) {
  // An absent key gives nullopt without a fault.
  std::optional<std::string> text = d.Text(key);
  if (!text) return std::nullopt;
  // A vocabulary word is tried before any number. With numbers false, "7" is refused even when it
  // is in range, and a number outside int32_t range is refused like an unknown word.
  if (std::optional<int32_t> code = CodeOf(vocabulary, *text)) return code;
  int64_t number = 0;
  if (numbers && ParseInteger(*text, &number) && number >= INT32_MIN && number <= INT32_MAX) {
    return static_cast<int32_t>(number);
  }
  d.Fault(std::string(key) + " must be one of " + WordsOf(vocabulary) +
          (numbers ? " or a number" : "") + ", not \"" + *text + "\"");
  return std::nullopt;
}

// Seconds as "2", "2.5" or "2.5s".
bool ParseSeconds(std::string text, double* seconds) {
  // One trailing "s" is removed, so "2.5s" becomes 2.5. The first character must be a digit, which
  // refuses "-1", ".5", "+2" and leading blanks, all of which strtod alone would accept.
  if (!text.empty() && text.back() == 's') text.pop_back();
  if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])))) return false;
  char* end = nullptr;
  *seconds = std::strtod(text.c_str(), &end);
  // strtod must use up the whole rest of the text, so "2x" fails; the value must also be below
  // 1e7.
  return *end == '\0' && *seconds >= 0 && *seconds < 1e7;
}

// Where an event or an alarm comes from.
struct SourceRef {
  // The plugin, device and input fields copy those of the camera or trigger that is named. A
  // system source leaves them at zero.
  enum class Kind { kSystem, kCamera, kTrigger, kGroup };
  Kind kind = Kind::kSystem;
  int32_t plugin = 0;
  int32_t device = 0;
  int32_t input = 0;  // for kGroup: the group's number
  // Used in alarm labels; empty for the system source.
  std::string name;
};

// Holds what an event line declared, so that an alarm naming event= can take its source, type and
// profiles from it.
struct EventInfo {
  SourceRef source;
  std::optional<int32_t> type;
  std::vector<int32_t> profiles;
};

// Owns the ParseResult while lines are read. The lookup maps hold indices into the result's
// vectors rather than pointers, so they stay valid when those vectors grow.
class Parser {
 public:
  explicit Parser(const ParseOptions& options) : m_options(options) {}

  ParseResult Run(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    // next counts physical lines read so far, across continuations.
    int next = 0;
    while (ReadLogicalLine(lines, &line, &next)) ParseLine(line);
    FinishTimeline();
    // A stable sort by line keeps the faults of one line in the order they were found. It also
    // places FinishTimeline's faults, which are added last, among the others by line.
    std::stable_sort(m_result.errors.begin(), m_result.errors.end(),
                     [](const Diagnostic& a, const Diagnostic& b) { return a.line < b.line; });
    // Moving the result out leaves this parser empty; ParseScenario calls Run once on a temporary
    // Parser.
    return std::move(m_result);
  }

 private:
  using Handler = void (Parser::*)(Directive&);

  void Error(int line, std::string message) {
    m_result.errors.push_back(Diagnostic{line, std::move(message)});
  }

  // One line, joined with the lines after it while it ends in a backslash.
  // Faults are reported at the line where it started.
  bool ReadLogicalLine(std::istream& in, std::string* logical, int* next) {
    logical->clear();
    std::string line;
    bool more = true;
    bool any = false;
    while (more && std::getline(in, line)) {
      // m_line is set only for the first piece, so faults point at the line where the logical line
      // began.
      if (!any) m_line = *next + 1;
      ++*next;
      any = true;
      // A carriage return is stripped before looking for the backslash, so files with CRLF line
      // endings continue lines too.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t end = line.find_last_not_of(" \t");
      // A backslash counts only when it is the last non-blank character. The line is cut at the
      // backslash and a space is added, so "camera Lobby \" followed by "  device=2" becomes
      // "camera Lobby    device=2".
      more = end != std::string::npos && line[end] == '\\';
      if (more) line.resize(end);
      *logical += line;
      if (more) *logical += ' ';
    }
    return any;
  }

  void ParseLine(const std::string& line) {
    std::vector<Token> words;
    std::string error;
    // Splitting uses the caller's variables; when splitting fails the line yields one error and
    // nothing else.
    if (!SplitLine(line, m_options.variables, &words, &error)) return Error(m_line, error);
    // A line that gives no tokens is skipped silently.
    if (words.empty()) return;
    if (!words[0].key.empty())
      return Error(m_line, "a line starts with a directive, not " + words[0].key + "=");
    // "at" is checked before the table, because its action is a directive of its own that starts
    // at the third token.
    if (words[0].value == "at") return ParseTimed(words);
    // The table is built once, on the first call, and shared by every later line.
    static const std::map<std::string, Handler> kHandlers = {
        {"system", &Parser::System},
        {"plugin", &Parser::Plugin},
        {"device", &Parser::Device},
        {"camera", &Parser::Camera},
        {"stream", &Parser::Stream},
        {"trigger", &Parser::Trigger},
        {"group", &Parser::Group},
        {"event", &Parser::Event},
        {"feed", &Parser::Feed},
        {"limits", &Parser::Limits},
        {"web", &Parser::Web},
        {"smtp", &Parser::Smtp},
        {"profile", &Parser::Profile},
        {"body", &Parser::Body},
        {"config-file", &Parser::ConfigFile},
        {"config-as", &Parser::ConfigAs},
    };
    const auto handler = kHandlers.find(words[0].value);
    if (handler == kHandlers.end())
      return Error(m_line, "unknown directive \"" + words[0].value + "\"");
    Directive directive(words, 0);
    (this->*handler->second)(directive);
    // All faults a handler collected are reported at the logical line's start, in the order they
    // were noted.
    for (const std::string& fault : directive.faults()) Error(m_line, fault);
  }

  std::string ResolvePath(const std::string& path) const {
    // Empty and rooted paths pass through unchanged. Any other path is joined to baseDir, so
    // "clips/a.mp4" with baseDir "scenes" becomes "scenes/clips/a.mp4".
    if (path.empty() || std::filesystem::path(path).has_root_directory()) return path;
    return m_options.baseDir + "/" + path;
  }

  // ---- the recording system -------------------------------------------

  void System(Directive& d) {
    std::optional<std::string> serial = d.Text("serial");
    std::optional<std::string> name = d.Text("name");
    d.Finish(0);
    if (!serial && !name) d.Fault("system needs serial= or name=");
    // Like every handler, nothing is stored once a fault is noted, so a faulty line leaves the
    // scenario unchanged. A later system line overwrites only the fields it gives.
    if (d.failed()) return;
    if (serial) m_result.scenario.serverSerial = serial;
    if (name) m_result.scenario.serverDescription = name;
  }

  // The plug-in and device numbers of a camera, trigger or device line,
  // keeping the given defaults when absent. False when either is faulty.
  bool ReadDevice(Directive& d, int32_t* plugin, int32_t* device) {
    std::optional<int32_t> givenPlugin = d.Integer("plugin", 0, 0xFF0000);
    // A plugin such as 0x20001 is refused and the default is kept. The device is still read, so
    // its own faults are reported on the same pass.
    if (givenPlugin && (*givenPlugin & 0xFFFF) != 0) {
      d.Fault("plugin must be a multiple of 0x10000");
      givenPlugin.reset();
    }
    *plugin = givenPlugin.value_or(*plugin);
    *device = d.Integer("device", 0, kByteMax).value_or(*device);
    return !d.failed();
  }

  void Plugin(Directive& d) {
    std::optional<int32_t> id = d.IntegerWord(0, "plugin number", 0x10000, 0xFF0000);
    std::optional<std::string> description = d.Word(1, "plugin description");
    d.Finish(2);
    // This accepts 0x30000 but not 0x30010.
    if (id && (*id & 0xFFFF) != 0) d.Fault("plugin must be a multiple of 0x10000");
    if (d.failed()) return;
    // A repeated plugin number replaces the earlier description.
    m_result.scenario.system.pluginDescriptions[*id] = *description;
  }

  void Device(Directive& d) {
    DeviceDescription device;
    std::optional<std::string> name = d.Word(0, "device name");
    ReadDevice(d, &device.plugin, &device.device);
    device.serial = d.Text("serial");
    d.Finish(1);
    if (d.failed()) return;
    device.name = *name;
    m_result.scenario.system.devices.push_back(device);
  }

  // The stream attributes of "camera" and "stream": feed, codec, width, height.
  StreamSetting ReadStream(Directive& d, int32_t context) {
    // stream.line records where the stream was defined, the start of the current logical line.
    StreamSetting stream;
    stream.line = m_line;
    stream.description.context = context;
    if (std::optional<std::string> feed = d.Text("feed")) stream.feed = ResolvePath(*feed);
    // formatGiven is set when any format attribute is written, even one that then fails its check.
    stream.formatGiven = d.Has("codec") || d.Has("width") || d.Has("height");
    std::optional<int32_t> codec = NamedValue(d, "codec", Vocabulary::kCodec, false);
    stream.description.standard = codec.value_or(stream.description.standard);
    stream.description.width =
        d.Integer("width", 1, kMaxPictureSide).value_or(stream.description.width);
    stream.description.height =
        d.Integer("height", 1, kMaxPictureSide).value_or(stream.description.height);
    // A stream without feed= always counts as having its format given.
    if (stream.feed.empty()) stream.formatGiven = true;
    return stream;
  }

  // Names of cameras and triggers share one space: a group lists both.
  bool NameIsFree(Directive& d, const std::string& name) {
    if (name.empty()) {
      d.Fault("a name must not be empty");
      return false;
    }
    // One check covers both maps, so a trigger cannot reuse a camera's name and a camera cannot
    // reuse a trigger's.
    if (m_cameras.count(name) != 0 || m_triggers.count(name) != 0) {
      d.Fault("\"" + name + "\" is defined twice");
      return false;
    }
    return true;
  }

  void Camera(Directive& d) {
    CameraSetting camera;
    std::optional<std::string> name = d.Word(0, "camera name");
    ReadDevice(d, &camera.plugin, &camera.device);
    camera.input = d.Integer("input", 0, kByteMax).value_or(camera.input);
    // The camera line's own attributes give its first stream, at context 0. Stream lines add more
    // streams at contexts 1 to 15.
    camera.streams.push_back(ReadStream(d, 0));
    d.Finish(1);
    if (d.failed() || !NameIsFree(d, *name)) return;
    camera.name = *name;
    camera.line = m_line;
    // No two cameras may share plugin, device and input, the triple HostReference uses to refer to
    // a camera.
    for (const CameraSetting& other : m_result.scenario.cameras) {
      if (other.plugin == camera.plugin && other.device == camera.device &&
          other.input == camera.input) {
        return d.Fault("camera \"" + other.name + "\" already has this plugin, device and input");
      }
    }
    // The index recorded here equals the camera's position once it is pushed.
    m_cameras[camera.name] = m_result.scenario.cameras.size();
    m_result.scenario.cameras.push_back(std::move(camera));
  }

  CameraSetting* FindCamera(Directive& d, const std::string& name) {
    const auto found = m_cameras.find(name);
    // The pointer points into the cameras vector; Stream and ReadSource use it before any camera
    // is added.
    if (found != m_cameras.end()) return &m_result.scenario.cameras[found->second];
    d.Fault("unknown camera \"" + name + "\"");
    return nullptr;
  }

  void Stream(Directive& d) {
    std::optional<std::string> name = d.Word(0, "camera name");
    std::optional<int32_t> context = d.Integer("context", 1, kMaxContext);
    // context= is required.
    if (!d.Has("context")) d.Fault("stream needs context= (1 to 15)");
    std::optional<int32_t> number = d.Integer("number", -1, kByteMax);
    // When context is missing, the stream is still read with context 1 so its other attributes get
    // checked. A fault has already been noted, so that stream is never stored.
    StreamSetting stream = ReadStream(d, context.value_or(1));
    d.Finish(1);
    // FindCamera runs even after earlier faults, so an unknown camera name is reported as well.
    CameraSetting* camera = name ? FindCamera(d, *name) : nullptr;
    if (d.failed() || camera == nullptr) return;
    // Contexts are unique within a camera. The camera line's stream sits at context 0, below the
    // lowest context a stream line can take.
    for (const StreamSetting& other : camera->streams) {
      if (other.description.context == *context)
        return d.Fault("camera \"" + *name + "\" already has a stream at context " +
                       std::to_string(*context));
    }
    stream.description.number = number;
    camera->streams.push_back(std::move(stream));
  }

  void Trigger(Directive& d) {
    TriggerDescription trigger;
    std::optional<std::string> name = d.Word(0, "trigger name");
    ReadDevice(d, &trigger.plugin, &trigger.device);
    trigger.number = d.Integer("number", 0, kByteMax).value_or(trigger.number);
    // An output trigger can be defined, but NamedSource refuses it as an event source.
    trigger.output = d.Flag("output").value_or(false);
    d.Finish(1);
    if (d.failed() || !NameIsFree(d, *name)) return;
    trigger.name = *name;
    m_triggers[trigger.name] = m_result.scenario.system.triggers.size();
    m_result.scenario.system.triggers.push_back(trigger);
  }

  // A camera's or a trigger's name as a source.
  std::optional<SourceRef> NamedSource(Directive& d, const std::string& name) {
    // Names are unique across cameras and triggers, so checking cameras first never hides a
    // trigger.
    if (const auto camera = m_cameras.find(name); camera != m_cameras.end()) {
      const CameraSetting& found = m_result.scenario.cameras[camera->second];
      return SourceRef{SourceRef::Kind::kCamera, found.plugin, found.device, found.input, name};
    }
    if (const auto trigger = m_triggers.find(name); trigger != m_triggers.end()) {
      const TriggerDescription& found = m_result.scenario.system.triggers[trigger->second];
      // An output trigger still yields a source, but the fault makes the whole line fail.
      if (found.output) d.Fault("\"" + name + "\" is an output, not an event source");
      // The trigger's number travels in the input field.
      return SourceRef{SourceRef::Kind::kTrigger, found.plugin, found.device, found.number, name};
    }
    d.Fault("unknown camera or trigger \"" + name + "\"");
    return std::nullopt;
  }

  static EventSourceRef HostReference(const SourceRef& source) {
    switch (source.kind) {
      case SourceRef::Kind::kCamera:
        return EventSourceRef::Camera(source.plugin, source.device, source.input);
      case SourceRef::Kind::kTrigger:
        return EventSourceRef::Trigger(source.plugin, source.device, source.input);
      case SourceRef::Kind::kGroup:
        return EventSourceRef::Group(source.input);
      case SourceRef::Kind::kSystem:
        break;
    }
    // The system source maps to a default-constructed reference.
    return EventSourceRef();
  }

  void Group(Directive& d) {
    SourceGroupDescription group;
    std::optional<int32_t> id = d.IntegerWord(0, "group number", 0, kByteMax);
    // The group name is optional and is read only when a second word is present.
    if (d.WordCount() > 1) group.name = *d.Word(1, "group name");
    std::vector<SourceRef> members;
    // Each unknown member adds its own fault and is left out; any fault then drops the whole line.
    for (const std::string& member : d.List("members")) {
      if (std::optional<SourceRef> source = NamedSource(d, member)) members.push_back(*source);
    }
    if (!d.Has("members")) d.Fault("group needs members=NAME,NAME...");
    d.Finish(2);
    if (d.failed()) return;
    if (m_groups.count(*id) != 0)
      return d.Fault("group " + std::to_string(*id) + " is defined twice");
    group.id = *id;
    for (const SourceRef& member : members) group.members.push_back(HostReference(member));
    // m_groups keeps the parser's member records for RequestFor, while the scenario receives their
    // host references.
    m_groups[*id] = members;
    m_result.scenario.system.groups.push_back(group);
  }

  // camera=, trigger= or group=; the system itself when none is given.
  std::optional<SourceRef> ReadSource(Directive& d) {
    // The bools add up as 0 or 1, so naming any two of the attributes is refused.
    const int given = d.Has("camera") + d.Has("trigger") + d.Has("group");
    if (given > 1) {
      d.Fault("give only one of camera=, trigger= and group=");
      return std::nullopt;
    }
    if (std::optional<std::string> camera = d.Text("camera")) {
      // FindCamera has already faulted an unknown name, so NamedSource is reached only for a known
      // camera.
      if (FindCamera(d, *camera) == nullptr) return std::nullopt;
      return NamedSource(d, *camera);
    }
    if (std::optional<std::string> trigger = d.Text("trigger")) {
      if (m_triggers.count(*trigger) == 0) {
        d.Fault("unknown trigger \"" + *trigger + "\"");
        return std::nullopt;
      }
      return NamedSource(d, *trigger);
    }
    if (d.Has("group")) {
      // The group number must also belong to a group defined on an earlier line.
      std::optional<int32_t> group = d.Integer("group", 0, kByteMax);
      if (!group) return std::nullopt;
      if (m_groups.count(*group) == 0) {
        d.Fault("unknown group " + std::to_string(*group));
        return std::nullopt;
      }
      // A group source uses the source-group plugin and device 0, and carries the group number in
      // input.
      return SourceRef{SourceRef::Kind::kGroup, kSourceGroupPlugin, 0, *group,
                       "group " + std::to_string(*group)};
    }
    // With none of the three attributes, the source is the system itself, with an empty name.
    return SourceRef();
  }

  void Event(Directive& d) {
    std::optional<int32_t> id = d.IntegerWord(0, "event number", 1, kMaxId);
    std::optional<SourceRef> source = ReadSource(d);
    // The event's type is kept only in EventInfo, where alarms that name this event can fall back
    // on it.
    std::optional<int32_t> type = NamedValue(d, "type", Vocabulary::kEventType, true);
    std::optional<int32_t> preAlarm = d.Integer("prealarm", 0, 3600);
    std::vector<int32_t> profiles = d.IntegerList("notify", 1, kMaxId);
    d.Finish(1);
    if (d.failed()) return;
    if (m_events.count(*id) != 0)
      return d.Fault("event " + std::to_string(*id) + " is defined twice");
    EventDescription event;
    event.id = *id;
    event.preAlarmSeconds = preAlarm;
    // The scenario receives the host reference. m_events keeps the parser's own view of the event
    // for later alarm lines.
    event.source = HostReference(*source);
    event.notifyProfiles = profiles;
    m_events[*id] = EventInfo{*source, type, profiles};
    m_result.scenario.system.events.push_back(event);
  }

  void Feed(Directive& d) {
    std::optional<int32_t> id = d.IntegerWord(0, "stream number", 0, kMaxId);
    std::optional<std::string> path = d.Word(1, "video file");
    std::optional<bool> realTime = d.Flag("realtime");
    d.Finish(2);
    if (d.failed()) return;
    // The realtime flag defaults to true when it is absent.
    m_result.scenario.rawFeeds.push_back(
        RawFeed{static_cast<uint32_t>(*id), ResolvePath(*path), realTime.value_or(true)});
  }

  // ---- the module's configuration -------------------------------------

  ConfigSetting& InlineConfig(Directive& d) {
    // Mixing with config-file is faulted, but the configuration is still returned; callers check
    // failed() before writing to it.
    ConfigSetting& config = m_result.scenario.config;
    if (config.source == ConfigSetting::Source::kFile) {
      d.Fault("configuration lines cannot be mixed with config-file");
    }
    return config;
  }

  void Limits(Directive& d) {
    std::optional<int32_t> retrySeconds = d.Integer("retry-seconds", 0, kMaxId);
    std::optional<int32_t> retryQueue = d.Integer("retry-queue", 0, kMaxId);
    std::optional<int32_t> sizeLimit = d.Integer("size-limit-mb", 0, kMaxSizeLimitMb);
    d.Finish(0);
    ConfigSetting& config = InlineConfig(d);
    if (d.failed()) return;
    // source is set to inline only after the line is valid, so a faulty limits line does not block
    // a later config-file.
    config.source = ConfigSetting::Source::kInline;
    // Only the limits that were given overwrite earlier values.
    if (retrySeconds) config.maxRetrySeconds = retrySeconds;
    if (retryQueue) config.maxRetryQueue = retryQueue;
    if (sizeLimit) config.emailSizeLimitMb = sizeLimit;
  }

  void Web(Directive& d) {
    std::optional<std::string> address = d.Word(0, "web server address");
    d.Finish(1);
    ConfigSetting& config = InlineConfig(d);
    if (d.failed()) return;
    config.source = ConfigSetting::Source::kInline;
    config.webAddress = address;
  }

  void Smtp(Directive& d) {
    SmtpServerSetting server;
    std::optional<std::string> name = d.Word(0, "server name");
    std::optional<std::string> address = d.Text("address");
    if (!address) d.Fault("smtp needs address=");
    // port and security are kept as optional values; security takes a word or a number.
    server.port = d.Integer("port", 1, 65535);
    server.security = NamedValue(d, "security", Vocabulary::kSecurity, true);
    // A missing user or password becomes an empty string.
    server.user = d.Text("user").value_or("");
    server.password = d.Text("password").value_or("");
    d.Finish(1);
    ConfigSetting& config = InlineConfig(d);
    if (d.failed()) return;
    server.description = *name;
    server.address = *address;
    config.source = ConfigSetting::Source::kInline;
    config.servers.push_back(server);
  }

  void Profile(Directive& d) {
    ProfileSetting profile;
    std::optional<int32_t> id = d.IntegerWord(0, "profile number", 1, kMaxId);
    std::optional<std::string> name = d.Word(1, "profile name");
    std::optional<std::string> from = d.Text("from");
    // At least one to= address is required.
    profile.to = d.List("to");
    if (!from || profile.to.empty()) d.Fault("profile needs from= and to=");
    profile.cc = d.List("cc");
    profile.bcc = d.List("bcc");
    profile.subject = d.Text("subject").value_or("");
    // body= gives the first body line; body lines later in the script append more.
    if (std::optional<std::string> body = d.Text("body")) profile.bodyLines.push_back(*body);
    profile.attach = d.Flag("attach");
    profile.maxVideoSeconds = d.Integer("video-seconds", 0, 3600);
    profile.eventEdge = NamedValue(d, "edge", Vocabulary::kEdge, false);
    profile.throttleSeconds = d.Integer("throttle", 0, kMaxId);
    d.Finish(2);
    ConfigSetting& config = InlineConfig(d);
    if (d.failed()) return;
    // Duplicate profile numbers are checked only once the line is otherwise valid.
    if (m_profiles.count(*id) != 0)
      return d.Fault("profile " + std::to_string(*id) + " is defined twice");
    profile.id = *id;
    profile.description = *name;
    profile.from = *from;
    config.source = ConfigSetting::Source::kInline;
    m_profiles[*id] = config.profiles.size();
    config.profiles.push_back(std::move(profile));
  }

  void Body(Directive& d) {
    std::optional<int32_t> id = d.IntegerWord(0, "profile number", 1, kMaxId);
    std::optional<std::string> text = d.Word(1, "body text");
    d.Finish(2);
    if (d.failed()) return;
    // Profiles are found through m_profiles, which only inline profile lines fill. With
    // config-file, every body line therefore reports an unknown profile.
    const auto found = m_profiles.find(*id);
    if (found == m_profiles.end()) return d.Fault("unknown profile " + std::to_string(*id));
    m_result.scenario.config.profiles[found->second].bodyLines.push_back(*text);
  }

  void ConfigFile(Directive& d) {
    std::optional<std::string> path = d.Word(0, "configuration file");
    d.Finish(1);
    ConfigSetting& config = m_result.scenario.config;
    // The configuration comes either from inline lines or from exactly one config-file, never
    // both.
    if (config.source == ConfigSetting::Source::kInline) {
      d.Fault("config-file cannot be mixed with configuration lines");
    } else if (config.source == ConfigSetting::Source::kFile) {
      d.Fault("config-file is given twice");
    }
    if (d.failed()) return;
    config.source = ConfigSetting::Source::kFile;
    config.file = ResolvePath(*path);
  }

  void ConfigAs(Directive& d) {
    std::optional<std::string> how = d.Word(0, "notify.xml or update");
    d.Finish(1);
    if (d.failed()) return;
    // Only these two exact words are accepted; a later config-as overrides an earlier one.
    if (*how == "notify.xml") {
      m_result.scenario.config.delivery = ConfigSetting::Delivery::kBeforeOpen;
    } else if (*how == "update") {
      m_result.scenario.config.delivery = ConfigSetting::Delivery::kUpdate;
    } else {
      d.Fault("config-as takes notify.xml or update, not \"" + *how + "\"");
    }
  }

  // ---- the timeline ----------------------------------------------------

  void ParseTimed(const std::vector<Token>& words) {
    TimelineEntry entry;
    entry.line = m_line;
    // Needs "at", a time and an action word, and none of the three may be written as key=value.
    if (words.size() < 3 || !words[1].key.empty() || !words[2].key.empty()) {
      return Error(m_line, "at needs a time and an action, like: at 5 alarm start camera=Lobby");
    }
    if (!ParseSeconds(words[1].value, &entry.at)) {
      return Error(m_line, "at needs a time in seconds, like 2.5, not \"" + words[1].value + "\"");
    }
    // The tokens from the third one on form a directive whose name is the action.
    const std::vector<Token> action(words.begin() + 2, words.end());
    Directive d(action, 0);
    if (d.name() == "alarm") {
      Alarm(d, &entry);
    } else if (d.name() == "test") {
      Test(d, &entry);
    } else if (d.name() == "wait") {
      Wait(d, &entry);
    } else if (d.name() == "stop") {
      Stop(d, &entry);
    } else {
      d.Fault("unknown action \"" + d.name() + "\" (alarm, test, wait or stop)");
    }
    for (const std::string& fault : d.faults()) Error(m_line, fault);
    // An entry is kept only when the action noted no fault; otherwise the entry and any requests
    // it built are dropped together.
    if (!d.failed()) m_result.scenario.timeline.push_back(std::move(entry));
  }

  // The profiles and the source of an alarm, from its own attributes or
  // else from its event.
  const EventInfo* AlarmEvent(Directive& d, std::optional<int32_t> id) {
    // No event= means no event, and no fault.
    if (!id) return nullptr;
    const auto found = m_events.find(*id);
    if (found != m_events.end()) return &found->second;
    d.Fault("unknown event " + std::to_string(*id));
    return nullptr;
  }

  std::optional<int32_t> AlarmType(Directive& d, const SourceRef& source, const EventInfo* event) {
    // The type is taken, in order, from the alarm's own type=, then the event's type, then the
    // source kind's default.
    std::optional<int32_t> type = NamedValue(d, "type", Vocabulary::kEventType, true);
    if (type) return type;
    if (event != nullptr && event->type) return event->type;
    switch (source.kind) {
      case SourceRef::Kind::kCamera:
        return kEventTypeMotion;
      case SourceRef::Kind::kTrigger:
        return kEventTypeInput;
      case SourceRef::Kind::kGroup:
        return kEventTypeSourceGroup;
      case SourceRef::Kind::kSystem:
        break;
    }
    // When an earlier fault already failed the line, a second fault is not added here.
    if (!d.failed()) d.Fault("an alarm without camera, trigger or group needs type=");
    return std::nullopt;
  }

  AlarmRequest RequestFor(const SourceRef& source, int32_t type) const {
    AlarmRequest request;
    // The source is cleared so a group request carries only its group and members.
    request.source.reset();
    if (source.kind == SourceRef::Kind::kGroup) {
      request.group = source.input;
      // at() is safe here because ReadSource accepted only groups present in m_groups. Camera
      // members are sent as motion and trigger members as input, and the alarm's own type is not
      // used for groups.
      for (const SourceRef& member : m_groups.at(source.input)) {
        const bool camera = member.kind == SourceRef::Kind::kCamera;
        request.groupMembers.push_back(
            AlarmRequest::Source{member.plugin, member.device, member.input, 0,
                                 camera ? kEventTypeMotion : kEventTypeInput});
      }
      return request;
    }
    request.source = AlarmRequest::Source{source.plugin, source.device, source.input, 0, type};
    return request;
  }

  void Alarm(Directive& d, TimelineEntry* entry) {
    std::optional<std::string> edge = d.Word(0, "start or end");
    // Only "start" and "end" are accepted as the edge.
    if (edge && *edge != "start" && *edge != "end")
      d.Fault("alarm start or alarm end, not \"" + *edge + "\"");
    std::optional<int32_t> eventId = d.Integer("event", 1, kMaxId);
    const EventInfo* event = AlarmEvent(d, eventId);
    std::vector<int32_t> profiles = d.IntegerList("profile", 1, kMaxId);
    // Profiles given on the alarm line win; otherwise the event's notify list is used.
    if (profiles.empty() && event != nullptr) profiles = event->profiles;
    std::optional<SourceRef> source = ReadSource(d);
    const bool ownSource = d.Has("camera") || d.Has("trigger") || d.Has("group");
    // When the alarm names no source of its own, an event's source replaces the system source that
    // ReadSource returned.
    if (source && !ownSource && event != nullptr) source = event->source;
    // AlarmType notes a fault when there is no type, so 0 is never sent.
    const int32_t type = source ? AlarmType(d, *source, event).value_or(0) : 0;
    std::optional<std::string> message = d.Text("message");
    d.Finish(1);
    // The missing-profile fault is added only when there is no other fault, so the line reports
    // its first real problem.
    if (!d.failed() && profiles.empty())
      d.Fault("alarm needs profile= or an event= that notifies profiles");
    if (d.failed()) return;
    // Each profile gets its own request, built from the same source and type.
    for (int32_t profile : profiles) {
      AlarmRequest request = RequestFor(*source, type);
      // The alarm value is 1 for start and 0 for end. action is the event number, or 0 without
      // one.
      request.alarm = *edge == "start" ? 1 : 0;
      request.profile = profile;
      request.action = eventId.value_or(0);
      request.message = message;
      entry->requests.push_back(request);
    }
    entry->label = "alarm " + *edge + ", " + WordOf(Vocabulary::kEventType, type) +
                   (source->name.empty() ? "" : " on " + source->name) +
                   (eventId ? ", event " + std::to_string(*eventId) : "");
  }

  void Test(Directive& d, TimelineEntry* entry) {
    if (d.WordCount() == 0) d.Fault("test needs a profile number");
    for (size_t i = 0; i < d.WordCount(); ++i) {
      // Each positional word is a profile number; a faulty word is skipped while the others are
      // still read.
      std::optional<int32_t> profile = d.IntegerWord(i, "profile number", 1, kMaxId);
      if (!profile) continue;
      AlarmRequest request;
      request.source.reset();
      request.profile = *profile;
      request.message = kTestMessage;
      entry->requests.push_back(request);
    }
    // All positional words are accepted here, so Finish sees no extra ones.
    d.Finish(d.WordCount());
    entry->test = true;
    entry->label = "test notification";
  }

  void Wait(Directive& d, TimelineEntry* entry) {
    entry->kind = TimelineEntry::Kind::kWait;
    WaitSetting& wait = entry->wait;
    // Without reports=, the count stays 0. A missing profile= leaves the profile unset.
    wait.reports = d.Integer("reports", 1, kMaxId).value_or(0);
    wait.profile = d.Integer("profile", 1, kMaxId);
    wait.logText = d.Text("log").value_or("");
    if (std::optional<std::string> timeout = d.Text("timeout")) {
      // The timeout must parse as seconds and be above zero, so "0" is refused.
      if (!ParseSeconds(*timeout, &wait.timeoutSeconds) || wait.timeoutSeconds <= 0) {
        d.Fault("timeout must be a number of seconds, not \"" + *timeout + "\"");
      }
    }
    d.Finish(0);
    if (!d.Has("reports") && !d.Has("log")) d.Fault("wait needs reports=N or log=TEXT");
    entry->label = "wait";
  }

  void Stop(Directive& d, TimelineEntry* entry) {
    entry->kind = TimelineEntry::Kind::kStop;
    d.Finish(0);
    // Only one stop is allowed, and the fault points at the first one.
    if (m_stop) d.Fault("stop is given twice (first at line " + std::to_string(m_stop->line) + ")");
    // m_stop keeps a copy, of which FinishTimeline reads only the time and the line.
    if (!d.failed()) m_stop = *entry;
    entry->label = "stop";
  }

  // Sorts the timeline and refuses anything planned after the stop.
  void FinishTimeline() {
    std::vector<TimelineEntry>& timeline = m_result.scenario.timeline;
    // The stable sort keeps entries with equal times in script order.
    std::stable_sort(timeline.begin(), timeline.end(),
                     [](const TimelineEntry& a, const TimelineEntry& b) { return a.at < b.at; });
    if (!m_stop) return;
    for (const TimelineEntry& entry : timeline) {
      const bool after =
          entry.at > m_stop->at || (entry.at == m_stop->at && entry.line > m_stop->line);
      if (after && entry.kind != TimelineEntry::Kind::kStop) {
        Error(entry.line, "comes after the stop at line " + std::to_string(m_stop->line));
      }
    }
  }

  // Held by reference, so the options must outlive the parser; ParseScenario uses the parser
  // within a single statement.
  const ParseOptions& m_options;
  ParseResult m_result;
  int m_line = 0;
  std::map<std::string, size_t> m_cameras;             // name -> index in the scenario
  std::map<std::string, size_t> m_triggers;            // name -> index in the system
  std::map<int32_t, std::vector<SourceRef>> m_groups;  // number -> members
  std::map<int32_t, EventInfo> m_events;
  std::map<int32_t, size_t> m_profiles;  // number -> index in the configuration
  // Set by the first valid stop action.
  std::optional<TimelineEntry> m_stop;
};

}  // namespace

ParseResult ParseScenario(const std::string& text, const ParseOptions& options) {
  // The scenario's name is filled in after parsing, from the options.
  ParseResult result = Parser(options).Run(text);
  result.scenario.name = options.name;
  return result;
}

ParseResult LoadScenario(const std::string& path, const VariableLookup& variables) {
  ParseOptions options;
  options.name = path;
  const std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent folder, so relative paths resolve against ".".
  options.baseDir = folder.empty() ? "." : folder;
  options.variables = variables;
  // Binary mode keeps any carriage returns; ReadLogicalLine strips them.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ParseResult result;
    result.errors.push_back(Diagnostic{0, "cannot read the file"});
    return result;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseScenario(text.str(), options);
}

std::string FormatDiagnostic(const std::string& name, const Diagnostic& diagnostic) {
  if (diagnostic.line == 0) return name + ": " + diagnostic.message;
  return name + ":" + std::to_string(diagnostic.line) + ": " + diagnostic.message;
}

}  // namespace refhost::scenario
