// The one builder of "notify.xml" for the tests: SMTP servers on the loopback
// address and profiles, everything else at the module's defaults. Tests that
// need deliberately broken or unusual documents write them out by hand.
// Plain functions of their arguments; any thread may call them.
#ifndef ALERTMOD_TESTS_SUPPORT_NOTIFY_FILE_H_
#define ALERTMOD_TESTS_SUPPORT_NOTIFY_FILE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// An SMTP server on 127.0.0.1; no Authentication element when `user` is empty.
struct ServerSetting {
  int port = 25;
  int useSsl = 0;
  std::string user = "";
  std::string password = "";
};

// A profile of "notify.xml".
struct ProfileSetting {
  int32_t id = 1;
  std::string description = "Front door";
  bool attach = false;
  int32_t maxVideoSeconds = 10;
  int32_t eventEdge = 0;
  int32_t throttleSeconds = 0;
  std::string subject = "Alarm";
  std::string body = "Something happened";
  std::string from = "cam@example";
  std::vector<std::string> to = {"ops@example"};
  std::vector<std::string> bcc = {};
};

// The "Notify" element of `profiles` and `servers` with the given size limit
// and web front end address (no "Web" element when empty); NotifyFile wraps
// it as "notify.xml", with `delta` as its "Delta" attribute.
inline std::string NotifyElement(const std::vector<ProfileSetting>& profiles,
                                 int32_t emailSizeLimitMB = 10,
                                 const std::vector<ServerSetting>& servers = {},
                                 const std::string& webAddress = "") {
  // MaxRetryQueue is the module's default, written so that tests can vary it.
  std::string text = "<Notify ID=\"786432\" MaxRetryQueue=\"100\" EmailSizeLimitMB=\"" +
                     std::to_string(emailSizeLimitMB) + "\">";
  if (!webAddress.empty()) text += "<Web address=\"" + webAddress + "\" />";
  text += "<Servers>";
  for (const ServerSetting& s : servers) {
    text += "<smtp description=\"local\" address=\"127.0.0.1\" port=\"" + std::to_string(s.port) +
            "\" UseSSL=\"" + std::to_string(s.useSsl) + "\">";
    if (!s.user.empty()) {
      text += "<Authentication username=\"" + s.user + "\" password=\"" + s.password + "\" />";
    }
    text += "</smtp>";
  }
  text += "</Servers><Profiles>";
  for (const ProfileSetting& p : profiles) {
    text += "<smtp ID=\"" + std::to_string(p.id) + "\" attach=\"" + (p.attach ? "1" : "0") +
            "\" description=\"" + p.description + "\" ThrottleSeconds=\"" +
            std::to_string(p.throttleSeconds) + "\" from=\"" + p.from + "\" subject=\"" +
            p.subject + "\" MaxVideoSeconds=\"" + std::to_string(p.maxVideoSeconds) +
            "\" EventEdge=\"" + std::to_string(p.eventEdge) + "\">";
    for (const std::string& to : p.to) text += "<to>" + to + "</to>";
    for (const std::string& bcc : p.bcc) text += "<bcc>" + bcc + "</bcc>";
    text += "<body>" + p.body + "</body></smtp>";
  }
  return text + "</Profiles></Notify>";
}

inline std::string NotifyFile(const std::vector<ProfileSetting>& profiles,
                              int32_t emailSizeLimitMB = 10,
                              const std::vector<ServerSetting>& servers = {},
                              const std::string& webAddress = "", int delta = 0) {
  return "<Trellan Delta=\"" + std::to_string(delta) + "\">" +
         NotifyElement(profiles, emailSizeLimitMB, servers, webAddress) + "</Trellan>";
}

}  // namespace testsupport

#endif  // ALERTMOD_TESTS_SUPPORT_NOTIFY_FILE_H_
