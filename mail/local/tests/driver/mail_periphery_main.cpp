// mail-periphery --profile DIR movemail
// mail-periphery --profile DIR feed URL NAME
// mail-periphery --profile DIR policy FILE [--allow-remote] [--trusted DOMAINS] [--card ADDR[:allow]]
//                [--remote-policy N]
// mail-periphery --help
// Runs the mail periphery on a profile as the client would. "movemail"
// makes or reuses a movemail account and runs its Get Mail on the spool
// ($MAIL, else the spool directories' file named $USER): one line per
// message moved, once the spool is emptied (key, message-id without angle
// brackets), then as they came "biff STATE" per biff-state change (0 new,
// 1 none, 2 unknown) and "alert FOLDER-URI COUNT" per new-mail alert.
// "feed" makes or reuses an RSS account and its folder NAME following URL
// and gets the feed: one line per article added (key, message-id without
// angle brackets, decoded subject).
// "policy" sets the remote-content preferences, adds a card for ADDR to
// the personal address book, puts FILE into Local Folders' Inbox with
// "remoteContentPolicy" N and shows it as the message pane does: one line
// "accept|reject URL" per remote URL the display put to the content
// policies, then "remote-content reported|none".
// Tab-separated, escaped. Exit 0; 1 with "mail-periphery: ID TEXT" (the
// alert) or "mail-periphery: 0xCODE" on stderr; 2 for bad usage.
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver_fields.h"
#include "nsCOMPtr.h"
#include <fstream>
#include <sstream>
#include "nsAddressBookModule.h"
#include "nsContentPolicyHooks.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRequestObserver.h"
#include "nsIStreamConverter.h"
#include "nsIStreamListener.h"
#include "nsIInputStream.h"
#include "nsIURI.h"
#include "nsMimeCodecModule.h"
#include "nsMsgUtils.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsINoIncomingServer.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsISimpleEnumerator.h"
#include "nsIStatusBarBiffManager.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsFeedDownloader.h"
#include "nsMovemailService.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNewMailAlertHooks.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

const char kName[] = "mail-periphery";

void PrintUsage(FILE* aOut) {
  // The format has six %s, four in the usage lines and two in the exit line, and each takes one
  // kName. A new usage line needs another argument here.
  fprintf(aOut,
          "usage: %s --profile DIR movemail\n"
          "       %s --profile DIR feed URL NAME\n"
          "       %s --profile DIR policy FILE [--allow-remote] [--trusted DOMAINS] [--card ADDR[:allow]]\n"
          "                      [--remote-policy N]\n"
          "       %s --help\n"
          "  movemail: moves the spool ($MAIL, else the spool directories' file named $USER)\n"
          "  into a movemail account's Inbox and prints, tab-separated:\n"
          "    KEY MESSAGE-ID        per message moved, once the spool is emptied\n"
          "    biff STATE            per biff-state change (0 new, 1 none, 2 unknown)\n"
          "    alert FOLDER-URI COUNT  per new-mail alert window\n"
          "  feed: gets the feed URL into the RSS account's folder NAME and prints\n"
          "    KEY MESSAGE-ID SUBJECT  per article added\n"
          "  policy: shows FILE from Local Folders' Inbox as the message pane does and prints\n"
          "    accept|reject URL      per remote URL the display put to the content policies\n"
          "    remote-content reported|none\n"
          "  Exit 0; 1 with \"%s: ID TEXT\" (an alert) or \"%s: 0xCODE\" on stderr; 2 for bad usage.\n",
          kName, kName, kName, kName, kName, kName);
}

// Gives back the exit status for bad usage, so that main can return the call itself. The --help
// path prints the same text to stdout and exits 0 instead.
int Usage() {
  PrintUsage(stderr);
  return 2;
}

// Reports a platform error and yields exit status 1, so callers write "return Failed(rv)". The
// code is padded to eight hex digits.
int Failed(nsresult aRv) {
  fprintf(stderr, "%s: 0x%08x\n", kName, unsigned(aRv));
  return 1;
}

