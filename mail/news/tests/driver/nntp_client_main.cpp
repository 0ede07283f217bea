// nntp-client --profile DIR --host H --port P [--socket plain|ssl]
//             [--user U --password-file F] [--always-auth]
//             (--article MSGID --output FILE [...] | --post FILE --groups G[,G...])
// Fetches articles by message id, as a click on an article link does, or
// posts a finished article, through the news account for H:P (made in
// DIR's account manager when missing). Prints nothing; exit 0 when every
// article came and the post got 240, 1 at the first failure with
// "nntp-client: 0xCODE TEXT" on stderr, 2 for bad usage.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsINntpIncomingServer.h"
#include "nsINntpService.h"
#include "nsIPrompt.h"
#include "nsIStreamListener.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsNewsFolder.h"
#include "nsNewsModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"
#include "news_driver_account.h"

namespace {

using namespace newsdriver;

// Runs one batch of news work from the command line and turns its outcome into an exit code. main
// parses and checks the options, reads the password and starts the platform, then hands over to
// Run, which registers the modules, sets up the account and does the fetches or the post. The work
// is asynchronous underneath: each URL gets a stop listener, and Run spins the event loop until
// that listener has fired, so requests go one after another. Error text comes from the alerts
// gathered by the window's prompt. Platform shutdown comes after Run has returned.
const char kName[] = "nntp-client";

void PrintUsage(FILE* aOut) {
  fprintf(aOut,
          "usage: %s --profile DIR --host H --port P [--socket plain|ssl]\n"
          "       [--user U --password-file F] [--always-auth]\n"
          "       (--article MSGID --output FILE [...] | --post FILE --groups G[,G...])\n"
          "       %s --help\n"
          "  Prints nothing; each article's bytes go to its FILE (lines ending in LF).\n"
          "  Exit 0 when every article came and the post got 240; 1 with\n"
          "  \"%s: 0xCODE TEXT\" on stderr at the first failure; 2 for bad usage.\n",
          kName, kName, kName);
}

int Usage() {
  PrintUsage(stderr);
  return 2;
}

// Returns 1 so that a caller can report and set its exit status in one expression. Without text
// the line ends after the code, as in "nntp-client: 0x80004005" for NS_ERROR_FAILURE.
int Failed(nsresult aRv, const std::string& aText) {
  fprintf(stderr, "%s: 0x%08x%s%s\n", kName, unsigned(aRv), aText.empty() ? "" : " ", aText.c_str());
  return 1;
}

// Writes what the channel hands on, as it comes.
class FileWriter final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit FileWriter(FILE* aFile) : mFile(aFile) {}
  bool stopped = false;
  // Stays set once a write falls short, so Run can tell a disk failure from a server failure.
  bool writeFailed = false;
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    stopped = true;
    status = aStatus;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buffer[16384];
    while (aCount) {
      uint32_t read = 0;
      // Asks for no more than the buffer holds: 40000 bytes are taken as 16384, 16384 and 7232.
      nsresult rv = aStream->Read(buffer, std::min<uint32_t>(aCount, sizeof buffer), &read);
      if (NS_FAILED(rv)) return rv;
      if (!read) break;
      // A short write doesn't end the loop; the rest of this chunk is still read, and the failure
      // is returned after it.
      if (fwrite(buffer, 1, read, mFile) != read) writeFailed = true;
      aCount -= read;
    }
    return writeFailed ? NS_ERROR_FAILURE : NS_OK;
  }

 private:
  ~FileWriter() override = default;
  // Borrowed: Run opens it and closes it after the URL has ended, and the destructor leaves it
  // alone.
  FILE* mFile;
};
NS_IMPL_ISUPPORTS(FileWriter, nsIStreamListener, nsIRequestObserver)

struct Options {
  // An empty string means the option wasn't given; main's checks rely on that.
  std::string profile, host, user, passwordFile, postFile, groups;
  int32_t port = 0;
  bool ssl = false;
  bool alwaysAuth = false;
  std::vector<std::pair<std::string, std::string>> articles;  // (id, output)
};

