// smime-show: shows one message as the message pane does, with what the
// S/MIME sink and the attachment list were told.
//
//   smime-show --profile DIR [--allow-remote] FILE
//
// FILE (one message, no "From " line) becomes the only message of a
// scratch folder in DIR's Local Folders (made when missing); its message
// URI goes through the mailbox service into the stream converter (HTML
// body display) with a message window whose header sink answers the
// S/MIME sink, over DIR's NSS database. Once every verification has
// reported it prints, tab-separated and escaped as mbox-summary does:
//   signed|encrypted LEVEL STATUS EMAIL   per status (sorted), EMAIL "-" when none
//   attachment PART TYPE NAME             per attachment, in call order
//   html PAGE                             the converter's whole output
// Exit 0 when shown (a bad or missing signature included); 1 when FILE
// cannot be read or the display fails (nothing on standard output); 2 for
// bad usage.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "driver_fields.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICMSMessage.h"
#include "nsIChannel.h"
#include "nsIInputStream.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgSMIMEHeaderSink.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsIStreamConverter.h"
#include "nsIURI.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsXPCOMInit.h"
#include "prinrval.h"

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: smime-show --profile DIR [--allow-remote] FILE\n"
    "Shows FILE (one message without a \"From \" line) as the message pane does, from a scratch folder of\n"
    "DIR's Local Folders with DIR's certificates. Output, tab-separated: \"signed\" or \"encrypted\" LEVEL\n"
    "STATUS EMAIL per status; \"attachment\" PART TYPE NAME per attachment; \"html\" PAGE.\n"
    "Exit 0 when shown, 1 when FILE cannot be read or the display fails, 2 for bad usage.\n";

// Prints the particular reason first and the full usage after it, and gives main its exit status
// 2.
int Usage(const char* aWhy) {
  fprintf(stderr, "smime-show: %s\n%s", aWhy, kUsage);
  return 2;
}

int Fail(const std::string& aWhy) {
  fprintf(stderr, "smime-show: %s\n", aWhy.c_str());
  return 1;
}

// For failed platform calls: turns the code into fixed-width hex, so a line reads like
// "LoadAccounts failed: 0x80004005", and returns 1 through Fail.
int CallFailed(const char* aWhat, nsresult aRv) {
  char code[16];
  snprintf(code, sizeof code, "0x%08x", unsigned(aRv));
  return Fail(std::string(aWhat) + " failed: " + code);
}

// One reported status with its sort keys beside the finished output line. Order is by level, then
// kind, then the line itself, so level 1 encrypted comes before level 1 signed, and both before
// level 2. Within one level and kind the comparison is textual, status digits included.
struct Status {
  int32_t level;
  std::string kind;  // "encrypted" sorts before "signed"
  std::string line;
  bool operator<(const Status& o) const { return std::tie(level, kind, line) < std::tie(o.level, o.kind, o.line); }
};

// Collects what the verifications report. Its reference count doubles as the sign of unfinished
// work: a verification holds the sink until it has reported, and Show watches the count fall.
class SMIMESink final : public nsIMsgSMIMEHeaderSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SignedStatus(int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) override {
    return Add("signed", aLevel, aStatus, aCert);
  }
  NS_IMETHOD EncryptionStatus(int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) override {
    return Add("encrypted", aLevel, aStatus, aCert);
  }
  NS_IMETHOD GetMaxWantedNesting(int32_t* aMax) override {
    *aMax = 100;
    return NS_OK;
  }
  // Lets Show see how many holders remain. It is a snapshot only, since other threads may let go
  // at any moment.
  nsrefcnt Refs() const { return mRefCnt; }
  std::vector<Status> statuses;

 private:
  ~SMIMESink() = default;
  // Builds the finished line at once, so the certificate need not be kept. A null certificate and
  // one without an address both give "-": a signed status 0 at level 1 becomes signed, 1, 0 and -
  // joined by tabs.
  nsresult Add(const char* aKind, int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) {
    nsCString email;
    if (aCert) aCert->GetEmailAddress(email);
    std::string line = std::string(aKind) + "\t" + std::to_string(aLevel) + "\t" + std::to_string(aStatus) + "\t" +
                       (email.empty() ? std::string("-") : Field(email.get()));
    statuses.push_back({aLevel, aKind, line});
    return NS_OK;
  }
};
NS_IMPL_ISUPPORTS(SMIMESink, nsIMsgSMIMEHeaderSink)

