/*
 * Turns operations on mail folders and messages into "imap:" URL text and passes the URLs to the
 * incoming server object, which finds a connection to run them. A command starts with the server
 * part and a new URL object, has the folder's and server's sinks attached, gets its command and
 * ">"-separated fields appended, and is set as the URL's spec a second time before loading. Most
 * one-step commands take this path through one shared helper; those that set extra state on the
 * URL spell the steps out. The same object also supplies account defaults and serves as the
 * protocol handler, where links from outside are marked as such before they are parsed and links
 * to folders are diverted to the mail window. Shared state is small: two preference values held
 * for the whole class and a cache session created on first use.
 */
#include "nsImapService.h"

#include "nsEscape.h"
#include "nsIWindowWatcher.h"
#include "nsIStringBundle.h"
#include "nsIPrompt.h"
#include "nsIMsgWindowCommands.h"
#include "nsIMsgWindow.h"
#include "nsIMsgMailSession.h"
#include "nsIDocShell.h"
#include "nsIFile.h"
#include "nsIImapIncomingServer.h"
#include "nsIMsgAccountManager.h"
#include "nsImapMailFolder.h"
#include "nsImapMockChannel.h"
#include "nsImapOfflineSync.h"
#include "nsILocalFile.h"
#include "nsMemory.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIUrlListener.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIThread.h"
#include "nsImapUrl.h"
#include "nsImapUtils.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// An interface has to stand in this list to be reachable through QueryInterface; deriving the
// class from it is not enough.
NS_IMPL_ISUPPORTS(nsImapService, nsIImapService, nsIMsgProtocolInfo, nsIProtocolHandler, nsIMsgMessageService,
                  nsIMsgMessageFetchPartService, nsIContentHandler, nsIMsgOfflineImapService)

using namespace nsImapActions;

// The offline status of the mail side: a URL that needs the network.
#define NS_MSG_ERROR_OFFLINE nsresult(0x80550014)

// These starting values stay in force when the preference service or the single preference cannot
// be read.
bool nsImapService::sMimePartsOnDemand = false;
int32_t nsImapService::sMimePartsOnDemandThreshold = 15000;

// The preferences are read by the first instance in the process and kept in statics, so later
// instances return at once and share the values. A preference changed while the program runs is
// not picked up here.
nsImapService::nsImapService() {
  static bool read = false;
  if (read) return;
  read = true;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return;
  // The getter writes a PRBool, which is a different type from the bool static, so the value goes
  // through a local. The static is touched only on success, which keeps its default otherwise.
  PRBool onDemand = PR_FALSE;
  if (NS_SUCCEEDED(prefs->GetBoolPref("mail.imap.mime_parts_on_demand", &onDemand))) sMimePartsOnDemand = onDemand;
  int32_t threshold = 0;
  if (NS_SUCCEEDED(prefs->GetIntPref("mail.imap.mime_parts_on_demand_threshold", &threshold)))
    sMimePartsOnDemandThreshold = threshold;
}

// Produces the folder name in the form the command texts carry. The online name is preferred;
// without one, the name is cut out of the folder's URI and unescaped. The result is cleared first,
// so a null folder leaves an empty name along with the error.
nsresult nsImapService::GetFolderUrlName(nsIMsgFolder* aFolder, nsACString& aName) {
  aName.clear();
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  std::string name;
  // With '/' as the starting value, a folder that cannot report its delimiter skips the slash
  // mapping below.
  char delimiter = '/';
  nsCOMPtr<nsIImapFolderNames> names = do_QueryInterface(aFolder);
  if (names) {
    nsCString online;
    names->GetOnlineName(online);
    names->GetHierarchyDelimiter(&delimiter);
    name = online;
  }
  // The URI holds an escaped name, whereas the online name is taken as it is. Unescaping here
  // brings both sources to the same form, so that the escape at the end is applied once.
  if (name.empty()) {
    nsCString uri, host, full;
    aFolder->GetURI(uri);
    nsCOMPtr<nsIMsgIncomingServer> server;
    aFolder->GetServer(getter_AddRefs(server));
    if (server) server->GetHostName(host);
    if (NS_SUCCEEDED(ImapURI2FullName("imap:/", host.get(), uri.get(), full))) name = NS_UnescapeURL(full);
  }
  // When the server separates levels with something other than '/', a slash is an ordinary
  // character of the name and must not look like a level in the URL. It becomes '^', and a real
  // '^' is doubled to stay distinct: with delimiter '.', "a/b^c" turns into "a^b^^c".
  if (delimiter != '/' && !name.empty()) {
    std::string out;
    for (char c : name) {
      if (c == '/') {
        out += '^';
      } else if (c == '^') {
        out += "^^";
      } else {
        out += c;
      }
    }
    name = out;
  }
  // Escaping comes last because the mapping above works on plain characters, not on percent
  // sequences.
  return NS_EscapeString(nsCString(name), url_Path, aName);
}

// IMAP mailbox names travel in modified UTF-7, so a name typed by the user is converted to that
// first and then escaped for the URL. The path escape leaves '/' as it is, and RenameLeaf relies
// on that when it maps slashes afterwards.
nsresult nsImapService::ConvertNewName(const nsAString& aName, nsACString& aResult) {
  nsCString utf7;
  nsresult rv = CopyUTF16toMUTF7(aName, utf7);
  if (NS_FAILED(rv)) return rv;
  return NS_EscapeString(utf7, url_Path, aResult);
}

nsresult nsImapService::StartImapUrl(const nsACString& aMessageUri, nsIImapUrl** aUrl, nsIMsgFolder* aFolder,
                                     nsIUrlListener* aListener, nsACString& aText, char& aDelimiter) {
  if (!aUrl || !aFolder) return NS_ERROR_NULL_POINTER;
  *aUrl = nullptr;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = aFolder->GetServer(getter_AddRefs(server));
  // A call that succeeds without giving a server is turned into an error too, because the text
  // cannot be built without one.
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_NULL_POINTER;
  nsCString user, escapedUser, host;
  server->GetUsername(user);
  // A user name may itself contain '@'. Escaped, "ann@example" becomes "ann%40example", so the '@'
  // appended below remains the one that ends the user part.
  if (!user.empty()) NS_EscapeString(user, url_XAlphas, escapedUser);
  server->GetHostName(host);
  int32_t port = 0;
  // A failed read, 0 and -1 are treated alike as "no port set" and replaced by the standard IMAP
  // port, so the text carries a usable number.
  if (NS_FAILED(server->GetPort(&port)) || port == 0 || port == -1) port = 143;
  aText.assign("imap://");
  aText.append(escapedUser);
  aText.append("@");
  aText.append(host);
  aText.append(":");
  aText.AppendInt(port);
  // '^' is the placeholder for a delimiter that is not known; it stays when the folder does not
  // offer the interface. DiscoverChildren tests for it.
  aDelimiter = '^';
  nsCOMPtr<nsIImapFolderNames> names = do_QueryInterface(aFolder);
  if (names) names->GetHierarchyDelimiter(&aDelimiter);
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (aListener) mailUrl->RegisterListener(aListener);
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(url);
  if (messageUrl) messageUrl->SetUri(aMessageUri);
  // The URL gets its server part now, before sinks and actions are attached. This is not the final
  // spec: the caller appends the command to aText and sets the whole text again.
  rv = mailUrl->SetSpec(aText);
  if (NS_FAILED(rv)) return rv;
  url.forget(aUrl);
  return NS_OK;
}

