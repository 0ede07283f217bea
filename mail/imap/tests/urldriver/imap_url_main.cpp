// imap-url --profile DIR parse [--preset CODE] URL...
//   One IMAP URL per text, the preset action set first as the service
//   does; one tab-separated line per URL of what the connection reads.
// imap-url --profile DIR ... run OP...
//   Runs operations through the IMAP server and service (not yet part of
//   the program: answers that the account cannot be set up).
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsImapModule.h"
#include "nsImapUrl.h"
#include "nsMemory.h"
#include "nsXPCOMInit.h"

namespace {

const char kName[] = "imap-url";

const char kUsage[] =
    "usage: imap-url --profile DIR parse [--preset CODE] URL...\n"
    "       imap-url --profile DIR --host H --port P --user U --password-file F\n"
    "         [--socket plain|starttls|ssl] [--max-connections N] [--delimiter C] [--offline] run OP...\n"
    "  parse prints one line per URL, tab-separated:\n"
    "    ACTION STATE UIDS SOURCE DEST DELIM IDS PART SELECTOR ONDEMAND FLAGS BYTES\n"
    "    CRITERIA COMMAND ATTRIBUTE ADD REMOVE VALID\n"
    "  codes as 0x and 8 hex digits, booleans 0/1, \"-\" where a getter fails or a value is empty.\n"
    "  Exit 0 when every text was read, 1 when the account could not be set up, 2 for bad usage.\n";

int Usage(bool aAsked = false) {
  fputs(kUsage, aAsked ? stdout : stderr);
  return aAsked ? 0 : 2;
}

// Printable ASCII as it is; the separators and every other byte escaped;
// "-" for nothing, "\x2d" for a value that is "-".
std::string Field(std::string_view aValue) {
  if (aValue.empty()) return "-";
  if (aValue == "-") return "\\x2d";
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : aValue) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x20 && c <= 0x7e) {
          out += char(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        }
    }
  }
  return out;
}

std::string Hex(uint32_t aValue) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08x", aValue);
  return buf;
}

// A string getter's column: "-" when it fails.
std::string Text(nsresult aRv, char* aValue) {
  std::string out = NS_SUCCEEDED(aRv) && aValue ? Field(aValue) : "-";
  NS_Free(aValue);
  return out;
}

std::string Bool(nsresult aRv, PRBool aValue) { return NS_SUCCEEDED(aRv) ? (aValue ? "1" : "0") : "-"; }

bool ParseCode(const std::string& aText, uint32_t& aCode) {
  if (aText.size() != 10 || aText.compare(0, 2, "0x") != 0) return false;
  if (aText.find_first_not_of("0123456789abcdef", 2) != std::string::npos) return false;
  aCode = uint32_t(strtoul(aText.c_str() + 2, nullptr, 16));
  return true;
}

std::string ParseLine(const std::string& aSpec, uint32_t aPreset) {
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  if (aPreset) url->SetImapAction(aPreset);
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  if (NS_FAILED(uri->SetSpec(nsCString(aSpec)))) url->SetValidUrl(PR_FALSE);
  std::vector<std::string> cols;
  nsImapAction action = 0;
  cols.push_back(NS_SUCCEEDED(url->GetImapAction(&action)) ? Hex(action) : "-");
  nsImapState state = 0;
  url->GetRequiredImapState(&state);
  cols.push_back(std::to_string(state));
  PRBool b = PR_FALSE;
  nsresult rv = url->MessageIdsAreUids(&b);
  cols.push_back(Bool(rv, b));
  char* s = nullptr;
  rv = url->CreateServerSourceFolderPathString(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->CreateServerDestinationFolderPathString(&s);
  cols.push_back(Text(rv, s));
  char delimiter = 0;
  rv = url->GetOnlineSubDirSeparator(&delimiter);
  cols.push_back(NS_SUCCEEDED(rv) && delimiter ? Field(std::string(1, delimiter)) : "-");
  s = nullptr;
  rv = url->CreateListOfMessageIdsString(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetImapPartToFetch(&s);
  cols.push_back(Text(rv, s));
  rv = url->GetMimePartSelectorDetected(&b);
  cols.push_back(Bool(rv, b));
  rv = url->GetFetchPartsOnDemand(&b);
  cols.push_back(Bool(rv, b));
  uint16_t flags = 0;
  rv = url->GetMsgFlags(&flags);
  cols.push_back(NS_SUCCEEDED(rv) ? std::to_string(flags) : "-");
  int32_t bytes = 0;
  rv = url->GetNumBytesToFetch(&bytes);
  cols.push_back(NS_SUCCEEDED(rv) ? std::to_string(bytes) : "-");
  s = nullptr;
  rv = url->CreateSearchCriteriaString(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCommand(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCustomAttributeToFetch(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCustomAddFlags(&s);
  cols.push_back(Text(rv, s));
  s = nullptr;
  rv = url->GetCustomSubtractFlags(&s);
  cols.push_back(Text(rv, s));
  rv = url->GetValidUrl(&b);
  cols.push_back(Bool(rv, b));
  std::string line;
  for (size_t i = 0; i < cols.size(); ++i) line += (i ? "\t" : "") + cols[i];
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--help") return Usage(true);
  }
  std::string profile, mode;
  uint32_t preset = 0;
  std::vector<std::string> rest;
  bool sawRunOption = false;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "parse" || a == "run") {
      mode = a;
      ++i;
      break;
    }
    static const char* const kRunOptions[] = {"--host", "--port", "--user", "--password-file", "--socket",
                                              "--max-connections", "--delimiter"};
    bool runOption = false;
    for (const char* o : kRunOptions) runOption |= a == o;
    if (a == "--profile" || runOption) {
      if (i + 1 >= args.size()) return Usage();
      if (a == "--profile") profile = args[i + 1];
      sawRunOption |= runOption;
      ++i;
    } else if (a == "--offline") {
      sawRunOption = true;
    } else {
      return Usage();
    }
  }
  if (profile.empty() || mode.empty()) return Usage();
  if (mode == "parse") {
    if (sawRunOption) return Usage();
    if (i < args.size() && args[i] == "--preset") {
      if (i + 1 >= args.size() || !ParseCode(args[i + 1], preset)) return Usage();
      i += 2;
    }
  }
  rest.assign(args.begin() + long(std::min(i, args.size())), args.end());
  if (rest.empty()) return Usage();

  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: cannot create %s: %s\n", kName, profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string().c_str();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: 0x%08x the platform could not start\n", kName, unsigned(rv));
    return 1;
  }
  int status = 0;
  NS_RegisterImapModule();
  if (mode == "parse") {
    for (const std::string& text : rest) printf("%s\n", ParseLine(text, preset).c_str());
  } else {
    fprintf(stderr, "%s: 0x%08x the IMAP account could not be set up: the program has no IMAP server yet\n", kName,
            unsigned(NS_ERROR_NOT_IMPLEMENTED));
    status = 1;
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
