// A parser host over a fixed transcript: the server's bytes are cut into
// lines at LF (as the line reader does) and every call the parser makes
// is recorded as one text line.
#pragma once
#include <cstdio>
#include <string>
#include <vector>
#include "nsImapConnection.h"
#include "nsImapServerResponseParser.h"

// A connection to a test server on this machine as user "u".
inline nsImapConnectionSettings LocalSettings(uint16_t aPort, const char* aPassword = "pw") {
  nsImapConnectionSettings s;
  s.host = "127.0.0.1";
  s.port = aPort;
  s.user = "u";
  s.password = aPassword;
  return s;
}

// Stands in for the connection on both sides of the parser: GetNextLine hands out the scripted
// lines, and the callbacks append to events in the order they are called, so a test can compare
// the whole sequence. Message bytes are gathered apart, in data.
class RecordingHost : public nsImapParserHost {
 public:
  explicit RecordingHost(const std::string& aServerBytes = "") { SetInput(aServerBytes); }
  // Replaces the transcript and rewinds to its start, but keeps events, data, dataLines and the
  // cache, so a second input adds to the same record.
  void SetInput(const std::string& aBytes) {
    lines.clear();
    next = 0;
    size_t at = 0;
    while (at < aBytes.size()) {
      size_t lf = aBytes.find('\n', at);
      // A line keeps its LF, and a last piece without one still counts: "a\nb" gives "a\n" and
      // "b", while an empty input gives no lines.
      size_t end = lf == std::string::npos ? aBytes.size() : lf + 1;
      lines.push_back(aBytes.substr(at, end - at));
      at = end;
    }
  }
  bool GetNextLine(std::string& aLine) override {
    // At the end of the transcript the parser is told there is no more input, and aLine is left as
    // it was.
    if (next >= lines.size()) return false;
    aLine = lines[next++];
    return true;
  }
  void AlertUserEvent(int32_t aId) override { Add("alert " + std::to_string(aId)); }
  void AlertUserEventFromServer(std::string_view aText) override { Add("server-alert " + std::string(aText)); }
  void ShowFailedCommand(std::string_view aLine) override { Add("failed " + std::string(aLine)); }
  void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) override { Add("caps " + Hex(aCaps, 8)); }
  void Exists(uint32_t aCount) override { Add("exists " + std::to_string(aCount)); }
  void Expunge(uint32_t aSeq) override { Add("expunge " + std::to_string(aSeq)); }
  void UidValidity(uint32_t aValue) override { Add("uidvalidity " + std::to_string(aValue)); }
  void PermanentFlags(uint16_t aSettable, uint16_t aSupported) override {
    Add("permanentflags " + Hex(aSettable, 4) + " " + Hex(aSupported, 4));
  }
  // Flags, keywords and size are written only when the response carried them, so a missing field
  // differs from a zero one: seq 1, uid 7 and seen flags of 0 give "fetch 1 uid=7 flags=0000".
  void FetchResponseEnds(const nsImapFetchResult& r) override {
    std::string kw;
    for (const auto& k : r.keywords) kw += (kw.empty() ? "" : " ") + k;
    Add("fetch " + std::to_string(r.seq) + " uid=" + std::to_string(r.uid) +
        (r.flagsSeen ? " flags=" + Hex(r.flags, 4) : std::string()) + (kw.empty() ? "" : " kw=" + kw) +
        (r.size ? " size=" + std::to_string(*r.size) : std::string()));
  }
  void BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeader) override {
    // Drops what an earlier or aborted message left, so data-end shows this message alone;
    // dataLines is not reset and runs on across messages.
    data.clear();
    Add("data-begin " + std::to_string(aSeq) + " " + std::to_string(aSize) + (aHeader ? " header" : ""));
  }
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool aLast) override {
    // Appended by length, so NUL bytes survive. No event is added per line; the text appears in
    // events only with data-end.
    data.append(aLine, aLength);
    ++dataLines;
  }
  void NormalMessageEndDownload() override { Add("data-end " + data); }
  void AbortMessageDownLoad() override { Add("data-abort"); }
  void EnvelopeLine(uint32_t aSeq, std::string_view aLine) override { Add("envelope " + std::string(aLine)); }
  void BodyShellRead(uint32_t aSeq, nsIMAPBodyShell* aShell) override {
    std::string parts;
    // Parts are walked only in a valid shell; an invalid one is recorded as plain "shell invalid".
    if (aShell->GetIsValid()) aShell->ForEachPart([&](const nsIMAPBodypart& p) {
      parts += " " + p.mPartNumber + "=" + p.mBodyType + "/" + p.mBodySubType;
    });
    Add(std::string("shell ") + (aShell->GetIsValid() ? "valid" : "invalid") + parts);
  }
  void SearchLine(const std::vector<uint32_t>& aNumbers) override {
    std::string s = "search";
    for (uint32_t n : aNumbers) s += " " + std::to_string(n);
    Add(s);
  }
  void MailboxDiscovered(std::string_view aName, char aDelim, uint32_t aFlags, bool) override {
    Add("mailbox " + std::string(aName) + " " + (aDelim ? std::string(1, aDelim) : "NIL") + " " + Hex(aFlags, 8));
  }
  void StatusResponse(const nsImapStatusResult& s) override {
    // A number the server did not give shows as "-", distinct from 0: 3 messages and a next UID of
    // 4 alone give "status Sent 3 - - 4".
    auto v = [](const std::optional<uint32_t>& o) { return o ? std::to_string(*o) : std::string("-"); };
    Add("status " + s.mailbox + " " + v(s.messages) + " " + v(s.unseen) + " " + v(s.recent) + " " + v(s.uidNext));
  }
  void NamespaceFound(int32_t aKind, std::string_view aPrefix, char aDelim) override {
    Add("namespace " + std::to_string(aKind) + " [" + std::string(aPrefix) + "] " +
        (aDelim ? std::string(1, aDelim) : "NIL"));
  }
  void RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) override {
    Add("rights " + std::string(aBox) + " [" + std::string(aUser) + "] " + std::string(aRights));
  }
  void QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) override {
    Add("quota " + std::string(aRoot) + " " + std::to_string(aUsed) + " " + std::to_string(aLimit));
  }
  // The cache belongs to this host, so the host must outlive whatever uses the pointer.
  nsIMAPBodyShellCache* ShellCache() override { return &cache; }
  nsIMAPBodyShell::ContentMode ShellContentMode() override { return mode; }
  nsIMAPBodyShell::ContentMode mode = nsIMAPBodyShell::ContentMode::kAllInline;

  static std::string Hex(uint32_t aValue, int aDigits) {
    char buf[16];
    // aDigits is a minimum width: 0x2ff with 4 gives "02ff", and a wider value is not cut. Widths
    // up to 15 fit the buffer with its NUL.
    snprintf(buf, sizeof buf, "%0*x", aDigits, aValue);
    return buf;
  }
  void Add(const std::string& aEvent) { events.push_back(aEvent); }

  std::vector<std::string> lines;
  size_t next = 0;
  std::vector<std::string> events;
  std::string data;
  size_t dataLines = 0;
  nsIMAPBodyShellCache cache;
};