// Ties the URL to the folder it works for. A sink is set only where the folder or server
// implements the interface, so a folder without one of them still gets NS_OK and the URL keeps
// what it had in that place.
nsresult nsImapService::AttachUrlSinks(nsIMsgFolder* aFolder, nsIImapUrl* aUrl) {
  if (!aFolder || !aUrl) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgIncomingServer> server;
  aFolder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapServerSink> serverSink = do_QueryInterface(server);
  if (serverSink) aUrl->SetImapServerSink(serverSink);
  nsCOMPtr<nsIImapMailFolderSink> folderSink = do_QueryInterface(aFolder);
  if (folderSink) aUrl->SetImapMailFolderSink(folderSink);
  nsCOMPtr<nsIImapMessageSink> messageSink = do_QueryInterface(aFolder);
  if (messageSink) aUrl->SetImapMessageSink(messageSink);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  // GetImapConnectionAndLoadUrl falls back on this folder when the URL cannot name its server.
  mailUrl->SetFolder(aFolder);
  return NS_OK;
}

// Last step of the command path: checks the offline state, finds the server of the URL and leaves
// the choice of connection to it. aConsumer is passed through, and the commands built in this file
// give null for it.
nsresult nsImapService::GetImapConnectionAndLoadUrl(nsIEventTarget* aEventTarget, nsIImapUrl* aUrl,
                                                    nsISupports* aConsumer, nsIURI** aResult) {
  if (!aUrl) return NS_ERROR_INVALID_ARG;
  // Offline, only a message fetch or a save to disk goes on to the server object; other actions
  // stop here. This return comes before aResult is written, so the caller's pointer is left
  // untouched.
  if (WeAreOffline()) {
    nsImapAction action = 0;
    aUrl->GetImapAction(&action);
    if (action != kMsgFetch && action != kSaveMessageToDisk) return NS_MSG_ERROR_OFFLINE;
  }
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = mailUrl->GetServer(getter_AddRefs(server));
  // The caller gets its own reference before the server is looked up. It can therefore hold a URL
  // even though the call goes on to fail, and has to release it in that case as well.
  if (aResult) NS_IF_ADDREF(*aResult = mailUrl);
  if (NS_FAILED(rv) || !server) {
    // The URL's folder knows its server even when the account manager is
    // not asked.
    nsCOMPtr<nsIMsgFolder> folder;
    mailUrl->GetFolder(getter_AddRefs(folder));
    if (folder) rv = folder->GetServer(getter_AddRefs(server));
    // rv may still say success from the folder although no server came back, so a plain failure is
    // substituted.
    if (!server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server, &rv);
  if (!imapServer) return NS_ERROR_NO_INTERFACE;
  return imapServer->GetImapConnectionAndLoadUrl(aEventTarget, mailUrl, aConsumer);
}

// Common path of the commands that need nothing beyond an action, a window and the updating mark.
// aTail is the command with its fields, starting with '/'. The order matters: StartImapUrl fills
// the text, the sinks and window are put on the URL, and the full spec is set last before loading.
nsresult nsImapService::RunText(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                uint32_t aAction, const std::string& aTail, nsIMsgWindow* aMsgWindow, bool aUpdating,
                                nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aFolder, aListener, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  // Zero means the caller names no action, and the URL is left with the one it has.
  if (aAction) url->SetImapAction(aAction);
  AttachUrlSinks(aFolder, url);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (aMsgWindow) mailUrl->SetMsgWindow(aMsgWindow);
  if (aUpdating) mailUrl->SetUpdatingFolder(PR_TRUE);
  text.append(aTail);
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  return GetImapConnectionAndLoadUrl(aEventTarget, url, nullptr, aUrl);
}

// One-folder rows: command, delimiter and the folder's name.
nsresult nsImapService::RunFolderCommand(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                         nsIUrlListener* aListener, const char* aCommand, uint32_t aAction,
                                         nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // The delimiter goes in front of the folder name so that the command text says how the name is
  // divided into levels. With "/Expunge>", delimiter '.' and folder "INBOX.Sent" the tail is
  // "/Expunge>.INBOX.Sent".
  char delimiter = '^';
  nsCOMPtr<nsIImapFolderNames> names = do_QueryInterface(aFolder);
  if (names) names->GetHierarchyDelimiter(&delimiter);
  nsCString name;
  nsresult rv = GetFolderUrlName(aFolder, name);
  if (NS_FAILED(rv)) return rv;
  return RunText(aEventTarget, aFolder, aListener, aAction, std::string(aCommand) + delimiter + std::string(name),
                 aMsgWindow, false, aUrl);
}

namespace {
// Same lookup as in StartImapUrl, for callers that compose the tail before the URL exists. A
// folder that does not report a delimiter gives '^'.
char DelimiterOf(nsIMsgFolder* aFolder) {
  char delimiter = '^';
  nsCOMPtr<nsIImapFolderNames> names = do_QueryInterface(aFolder);
  if (names) names->GetHierarchyDelimiter(&delimiter);
  return delimiter;
}
// Drops the error code, so a name that could not be worked out shows up as an empty string.
// MoveFolder, CreateFolder and EnsureFolderExists test for an empty name and build a shorter
// command.
std::string Name(nsIMsgFolder* aFolder) {
  nsCString name;
  nsImapService::GetFolderUrlName(aFolder, name);
  return std::string(name);
}
// This word tells the command how to read the id list: as unique ids, which stay with a message,
// or as sequence numbers, which shift when messages are expunged.
const char* Uid(PRBool aIdsAreUids) { return aIdsAreUids ? "UID" : "SEQUENCE"; }
}  // namespace

// Written out instead of using RunText because the window is also set when it is null, and because
// a select without a window has its error messages suppressed.
NS_IMETHODIMP nsImapService::SelectFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                          nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // Refused before a URL is built, so no listener is registered for a select that cannot run.
  if (WeAreOffline()) return NS_MSG_ERROR_OFFLINE;
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aFolder, aListener, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  url->SetImapAction(kSelectFolder);
  AttachUrlSinks(aFolder, url);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (!aMsgWindow) mailUrl->SetSuppressErrorMsgs(PR_TRUE);
  mailUrl->SetMsgWindow(aMsgWindow);
  // Marks the URL as one that updates the folder; RunText does the same for callers that pass
  // aUpdating as true.
  mailUrl->SetUpdatingFolder(PR_TRUE);
  text.append("/select>");
  text.append(1, delimiter);
  text.append(Name(aFolder));
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  return GetImapConnectionAndLoadUrl(aEventTarget, url, nullptr, aUrl);
}

