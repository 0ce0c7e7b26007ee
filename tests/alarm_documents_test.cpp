// Alarm documents through Write from another module, on a system described
// by the reference host: the work items the worker receives, their source
// names from the catalogue, event edges, the pending release by edge, test
// requests, and documents that are not what they should be.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "alertmod/config/xml_document.h"
#include "host/system_description.h"
#include "tests/manager_fixture.h"

namespace {

using managertest::NotifyFile;
using managertest::ProfileSetting;
using refhost::AlarmRequest;
using refhost::EventSourceRef;

using managertest::kEncoders;
constexpr uint32_t kLobby = 0x10100;  // camera: plug-in 0x10000, device 1, input 0

refhost::SystemDescription Site() {
  refhost::SystemDescription site;
  site.cameras = {{"Lobby", kEncoders, 1, 0, {}}};
  site.groups = {{3, std::string("Ground floor"), {EventSourceRef::Camera(kEncoders, 1, 0)}}};
  site.events = {{7, 5, EventSourceRef::Camera(kEncoders, 1, 0), {1}}};
  return site;
}

// A request for `profile` from camera `device` (input 0) of the encoders.
AlarmRequest Request(int32_t profile, int32_t alarm, int32_t device = 1,
                     std::optional<std::string> message = {}) {
  AlarmRequest request = managertest::Request(profile, alarm);
  request.source->device = device;
  request.message = message;
  return request;
}

// The messages (body up to its line break) of `items`.
std::vector<std::string> Messages(const std::vector<testhooks::WorkItemRecord>& items) {
  std::vector<std::string> messages;
  for (const auto& item : items) messages.push_back(item.body.substr(0, item.body.find('\r')));
  return messages;
}

using AlarmDocumentsTest = managertest::ManagerHostTest;

// Test requests ignore the edge but not the throttle.
TEST_F(AlarmDocumentsTest, ItemsCarryTheCataloguesNamesAndTheServersFactsForTheEdgesThatNotify) {
  std::vector<ProfileSetting> profiles = {
      {1, "Front door", false, 10, 2, 0, "{system name}: {event state}"},
      {2, "Plain"},
      {4, "End only", false, 10, /*eventEdge=*/1, /*throttleSeconds=*/60}};
  // Every kind of source is named by the catalogue's own tests; a camera and
  // a source group show that the names reach the item. Type 18 names the
  // whole camera, whatever the stream's context.
  AlarmRequest camera = Request(1, 1, 1, "Door forced");
  camera.source->context = 1;
  camera.source->type = 18;
  camera.action = 7;
  camera.time = 1767225600;
  camera.milliseconds = 250;
  AlarmRequest group = camera;
  group.source.reset();
  group.group = 3;
  std::vector<AlarmRequest> requests = {camera, group, Request(2, 1)};
  for (int32_t edge = 0; edge <= 2; ++edge) {
    profiles.push_back({10 + edge, "Edge " + std::to_string(edge), false, 10, edge});
    for (int32_t alarm : {1, 0, 7}) {
      requests.push_back(
          Request(10 + edge, alarm, 1, std::to_string(edge) + "/" + std::to_string(alarm)));
    }
  }
  requests.insert(requests.end(), 2, Request(4, 1, 1, "Testing Profile"));
  StartWith(NotifyFile(profiles));
  SendSystem(Site());
  SendAlarm(refhost::AlarmDocument{"SN-77", "Main NVR", requests});
  ASSERT_EQ(ItemCountAfterQuiet(), 10u);
  const auto items = Items();
  EXPECT_EQ(Messages(items),
            (std::vector<std::string>{"Door forced", "Door forced", "Something happened", "0/1",
                                      "0/7", "1/0", "2/1", "2/0", "2/7", "Testing Profile"}));
  const std::tuple<std::string, uint32_t, int32_t> sources[] = {{"Lobby", kLobby, 18},
                                                                {"Ground floor", 0xA0003u, 12}};
  for (size_t i = 0; i < 2; ++i) {
    const testhooks::WorkItemRecord& item = items[i];
    EXPECT_EQ(std::tie(item.sourceName, item.sourceKey, item.eventType), sources[i]);
    EXPECT_EQ(std::tie(item.serial, item.systemName, item.eventState, item.eventTime,
                       item.milliseconds, item.body, item.preAlarmSeconds),
              std::make_tuple("SN-77", "Main NVR", "Start", 1767225600, 250,
                              "Door forced\r\nSomething happened", 5));
  }
  // Without placeholders the system's name and the state are left out.
  EXPECT_EQ(std::tie(items[2].profileId, items[2].systemName, items[2].eventState, items[2].body,
                     items[2].preAlarmSeconds),
            std::make_tuple(2, "", "", "Something happened", 0));
  EXPECT_EQ(std::tie(items[9].body, items[9].sourceKey, items[9].sourceName, items[9].eventType),
            std::make_tuple("Testing Profile\r\nSomething happened", 0xFFFFFFFFu,
                            "[Test Event Source]", -1));
  EXPECT_TRUE(items[9].videoSources.empty());
}

TEST_F(AlarmDocumentsTest, WaitingNotificationsAreReleasedByTheEdgeThatEndsThem) {
  // The profile's edge, the alarm value that raises the notification, that of
  // a later request on the same source, and whether that one releases it.
  const std::tuple<int32_t, int32_t, int32_t, bool> cases[] = {
      {0, 1, 0, true},  {0, 1, 1, false}, {1, 0, 1, true},
      {1, 0, 0, false}, {2, 1, 1, true},  {2, 1, 0, true},
  };
  std::vector<ProfileSetting> profiles;
  refhost::SystemDescription site;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
    // Each clip goes on collecting for a minute.
    profiles.push_back({20 + i, "Case " + std::to_string(i), true, 60, std::get<0>(cases[i])});
    site.cameras.push_back({"Camera " + std::to_string(i), kEncoders, 1 + i, 0, {}});
    site.events.push_back({i, std::nullopt, EventSourceRef::Camera(kEncoders, 1 + i, 0), {20 + i}});
  }
  StartWith(NotifyFile(profiles));
  SendSystem(site);
  size_t waiting = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(cases)); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const auto& [edge, raisedBy, releaseBy, released] = cases[i];
    ASSERT_TRUE(PushFrame(managertest::Id(1 + i), true));
    SendRequests({Request(20 + i, raisedBy, 1 + i)});
    // Another source's request releases nothing; the request's own profile
    // (here one that does not exist) plays no part.
    SendRequests({Request(99, releaseBy, 9)});
    ASSERT_EQ(State().pending, waiting + 1);
    SendRequests({Request(99, releaseBy, 1 + i)});
    waiting += released ? 0 : 1;
    EXPECT_EQ(State().pending, waiting);
  }
  // The others go by their deadline, as a tick lets them.
  clock().Advance(std::chrono::seconds(63));
  Tick();
  EXPECT_EQ(State().pending, 0u);
  EXPECT_EQ(ItemCountAfterQuiet(), std::size(cases));
}