class HeaderSink final : public nsIMsgHeaderSink {
 public:
  NS_DECL_ISUPPORTS
  explicit HeaderSink(nsISupports* aSecurityInfo) : mSecurityInfo(aSecurityInfo) {}
  NS_IMETHOD ProcessHeaders(nsISimpleEnumerator*, nsISimpleEnumerator*, PRBool) override { return NS_OK; }
  // Keeps one line per call, in call order. A missing URL or one without "part=" leaves the part
  // field empty but still records the attachment.
  NS_IMETHOD HandleAttachment(const char* aContentType, const char* aUrl, const PRUnichar* aDisplayName,
                              const char*, PRBool) override {
    std::string url = aUrl ? aUrl : "", part;
    size_t p = url.find("part=");
    if (p != std::string::npos) {
      // Cuts the value out between "part=" (five characters) and the next "&" or the end. For
      // "x?part=1.2&type=a", p is 2 and e is 10, so three characters from offset 7 give "1.2".
      size_t e = url.find('&', p);
      part = url.substr(p + 5, e == std::string::npos ? std::string::npos : e - p - 5);
    }
    nsCString name;
    if (aDisplayName) name = NS_ConvertUTF16toUTF8(nsDependentString(aDisplayName));
    attachments.push_back("attachment\t" + Field(part.c_str()) + "\t" + Field(aContentType) + "\t" +
                          Field(name.get()));
    return NS_OK;
  }
  NS_IMETHOD OnEndAllAttachments() override { return NS_OK; }
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl*) override { return NS_OK; }
  NS_IMETHOD OnMsgHasRemoteContent(nsIMsgDBHdr*) override { return NS_OK; }
  NS_IMETHOD GetSecurityInfo(nsISupports** aInfo) override {
    // The caller receives a reference of its own. Whoever fetches the S/MIME sink this way raises
    // the count that Show waits on.
    NS_IF_ADDREF(*aInfo = mSecurityInfo);
    return NS_OK;
  }
  NS_IMETHOD SetSecurityInfo(nsISupports* aInfo) override {
    mSecurityInfo = aInfo;
    return NS_OK;
  }
  std::vector<std::string> attachments;

 private:
  ~HeaderSink() = default;
  // The S/MIME sink as the message window's users find it. This is one of the two references that
  // Show still expects at the end of its wait.
  nsCOMPtr<nsISupports> mSecurityInfo;
};
NS_IMPL_ISUPPORTS(HeaderSink, nsIMsgHeaderSink)

// The page the converter writes.
class Page final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    // The status is stored before done is set, because done ends Show's event loop and the status
    // is read right after it.
    status = aStatus;
    done = true;
    return NS_OK;
  }
  // Drains the stream into the spool file in blocks, since one Read may give less than asked. For
  // 100000 bytes the requests are at most 65536 and then the rest. A short write to the spool, or
  // no spool at all, fails the request instead of losing output.
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buf[65536];
    while (aCount) {
      uint32_t read = 0;
      nsresult rv = aStream->Read(buf, aCount < sizeof buf ? aCount : uint32_t(sizeof buf), &read);
      if (NS_FAILED(rv) || !read) return rv;
      if (!spool || fwrite(buf, 1, read, spool) != read) return NS_ERROR_FAILURE;
      aCount -= read;
    }
    return NS_OK;
  }
  // The page waits in a file of TmpD without a name (removed as it is
  // made), so a large message's page is not held in memory.
  bool OpenSpool() {
    // An empty TMPDIR counts as unset; otherwise the path would start at the root directory.
    const char* tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/smime-show-page-XXXXXX";
    // mkstemp overwrites the X characters, so it needs the string's own writable buffer. The name
    // is unlinked straight after, and the open descriptor alone keeps the data alive.
    int fd = mkstemp(&path[0]);
    if (fd < 0) return false;
    unlink(path.c_str());
    spool = fdopen(fd, "w+b");
    // When fdopen fails it has not taken over the descriptor, so it must be closed here. Once it
    // succeeds the stream owns it, and the destructor's fclose releases both.
    if (!spool) close(fd);
    return spool != nullptr;
  }
  // Writes the page as one escaped field.
  void WriteField(FILE* aOut) {
    if (!spool) return;
    // The stream was being written and is read next; C requires a flush or a reposition between
    // the two. Without the rewind, reading would begin at the end and find nothing.
    fflush(spool);
    rewind(spool);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, spool)) > 0) {
      // A NUL of the page is escaped like any other byte, not an end.
      for (size_t from = 0; from < n;) {
        // Splits the block at each NUL. With the five bytes a, b, NUL, c, d, the first round
        // escapes bytes 0 to 1, writes \x00 and sets from to 3; the second finds no NUL, escapes
        // bytes 3 to 4 and ends with from at 5.
        const char* nul = static_cast<const char*>(memchr(buf + from, 0, n - from));
        size_t end = nul ? size_t(nul - buf) : n;
        std::string piece = Field(std::string_view(buf + from, end - from));
        fwrite(piece.data(), 1, piece.size(), aOut);
        if (nul) fputs("\\x00", aOut);
        from = end + (nul ? 1 : 0);
      }
    }
  }
  FILE* spool = nullptr;
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~Page() {
    if (spool) fclose(spool);
  }
};
NS_IMPL_ISUPPORTS(Page, nsIStreamListener, nsIRequestObserver)