NS_IMETHODIMP nsImapService::LiteSelectFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                              nsIUrlListener* aListener, nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/liteselect>", kLiteSelectFolder, nullptr, aUrl);
}
NS_IMETHODIMP nsImapService::Noop(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                  nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/selectnoop>", kSelectNoopFolder, nullptr, aUrl);
}
NS_IMETHODIMP nsImapService::Expunge(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                     nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/Expunge>", kExpungeFolder, nullptr, aUrl);
}
NS_IMETHODIMP nsImapService::UpdateFolderStatus(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                nsIUrlListener* aListener, nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/folderstatus>", kFolderStatus, nullptr, aUrl);
}
// Shares its action with Noop. The command text is what tells the two apart.
NS_IMETHODIMP nsImapService::DeleteAllMessages(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                               nsIUrlListener* aListener, nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/deleteallmsgs>", kSelectNoopFolder, nullptr, aUrl);
}
NS_IMETHODIMP nsImapService::ListFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                        nsIUrlListener* aListener, nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/listfolder>", kListFolder, nullptr, aUrl);
}
NS_IMETHODIMP nsImapService::RefreshFolderUrls(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                               nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  return RunFolderCommand(aEventTarget, aFolder, aListener, "/refreshfolderurls>", kRefreshFolderUrls, aMsgWindow,
                          aUrl);
}

NS_IMETHODIMP nsImapService::DeleteFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                          nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // Servers flagged as AOL get a delete command of their own. The flag starts false, so a folder
  // whose server is missing or is not an IMAP server falls back to the plain "/delete>".
  PRBool aol = PR_FALSE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  aFolder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  if (imapServer) imapServer->GetIsAOLServer(&aol);
  return RunFolderCommand(aEventTarget, aFolder, aListener, aol ? "/deletefolder>" : "/delete>", kDeleteFolder,
                          aMsgWindow, aUrl);
}

NS_IMETHODIMP nsImapService::GetHeaders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                        nsIUrlListener* aListener, nsIURI** aUrl, const nsACString& aIds,
                                        PRBool aIdsAreUids) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // The fields are id kind, delimiter with folder name, and id list. For messages 12 to 15 by
  // unique id in INBOX with delimiter '/', the tail reads "/header>UID>/INBOX>12:15".
  return RunText(aEventTarget, aFolder, aListener, kMsgFetch,
                 std::string("/header>") + Uid(aIdsAreUids) + ">" + DelimiterOf(aFolder) + Name(aFolder) + ">" +
                     std::string(aIds),
                 nullptr, false, aUrl);
}

NS_IMETHODIMP nsImapService::GetBodyStart(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                          nsIUrlListener* aListener, const nsACString& aUids, int32_t aNumBytes,
                                          nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // The ids are unique ids in this command, so there is no flag for the kind. The byte count is
  // the last field: "/previewBody>UID>/INBOX>7>2048" asks for the first 2048 bytes of message 7.
  return RunText(aEventTarget, aFolder, aListener, kMsgPreview,
                 std::string("/previewBody>UID>") + DelimiterOf(aFolder) + Name(aFolder) + ">" + std::string(aUids) +
                     ">" + std::to_string(aNumBytes),
                 nullptr, false, aUrl);
}

NS_IMETHODIMP nsImapService::Biff(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                                  nsIURI** aUrl, uint32_t aUidHighWater) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // The high-water mark is the last field, as in "/Biff>/INBOX>345". It is a unique id, so the
  // command has no field for the id kind.
  return RunText(aEventTarget, aFolder, aListener, kExpungeFolder,
                 std::string("/Biff>") + DelimiterOf(aFolder) + Name(aFolder) + ">" + std::to_string(aUidHighWater),
                 nullptr, false, aUrl);
}

NS_IMETHODIMP nsImapService::DeleteMessages(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                            nsIUrlListener* aListener, nsIURI** aUrl, const nsACString& aIds,
                                            PRBool aIdsAreUids) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // Same layout as the header command with another verb: "/deletemsg>UID>/INBOX>12" names message
  // 12 by its unique id.
  return RunText(aEventTarget, aFolder, aListener, kMsgFetch,
                 std::string("/deletemsg>") + Uid(aIdsAreUids) + ">" + DelimiterOf(aFolder) + Name(aFolder) + ">" +
                     std::string(aIds),
                 nullptr, false, aUrl);
}

// Shared by the add, subtract and set calls, which differ only in the verb. The flags go last as a
// decimal number: adding flag value 1 to message 12 gives "/addmsgflags>UID>/INBOX>12>1".
nsresult nsImapService::ChangeMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                           nsIUrlListener* aListener, nsIURI** aUrl, const nsACString& aIds,
                                           const char* aVerb, uint32_t aFlags, PRBool aIdsAreUids) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  return RunText(aEventTarget, aFolder, aListener, kMsgFetch,
                 std::string("/") + aVerb + ">" + Uid(aIdsAreUids) + ">" + DelimiterOf(aFolder) + Name(aFolder) + ">" +
                     std::string(aIds) + ">" + std::to_string(aFlags),
                 nullptr, false, aUrl);
}

NS_IMETHODIMP nsImapService::AddMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                             nsIUrlListener* aListener, nsIURI** aUrl, const nsACString& aIds,
                                             uint32_t aFlags, PRBool aIdsAreUids) {
  return ChangeMessageFlags(aEventTarget, aFolder, aListener, aUrl, aIds, "addmsgflags", aFlags, aIdsAreUids);
}
NS_IMETHODIMP nsImapService::SubtractMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                  nsIUrlListener* aListener, nsIURI** aUrl, const nsACString& aIds,
                                                  uint32_t aFlags, PRBool aIdsAreUids) {
  return ChangeMessageFlags(aEventTarget, aFolder, aListener, aUrl, aIds, "subtractmsgflags", aFlags, aIdsAreUids);
}
NS_IMETHODIMP nsImapService::SetMessageFlags(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                             nsIUrlListener* aListener, nsIURI** aUrl, const nsACString& aIds,
                                             uint32_t aFlags, PRBool aIdsAreUids) {
  return ChangeMessageFlags(aEventTarget, aFolder, aListener, aUrl, aIds, "setmsgflags", aFlags, aIdsAreUids);
}