// Strips the brackets only when both are there: "<a@b>" gives "a@b", while "<a@b" stays as it is.
// Null gives an empty string, and so does "<>".
std::string Bare(const char* aId) {
  std::string id = aId ? aId : "";
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

// Queues a line for each biff change instead of printing it, so that biff and alert lines share
// one sequence. The vector is borrowed and must live for as long as the observer is registered.
// Movemail removes the observer before its vector goes away.
class BiffPrinter final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  explicit BiffPrinter(std::vector<std::string>* aEvents) : mEvents(aEvents) {}
  NS_IMETHOD Observe(nsISupports* aSubject, const char*, const PRUnichar*) override {
    nsCOMPtr<nsIStatusBarBiffManager> manager = do_QueryInterface(aSubject);
    // If the subject is no biff manager the state stays 2, unknown, and the change still gets its
    // line.
    int32_t state = 2;
    if (manager) manager->GetBiffState(&state);
    mEvents->push_back("biff\t" + std::to_string(state) + "\n");
    return NS_OK;
  }

 private:
  // Private because the object is reference-counted: Release deletes it, and it can't be put on
  // the stack.
  ~BiffPrinter() = default;
  std::vector<std::string>* mEvents;
};
NS_IMPL_ISUPPORTS(BiffPrinter, nsIObserver)

nsresult FindOrMakeServer(nsIMsgAccountManager* aAM, const char* aType, nsIMsgIncomingServer** aServer) {
  nsCOMPtr<nsIArray> servers;
  nsresult rv = aAM->GetAllServers(getter_AddRefs(servers));
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  servers->GetLength(&count);
  // The first server whose type matches exactly is reused. Its user name and host are not
  // compared, so running again with another $USER does not make a second account. An element that
  // can't be had as a server is skipped.
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgIncomingServer> other;
    if (NS_FAILED(servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(other)))) continue;
    nsCString type;
    other->GetType(type);
    if (type.Equals(aType)) {
      // Hands the reference over to the caller, so the local pointer no longer releases it.
      other.forget(aServer);
      return NS_OK;
    }
  }
  // An unset and an empty $USER both give "nobody".
  const char* user = getenv("USER");
  nsCString name(user && *user ? user : "nobody");
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aAM->CreateIncomingServer(name, NS_LITERAL_CSTRING("localhost"), nsDependentCString(aType),
                                 getter_AddRefs(server));
  // A call that succeeds but gives no object is turned into NS_ERROR_FAILURE, so callers never get
  // NS_OK with a null server. The same form is used wherever a result pointer is checked below.
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = aAM->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->CreateAccount(getter_AddRefs(account));
  if (NS_FAILED(rv)) return rv;
  // Each assignment leaves the failing code in rv, and a failed AddIdentity stops
  // SetIncomingServer from being called. The server is handed out only when both have worked.
  if (NS_FAILED(rv = account->AddIdentity(identity)) || NS_FAILED(rv = account->SetIncomingServer(server))) return rv;
  server.forget(aServer);
  return NS_OK;
}

// The server's default mailboxes on disk, flagged, and its Inbox.
nsresult PrepareLocalServer(nsIMsgIncomingServer* aServer, nsIMsgFolder** aRoot) {
  // A server that is not a local mail server is turned away here, before anything is made on disk.
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(aServer);
  if (!local) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = aServer->GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // The order matters: the mailbox files are made first, then the root is asked for its children,
  // and only then are the flags set.
  rv = local->CreateDefaultMailboxes(dir);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> root;
  rv = aServer->GetRootMsgFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsISimpleEnumerator> children;
  // The enumerator itself is not used. The call is there so that the root has been asked for its
  // subfolders before the default ones are flagged.
  root->GetSubFolders(getter_AddRefs(children));
  rv = local->SetFlagsOnDefaultMailboxes();
  if (NS_FAILED(rv)) return rv;
  root.forget(aRoot);
  return NS_OK;
}

