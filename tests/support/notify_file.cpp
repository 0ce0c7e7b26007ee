/*
 * Builds the text of "notify.xml" by plain string concatenation. NotifyFile wraps NotifyElement in
 * a Trellan root carrying the Delta attribute. NotifyElement writes the optional Web element, then
 * each server through Server and each profile through Profile, in the order given. Values are
 * inserted exactly as given, with no escaping.
 */
#include "tests/support/notify_file.h"

namespace testsupport {
namespace {

// The address is always 127.0.0.1. UseSSL is written as the integer in `useSsl`. Authentication
// appears only when `user` is non-empty, so a password without a user is dropped.
std::string Server(const ServerSetting& s) {
  std::string text = "<smtp description=\"local\" address=\"127.0.0.1\" port=\"" +
                     std::to_string(s.port) + "\" UseSSL=\"" + std::to_string(s.useSsl) + "\">";
  if (!s.user.empty()) {
    text += "<Authentication username=\"" + s.user + "\" password=\"" + s.password + "\" />";
  }
  return text + "</smtp>";
}

// `attach` becomes "1" or "0". Every recipient gets its own to or bcc element in list order, so an
// empty list writes none. The body element always comes last.
std::string Profile(const ProfileSetting& p) {
  std::string text = "<smtp ID=\"" + std::to_string(p.id) + "\" attach=\"" +
                     (p.attach ? "1" : "0") + "\" description=\"" + p.description +
                     "\" ThrottleSeconds=\"" + std::to_string(p.throttleSeconds) + "\" from=\"" +
                     p.from + "\" subject=\"" + p.subject + "\" MaxVideoSeconds=\"" +
                     std::to_string(p.maxVideoSeconds) + "\" EventEdge=\"" +
                     std::to_string(p.eventEdge) + "\">";
  for (const std::string& to : p.to) text += "<to>" + to + "</to>";
  for (const std::string& bcc : p.bcc) text += "<bcc>" + bcc + "</bcc>";
  return text + "<body>" + p.body + "</body></smtp>";
}

}  // namespace

std::string NotifyElement(const std::vector<ProfileSetting>& profiles, int32_t emailSizeLimitMB,
                          const std::vector<ServerSetting>& servers,
                          const std::string& webAddress) {
  // MaxRetryQueue is the module's default, written so that tests can vary it.
  std::string text = "<Notify ID=\"786432\" MaxRetryQueue=\"100\" EmailSizeLimitMB=\"" +
                     std::to_string(emailSizeLimitMB) + "\">";
  // An empty address writes no Web element at all, not an empty one.
  if (!webAddress.empty()) text += "<Web address=\"" + webAddress + "\" />";
  text += "<Servers>";
  for (const ServerSetting& s : servers) text += Server(s);
  text += "</Servers><Profiles>";
  for (const ProfileSetting& p : profiles) text += Profile(p);
  return text + "</Profiles></Notify>";
}

std::string NotifyFile(const std::vector<ProfileSetting>& profiles, int32_t emailSizeLimitMB,
                       const std::vector<ServerSetting>& servers, const std::string& webAddress,
                       int delta) {
  // For example, delta 0 with one default profile gives `<Trellan Delta="0"><Notify
  // ...><Servers></Servers><Profiles><smtp ID="1" ...>...</smtp></Profiles></Notify></Trellan>`.
  return "<Trellan Delta=\"" + std::to_string(delta) + "\">" +
         NotifyElement(profiles, emailSizeLimitMB, servers, webAddress) + "</Trellan>";
}

}  // namespace testsupport