// The command names no folder. aFolder is still required, since it supplies the server, the
// delimiter and the sinks.
NS_IMETHODIMP nsImapService::DiscoverAllFolders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  return RunText(aEventTarget, aFolder, aListener, 0, "/discoverallboxes", aMsgWindow, false, aUrl);
}
NS_IMETHODIMP nsImapService::DiscoverAllAndSubscribedFolders(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                             nsIUrlListener* aListener, nsIURI** aUrl) {
  return RunText(aEventTarget, aFolder, aListener, 0, "/discoverallandsubscribedboxes", nullptr, false, aUrl);
}

// Lists what lies below aFolderPath. The path is a parameter of its own because aFolder may be
// another folder: GetListOfFoldersWithPath passes the root when it does not find the first level.
NS_IMETHODIMP nsImapService::DiscoverChildren(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                              nsIUrlListener* aListener, const nsACString& aFolderPath,
                                              nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // An empty path is refused as a failure; discovery of the full tree has its own calls above.
  if (aFolderPath.empty()) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aFolder, aListener, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  AttachUrlSinks(aFolder, url);
  text.append("/discoverchildren>");
  text.append(1, delimiter);
  text.append(aFolderPath);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  // The separator is compared after SetSpec, once the URL has its full text. If the folder knows a
  // real delimiter and the URL holds a different one, the folder's wins. '^' means the folder's
  // delimiter is unknown, so it does not override what the URL has.
  char parsed = 0;
  url->GetOnlineSubDirSeparator(&parsed);
  if (delimiter != '^' && delimiter != parsed) url->SetOnlineSubDirSeparator(delimiter);
  return GetImapConnectionAndLoadUrl(aEventTarget, url, nullptr, aUrl);
}

// Copies or moves within one server, where the server can do the work itself without the message
// passing through the client. The URL belongs to the source folder, and the destination appears
// only as the last field.
NS_IMETHODIMP nsImapService::OnlineMessageCopy(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder,
                                               const nsACString& aIds, nsIMsgFolder* aDstFolder, PRBool aIdsAreUids,
                                               PRBool aIsMove, nsIUrlListener* aListener, nsIURI** aUrl,
                                               nsISupports* aCopyState, nsIMsgWindow* aMsgWindow) {
  if (!aEventTarget || !aSrcFolder || !aDstFolder) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgIncomingServer> srcServer, dstServer;
  aSrcFolder->GetServer(getter_AddRefs(srcServer));
  aDstFolder->GetServer(getter_AddRefs(dstServer));
  PRBool same = PR_FALSE;
  // Two different servers, a missing server and a failed comparison end the same way, before a URL
  // is created. The caller has to copy between servers by other means.
  if (!srcServer || !dstServer || NS_FAILED(srcServer->Equals(dstServer, &same)) || !same) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aSrcFolder, aListener, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  AttachUrlSinks(aSrcFolder, url);
  // The copy state has to be on the URL before it is loaded, since the URL is all that the server
  // object is handed.
  url->SetCopyState(aCopyState);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  mailUrl->SetMsgWindow(aMsgWindow);
  text.append(aIsMove ? "/onlinemove>" : "/onlinecopy>");
  // Source and destination each carry the delimiter of their own folder. Copying message 5 from
  // INBOX to Archive gives "/onlinecopy>UID>/INBOX>5>/Archive"; a move differs in the verb alone.
  text.append(std::string(Uid(aIdsAreUids)) + ">" + delimiter + Name(aSrcFolder) + ">" + std::string(aIds) + ">" +
              DelimiterOf(aDstFolder) + Name(aDstFolder));
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  return GetImapConnectionAndLoadUrl(aEventTarget, url, nullptr, aUrl);
}

// Appends the message held in aFile to aDstFolder, as a plain message or as a draft that takes the
// place of an earlier one. The spec is built the same way online and offline; only the last step
// differs.
NS_IMETHODIMP nsImapService::AppendMessageFromFile(nsIEventTarget* aEventTarget, nsIFile* aFile,
                                                   nsIMsgFolder* aDstFolder, const nsACString& aMessageId,
                                                   PRBool aIdsAreUids, PRBool aInSelectedState,
                                                   nsIUrlListener* aListener, nsIURI** aUrl, nsISupports* aCopyState,
                                                   nsIMsgWindow* aMsgWindow) {
  if (!aEventTarget || !aFile || !aDstFolder) return NS_ERROR_NULL_POINTER;
  // The id names the draft the appended message replaces: only a sequence
  // set may reach the command.
  if (!aMessageId.empty() && !IsSequenceSet(std::string_view(aMessageId))) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIImapUrl> url;
  nsCString text;
  char delimiter = '^';
  nsresult rv = StartImapUrl(nsCString(), getter_AddRefs(url), aDstFolder, aListener, text, delimiter);
  if (NS_FAILED(rv)) return rv;
  AttachUrlSinks(aDstFolder, url);
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(url);
  // The file travels on the URL object and not in the text, so the command does not mention it.
  if (messageUrl) messageUrl->SetMessageFile(aFile);
  url->SetCopyState(aCopyState);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  if (aMsgWindow) mailUrl->SetMsgWindow(aMsgWindow);
  // The draft form names the message to replace, as in "/appenddraftfromfile>/Drafts>UID>42". The
  // plain form ends with the folder, "/appendmsgfromfile>/Sent", and leaves aMessageId and
  // aIdsAreUids out of the text.
  if (aInSelectedState) {
    text.append("/appenddraftfromfile>" + std::string(1, delimiter) + Name(aDstFolder) + ">" + Uid(aIdsAreUids) +
                ">");
    text.append(aMessageId);
  } else {
    text.append("/appendmsgfromfile>" + std::string(1, delimiter) + Name(aDstFolder));
  }
  // The spec is set ahead of the offline check because the queued append receives this URL as
  // well.
  rv = mailUrl->SetSpec(text);
  if (NS_FAILED(rv)) return rv;
  // Offline the message waits in the folder's offline store until the
  // playback appends it.
  if (WeAreOffline())
    return QueueOfflineAppend(aFile, mailUrl, aDstFolder, aMessageId, aInSelectedState, aListener, aUrl, aCopyState);
  return GetImapConnectionAndLoadUrl(aEventTarget, url, nullptr, aUrl);
}