// What the message pane's document loader does with a message/rfc822
// channel: the stream converter is put between the channel and the page.
class Display final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit Display(Page* aPage) : mPage(aPage) {}
  // Makes the converter once the channel starts and feeds it the page as its output. mConverter is
  // set only after AsyncConvertData has succeeded, so a failure leaves it null and the other two
  // callbacks can tell.
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aCtxt) override {
    nsresult rv;
    nsCOMPtr<nsIStreamConverter> conv = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = conv->AsyncConvertData("message/rfc822", "text/html", mPage, aRequest);
    if (NS_FAILED(rv)) return rv;
    mConverter = conv;
    return mConverter->OnStartRequest(aRequest, aCtxt);
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aCtxt, nsresult aStatus) override {
    nsresult rv = mConverter ? mConverter->OnStopRequest(aRequest, aCtxt, aStatus) : NS_OK;
    // Without a converter nobody else would tell the page that the request has ended, and Show
    // would wait for page->done forever. With one, the stop reaches the page through the
    // converter.
    if (!mConverter) mPage->OnStopRequest(aRequest, aCtxt, aStatus);
    // Drops the converter as soon as the request is over, so it does not hold on to the page or to
    // anything it picked up while converting.
    mConverter = nullptr;
    return rv;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aCtxt, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    if (!mConverter) return NS_ERROR_NOT_INITIALIZED;
    return mConverter->OnDataAvailable(aRequest, aCtxt, aStream, aOffset, aCount);
  }

 private:
  ~Display() = default;
  nsRefPtr<Page> mPage;
  // Set only between a successful start and the stop; null at all other times.
  nsCOMPtr<nsIStreamListener> mConverter;
};
NS_IMPL_ISUPPORTS(Display, nsIStreamListener, nsIRequestObserver)

struct Args {
  std::string profile, file;
  bool allowRemote = false;
};

// The scratch folder's mbox and summary, removed however the run ends.
struct ScratchFolder {
  // Empty until Show has chosen the path, which is how the destructor knows whether there are
  // files to remove.
  fs::path mbox;
  nsCOMPtr<nsIMsgFolder> folder;
  ~ScratchFolder() {
    // The folder is shut down and its database closed before the files go, so nothing is still
    // using them or writes them again. folder stays null when Show fails before finding it, and
    // then only the files are removed.
    if (folder) {
      folder->ForceDBClosed();
      folder->Shutdown(PR_TRUE);
    }
    std::error_code ec;
    if (!mbox.empty()) {
      fs::remove(mbox, ec);
      // The summary sits beside the mbox under the same name plus a suffix: "smime-show-123" has
      // "smime-show-123.msf". Removing a file that was never made is no error here, as ec is not
      // looked at.
      fs::path summary = mbox;
      summary += ".msf";
      fs::remove(summary, ec);
    }
  }
};

// The preference is phrased as a prohibition, so the option is inverted when it is set:
// --allow-remote stores false.
constexpr char kPref[] = "mailnews.message_display.disable_remote_image";