// The message id in brackets, escaped as a URL path ('%' too).
std::string ArticlePath(const std::string& aId) {
  // Brackets are added only where absent, so "a%b@x" and "<a%b@x>" both give "/%3Ca%25b@x%3E".
  // Escaping '/' and '?' keeps an id from being split into path segments or read as a query.
  std::string id = aId;
  if (id.empty() || id.front() != '<') id = "<" + id;
  if (id.back() != '>') id += ">";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "/";
  for (unsigned char c : id) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || strchr("-._~!$&'()*+,;=:@", c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int Run(const Options& aOpt, const std::string& aPassword) {
  nsresult rv;
  // The chain stops at the first module that fails, and rv still holds that module's code for the
  // message.
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMimeCodecModule()) ||
      NS_FAILED(rv = NS_RegisterMsgDBModule()) || NS_FAILED(rv = NS_RegisterMsgSessionModule()) ||
      NS_FAILED(rv = NS_RegisterMailModule()) || NS_FAILED(rv = NS_RegisterNewsModule()) ||
      NS_FAILED(rv = NS_RegisterWalletModule()))
    return Failed(rv, "registration failed");
  nsCOMPtr<nsIMsgAccountManager> am;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCString accountKey;
  std::string failure;
  rv = SetUpNewsAccount({aOpt.host, aOpt.port, aOpt.ssl, aOpt.alwaysAuth, aOpt.user, aPassword}, getter_AddRefs(am),
                        getter_AddRefs(server), accountKey, failure);
  if (NS_FAILED(rv)) return Failed(rv, failure);

  // One window serves every request of the run; its prompt's alerts become the text after the
  // error code.
  nsRefPtr<DriverWindow> window = new DriverWindow();
  nsCOMPtr<nsINntpIncomingServer> news = do_QueryInterface(server);
  int status = 0;
  std::string base = "news://" + aOpt.host + ":" + std::to_string(aOpt.port);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  nsCOMPtr<nsIProtocolHandler> handler;
  if (io) io->GetProtocolHandler("news", getter_AddRefs(handler));
  if (!handler) return Failed(NS_ERROR_FAILURE, "no news protocol handler");

  for (const auto& [id, output] : aOpt.articles) {
    nsCOMPtr<nsIURI> uri;
    rv = handler->NewURI(nsCString((base + ArticlePath(id)).c_str()), nullptr, nullptr, getter_AddRefs(uri));
    if (NS_FAILED(rv)) {
      status = Failed(rv, "bad article link");
      break;
    }
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
    nsRefPtr<StopListener> stop = new StopListener();
    // Registered before the channel is opened, so the URL can't end unheard.
    mailUrl->RegisterListener(stop);
    mailUrl->SetMsgWindow(window);
    // Opening with "wb" empties a file already there, before anything is asked of the server.
    FILE* out = fopen(output.c_str(), "wb");
    if (!out) {
      status = Failed(NS_ERROR_FILE_ACCESS_DENIED, output + ": " + strerror(errno));
      break;
    }
    nsRefPtr<FileWriter> writer = new FileWriter(out);
    nsCOMPtr<nsIChannel> channel;
    rv = handler->NewChannel(uri, getter_AddRefs(channel));
    if (NS_SUCCEEDED(rv)) rv = channel->AsyncOpen(writer, nullptr);
    if (NS_SUCCEEDED(rv)) {
      // The wait is on the URL's own end, not on the writer's OnStopRequest, and the URL's status
      // decides the result.
      SpinUntil(stop->done);
      rv = stop->status;
      // The URL's own error takes precedence; a failed write is reported only when the URL ended
      // well.
      if (NS_SUCCEEDED(rv) && writer->writeFailed) rv = NS_ERROR_FILE_NO_DEVICE_SPACE;
    } else {
      // Refused before it ran: listeners may have heard it already.
      if (stop->done && NS_FAILED(stop->status)) rv = stop->status;
    }
    // fwrite may only have filled the stdio buffer, so a full disk can first show here. The file
    // is closed on every path, before any removal.
    bool closed = fclose(out) == 0;
    if (NS_SUCCEEDED(rv) && !closed) rv = NS_ERROR_FILE_NO_DEVICE_SPACE;
    if (NS_FAILED(rv)) {
      // No partial article is left behind. Outputs of earlier articles stay, and later articles
      // aren't tried.
      remove(output.c_str());
      status = Failed(rv, window->prompt->alerts);
      break;
    }
  }

  if (!status && !aOpt.postFile.empty()) {
    nsCOMPtr<nsILocalFile> file;
    // If the path can't be made into a file object, its error is kept and nothing is posted; a
    // missing service becomes NS_ERROR_FAILURE.
    rv = NS_NewNativeLocalFile(nsCString(aOpt.postFile.c_str()), PR_TRUE, getter_AddRefs(file));
    nsCOMPtr<nsINntpService> service = do_GetService(NS_NNTPSERVICE_CONTRACTID);
    nsRefPtr<StopListener> stop = new StopListener();
    nsCOMPtr<nsIURI> url;
    if (NS_SUCCEEDED(rv) && service)
      rv = service->PostMessage(file, aOpt.groups.c_str(), accountKey.get(), stop, window, getter_AddRefs(url));
    else if (NS_SUCCEEDED(rv))
      rv = NS_ERROR_FAILURE;
    // Waits only for a post that was accepted; after a refusal nothing here ensures that the
    // listener would ever fire.
    if (NS_SUCCEEDED(rv)) {
      SpinUntil(stop->done);
      rv = stop->status;
    }
    if (NS_FAILED(rv)) status = Failed(rv, window->prompt->alerts);
  }

  // Failed fetches and posts come through here too, since the loop breaks instead of returning.
  if (news) news->CloseCachedConnections();
  // The QUIT and the close run before the platform goes.
  for (int i = 0; i < 50 && NS_HasPendingEvents(nullptr); ++i) NS_ProcessNextEvent(nullptr, PR_FALSE);
  am->SaveAccountInfo();
  server->Shutdown();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string port, socket;
  std::vector<std::string> ids, outputs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Arguments are taken in order, so a bad option before --help still gives exit 2, and "--host
    // --help" takes "--help" as the host.
    if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    if (a == "--always-auth") {
      opt.alwaysAuth = true;
      continue;
    }
    std::string* target = nullptr;
    std::string value;
    if (a == "--profile") target = &opt.profile;
    else if (a == "--host") target = &opt.host;
    else if (a == "--port") target = &port;
    else if (a == "--socket") target = &socket;
    else if (a == "--user") target = &opt.user;
    else if (a == "--password-file") target = &opt.passwordFile;
    else if (a == "--post") target = &opt.postFile;
    else if (a == "--groups") target = &opt.groups;
    else if (a == "--article" || a == "--output") target = &value;
    // An unknown option and one lacking its value end the same way. For a repeated single-value
    // option the last one wins.
    if (!target || i + 1 >= argc) return Usage();
    *target = argv[++i];
    // Ids and outputs are gathered separately and paired by position: "--article A --article B
    // --output X --output Y" writes A to X and B to Y.
    if (a == "--article") ids.push_back(value);
    if (a == "--output") outputs.push_back(value);
  }
  if (opt.profile.empty() || opt.host.empty() || port.empty()) return Usage();
  char* end = nullptr;
  long p = strtol(port.c_str(), &end, 10);
  // "119x" leaves end at the 'x' and is refused; a number too big for long is clamped by strtol
  // and fails the range test.
  if (*end || p < 1 || p > 65535) return Usage();
  opt.port = int32_t(p);
  if (socket.empty() || socket == "plain") opt.ssl = false;
  else if (socket == "ssl") opt.ssl = true;
  else return Usage();
  bool article = !ids.empty() || !outputs.empty();
  bool post = !opt.postFile.empty() || !opt.groups.empty();
  // Equal means both kinds of work or neither, so a run either fetches or posts.
  if (article == post) return Usage();
  if (article && ids.size() != outputs.size()) return Usage();
  if (post && (opt.postFile.empty() || opt.groups.empty())) return Usage();
  // A user and a password file come together or not at all.
  if (opt.user.empty() != opt.passwordFile.empty()) return Usage();
  for (unsigned char c : opt.host)
    if (c <= 0x20 || c == 0x7f || c == '/' || c == '@') return Usage();
  for (size_t i = 0; i < ids.size(); ++i) opt.articles.emplace_back(ids[i], outputs[i]);
  // Every id is checked before anything connects.
  for (const std::string& id : ids) {
    // In NNTP a space separates arguments and CR LF ends a command, so an id holding them could
    // change the command sent. The explicit length 5 brings the NUL into the set.
    if (id.empty() || id.find_first_of(std::string("\r\n \t\0", 5)) != std::string::npos)
      return Failed(NS_ERROR_INVALID_ARG, "message id refused: " + id);
  }

  std::string password, failure;
  nsresult rv = ReadPasswordFile(opt.passwordFile, password, failure);
  // The password is read first, so a failure there ends the program before the platform is
  // started.
  if (NS_SUCCEEDED(rv)) rv = StartPlatform(opt.profile, failure);
  if (NS_FAILED(rv)) return Failed(rv, failure);
  int status = Run(opt, password);
  fflush(stdout);
  // Run's references to platform objects were released when it returned, ahead of this shutdown.
  TW_ShutdownPlatform();
  return status;
}