NS_IMETHODIMP nsImapService::MoveFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder,
                                        nsIMsgFolder* aDstFolder, nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow,
                                        nsIURI** aUrl) {
  if (!aEventTarget || !aSrcFolder || !aDstFolder) return NS_ERROR_NULL_POINTER;
  // '^' stands in front of both names here, where the other commands put the folder's own
  // delimiter.
  std::string tail = "/movefolderhierarchy>^" + Name(aSrcFolder) + ">";
  std::string dst = Name(aDstFolder);
  // An empty destination name leaves the last field blank: moving "Work" gives
  // "/movefolderhierarchy>^Work>" in that case and "/movefolderhierarchy>^Work>^Archive"
  // otherwise.
  if (!dst.empty()) tail += "^" + dst;
  // The URL runs on the destination folder, so that folder's sinks and server are the ones
  // attached.
  return RunText(aEventTarget, aDstFolder, aListener, 0, tail, aMsgWindow, false, aUrl);
}

// Gives the folder a new last name part while its parent path stays. With delimiter '/',
// "Work/Old" and the new leaf "New", the tail is "/rename>/Work/Old>/Work/New".
NS_IMETHODIMP nsImapService::RenameLeaf(nsIEventTarget* aEventTarget, nsIMsgFolder* aSrcFolder,
                                        const nsAString& aLeafName, nsIUrlListener* aListener,
                                        nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
  if (!aEventTarget || !aSrcFolder) return NS_ERROR_NULL_POINTER;
  char delimiter = DelimiterOf(aSrcFolder);
  std::string name = Name(aSrcFolder);
  // The cut is made on the unescaped name, because an escaped delimiter would not be found by
  // rfind. The parent is escaped again further down, while the old name goes in as Name returned
  // it.
  std::string unescaped = NS_UnescapeURL(nsCString(name));
  size_t cut = unescaped.rfind(delimiter);
  // cut + 1 keeps the delimiter on the parent: "Work/Old" has it at index 4 and yields "Work/". A
  // top-level folder has none, so the parent is empty and the new name is the leaf alone.
  std::string parent = cut == std::string::npos ? std::string() : unescaped.substr(0, cut + 1);
  nsCString leaf;
  nsresult rv = ConvertNewName(aLeafName, leaf);
  if (NS_FAILED(rv)) return NS_ERROR_OUT_OF_MEMORY;
  std::string leafText(leaf);
  // Same slash mapping as in GetFolderUrlName, so that the old and the new name in the command
  // follow one spelling. Without it a slash typed into the leaf would read as a level of the
  // hierarchy.
  if (delimiter != '/') {
    std::string out;
    for (char c : leafText) {
      if (c == '/') {
        out += '^';
      } else if (c == '^') {
        out += "^^";
      } else {
        out += c;
      }
    }
    leafText = out;
  }
  nsCString parentEscaped;
  NS_EscapeString(nsCString(parent), url_Path, parentEscaped);
  return RunText(aEventTarget, aSrcFolder, aListener, 0,
                 std::string("/rename>") + delimiter + name + ">" + delimiter + std::string(parentEscaped) + leafText,
                 aMsgWindow, false, aUrl);
}

NS_IMETHODIMP nsImapService::CreateFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aParent,
                                          const nsAString& aLeafName, nsIUrlListener* aListener, nsIURI** aUrl) {
  if (!aEventTarget || !aParent) return NS_ERROR_NULL_POINTER;
  nsCString leaf;
  nsresult rv = ConvertNewName(aLeafName, leaf);
  if (NS_FAILED(rv)) return rv;
  char delimiter = DelimiterOf(aParent);
  std::string parent = Name(aParent);
  // The parent's name and a second delimiter are added only if the parent has a name. "New" below
  // "Work" gives "/create>/Work/New", and below a nameless root "/create>/New", which avoids an
  // empty level.
  std::string tail = std::string("/create>") + delimiter;
  if (!parent.empty()) tail += parent + delimiter;
  return RunText(aEventTarget, aParent, aListener, 0, tail + std::string(leaf), nullptr, false, aUrl);
}

NS_IMETHODIMP nsImapService::EnsureFolderExists(nsIEventTarget* aEventTarget, nsIMsgFolder* aParent,
                                                const nsAString& aLeafName, nsIUrlListener* aListener,
                                                nsIURI** aUrl) {
  if (!aEventTarget || !aParent) return NS_ERROR_NULL_POINTER;
  nsCString leaf;
  nsresult rv = ConvertNewName(aLeafName, leaf);
  if (NS_FAILED(rv)) return rv;
  char delimiter = DelimiterOf(aParent);
  std::string parent = Name(aParent);
  // Builds the same tail as CreateFolder under another verb, so a change in how names are joined
  // belongs in both places.
  std::string tail = std::string("/ensureExists>") + delimiter;
  if (!parent.empty()) tail += parent + delimiter;
  return RunText(aEventTarget, aParent, aListener, 0, tail + std::string(leaf), nullptr, false, aUrl);
}

// aName is the full name of the folder to subscribe to or leave, not a leaf below aFolder. aFolder
// contributes its server, delimiter and sinks, and its own name is not part of the command.
nsresult nsImapService::ChangeSubscription(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                           const nsAString& aName, const char* aCommand, nsIUrlListener* aListener,
                                           nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  nsCString name;
  nsresult rv = ConvertNewName(aName, name);
  if (NS_FAILED(rv)) return rv;
  return RunText(aEventTarget, aFolder, aListener, 0,
                 std::string(aCommand) + DelimiterOf(aFolder) + std::string(name), nullptr, false, aUrl);
}

NS_IMETHODIMP nsImapService::SubscribeFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                             const nsAString& aName, nsIUrlListener* aListener, nsIURI** aUrl) {
  return ChangeSubscription(aEventTarget, aFolder, aName, "/subscribe>", aListener, aUrl);
}
NS_IMETHODIMP nsImapService::UnsubscribeFolder(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                               const nsAString& aName, nsIUrlListener* aListener, nsIURI** aUrl) {
  return ChangeSubscription(aEventTarget, aFolder, aName, "/unsubscribe>", aListener, aUrl);
}

NS_IMETHODIMP nsImapService::IssueCommandOnMsgs(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                nsIMsgWindow* aMsgWindow, const nsACString& aCommand,
                                                const nsACString& aUids, nsIURI** aUrl) {
  if (!aEventTarget || !aFolder || !aMsgWindow) return NS_ERROR_NULL_POINTER;
  // The caller's command becomes the verb of the URL, so "/" goes in front of it and the id kind
  // is fixed to UID. No listener is registered, which is why a caller that wants to follow the
  // result needs the URL returned in aUrl.
  return RunText(aEventTarget, aFolder, nullptr, kUserDefinedMsgCommand,
                 "/" + std::string(aCommand) + ">UID>" + DelimiterOf(aFolder) + Name(aFolder) + ">" +
                     std::string(aUids),
                 aMsgWindow, true, aUrl);
}