// Does the whole run while the platform is up: registers the modules, builds the scratch folder,
// displays its message, waits for the verifications and prints. Everything it holds is local, so
// all of it is released before main shuts the platform down. Standard output is untouched until
// the display has succeeded.
int Show(const Args& a) {
  nsresult rv;
  // Each step assigns rv, and the chain stops at the first failure, so rv is the code of the
  // module that failed.
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMimeCodecModule()) || NS_FAILED(rv = NS_RegisterMsgSessionModule()) ||
      NS_FAILED(rv = NS_RegisterMailModule()) || NS_FAILED(rv = NS_RegisterMailLocalModule()) ||
      NS_FAILED(rv = NS_RegisterAddressBookModule()))
    return CallFailed("registration", rv);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("preferences", rv);
  // For this display only: the profile keeps its own choice.
  struct RemoteChoice {
    nsCOMPtr<nsIPrefBranch> prefs;
    PRBool had = PR_FALSE, value = PR_FALSE;
    // Runs on every return below. A value the user had set is put back; where there was none, the
    // entry is cleared so that the default applies again, not a stored copy of it.
    ~RemoteChoice() {
      if (had) prefs->SetBoolPref(kPref, value);
      else prefs->ClearUserPref(kPref);
    }
  } remote{prefs};
  // The old state has to be read before SetBoolPref below; afterwards the restore would only see
  // this run's own value.
  prefs->PrefHasUserValue(kPref, &remote.had);
  if (remote.had) prefs->GetBoolPref(kPref, &remote.value);
  prefs->SetBoolPref(kPref, a.allowRemote ? PR_FALSE : PR_TRUE);

  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("account manager", rv);
  rv = am->LoadAccounts();
  if (NS_FAILED(rv)) return CallFailed("LoadAccounts", rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  // A profile without Local Folders gets the account made here, and the server is then asked for
  // again because creating it does not return one.
  if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(server))) || !server) {
    rv = am->CreateLocalMailAccount();
    if (NS_FAILED(rv)) return CallFailed("CreateLocalMailAccount", rv);
    rv = am->GetLocalFoldersServer(getter_AddRefs(server));
    // Success with a null server is reported as NS_ERROR_FAILURE, since printing rv would show a
    // success code as the reason. The same pattern is used for the other getters below.
    if (NS_FAILED(rv) || !server) return CallFailed("GetLocalFoldersServer", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  }
  nsCOMPtr<nsILocalFile> dir;
  rv = server->GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return CallFailed("GetLocalPath", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCString dirPath;
  dir->GetNativePath(dirPath);

  // The message with an envelope line, as the only one of its folder.
  ScratchFolder scratch;
  // The process ID keeps two runs on the same profile from using one file name at the same time.
  const std::string name = "smime-show-" + std::to_string(getpid());
  // Set before the file is created, so a copy that fails halfway is removed too.
  scratch.mbox = fs::path(dirPath.get()) / name;
  {
    // Copied a block at a time: a large message is never held whole.
    std::ifstream in(a.file, std::ios::binary);
    std::ofstream out(scratch.mbox, std::ios::binary | std::ios::trunc);
    // The mbox format marks the start of a message with such a line, and FILE comes without one.
    // The date is fixed, so the scratch mbox is the same on each run.
    out << "From - Fri Jan  1 00:00:00 2027\n";
    char block[65536];
    char last = '\n';
    bool any = false;
    // The last block is usually short: read then fails, but gcount still tells what arrived. A
    // file of 70000 bytes gives 65536, then 4464, then 0, which ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      out.write(block, in.gcount());
      last = block[in.gcount() - 1];
      any = true;
    }
    // Makes sure the mbox ends in a line feed, adding one when the text lacks it or when the file
    // was empty.
    if (!any || last != '\n') out << "\n";
    // Reaching the end sets only the eof and fail bits, so bad() picks out a real read error.
    if (in.bad()) return Fail(a.file + ": cannot be read");
    // Pushes out what is still buffered, so a full disk shows up here and not as a cut-off message
    // later. Both streams close at the end of this block, before the folder code opens the file.
    if (!out.flush()) return Fail("cannot write the scratch folder");
  }
  nsCString uri;
  server->GetServerURI(uri);
  uri.Append("/");
  // The last part of the folder URI must be the mbox file's name, as that is what ties the
  // resource to the file just written.
  uri.Append(name.c_str());
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("RDF service", rv);
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(uri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return CallFailed("folder", rv);
  scratch.folder = do_QueryInterface(resource);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(resource);
  if (!scratch.folder || !local) return CallFailed("folder", NS_ERROR_NO_INTERFACE);
  nsRefPtr<nsUrlStopListener> parsed = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  rv = local->GetDatabaseWithReparse(parsed, nullptr, getter_AddRefs(db));
  // This code means that no usable summary exists yet and a parse has been started. The events are
  // run until the listener hears the end, and then the database is asked for again without
  // starting another parse. A new scratch folder has no summary, so this is the path to expect.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!parsed->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    if (NS_FAILED(parsed->mStatus)) return CallFailed("parse", parsed->mStatus);
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) return CallFailed("summary", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // Key 0 is the message's offset in the mbox, and the only message begins at the first byte.
  rv = db->GetMsgHdrForKey(0, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return CallFailed("message", NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsCString messageUri;
  rv = scratch.folder->GetUriForMsg(hdr, messageUri);
  if (NS_FAILED(rv)) return CallFailed("GetUriForMsg", rv);

  nsCOMPtr<nsIMsgMessageService> service;
  rv = GetMessageServiceFromURI(messageUri, getter_AddRefs(service));
  if (NS_FAILED(rv)) return CallFailed("message service", rv);
  nsRefPtr<SMIMESink> smime = new SMIMESink();
  // The cast picks one exact interface to serve as the nsISupports pointer that the header sink
  // hands out as security info.
  nsRefPtr<HeaderSink> headers = new HeaderSink(static_cast<nsIMsgSMIMEHeaderSink*>(smime));
  nsCOMPtr<nsIMsgWindow> window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return CallFailed("message window", rv);
  window->SetMsgHeaderSink(headers);
  window->SetOpenFolder(scratch.folder);
  nsRefPtr<Page> page = new Page();
  if (!page->OpenSpool()) return Fail(std::string("cannot make the page's scratch file: ") + strerror(errno));
  nsRefPtr<Display> display = new Display(page);
  nsRefPtr<nsUrlStopListener> shown = new nsUrlStopListener();
  {
    nsCOMPtr<nsIURI> url;
    // The output ends and the URL ends in separate callbacks, and either may come first. The loop
    // below therefore waits for both before their statuses are read.
    rv = service->DisplayMessage(messageUri.get(), static_cast<nsIStreamListener*>(display), window, shown, nullptr,
                                 getter_AddRefs(url));
    if (NS_FAILED(rv)) return CallFailed("DisplayMessage", rv);
    while (!page->done || !shown->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  }
  // Both failures are checked before the first write to standard output, so a failed display
  // prints nothing there.
  if (NS_FAILED(page->status)) return CallFailed("display", page->status);
  if (NS_FAILED(shown->mStatus)) return CallFailed("display", shown->mStatus);
  // Each verification holds the S/MIME sink until it has reported; they
  // end on threads of their own. Bounded: a stuck one leaves its status out.
  window->SetMsgHeaderSink(nullptr);
  display = nullptr;
  PRIntervalTime start = PR_IntervalNow();
  // Two references are Show's own: the smime variable and the header sink's mSecurityInfo. A count
  // of 3 thus means one verification is still running. Adding another lasting holder means raising
  // this number, or each run waits out the full 120 seconds.
  while (smime->Refs() > 2 && PR_IntervalToSeconds(PR_IntervalNow() - start) < 120) {
    // Does not block for an event, since a reference may be dropped on another thread without
    // posting one, and the time limit must still be noticed. The short sleep keeps the loop from
    // spinning.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(1));
  }
  std::vector<Status> statuses = smime->statuses;
  // Verifications finish in no fixed order, so sorting is what makes the output repeatable. The
  // attachments are left in the order they were announced.
  std::stable_sort(statuses.begin(), statuses.end());
  std::string out;
  for (const Status& s : statuses) out += s.line + "\n";
  for (const std::string& line : headers->attachments) out += line + "\n";
  // A NUL of the page is escaped like any other byte, not an end.
  out += "html\t";
  // The text collected so far goes out before the page, which is copied from its spool straight to
  // the same stream.
  fwrite(out.data(), 1, out.size(), stdout);
  page->WriteField(stdout);
  fputs("\n", stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--help") {
      fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--profile") {
      if (i + 1 >= argc) return Usage("missing value after --profile");
      a.profile = argv[++i];
    } else if (arg == "--allow-remote") {
      a.allowRemote = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
    } else if (a.file.empty()) {
      a.file = arg;
    } else {
      return Usage("one FILE only");
    }
  }
  if (a.profile.empty() || a.file.empty()) return Usage("--profile and FILE are needed");
  std::error_code ec;
  // Opening a directory as a stream can succeed, so the check below would not catch it.
  if (fs::is_directory(a.file, ec)) return Fail(a.file + ": not a file");
  {
    // Tries the file before the profile is created or the platform started, so a mistyped name
    // leaves nothing behind.
    std::ifstream in(a.file, std::ios::binary);
    if (!in) return Fail(a.file + ": " + strerror(errno));
  }

  // Makes the last directory level only, open to its owner alone; a missing parent is reported as
  // an error. An existing profile keeps its permissions.
  if (!fs::exists(a.profile) && mkdir(a.profile.c_str(), 0700) != 0)
    return Fail(std::string("profile: ") + strerror(errno));
  nsPlatformInitOptions options;
  // Made absolute so the profile's location does not depend on the working directory later on.
  options.mProfileDir = fs::absolute(a.profile).string().c_str();
  auto exe = fs::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  if (NS_FAILED(TW_InitPlatform(options))) return Fail("platform start-up failed");
  int status = Show(a);
  fflush(stdout);
  TW_ShutdownPlatform();
  return status;
}