int Movemail() {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  if (NS_FAILED(rv = am->LoadAccounts())) return Failed(rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(rv = FindOrMakeServer(am, "movemail", getter_AddRefs(server)))) return Failed(rv);
  nsCOMPtr<nsIMsgFolder> root, inbox;
  if (NS_FAILED(rv = PrepareLocalServer(server, getter_AddRefs(root)))) return Failed(rv);
  // The Inbox is looked up by flag and not by name, so this depends on PrepareLocalServer having
  // set the flags. Without a match the run ends before the spool is read.
  root->GetFolderWithFlags(0x1000, getter_AddRefs(inbox));
  if (!inbox) return Failed(NS_ERROR_FAILURE);

  // The observer and the hooks below write here through pointers and references, so the vector has
  // to outlive them all.
  std::vector<std::string> events;
  // These two services are not called directly. Getting a service creates it if need be, and
  // holding both keeps them alive while the mail comes in.
  nsCOMPtr<nsISupports> biff = do_GetService(NS_STATUSBARBIFFMANAGER_CONTRACTID);
  nsCOMPtr<nsISupports> alerts = do_GetService(NS_MESSENGEROSINTEGRATION_CONTRACTID);
  nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<nsIObserver> printer = new BiffPrinter(&events);
  // PR_FALSE asks for a strong reference, so the observer service keeps the printer until
  // RemoveObserver is called below.
  if (observers) observers->AddObserver(printer, "mail:biff-state-changed", PR_FALSE);
  // The hooks outlive this call and capture its locals by reference. No return may come between
  // setting them and resetting them below, or a later call would touch dead variables.
  NewMailAlertHooks().onAlertOpened = [&](const std::string& aUri, int32_t aCount) {
    events.push_back("alert\t" + Field(aUri.c_str()) + "\t" + std::to_string(aCount) + "\n");
  };
  std::string alert;
  MovemailDriverHooks().onAlert = [&](int32_t aId, const std::string& aText) {
    // Only the first alert is kept. It is the one shown if getting the mail fails.
    if (alert.empty()) alert = std::to_string(aId) + " " + aText;
  };
  // Moved messages are printed at once, while biff and alert lines wait in events. That is why the
  // message lines come first in the output. Key 1 with id "<a@b>" prints as 1, a tab and a@b.
  MovemailDriverHooks().onMoved = [&](nsIMsgDBHdr* aHdr) {
    nsMsgKey key = 0;
    char* id = nullptr;
    aHdr->GetMessageKey(&key);
    aHdr->GetMessageId(&id);
    printf("%u\t%s\n", unsigned(key), Field(Bare(id).c_str()).c_str());
    // The id was allocated for the caller, who has to free it. It stays null if none was given.
    if (id) NS_Free(id);
  };

  // Needs no null check: PrepareLocalServer has already got this interface from the same server.
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(server);
  // The result is kept in rv and looked at only after the cleanup, so a failed run still prints
  // what happened, resets the hooks and saves the accounts.
  rv = local->GetNewMail(nullptr, nullptr, inbox, nullptr);
  fflush(stdout);
  for (const std::string& e : events) fputs(e.c_str(), stdout);
  fflush(stdout);
  if (observers) observers->RemoveObserver(printer, "mail:biff-state-changed");
  MovemailDriverHooks() = nsMovemailDriverHooks();
  NewMailAlertHooks() = nsNewMailAlertHooks();
  am->SaveAccountInfo();
  // The folder references are dropped before the server that owns the folders is shut down.
  inbox = nullptr;
  root = nullptr;
  server->Shutdown();
  // The alert text tells more than the bare code, so it is preferred when there is one.
  if (NS_FAILED(rv)) {
    if (!alert.empty()) {
      fprintf(stderr, "%s: %s\n", kName, alert.c_str());
      return 1;
    }
    return Failed(rv);
  }
  return 0;
}