// Not one document that cannot be read changes anything. Of the module's own
// Notify elements, each request that can be read runs.
TEST_F(AlarmDocumentsTest, MalformedTruncatedAndHugeDocumentsChangeNothing) {
  StartWith(NotifyFile({ProfileSetting{1, "Front door"}}));
  SendSystem(Site());
  ASSERT_TRUE(PushFrame(kLobby, true));
  SendAlarm(refhost::AlarmDocument{"SN-1", {}, {}});
  // What must not change when a document is refused.
  auto snapshot = [&] {
    const testhooks::ManagerStateRecord s = State();
    return std::make_tuple(s.videoSources, s.links, s.bufferedStreams, s.pending, s.serverSerial);
  };
  const auto before = snapshot();
  ASSERT_FALSE(std::get<0>(before).empty());

  std::string requests;
  for (const char* attributes : {R"(Profile ID="1" Action="0" Message="no alarm")",
                                 R"(Profile Alarm="1" ID="1" Message="no action")",
                                 R"(Profile Alarm="x" ID="1" Action="0" Message="bad alarm")",
                                 R"(Profile Alarm="1" ID="42" Action="0" Message="unknown")",
                                 R"(Anything Alarm="1" ID="1abc" Action="0" Message="read")"}) {
    const std::string element(attributes, std::strchr(attributes, ' '));
    requests += "<" + std::string(attributes) +
                R"(><EventSource Plugin="65536" Device="1" Input="0" Context="0" Type="1"/></)" +
                element + ">";
  }
  const auto notify = [&](const std::string& id) {
    return "<Trellan><Notify ID=\"" + id + "\"><Profiles>" + requests + "</Profiles></Notify>";
  };
  const std::string alarmText = refhost::BuildAlarmDocument({"SN-2", {}, {Request(1, 1)}});
  refhost::SystemDescription emptied;
  emptied.cameras = {{"Other", kEncoders, 5, 0, {}}};
  const std::string systemText = refhost::BuildSystemDocument(emptied);
  const size_t kTenMB = 10u << 20;
  std::string nested;
  while (nested.size() < kTenMB) nested += "<a>";
  std::string noise(kTenMB, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919) >> 3);
  // Documents whose root has more attributes than are allowed; each quoted
  // value looks like more attributes and a tag end.
  std::string attributes;
  for (size_t i = 0; i <= hx::kMaxXmlAttributes; ++i) {
    attributes += " a" + std::to_string(i) + "='b=\"c\" />'";
  }
  const std::string documents[] = {
      "<Trellan",
      std::string("\0\0\0", 3),
      alarmText.substr(0, alarmText.size() - 3),
      systemText.substr(0, systemText.size() - 1),
      nested,
      noise,
      "<Trellan Delta=\"0\"><Servers><Server Serial=\"" + std::string(kTenMB, 'x') + "\"",
      "<Trellan><Servers><Server Serial=\"SN-3\"></Servers></Trellan>",
      "<Trellan" + attributes + alarmText.substr(alarmText.find("<Trellan") + 8),
      "<Trellan" + attributes + systemText.substr(systemText.find("<Trellan") + 8),
      notify("0xC0000") + "</Trellan>",
      notify("786433") + "</Trellan>",
  };
  for (const std::string& text : documents) {
    host().WriteDocument(text, managertest::kAlarmSender);
    host().SendHostDocument(text);
  }
  hx::core::WriteParmsIn in{};
  in.length = 100;  // and no data
  in.source = managertest::kAlarmSender;
  hx::core::WriteParmsOut out{};
  host().Write(in, &out);
  host().Ioctl(hx::core::kIoctlHostDocument, nullptr, 100);
  host().Ioctl(hx::core::kIoctlHostDocument, "x", 0);

  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(ItemCountAfterQuiet(), 0u);
  EXPECT_TRUE(host().Log().Contains("has more than " + std::to_string(hx::kMaxXmlAttributes) +
                                    " attributes."));
  host().WriteDocument(notify("786432") + "</Trellan>", managertest::kAlarmSender);
  EXPECT_EQ(ItemCountAfterQuiet(), 1u);
  EXPECT_EQ(Messages(Items()), std::vector<std::string>{"read"});
  EXPECT_TRUE(host().Log().Contains(
      "Received a notification request for an unknown profile 42. Request will be ignored"));
  ExpectFramesReturned();
}

}  // namespace