NS_IMETHODIMP nsImapService::FetchCustomMsgAttribute(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                     nsIMsgWindow* aMsgWindow, const nsACString& aAttribute,
                                                     const nsACString& aUids, nsIURI** aUrl) {
  if (!aEventTarget || !aFolder || !aMsgWindow) return NS_ERROR_NULL_POINTER;
  // The attribute comes after the ids as the last field, in the form
  // "/customFetch>UID>/INBOX>7>NAME".
  return RunText(aEventTarget, aFolder, nullptr, kFetchCustomMsgAttribute,
                 "/customFetch>UID>" + std::string(1, DelimiterOf(aFolder)) + Name(aFolder) + ">" +
                     std::string(aUids) + ">" + std::string(aAttribute),
                 aMsgWindow, true, aUrl);
}

NS_IMETHODIMP nsImapService::StoreCustomKeywords(nsIEventTarget* aEventTarget, nsIMsgFolder* aFolder,
                                                 nsIMsgWindow* aMsgWindow, const nsACString& aFlagsToAdd,
                                                 const nsACString& aFlagsToSubtract, const nsACString& aUids,
                                                 nsIURI** aUrl) {
  if (!aEventTarget || !aFolder) return NS_ERROR_NULL_POINTER;
  // Both keyword fields are written even when one is empty, because their position tells which is
  // added and which removed. Adding "Later" to message 7 and removing nothing gives
  // "/customKeywords>UID>/INBOX>7>Later>".
  return RunText(aEventTarget, aFolder, nullptr, kMsgStoreCustomKeywords,
                 "/customKeywords>UID>" + std::string(1, DelimiterOf(aFolder)) + Name(aFolder) + ">" +
                     std::string(aUids) + ">" + std::string(aFlagsToAdd) + ">" + std::string(aFlagsToSubtract),
                 aMsgWindow, true, aUrl);
}

NS_IMETHODIMP nsImapService::GetListOfFoldersOnServer(nsIMsgIncomingServer* aServer, nsIMsgWindow*) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgFolder> root;
  aServer->GetRootFolder(getter_AddRefs(root));
  // The server object itself listens for the end of the discovery. One that cannot act as a
  // listener is refused, since its result would reach nobody.
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(aServer);
  if (!root || !listener) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  // The current thread is the event target. No URL is asked for; the listener is how the outcome
  // is learned.
  return DiscoverAllAndSubscribedFolders(thread, root, listener, nullptr);
}

NS_IMETHODIMP nsImapService::GetListOfFoldersWithPath(nsIMsgIncomingServer* aServer, nsIMsgWindow*,
                                                      const nsACString& aFolderPath) {
  if (!aServer) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgFolder> root;
  aServer->GetRootFolder(getter_AddRefs(root));
  nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(aServer);
  if (!root || !listener) return NS_ERROR_FAILURE;
  std::string path(aFolderPath);
  // Without a slash, find returns npos and substr then takes the whole path, so a single name
  // works as its own first level.
  size_t slash = path.find('/');
  std::string first = path.substr(0, slash);
  // IMAP treats INBOX as case-insensitive, while the folder lookup gets a plain string, so the
  // first level is brought to one spelling. "inbox/Sub" becomes "INBOX/Sub"; "Inboxes" has seven
  // letters and is left alone.
  if (first.size() == 5 && strncasecmp(first.c_str(), "inbox", 5) == 0) {
    first = "INBOX";
    path.replace(0, 5, "INBOX");
  }
  nsCOMPtr<nsIMsgFolder> folder;
  if (!path.empty()) root->FindSubFolder(nsCString(first), getter_AddRefs(folder));
  // A first level that is not found among the folders is no error: the discovery then runs on the
  // root with the full path. An empty path also ends up here and is refused by DiscoverChildren.
  if (!folder) folder = root;
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  return DiscoverChildren(thread, folder, listener, nsCString(path), nullptr);
}

// Protocol info ---------------------------------------------------------

NS_IMETHODIMP nsImapService::GetDefaultLocalPath(nsILocalFile** aPath) {
  NS_ENSURE_ARG_POINTER(aPath);
  *aPath = nullptr;
  // Tells whether the path came from the relative preference. It decides below whether the
  // preferences are written again.
  bool gotRelative = false;
  nsCOMPtr<nsILocalFile> dir;
  nsresult rv = GetPersistentFilePref("mail.root.imap-rel", "mail.root.imap", "IMapMD", gotRelative,
                                      getter_AddRefs(dir));
  if (NS_FAILED(rv)) return rv;
  if (!dir) return NS_ERROR_FAILURE;
  // Starting from false means that a failed Exists call leads to an attempt to create the
  // directory, whose own error is then returned.
  PRBool exists = PR_FALSE;
  dir->Exists(&exists);
  if (!exists) {
    // Read by this user alone: it holds the user's mail.
    rv = dir->Create(nsIFile::DIRECTORY_TYPE, 0700);
    if (NS_FAILED(rv)) return rv;
  }
  // The path is stored again if it did not come from the relative preference or if the directory
  // was just made, so the next start finds both preferences filled. The result of saving is not
  // checked, and the directory is returned regardless.
  if (!gotRelative || !exists) SetPersistentFilePref("mail.root.imap-rel", "mail.root.imap", dir);
  dir.forget(aPath);
  return NS_OK;
}

NS_IMETHODIMP nsImapService::SetDefaultLocalPath(nsILocalFile* aPath) {
  if (!aPath) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.root.imap-rel", "mail.root.imap", aPath);
}

NS_IMETHODIMP nsImapService::GetServerIID(nsIID** aIID) {
  NS_ENSURE_ARG_POINTER(aIID);
  // The caller receives a heap copy that it owns and must free through nsMemory; the static is
  // just the source for the clone.
  static const nsIID kIID = NS_IIMAPINCOMINGSERVER_IID;
  *aIID = static_cast<nsIID*>(nsMemory::Clone(&kIID, sizeof kIID));
  return *aIID ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Expands to a getter that rejects a null pointer and then writes a fixed answer. It is undefined
// after the list so that the name does not leak into the rest of the file.
#define IMAP_INFO(_get, _value)                            \
  NS_IMETHODIMP nsImapService::_get(PRBool* aValue) {      \
    NS_ENSURE_ARG_POINTER(aValue);                         \
    *aValue = _value;                                      \
    return NS_OK;                                          \
  }
IMAP_INFO(GetRequiresUsername, PR_TRUE)
IMAP_INFO(GetPreflightPrettyNameWithEmailAddress, PR_TRUE)
IMAP_INFO(GetCanDelete, PR_TRUE)
IMAP_INFO(GetCanLoginAtStartUp, PR_TRUE)
IMAP_INFO(GetCanDuplicate, PR_TRUE)
IMAP_INFO(GetCanGetMessages, PR_TRUE)
IMAP_INFO(GetCanGetIncomingMessages, PR_TRUE)
IMAP_INFO(GetDefaultDoBiff, PR_TRUE)
IMAP_INFO(GetShowComposeMsgLink, PR_TRUE)
IMAP_INFO(GetNeedToBuildSpecialFolderURIs, PR_FALSE)
#undef IMAP_INFO

NS_IMETHODIMP nsImapService::GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) {
  // 993 is the standard port for IMAP over TLS and 143 the plain one. GetDefaultPort has no such
  // flag and gives 143.
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = aIsSecure ? 993 : 143;
  return NS_OK;
}

