#include "nsPop3UrlSpec.h"

#include <strings.h>

#include "nsEscape.h"
#include "nsMemory.h"
#include "nsPop3Protocol.h"

namespace {

std::string EscapeUser(const std::string& aUser) {
  char* escaped = nsEscape(aUser.c_str(), url_XAlphas);
  if (!escaped) return {};
  std::string out(escaped);
  NS_Free(escaped);
  return out;
}

std::string Lower(std::string aText) {
  for (char& c : aText)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return aText;
}

}  // namespace

int32_t Pop3DefaultPort(int32_t aSocketType) { return aSocketType == 3 ? 995 : 110; }

int32_t Pop3PortOrDefault(int32_t aPort, int32_t aSocketType) {
  return aPort > 0 && aPort < 65536 ? aPort : Pop3DefaultPort(aSocketType);
}

std::string Pop3DownloadSpec(const std::string& aUser, const std::string& aHost, int32_t aPort, bool aCheckOnly) {
  std::string spec = "pop3://" + EscapeUser(aUser) + "@" + aHost + ":" + std::to_string(aPort);
  if (aCheckOnly) spec += "/?check";
  return spec;
}

std::string Pop3SingleMessageSpec(const std::string& aUser, const std::string& aHost, int32_t aPort,
                                  const std::string& aSpec) {
  size_t at = aSpec.find("uidl=");
  if (at == std::string::npos) return {};
  return "pop://" + EscapeUser(aUser) + "@" + aHost + ":" + std::to_string(aPort) + "?" + aSpec.substr(at);
}

std::string Pop3MessageUriForSpec(const std::string& aSpec) {
  std::string uri = aSpec;
  if (uri.rfind("mailbox:", 0) == 0) uri.replace(0, 8, "mailbox-message:");
  size_t number = uri.find("?number=");
  if (number != std::string::npos) uri.replace(number, 8, "#");
  size_t amp = uri.find('&');
  if (amp != std::string::npos) uri.resize(amp);
  return uri;
}

void Pop3ApplyUrlQuery(const std::string& aSpec, nsPop3Settings& aSettings) {
  size_t q = aSpec.find('?');
  if (q == std::string::npos) return;
  std::string query = aSpec.substr(q + 1);
  std::string lower = Lower(query);
  if (lower.find("check") != std::string::npos) aSettings.onlyCheck = true;
  if (lower.find("gurl") != std::string::npos) aSettings.getUrl = true;
  size_t uidl = query.find("uidl=");
  if (uidl != std::string::npos) {
    std::string raw = query.substr(uidl + 5);
    nsCString unescaped = NS_UnescapeURL(nsCString(raw.c_str()));
    aSettings.onlyUidl.assign(unescaped.get(), unescaped.Length());
  }
}
