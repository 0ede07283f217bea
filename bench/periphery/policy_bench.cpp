// 100,000 content-policy decisions for a remote image of a message whose
// sender is in a 10,000-card book (each decision finds the message's
// header, reduces its author to an address and looks the address up in
// every book) against as many CardForEmailAddress calls on that book for
// the same address. Goal: at most 1.2x.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "../common/BenchUtil.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbLDIFService.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIContentPolicy.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsIURI.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsUrlStopListener.h"
#include "nsXPCOMInit.h"

namespace {
constexpr int kCards = 10000;
constexpr int kDecisions = 100000;
// The address of the last card written, number kCards - 1. It has to change along with kCards, or
// the lookups would find no card.
const char kSender[] = "person9999@example.org";

// Returns 1 so that main can print the reason and leave in one statement.
int Fail(const char* aWhy) {
  fprintf(stderr, "policy_bench: %s\n", aWhy);
  return 1;
}
}  // namespace

int main() {
  // The process id keeps runs going on at the same time out of each other's directories.
  std::string dir = "/tmp/policy-bench-" + std::to_string(getpid());
  std::filesystem::create_directories(dir + "/Mail/Local Folders");
  std::string ldif = dir + "/cards.ldif";
  {
    // The enclosing braces close the stream, so the file is complete before the import reads it. A
    // blank line ends each record, as LDIF requires.
    std::ofstream l(ldif, std::ios::binary);
    for (int i = 0; i < kCards; ++i)
      l << "dn: cn=Person " << i << ",mail=person" << i << "@example.org\nobjectclass: person\ncn: Person " << i
        << "\nmail: person" << i << "@example.org\n\n";
  }
  nsPlatformInitOptions options;
  options.mProfileDir = dir;
  options.mAppDir = TW_BIN_DIR;
  if (NS_FAILED(TW_InitPlatform(options))) return Fail("platform start-up failed");
  // Declared outside the block below so that it outlives it. The block holds the pointers to
  // platform objects, which must be released before TW_ShutdownPlatform runs.
  int status = 0;
  {
    // Registration comes before the services are asked for by contract id; the chain stops at the
    // first module that fails.
    if (NS_FAILED(NS_RegisterMorkModule()) || NS_FAILED(NS_RegisterMsgDBModule()) ||
        NS_FAILED(NS_RegisterMimeCodecModule()) || NS_FAILED(NS_RegisterMsgSessionModule()) ||
        NS_FAILED(NS_RegisterMailModule()) || NS_FAILED(NS_RegisterMailLocalModule()) ||
        NS_FAILED(NS_RegisterAddressBookModule()))
      return Fail("registration failed");
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
    nsCOMPtr<nsIAbDirectory> root, book;
    manager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
    nsCOMPtr<nsISimpleEnumerator> books;
    if (root) root->GetChildNodes(getter_AddRefs(books));
    manager->GetDirectory(nsCString("divo-abmdbdirectory://abook.mab"), getter_AddRefs(book));
    // do_QueryInterface gives null for a null book, and db then stays null too, so a book that
    // could not be opened is caught by the test before the import. The timed lookups use this same
    // pointer.
    nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(book);
    nsCOMPtr<nsIAddrDatabase> db;
    if (mdb) mdb->GetDatabase(getter_AddRefs(db));
    nsCOMPtr<nsIAbLDIFService> ldifService = do_GetService(NS_ABLDIFSERVICE_CONTRACTID);
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(ldif.c_str()), PR_TRUE, getter_AddRefs(file));
    if (!db || !ldifService || NS_FAILED(ldifService->ImportLDIFFile(db, file, PR_FALSE, nullptr)))
      return Fail("the import failed");

    // One message from the last card's address in Local Folders' Inbox.
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIMsgIncomingServer> server;
    // The order matters: accounts are loaded, then the local one is created, and only then can its
    // server be asked for. A failing step skips the rest.
    if (!am || NS_FAILED(am->LoadAccounts()) || NS_FAILED(am->CreateLocalMailAccount()) ||
        NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(server))) || !server)
      return Fail("no Local Folders");
    nsCOMPtr<nsILocalFile> path;
    server->GetLocalPath(getter_AddRefs(path));
    nsCString dirPath;
    path->GetNativePath(dirPath);
    {
      // Written straight into the server's directory as an mbox with one message, before the
      // folders are asked for. The braces close the stream, so the parse sees the whole file.
      std::ofstream m(std::string(dirPath.get()) + "/Inbox", std::ios::binary);
      m << "From - Fri Jan  1 00:00:00 2027\nFrom: Person 9999 <" << kSender
        << ">\nSubject: pictures\nMessage-ID: <p@example.org>\n\nbody\n";
    }
    nsCOMPtr<nsIMsgFolder> rootFolder, inbox;
    server->GetRootMsgFolder(getter_AddRefs(rootFolder));
    nsCOMPtr<nsISimpleEnumerator> children;
    rootFolder->GetSubFolders(getter_AddRefs(children));
    rootFolder->GetChildNamed(NS_LITERAL_STRING("Inbox"), getter_AddRefs(inbox));
    nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(inbox);
    if (!local) return Fail("no Inbox");
    nsRefPtr<nsUrlStopListener> parsed = new nsUrlStopListener();
    nsCOMPtr<nsIMsgDatabase> msgDb;
    // With this result the database is not ready yet: the loop below runs events until the
    // listener reports that the parse is done, and the database is then fetched without another
    // parse. Any other outcome goes on to the null test that follows.
    nsresult rv = local->GetDatabaseWithReparse(parsed, nullptr, getter_AddRefs(msgDb));
    if (rv == NS_ERROR_NOT_INITIALIZED) {
      while (!parsed->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
      local->GetDatabaseWOReparse(getter_AddRefs(msgDb));
    }
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // The Inbox holds a single message that starts at byte 0, and 0 is the key it is asked for by.
    if (!msgDb || NS_FAILED(msgDb->GetMsgHdrForKey(0, getter_AddRefs(hdr))) || !hdr) return Fail("no message");
    nsCString uri;
    inbox->GetUriForMsg(hdr, uri);

    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIURI> content, requesting;
    io->NewURI(NS_LITERAL_CSTRING("http://images.example.net/a.png"), nullptr, nullptr, getter_AddRefs(content));
    // The message's own URI is the requesting one; it is what tells the policy which message, and
    // so which sender, wants the image.
    io->NewURI(uri, nullptr, nullptr, getter_AddRefs(requesting));
    nsCOMPtr<nsIContentPolicy> policy = do_GetService("@zoduvid.ezu/messenger/content-policy;1");
    if (!content || !requesting || !policy) return Fail("no policy");
    int16_t decision = 0;
    // One decision before the clock starts, so that work done only on first use does not count in
    // the loop.
    policy->ShouldLoad(nsIContentPolicy::TYPE_IMAGE, content, requesting, nullptr, EmptyCString(), nullptr,
                       &decision);
    auto start = bench::Clock::now();
    for (int i = 0; i < kDecisions; ++i)
      policy->ShouldLoad(nsIContentPolicy::TYPE_IMAGE, content, requesting, nullptr, EmptyCString(), nullptr,
                         &decision);
    double policySeconds = bench::Since(start);
    // Built once outside the clock, so the loop below times lookups and not string construction.
    nsCString address(kSender);
    start = bench::Clock::now();
    int found = 0;
    for (int i = 0; i < kDecisions; ++i) {
      // Declared inside the loop, so releasing the card is part of each lookup's time.
      nsCOMPtr<nsIAbCard> card;
      // The call can succeed without a card, so both the result and the pointer are tested.
      if (NS_SUCCEEDED(mdb->CardForEmailAddress(address, getter_AddRefs(card))) && card) ++found;
    }
    double lookupSeconds = bench::Since(start);
    // Both loops run kDecisions times, so the ratio of the totals is also that of single calls:
    // 0.60 s against 0.50 s gives 1.20, just within the goal.
    double ratio = policySeconds / lookupSeconds;
    printf("%d decisions (the sender's card in a %d-card book, decision %d): %.3f s\n", kDecisions, kCards,
           int(decision), policySeconds);
    printf("%d CardForEmailAddress calls (%d found): %.3f s\n", kDecisions, found, lookupSeconds);
    printf("ratio %.2fx (goal at most 1.2x): %s\n", ratio, ratio <= 1.2 ? "met" : "missed");
    // A lookup without a card would make the comparison meaningless, so it fails the run; a missed
    // goal does not.
    if (found != kDecisions) status = 1;
    // The header goes first, then the database it came from, and only then is the folder told to
    // close it, so no reference held here outlives the close.
    hdr = nullptr;
    msgDb = nullptr;
    inbox->ForceDBClosed();
  }
  TW_ShutdownPlatform();
  // Comes after the shutdown, so anything written to the profile while shutting down is removed as
  // well.
  std::filesystem::remove_all(dir);
  return status;
}