// Protocol handler ------------------------------------------------------

NS_IMETHODIMP nsImapService::GetScheme(nsACString& aScheme) {
  aScheme.assign("imap");
  return NS_OK;
}
NS_IMETHODIMP nsImapService::GetDefaultPort(int32_t* aPort) {
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = 143;
  return NS_OK;
}
NS_IMETHODIMP nsImapService::GetProtocolFlags(uint32_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = 0xA4;
  return NS_OK;
}
NS_IMETHODIMP nsImapService::AllowPort(int32_t, const char*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_TRUE;
  return NS_OK;
}

// Finds the account a URL points at and, if asked, the folder it names. The outputs are cleared
// first, so they are null after a failure. Success does not mean the folder was found: callers
// must test aFolder as well.
nsresult nsImapService::ServerFromUrl(nsIMsgMailNewsUrl* aUrl, nsIMsgIncomingServer** aServer,
                                      std::string& aFolderName, nsImapMailFolder** aFolder) {
  *aServer = nullptr;
  if (aFolder) *aFolder = nullptr;
  nsCOMPtr<nsIImapUrl> url = do_QueryInterface(aUrl);
  if (!url) return NS_ERROR_NO_INTERFACE;
  // The URL allocates this string, so it is copied and then released with NS_Free. A URL whose
  // command names no folder gives nothing here, and the unescaped file name of the URL takes its
  // place.
  char* folderPath = nullptr;
  url->CreateCanonicalSourceFolderPathString(&folderPath);
  aFolderName = folderPath ? folderPath : "";
  NS_Free(folderPath);
  if (aFolderName.empty()) {
    nsCString fileName;
    aUrl->GetFileName(fileName);
    aFolderName = NS_UnescapeURL(fileName);
  }
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService("@zoduvid.ezu/messenger/account-manager;1", &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  accounts->FindServerByURI(aUrl, PR_FALSE, getter_AddRefs(server));
  if (!server) {
    // A link may name the server without its user.
    nsCString host;
    aUrl->GetHost(host);
    accounts->FindServer(nsCString(), host, nsCString("imap"), getter_AddRefs(server));
    // A server matched by host alone was not fully named by the URL, so the URL is treated as a
    // link from outside, with the limits that go with it.
    if (server) url->SetExternalLinkUrl(PR_TRUE);
  }
  if (!server) return NS_ERROR_FAILURE;
  if (aFolder && !aFolderName.empty()) {
    // FindOnServer returns a plain pointer, and the caller takes the result as its own, so a
    // reference is added here. A folder that is not found stays null.
    NS_IF_ADDREF(*aFolder = nsImapMailFolder::FindOnServer(server, aFolderName));
  }
  server.forget(aServer);
  return NS_OK;
}

// Builds the URL object for a spec, which may be relative to aBaseURI. A spec that matches none of
// the accounts is refused, and aResult stays null on failure.
NS_IMETHODIMP nsImapService::NewURI(const nsACString& aSpec, const char*, nsIURI* aBaseURI, nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  nsCString spec(aSpec);
  nsresult rv;
  if (aBaseURI) {
    nsCString resolved;
    rv = aBaseURI->Resolve(aSpec, resolved);
    if (NS_FAILED(rv)) return rv;
    spec = resolved;
  }
  // Set before the text, so no window can run one of its actions first.
  url->SetExternalLinkUrl(PR_TRUE);
  rv = mailUrl->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  std::string folderName;
  nsRefPtr<nsImapMailFolder> found;
  rv = ServerFromUrl(mailUrl, getter_AddRefs(server), folderName, getter_AddRefs(found));
  if (NS_FAILED(rv)) return rv;
  if (found) {
    // The sinks need a folder, so a URL that names an unknown folder is returned without them.
    AttachUrlSinks(found, url);
    nsCString ids;
    char* list = nullptr;
    if (NS_SUCCEEDED(url->CreateListOfMessageIdsString(&list)) && list) ids.assign(list);
    NS_Free(list);
    uint32_t key = 0;
    // Only a single message can be checked for an offline copy. "17" passes and becomes key 17,
    // whereas "17,20" and "17:20" contain characters other than digits and skip the check.
    if (!ids.empty() && ids.find_first_not_of("0123456789") == nsCString::npos) {
      key = uint32_t(strtoul(ids.get(), nullptr, 10));
      PRBool offline = PR_FALSE;
      if (NS_SUCCEEDED(static_cast<nsIMsgFolder*>(found.get())->HasMsgOffline(key, &offline)) && offline)
        mailUrl->SetMsgIsInLocalCache(PR_TRUE);
    }
  }
  PRBool selector = PR_FALSE;
  url->GetMimePartSelectorDetected(&selector);
  // A URL that points at one MIME part asks for that part, so the parts are fetched singly and not
  // as a whole message.
  if (selector) url->SetFetchPartsOnDemand(PR_TRUE);
  *aResult = mailUrl.forget().take();
  return NS_OK;
}

// A followed link to a folder the account does not hold offers to
// subscribe to it; to a folder it holds, selects it in the window.
nsresult nsImapService::FollowFolderLink(nsIImapUrl* aUrl) {
  // The return value steers NewChannel: an error means the link was dealt with here or cannot be
  // followed, and the channel is dropped. NS_OK means the channel goes on. That is the case when
  // there is no folder to follow or no mail window to show it in.
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
  nsCOMPtr<nsIMsgIncomingServer> server;
  std::string name;
  nsRefPtr<nsImapMailFolder> folder;
  nsresult rv = ServerFromUrl(mailUrl, getter_AddRefs(server), name, getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  if (!imapServer || name.empty()) return NS_OK;
  bool verified = folder && folder->GetVerifiedAsOnlineFolder();
  if (!verified) {
    // A link may leave out the prefix under which the server keeps personal folders, so the name
    // is tried again with it. The namespace text can be a list of quoted items: from
    // "INBOX.","Other." the part before the comma is kept and its quotes removed, leaving INBOX.
    // as the prefix.
    nsCString personal;
    imapServer->GetPersonalNamespace(personal);
    std::string prefix(personal);
    size_t comma = prefix.find(',');
    if (comma != std::string::npos) prefix.erase(comma);
    if (prefix.size() >= 2 && prefix.front() == '"' && prefix.back() == '"') prefix = prefix.substr(1, prefix.size() - 2);
    // A name that already begins with the prefix is not given it twice. With prefix "INBOX.",
    // "Sent" is looked up as "INBOX.Sent", while "INBOX.Sent" is not tried again.
    if (!prefix.empty() && name.compare(0, prefix.size(), prefix) != 0) {
      std::string withPrefix = prefix + name;
      nsImapMailFolder* found = nsImapMailFolder::FindOnServer(server, withPrefix);
      // The longer name is adopted only when it leads to a folder confirmed on the server;
      // otherwise the question below shows the name as the link gave it.
      if (found && found->GetVerifiedAsOnlineFolder()) {
        folder = found;
        name = withPrefix;
        verified = true;
      }
    }
  }
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIMsgWindow> window;
  if (session) session->GetTopmostMsgWindow(getter_AddRefs(window));
  if (!verified) {
    nsString shown;
    // The name is in modified UTF-7 and is decoded for the reader. If it is not valid in that
    // encoding, its characters are shown unchanged.
    if (NS_FAILED(CopyMUTF7toUTF16(nsCString(name), shown))) CopyASCIItoUTF16(nsCString(name), shown);
    nsCOMPtr<nsIStringBundle> bundle;
    nsString text;
    PRUnichar* s = nullptr;
    const PRUnichar* params[] = {shown.get()};
    if (NS_SUCCEEDED(NS_GetStringBundle("chrome://messenger/locale/imapMsgs.properties", getter_AddRefs(bundle))) &&
        bundle && NS_SUCCEEDED(bundle->FormatStringFromID(5092, params, 1, &s)) && s)
      text.assign(s);
    NS_Free(s);
    nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    nsCOMPtr<nsIPrompt> prompt;
    if (watcher) watcher->GetNewPrompter(nullptr, getter_AddRefs(prompt));
    // The answer starts as no, so a missing prompter or a failed dialog does not subscribe to
    // anything.
    PRBool yes = PR_FALSE;
    if (prompt && NS_SUCCEEDED(prompt->Confirm(nullptr, text.get(), &yes)) && yes) {
      nsString wide;
      CopyUTF8toUTF16(nsCString(name), wide);
      nsCOMPtr<nsIURI> subscribe;
      imapServer->SubscribeToFolder(wide, PR_TRUE, getter_AddRefs(subscribe));
      nsCOMPtr<nsIMsgMailNewsUrl> subscribeUrl = do_QueryInterface(subscribe);
      // The subscription runs on its own URL. The root folder listens to it if it can, and the
      // window is attached so that the URL is linked to where the user is.
      if (subscribeUrl) {
        subscribeUrl->SetMsgWindow(window);
        nsCOMPtr<nsIMsgFolder> root;
        server->GetRootFolder(getter_AddRefs(root));
        nsCOMPtr<nsIUrlListener> listener = do_QueryInterface(root);
        if (listener) subscribeUrl->RegisterListener(listener);
      }
    }
    // Returned whatever the user answered: the folder is not there to be opened now, so the link
    // needs no channel.
    return NS_ERROR_FAILURE;
  }
  // The window opens the folder by its URI, which is the server's URI, a slash and the name. The
  // error that follows stops NewChannel from loading the same folder a second time through the
  // link.
  if (window) {
    nsCOMPtr<nsIMsgWindowCommands> commands;
    window->GetWindowCommands(getter_AddRefs(commands));
    if (commands) {
      nsCString rootUri;
      server->GetServerURI(rootUri);
      commands->SelectFolder(nsCString(std::string(rootUri) + "/" + name));
    }
    return NS_ERROR_FAILURE;
  }
  // With no mail window, the link's own channel does the work, and the action is set to a full
  // select even if the link asked for the lite one.
  aUrl->SetImapAction(kSelectFolder);
  return NS_OK;
}

// The channel of an "imap:" URL; a link's channel limits it to showing.
NS_IMETHODIMP nsImapService::NewChannel(nsIURI* aURI, nsIChannel** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!aURI) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIImapUrl> url = do_QueryInterface(aURI);
  if (!url) return NS_ERROR_NO_INTERFACE;
  // The mock channel stands in for a connection: it can be returned at once, before the server
  // object has picked one to run the URL.
  nsCOMPtr<nsIImapMockChannel> channel = new nsImapMockChannel();
  channel->SetURI(aURI);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURI);
  nsCOMPtr<nsIMsgWindow> window;
  if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
  // The window's root document shell, when there is one, receives the channel's notifications.
  // Without a window the channel is left without callbacks.
  nsCOMPtr<nsIDocShell> docShell;
  if (window) window->GetRootDocShell(getter_AddRefs(docShell));
  if (docShell) channel->SetNotificationCallbacks(docShell);
  url->SetMockChannel(channel);
  PRBool link = PR_FALSE;
  url->GetExternalLinkUrl(&link);
  nsImapAction action = 0;
  url->GetImapAction(&action);
  // A link to a folder goes to the folder; any other link keeps its
  // channel, which limits it to showing.
  if (link && (action == kSelectFolder || action == kLiteSelectFolder)) {
    nsresult rv = FollowFolderLink(url);
    if (NS_FAILED(rv)) {
      // The URL was given the channel before the link was followed, so it has to let go of it
      // here; otherwise it would keep a channel the caller did not receive.
      url->SetMockChannel(nullptr);
      return rv;
    }
  }
  *aResult = channel.forget().take();
  return NS_OK;
}

NS_IMETHODIMP nsImapService::GetCacheSession(nsICacheSession** aSession) {
  NS_ENSURE_ARG_POINTER(aSession);
  *aSession = nullptr;
  // The session is created on first use and shared by later callers. A failure returns before
  // anything is handed out, and a later call tries again.
  if (!mCacheSession) {
    nsresult rv;
    nsCOMPtr<nsICacheService> cache = do_GetService(NS_CACHESERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = cache->CreateSession("IMAP-memory-only", nsICache::STORE_IN_MEMORY, nsICache::STREAM_BASED, getter_AddRefs(mCacheSession));
    if (NS_FAILED(rv)) return rv;
    // Expired entries are still handed out and not discarded on opening, so age alone does not
    // remove a cached message.
    mCacheSession->SetDoomEntriesIfExpired(PR_FALSE);
  }
  // The member keeps its reference, and the caller gets one of its own to release.
  NS_ADDREF(*aSession = mCacheSession);
  return NS_OK;
}