// The URL is not passed to the fetch. It is stored as a property in the folder's database, and
// GetNewMessages is then called on that folder with only a listener.
int Feed(const std::string& aUrl, const std::string& aName) {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  if (NS_FAILED(rv = am->LoadAccounts())) return Failed(rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(rv = FindOrMakeServer(am, "rss", getter_AddRefs(server)))) return Failed(rv);
  nsCOMPtr<nsIMsgFolder> root, folder;
  if (NS_FAILED(rv = PrepareLocalServer(server, getter_AddRefs(root)))) return Failed(rv);
  nsString name;
  CopyUTF8toUTF16(nsDependentCString(aName.c_str()), name);
  root->GetChildNamed(name, getter_AddRefs(folder));
  // CreateSubfolder gives back a status only, so a new folder has to be looked up by name a second
  // time.
  if (!folder) {
    if (NS_FAILED(rv = root->CreateSubfolder(name, nullptr))) return Failed(rv);
    root->GetChildNamed(name, getter_AddRefs(folder));
  }
  if (!folder) return Failed(NS_ERROR_FAILURE);
  {
    // The inner block lets go of the database and its folder info before the fetch starts.
    nsCOMPtr<nsIMsgDatabase> db;
    if (NS_FAILED(rv = folder->GetMsgDatabase(nullptr, getter_AddRefs(db))) || !db)
      return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
    nsCOMPtr<nsIDBFolderInfo> info;
    db->GetDBFolderInfo(getter_AddRefs(info));
    if (!info) return Failed(NS_ERROR_FAILURE);
    // Set on every run, so a folder that already exists follows the URL given now.
    info->SetCharPtrProperty("feedUrl", aUrl.c_str());
    // Commits the property before the fetch is started on this folder.
    db->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  // Captures nothing, since each article is printed as it is added. The subject is turned from
  // UTF-16 to UTF-8 before it is escaped.
  FeedDriverHooks().onAdded = [](nsIMsgDBHdr* aHdr) {
    nsMsgKey key = 0;
    char* id = nullptr;
    nsString subject;
    aHdr->GetMessageKey(&key);
    aHdr->GetMessageId(&id);
    aHdr->GetDecodedSubject(subject);
    nsCString subject8;
    CopyUTF16toUTF8(subject, subject8);
    printf("%u\t%s\t%s\n", unsigned(key), Field(Bare(id).c_str()).c_str(), Field(subject8.get()).c_str());
    if (id) NS_Free(id);
  };
  nsRefPtr<nsUrlStopListener> done = new nsUrlStopListener();
  // A success here means only that the fetch has started; how it ended is told to the listener. If
  // the start fails the loop below is skipped, as it could otherwise wait for an end that never
  // comes.
  rv = folder->GetNewMessages(nullptr, done);
  // The feed comes over a channel: its events run until the fetch ends.
  while (NS_SUCCEEDED(rv) && !done->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  fflush(stdout);
  FeedDriverHooks() = nsFeedDriverHooks();
  // The listener's status replaces rv only when it is a failure, so one check at the end covers
  // both a failed start and a failed fetch.
  if (NS_SUCCEEDED(rv) && done->mDone && NS_FAILED(done->mStatus)) rv = done->mStatus;
  am->SaveAccountInfo();
  folder = nullptr;
  root = nullptr;
  server->Shutdown();
  return NS_FAILED(rv) ? Failed(rv) : 0;
}

// The message pane's header sink: only whether remote content was told.
class RemoteSink final : public nsIMsgHeaderSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ProcessHeaders(nsISimpleEnumerator*, nsISimpleEnumerator*, PRBool) override { return NS_OK; }
  NS_IMETHOD HandleAttachment(const char*, const char*, const PRUnichar*, const char*, PRBool) override {
    return NS_OK;
  }
  NS_IMETHOD OnEndAllAttachments() override { return NS_OK; }
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl*) override { return NS_OK; }
  NS_IMETHOD OnMsgHasRemoteContent(nsIMsgDBHdr*) override {
    // Only ever raised, so several reports still give a single "reported" line. Policy reads it
    // once the display has ended.
    reported = true;
    return NS_OK;
  }
  NS_IMETHOD GetSecurityInfo(nsISupports** aInfo) override {
    *aInfo = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetSecurityInfo(nsISupports*) override { return NS_OK; }
  bool reported = false;

 private:
  ~RemoteSink() = default;
};
NS_IMPL_ISUPPORTS(RemoteSink, nsIMsgHeaderSink)

// The page the converter writes: only its end matters here.
class Page final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  // The status is stored along with the end mark, because Policy waits for done and then takes
  // status as the result of the display.
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    status = aStatus;
    done = true;
    return NS_OK;
  }
  // The page's bytes are read and thrown away, since a stream listener is expected to consume what
  // it is offered. The buffer has at least one byte even when aCount is 0.
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    std::string buf(aCount ? aCount : 1, '\0');
    uint32_t read = 0;
    return aStream->Read(&buf[0], aCount, &read);
  }
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~Page() = default;
};
NS_IMPL_ISUPPORTS(Page, nsIStreamListener, nsIRequestObserver)

// The message pane's loader: the stream converter between the channel and
// the page.
class Display final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit Display(Page* aPage) : mPage(aPage) {}
  // Sets up a converter for the message and passes the start on to it. mConverter is set only once
  // the conversion is prepared, so the other callbacks can take a non-null value to mean that it
  // is running.
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aCtxt) override {
    nsresult rv;
    nsCOMPtr<nsIStreamConverter> conv = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // The converter takes the raw message in and writes HTML to mPage, so Display itself never
    // handles the page's output.
    rv = conv->AsyncConvertData("message/rfc822", "text/html", mPage, aRequest);
    if (NS_FAILED(rv)) return rv;
    mConverter = conv;
    return mConverter->OnStartRequest(aRequest, aCtxt);
  }
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aCtxt, nsresult aStatus) override {
    nsresult rv = mConverter ? mConverter->OnStopRequest(aRequest, aCtxt, aStatus) : NS_OK;
    // Without a converter nobody else would tell the page that the request has ended, and Policy's
    // loop would wait for page->done forever. The test has to come before mConverter is cleared.
    if (!mConverter) mPage->OnStopRequest(aRequest, aCtxt, aStatus);
    mConverter = nullptr;
    return rv;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aCtxt, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    // Data that comes before a successful start or after the stop is refused.
    if (!mConverter) return NS_ERROR_NOT_INITIALIZED;
    return mConverter->OnDataAvailable(aRequest, aCtxt, aStream, aOffset, aCount);
  }

 private:
  ~Display() = default;
  nsRefPtr<Page> mPage;
  nsCOMPtr<nsIStreamListener> mConverter;
};
NS_IMPL_ISUPPORTS(Display, nsIStreamListener, nsIRequestObserver)

struct PolicyArgs {
  std::string file, trusted, card;
  // haveTrusted tells an empty --trusted value from no option at all: the first clears the
  // preference, the second leaves it as it is.
  bool allowRemote = false, haveTrusted = false, cardAllows = false;
  // -1 means that the option was not given, and the message header then gets no such property.
  // Given values are 0 to 2, checked in main.
  int32_t remotePolicy = -1;
};

// Expects the bare address, as main has already cut off ":allow". There is no search for an
// existing card, so running again with the same address asks the book to add another.
nsresult AddCard(const PolicyArgs& aArgs) {
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The books are known once the root has been read.
  nsCOMPtr<nsIAbDirectory> root, book;
  rv = manager->GetDirectory(NS_LITERAL_CSTRING("divo-abdirectory://"), getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsISimpleEnumerator> books;
  // The enumerator is not used; asking for the child nodes is what reads the root.
  root->GetChildNodes(getter_AddRefs(books));
  rv = manager->GetDirectory(NS_LITERAL_CSTRING("divo-abmdbdirectory://abook.mab"), getter_AddRefs(book));
  if (NS_FAILED(rv) || !book) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  card->SetPrimaryEmail(NS_ConvertUTF8toUTF16(aArgs.card.c_str()));
  card->SetAllowRemoteContent(aArgs.cardAllows);
  nsCOMPtr<nsIAbCard> added;
  return book->AddCard(card, getter_AddRefs(added));
}

int Policy(const PolicyArgs& aArgs, const std::string& aMessage) {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  // The preference disables remote images, so the option is inverted: --allow-remote writes false.
  // It is written on every run, whereas the trusted domains are written only when given.
  prefs->SetBoolPref("mailnews.message_display.disable_remote_image", aArgs.allowRemote ? PR_FALSE : PR_TRUE);
  if (aArgs.haveTrusted) prefs->SetCharPref("mail.trusteddomains", aArgs.trusted.c_str());
  // The policy reads its preferences when made, after these are set.
  nsCOMPtr<nsISupports> policy = do_GetService("@zoduvid.ezu/messenger/content-policy;1");
  // The card has to be in the book before the message is shown, so that it is there when the
  // display puts URLs to the policies.
  if (!aArgs.card.empty() && NS_FAILED(rv = AddCard(aArgs))) return Failed(rv);

  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  if (NS_FAILED(rv = am->LoadAccounts())) return Failed(rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  // A failed first lookup is not an error: the account is made and looked up again, and only the
  // second failure ends the run.
  if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(server))) || !server) {
    if (NS_FAILED(rv = am->CreateLocalMailAccount())) return Failed(rv);
    if (NS_FAILED(rv = am->GetLocalFoldersServer(getter_AddRefs(server))) || !server)
      return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  }
  // Local Folders has no Inbox of its own: one is made for the message.
  nsCOMPtr<nsILocalFile> dir;
  if (NS_FAILED(rv = server->GetLocalPath(getter_AddRefs(dir))) || !dir) return Failed(rv);
  nsCString dirPath;
  dir->GetNativePath(dirPath);
  std::string inboxName = std::string(dirPath.get()) + "/Inbox";
  // An Inbox that is there already is left alone, so messages from earlier runs stay. The file has
  // to exist before PrepareLocalServer asks the root for its children.
  if (access(inboxName.c_str(), F_OK) != 0) {
    std::ofstream made(inboxName, std::ios::binary);
    if (!made) return Failed(NS_ERROR_FILE_ACCESS_DENIED);
  }
  nsCOMPtr<nsIMsgFolder> root, inbox;
  if (NS_FAILED(rv = PrepareLocalServer(server, getter_AddRefs(root)))) return Failed(rv);
  root->GetChildNamed(NS_LITERAL_STRING("Inbox"), getter_AddRefs(inbox));
  // Querying a null pointer gives null, so this one check covers both a missing Inbox and a folder
  // of the wrong kind.
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(inbox);
  if (!local) return Failed(NS_ERROR_FAILURE);
  nsCOMPtr<nsILocalFile> inboxFile;
  if (NS_FAILED(rv = inbox->GetFilePath(getter_AddRefs(inboxFile))) || !inboxFile) return Failed(rv);
  nsCString inboxPath;
  inboxFile->GetNativePath(inboxPath);
  // Taken before the append: a size above 0 means that an earlier message needs a blank line after
  // it.
  int64_t start = 0;
  inboxFile->GetFileSize(&start);
  {
    std::ofstream out(inboxPath.get(), std::ios::binary | std::ios::app);
    if (start > 0) out << "\n";
    // In an mbox file a "From " line starts each message. FILE is therefore taken as a bare
    // message: "Subject: x", a blank line and "hi" land below this line, with a newline added
    // after "hi".
    out << "From - Fri Jan  1 00:00:00 2027\n" << aMessage;
    // The empty test comes first because back() must not be called on an empty string.
    if (aMessage.empty() || aMessage.back() != '\n') out << "\n";
    // Flushing here brings out a failed write, which the stream's destructor would swallow.
    if (!out.flush()) return Failed(NS_ERROR_FILE_ACCESS_DENIED);
  }
  // The summary is rebuilt to hold the message just put there.
  inbox->ForceDBClosed();
  nsCOMPtr<nsIMsgDatabase> db;
  nsRefPtr<nsUrlStopListener> parsed = new nsUrlStopListener();
  // The result is not checked, as there may be no usable summary yet; then there is nothing to
  // mark as invalid.
  local->GetDatabaseWOReparse(getter_AddRefs(db));
  if (db) db->SetSummaryValid(PR_FALSE);
  // The reference is dropped before the folder closes its database, so that the next open starts
  // afresh and finds the summary marked invalid.
  db = nullptr;
  inbox->ForceDBClosed();
  rv = local->GetDatabaseWithReparse(parsed, nullptr, getter_AddRefs(db));
  // Here this code means that a reparse is under way and will report to the listener. Events run
  // until it is done, and the database is then fetched again without another reparse.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!parsed->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    if (NS_FAILED(parsed->mStatus)) return Failed(parsed->mStatus);
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  // The message was appended to the end of the file, so it is taken to be the one with the highest
  // key: with keys 0, 350 and 900 the header for 900 is used.
  nsMsgKey last = 0;
  for (nsMsgKey k : keys) last = std::max(last, k);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (NS_FAILED(rv = db->GetMsgHdrForKey(last, getter_AddRefs(hdr))) || !hdr)
    return Failed(NS_FAILED(rv) ? rv : NS_ERROR_FAILURE);
  // Set on the header before the display starts, so that it is in place when the message is
  // loaded.
  if (aArgs.remotePolicy >= 0) hdr->SetUint32Property("remoteContentPolicy", uint32_t(aArgs.remotePolicy));
  nsCString messageUri;
  if (NS_FAILED(rv = inbox->GetUriForMsg(hdr, messageUri))) return Failed(rv);

  nsCOMPtr<nsIMsgMessageService> service;
  if (NS_FAILED(rv = GetMessageServiceFromURI(messageUri, getter_AddRefs(service)))) return Failed(rv);
  // The local reference keeps the sink alive after the window lets go of it, so reported can still
  // be read at the end.
  nsRefPtr<RemoteSink> sink = new RemoteSink();
  nsCOMPtr<nsIMsgWindow> window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return Failed(rv);
  window->SetMsgHeaderSink(sink);
  window->SetOpenFolder(inbox);
  std::vector<std::string> lines;
  // Decisions are collected and printed only if the display succeeds, so a failed run leaves no
  // partial list on stdout. The hook captures lines by reference and is reset before any return
  // below.
  ContentPolicyHooks().onDisplayDecision = [&](const std::string& aURL, bool aAccepted) {
    lines.push_back(std::string(aAccepted ? "accept" : "reject") + "\t" + Field(aURL.c_str()) + "\n");
  };
  nsRefPtr<Page> page = new Page();
  nsRefPtr<Display> display = new Display(page);
  nsRefPtr<nsUrlStopListener> shown = new nsUrlStopListener();
  nsCOMPtr<nsIURI> url;
  rv = service->DisplayMessage(messageUri.get(), static_cast<nsIStreamListener*>(display), window, shown, nullptr,
                               getter_AddRefs(url));
  // Two ends are awaited, that of the converted page and that of the message URL, and neither has
  // to come first. If the display did not start, neither may come, so the loop is skipped.
  if (NS_SUCCEEDED(rv))
    while (!page->done || !shown->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  // The hook and the header sink are cleared before the error checks, so the failing paths leave
  // none of them behind.
  ContentPolicyHooks() = nsContentPolicyHooks();
  window->SetMsgHeaderSink(nullptr);
  if (NS_FAILED(rv)) return Failed(rv);
  if (NS_FAILED(page->status)) return Failed(page->status);
  for (const std::string& l : lines) fputs(l.c_str(), stdout);
  printf("remote-content\t%s\n", sink->reported ? "reported" : "none");
  // The database and header references are given up before the folder is told to close its
  // database.
  db = nullptr;
  hdr = nullptr;
  inbox->ForceDBClosed();
  am->SaveAccountInfo();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string profile, command;
  std::vector<std::string> rest;
  PolicyArgs policy;
  // Arguments are read from left to right, and the policy options count only after the word
  // "policy". An "--allow-remote" given earlier becomes the command itself and ends in the usage
  // text. A word that matches no option goes into rest, where the counts below are checked.
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help") {
      PrintUsage(stdout);
      return 0;
    }
    // Takes the next argument whatever it looks like and moves i past it. It returns false when
    // the option is the last argument.
    auto value = [&](std::string& aOut) {
      if (i + 1 >= argc) return false;
      aOut = argv[++i];
      return true;
    };
    if (a == "--profile") {
      if (!value(profile)) return Usage();
    } else if (command == "policy" && a == "--allow-remote") {
      policy.allowRemote = true;
    } else if (command == "policy" && a == "--trusted") {
      if (!value(policy.trusted)) return Usage();
      policy.haveTrusted = true;
    } else if (command == "policy" && a == "--card") {
      if (!value(policy.card)) return Usage();
      // The last colon splits off the suffix, which can only be "allow": "a@b:allow" gives the
      // address "a@b" with cardAllows set, and "a@b:x" is bad usage. ":allow" alone leaves an
      // empty address, which is refused below.
      size_t colon = policy.card.rfind(':');
      if (colon != std::string::npos) {
        if (policy.card.substr(colon + 1) != "allow") return Usage();
        policy.cardAllows = true;
        policy.card.resize(colon);
      }
      if (policy.card.empty()) return Usage();
    } else if (command == "policy" && a == "--remote-policy") {
      std::string n;
      if (!value(n) || (n != "0" && n != "1" && n != "2")) return Usage();
      // The check above lets through a single digit from 0 to 2, so the subtraction gives its
      // value: "2" becomes 2.
      policy.remotePolicy = n[0] - '0';
    } else if (command.empty()) {
      command = a;
    } else {
      rest.push_back(a);
    }
  }
  // All usage checks come before the profile directory is made, so a mistyped call leaves nothing
  // on disk.
  if (profile.empty()) return Usage();
  if (command == "movemail") {
    if (!rest.empty()) return Usage();
  } else if (command == "feed") {
    if (rest.size() != 2 || rest[1].empty()) return Usage();
  } else if (command == "policy") {
    if (rest.size() != 1) return Usage();
    policy.file = rest[0];
  } else {
    return Usage();
  }
  std::string message;
  if (command == "policy") {
    // FILE is read before the profile is made and the platform started, so an unreadable one ends
    // the run early with nothing to undo.
    std::ifstream in(policy.file, std::ios::binary);
    std::error_code fec;
    // A directory can be opened for reading on some systems, so it is tested for separately. The
    // error_code form keeps this test from throwing.
    if (!in || std::filesystem::is_directory(policy.file, fec)) {
      fprintf(stderr, "%s: cannot read %s\n", kName, policy.file.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    message = ss.str();
  }

  // A directory that is already there is reused, which is how accounts last from run to run. A new
  // one is open to its owner only, and mkdir does not make missing parents.
  if (mkdir(profile.c_str(), 0700) != 0 && errno != EEXIST) {
    fprintf(stderr, "%s: cannot create %s: %s\n", kName, profile.c_str(), strerror(errno));
    return 1;
  }
  std::error_code ec;
  // The platform gets an absolute path even when DIR was given as a relative one.
  auto absolute = std::filesystem::absolute(profile, ec);
  nsPlatformInitOptions options;
  options.mProfileDir = absolute.string();
  // This Linux link leads to the running program, whose directory becomes the application
  // directory. canonical clears ec when it succeeds, so the test below speaks of this call only.
  // On failure mAppDir keeps its default.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) return Failed(rv);
  int status;
  // The modules are registered before a command runs, as the commands get their services by
  // contract ID. The chain stops at the first failure, and rv then holds that module's code.
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMimeCodecModule()) || NS_FAILED(rv = NS_RegisterMsgSessionModule()) ||
      NS_FAILED(rv = NS_RegisterMailModule()) || NS_FAILED(rv = NS_RegisterMailLocalModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSearchModule()) || NS_FAILED(rv = NS_RegisterAddressBookModule()))
    status = Failed(rv);
  else
    status = command == "movemail" ? Movemail()
             : command == "feed"   ? Feed(rest[0], rest[1])
                                   : Policy(policy, message);
  fflush(stdout);
  // Reached after a failed registration or command as well. The commands return instead of
  // exiting, so their local references are released before the platform goes down.
  TW_ShutdownPlatform();
  return status;
}
