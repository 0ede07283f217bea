/*
 * Takes messages that have just been written to an inbox file, checks them for duplicates, runs
 * the incoming filters on them and enters the remaining ones in the folder's summary. Init sets
 * the parser to the end of the inbox file and loads the filter lists; PublishMsgHeader then
 * handles each parsed message, and the lists call back into ApplyFilterHit through ApplyFilters. A
 * move copies the last message out of the inbox file and cuts the file back to where that message
 * began, so file length, m_position and m_curHdrOffset have to agree. Forwards, replies and moves
 * to IMAP folders are only queued during filtering. ApplyForwardAndReplyFilter and EndMsgDownload
 * carry them out later.
 */
#include "nsParseNewMail.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFileStreams.h"
#include "nsILocalFile.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsISupportsArray.h"
#include "nsIWeakReference.h"
#include "nsMemory.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIOutputStream.h"
#include "nsIRDFService.h"
#include "nsISeekableStream.h"
#include "nsImapMoveCoalescer.h"
#include "nsLog.h"
#include "nsMsgUtils.h"
#include "nsNewMailHooks.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(NewMailLog, "NEWMAIL")

namespace {

// These are compared with the server's incoming duplicate action. An action of 0 skips the
// duplicate check altogether, and a value outside 1 to 3 leaves a duplicate's file data and flags
// untouched.
constexpr int32_t kDupDelete = 1;
constexpr int32_t kDupMoveToTrash = 2;
constexpr int32_t kDupMarkRead = 3;
constexpr uint32_t kCopyBufferStart = 10240;
constexpr uint32_t kCopyBufferMin = 512;
// Read-write, create.
constexpr int32_t kAppendFlags = 0x04 | 0x08;

// Bytes from aSize onward are dropped, so passing a message's start offset removes that message
// and whatever follows it.
nsresult TruncateFile(nsILocalFile* aFile, uint32_t aSize) {
  return aFile ? aFile->SetFileSize(int64_t(aSize)) : NS_ERROR_NULL_POINTER;
}

// Having a parent is the test for a folder that really exists, because RDF hands out a resource
// for a well-formed URI whether or not there is a folder behind it. A null folder counts as having
// none.
bool HasParent(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgFolder> parent;
  return aFolder && NS_SUCCEEDED(aFolder->GetParent(getter_AddRefs(parent))) && parent;
}

// The folder a filter names. One on disk whose server's folder tree was not
// read in this run is found by reading that tree; a folder that is nowhere
// comes back without a parent.
nsresult FindTargetFolder(const nsACString& aUri, nsIMsgFolder** aFolder) {
  *aFolder = nullptr;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(aUri, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsIMsgFolder> root;
  // Only a parentless folder causes the tree to be read, so folders that are already known cost no
  // disk access.
  if (!HasParent(folder) && NS_SUCCEEDED(folder->GetServer(getter_AddRefs(server))) && server &&
      NS_SUCCEEDED(server->GetRootFolder(getter_AddRefs(root))) && root) {
    nsCOMPtr<nsISimpleEnumerator> children;
    // Called for its effect of reading the folder tree; the enumerator itself is not used. It has
    // to come before the lookup below, which could otherwise miss a folder that exists on disk.
    root->GetSubFolders(getter_AddRefs(children));
    nsCOMPtr<nsIMsgFolder> found;
    root->GetChildWithURI(aUri, PR_TRUE, PR_FALSE, getter_AddRefs(found));
    if (found) folder = found;
  }
  // The reference passes to the caller. Success here does not mean that the folder exists, so
  // callers still have to check for a parent.
  folder.forget(aFolder);
  return NS_OK;
}

}  // namespace

// One instance, built on first use, is shared by all callers, so a hook set through the returned
// reference is seen by DisableFilterForFolder.
nsNewMailDriverHooks& NewMailDriverHooks() {
  static nsNewMailDriverHooks hooks;
  return hooks;
}

// Reference counting stays with the base class. The one interface added is the callback through
// which a filter list reports a hit, which is why ApplyFilters can pass this object along.
NS_IMPL_ADDREF_INHERITED(nsParseNewMailState, nsMsgMailboxParser)
NS_IMPL_RELEASE_INHERITED(nsParseNewMailState, nsMsgMailboxParser)
NS_INTERFACE_MAP_BEGIN(nsParseNewMailState)
  NS_INTERFACE_MAP_ENTRY(nsIMsgFilterHitNotify)
NS_INTERFACE_MAP_END_INHERITING(nsMsgMailboxParser)

nsParseNewMailState::nsParseNewMailState() = default;
nsParseNewMailState::~nsParseNewMailState() = default;

// Call this before parsing starts and before new mail is appended, since the current file length
// becomes the offset of the first new message. With an inbox of 48000 bytes, m_position,
// m_envelope_pos and m_headerstartpos all start at 48000. A null aOutStream is accepted, but moves
// then fail with NS_MSG_ERROR_NO_INBOX_STREAM.
nsresult nsParseNewMailState::Init(nsIMsgFolder* aRootFolder, nsIMsgFolder* aDownloadFolder,
                                   nsILocalFile* aInboxFile, nsIOutputStream* aOutStream,
                                   nsIMsgWindow* aMsgWindow, PRBool aDownloadingToTempFile) {
  if (!aRootFolder || !aDownloadFolder || !aInboxFile) return NS_ERROR_NULL_POINTER;
  int64_t size = 0;
  aInboxFile->GetFileSize(&size);
  m_position = uint32_t(size);
  m_envelope_pos = m_headerstartpos = m_position;
  m_rootFolder = aRootFolder;
  m_downloadFolder = aDownloadFolder;
  m_inboxFile = aInboxFile;
  m_outputStream = aOutStream;
  m_msgWindow = aMsgWindow;
  m_downloadingToTempFile = aDownloadingToTempFile;
  m_folder = do_GetWeakReference(aDownloadFolder);

  nsresult rv;
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = dbService->OpenFolderDB(aDownloadFolder, PR_TRUE, PR_FALSE, getter_AddRefs(m_mailDB));
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aRootFolder->GetServer(getter_AddRefs(server));
  // Having no server is not an error: both filter lists stay unset and messages go to the summary
  // unfiltered.
  if (NS_SUCCEEDED(rv) && server) {
    server->GetFilterList(aMsgWindow, getter_AddRefs(m_filterList));
    if (m_filterList) server->ConfigureTemporaryFilters(m_filterList);
    // A deferred account's mail lands in another account's folders: that
    // account's filters run too.
    nsCOMPtr<nsIMsgFolder> deliveryRoot;
    server->GetRootMsgFolder(getter_AddRefs(deliveryRoot));
    // The second list is loaded only when the two roots differ. For an ordinary account they are
    // the same folder, and loading it again would run the same filters twice on each message.
    if (deliveryRoot && deliveryRoot != aRootFolder) {
      nsCOMPtr<nsIMsgIncomingServer> deferredServer;
      deliveryRoot->GetServer(getter_AddRefs(deferredServer));
      if (deferredServer) deferredServer->GetFilterList(aMsgWindow, getter_AddRefs(m_deferredToServerFilterList));
    }
  }
  // Reached only once the summary is open, because the filter actions and the publishing of
  // headers work on it.
  m_disableFilters = false;
  return NS_OK;
}

void nsParseNewMailState::DoneParsingFolder(nsresult) {
  // The base parses a last line without its end and publishes the header.
  nsMsgMailboxParser::DoneParsingFolder(NS_OK);
  // The buffer is released after the base call, not before, because publishing the last header can
  // still trigger a move that copies through it. AppendMsgFromFile allocates it again when it
  // finds it empty.
  m_ibuffer.clear();
  m_ibuffer.shrink_to_fit();
}

// Decides the fate of one finished message. A duplicate gets the server's duplicate action instead
// of the filters; other messages are filtered. What was neither removed nor moved is then added to
// the summary, and m_newMsgHdr is cleared so that the next message starts with no header.
void nsParseNewMailState::PublishMsgHeader(nsIMsgWindow* aMsgWindow) {
  FinishHeader();
  if (!m_newMsgHdr) return;
  PRBool moved = PR_FALSE;
  if (!m_disableFilters) {
    uint32_t msgOffset = 0;
    m_newMsgHdr->GetMessageOffset(&msgOffset);
    // MoveIncorporatedMessage takes the message's position from this member, not from the header.
    // It has to be set before the duplicate branch, which can move to the trash without passing
    // through ApplyFilters.
    m_curHdrOffset = msgOffset;
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (m_rootFolder) m_rootFolder->GetServer(getter_AddRefs(server));
    int32_t dupAction = 0;
    if (server) server->GetIncomingDuplicateAction(&dupAction);
    PRBool isDup = PR_FALSE;
    if (dupAction && server) server->IsNewHdrDuplicate(m_newMsgHdr, &isDup);
    if (isDup) {
      switch (dupAction) {
        case kDupDelete: {
          // The stream is closed while the file is shortened, then reopened and placed at the end
          // so that the next message is appended there.
          if (m_outputStream) m_outputStream->Close();
          nsresult rv = TruncateFile(m_inboxFile, msgOffset);
          if (NS_FAILED(rv)) m_rootFolder->ThrowAlertMsg("dupDeleteFolderTruncateFailed", aMsgWindow);
          if (m_outputStream) {
            MsgReopenFileStream(m_inboxFile, m_outputStream);
            nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(m_outputStream);
            if (seekable) seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);
          }
          if (m_mailDB) m_mailDB->RemoveHeaderMdbRow(m_newMsgHdr);
          if (NS_SUCCEEDED(rv)) {
            // The cut moved the end of the file, so the parser's offsets must follow. If the
            // duplicate began at 8000 and ended at 9500, the next message starts at 8000 again.
            // After a failed cut the bytes are still there and the offsets stay as they were.
            m_position = m_envelope_pos = msgOffset;
            m_state = nsIMsgParseMailMsgStateValues::ParseBodyState;
          }
          break;
        }
        case kDupMoveToTrash: {
          // A null filter is passed on below because no filter asked for this move, so a trash
          // folder that cannot take messages leads to no filter being disabled.
          nsCOMPtr<nsIMsgFolder> trash;
          if (NS_SUCCEEDED(GetTrashFolder(getter_AddRefs(trash))) && trash)
            MoveIncorporatedMessage(m_newMsgHdr, m_mailDB, trash, nullptr, aMsgWindow);
          break;
        }
        case kDupMarkRead:
          MarkFilteredMessageRead(m_newMsgHdr);
          break;
        default:
          break;
      }
      int32_t numNew = 0;
      m_downloadFolder->GetNumNewMessages(PR_FALSE, &numNew);
      m_downloadFolder->SetNumNewMessages(numNew - 1);
      // A duplicate marked read stays in the inbox file: without its entry
      // it would be hidden until a rebuild brought it back unread.
      if (dupAction != kDupMarkRead) {
        m_newMsgHdr = nullptr;
        return;
      }
    } else {
      ApplyFilters(&moved, aMsgWindow, msgOffset);
    }
  }
  // A moved message already has its header in the destination's summary, so adding it here as well
  // would list it in two folders.
  if (!moved && m_mailDB) {
    uint32_t flags = 0, newFlags = 0;
    m_newMsgHdr->GetFlags(&flags);
    // The flags are read after the filters ran, so a message that a filter marked read does not
    // get the New flag.
    if (!(flags & nsMsgMessageFlags::Read)) m_newMsgHdr->OrFlags(nsMsgMessageFlags::New, &newFlags);
    m_mailDB->AddNewHdrToDB(m_newMsgHdr, PR_TRUE);
    nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
    if (notifier) notifier->NotifyItemAdded(m_newMsgHdr);
  }
  m_newMsgHdr = nullptr;
}

// Runs the account's own filters and then, if the message is still in place, those of the account
// it is delivered to. ApplyFilterHit reports back through m_msgMovedByFilter, which is why that
// flag is reset first. The returned code is that of the last list run.
nsresult nsParseNewMailState::ApplyFilters(PRBool* aMoved, nsIMsgWindow* aMsgWindow, uint32_t aMsgOffset) {
  m_msgMovedByFilter = false;
  m_curHdrOffset = aMsgOffset;
  nsresult rv = NS_OK;
  if (!m_disableFilters && m_rootFolder && m_newMsgHdr) {
    nsCOMPtr<nsIMsgFolder> inbox = m_downloadFolder;
    if (!inbox) m_rootFolder->GetFolderWithFlags(nsMsgFolderFlags::Inbox, getter_AddRefs(inbox));
    // Remembered so that ApplyFilterHit can recognise a move whose target is the inbox the message
    // is already in.
    if (inbox) inbox->GetURI(m_inboxUri);
    char* headers = nullptr;
    int32_t headersLength = 0;
    GetAllHeaders(&headers, &headersLength);
    if (m_filterList)
      rv = m_filterList->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, m_newMsgHdr, inbox, m_mailDB, headers,
                                           uint32_t(headersLength), this, aMsgWindow, nullptr);
    // Once the message has been moved, its bytes are gone from the inbox file and m_curHdrOffset
    // no longer points at it, so a second list must not act on it.
    if (!m_msgMovedByFilter && m_deferredToServerFilterList)
      rv = m_deferredToServerFilterList->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, m_newMsgHdr, inbox, m_mailDB,
                                                           headers, uint32_t(headersLength), this, aMsgWindow,
                                                           nullptr);
  }
  if (aMoved) *aMoved = m_msgMovedByFilter;
  return rv;
}

// Called by the filter list for a filter that matched the current message. It carries out the
// filter's actions in sorted order and clears *aApplyMore when later actions must not run, for
// instance because the message has left the inbox.
NS_IMETHODIMP nsParseNewMailState::ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow* aMsgWindow,
                                                  PRBool* aApplyMore) {
  if (!aApplyMore) return NS_ERROR_NULL_POINTER;
  if (!aFilter) return NS_ERROR_NULL_POINTER;
  *aApplyMore = PR_TRUE;
  // A local reference keeps the header alive for the whole run of actions, independent of the
  // member.
  nsCOMPtr<nsIMsgDBHdr> msgHdr = m_newMsgHdr;
  bool msgIsNew = true;
  nsresult rv;
  nsCOMPtr<nsISupportsArray> actions = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = aFilter->GetSortedActionList(actions);
  if (NS_FAILED(rv)) return rv;
  uint32_t count = 0;
  actions->Count(&count);
  PRBool logging = PR_FALSE;
  nsCOMPtr<nsIMsgFilterList> list;
  if (count) {
    aFilter->GetFilterList(getter_AddRefs(list));
    if (list) list->GetLoggingEnabled(&logging);
  }
  // Checking *aApplyMore in the condition lets a case stop the remaining actions just by clearing
  // it; the break statements inside the switch leave only the switch.
  for (uint32_t i = 0; i < count && *aApplyMore; ++i) {
    nsCOMPtr<nsIMsgRuleAction> action;
    actions->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(action));
    if (!action) continue;
    nsMsgRuleActionType type;
    if (NS_FAILED(action->GetType(&type))) continue;
    nsCString target;
    if (type == nsMsgFilterAction::MoveToFolder || type == nsMsgFilterAction::CopyToFolder) {
      action->GetTargetFolderUri(target);
      // An action without a target is passed over on its own, and the filter's other actions still
      // run.
      if (target.IsEmpty()) continue;
    }
    switch (type) {
      // Deleting is a move to the trash, so this only fills in the target and falls through. The
      // Read flag is set before the move so that the header copied to the trash carries it and is
      // not counted as new there.
      case nsMsgFilterAction::Delete: {
        nsCOMPtr<nsIMsgFolder> trash;
        if (NS_SUCCEEDED(GetTrashFolder(getter_AddRefs(trash))) && trash) trash->GetURI(target);
        uint32_t flags;
        msgHdr->OrFlags(nsMsgMessageFlags::Read, &flags);
        msgIsNew = false;
        [[fallthrough]];
      }
      case nsMsgFilterAction::MoveToFolder: {
        // The target is empty when a delete found no trash folder. In that case, and when the
        // target is the inbox itself, the message stays where it is and the remaining actions are
        // dropped.
        if (target.IsEmpty() || target.EqualsIgnoreCase(m_inboxUri.get())) {
          *aApplyMore = PR_FALSE;
          break;
        }
        nsCOMPtr<nsIMsgFolder> dest;
        FindTargetFolder(target, getter_AddRefs(dest));
        if (StringBeginsWith(target, nsCString("imap:"))) {
          // Moves to IMAP folders are collected by message key and played back in EndMsgDownload.
          // Until then m_msgMovedByFilter stays false, so PublishMsgHeader still enters the
          // message in the local summary.
          if (!m_moveCoalescer) m_moveCoalescer = new (std::nothrow) nsImapMoveCoalescer(m_downloadFolder, aMsgWindow);
          if (!m_moveCoalescer) return NS_ERROR_OUT_OF_MEMORY;
          nsMsgKey key = nsMsgKey_None;
          msgHdr->GetMessageKey(&key);
          if (dest) m_moveCoalescer->AddMove(dest, key);
          if (logging) aFilter->LogRuleHit(action, msgHdr);
          msgIsNew = false;
        } else if (!dest) {
          // Not a folder's URI at all.
          DisableFilterForFolder(aFilter, nullptr, target, aMsgWindow);
          if (logging) aFilter->LogRuleHit(action, msgHdr);
        } else {
          rv = MoveIncorporatedMessage(msgHdr, m_mailDB, dest, aFilter, aMsgWindow);
          m_msgMovedByFilter = NS_SUCCEEDED(rv);
          if (m_msgMovedByFilter) {
            if (logging) aFilter->LogRuleHit(action, msgHdr);
            // The destination now has its own header under a new key, so the old row would point
            // at bytes that have been cut from the inbox file.
            if (!m_downloadingToTempFile && m_mailDB) m_mailDB->RemoveHeaderMdbRow(msgHdr);
          } else if (rv == NS_MSG_ERROR_CANNOT_FILE_MESSAGES && logging) {
            // The filter is off now: its entry says the folder is missing.
            aFilter->LogRuleHit(action, msgHdr);
          }
        }
        *aApplyMore = PR_FALSE;
        break;
      }
      case nsMsgFilterAction::ChangePriority: {
        nsMsgPriorityValue priority;
        action->GetPriority(&priority);
        msgHdr->SetPriority(priority);
        break;
      }
      case nsMsgFilterAction::MarkRead:
        MarkFilteredMessageRead(msgHdr);
        msgIsNew = false;
        break;
      case nsMsgFilterAction::KillThread:
        msgHdr->SetUint32Property("ProtoThreadFlags", nsMsgMessageFlags::Ignored);
        break;
      case nsMsgFilterAction::WatchThread: {
        uint32_t flags;
        msgHdr->OrFlags(nsMsgMessageFlags::Watched, &flags);
        break;
      }
      case nsMsgFilterAction::MarkFlagged: {
        // The header is not in the summary yet: marking it through the
        // summary would find nothing to mark.
        uint32_t flags;
        msgHdr->OrFlags(nsMsgMessageFlags::Marked, &flags);
        break;
      }
      case nsMsgFilterAction::Label: {
        uint32_t label = 0;
        action->GetLabel(&label);
        nsMsgKey key = nsMsgKey_None;
        msgHdr->GetMessageKey(&key);
        if (m_mailDB) m_mailDB->SetLabel(key, label);
        break;
      }
      case nsMsgFilterAction::Reply: {
        nsCString value;
        action->GetStrValue(value);
        m_replyTemplateUri.push_back(value);
        // A later move in the same filter replaces this header with the one in the destination
        // folder, so the reply is made from the message's final place.
        m_msgToForwardOrReply = msgHdr;
        break;
      }
      case nsMsgFilterAction::Forward: {
        nsCString value;
        action->GetStrValue(value);
        m_forwardTo.push_back(value);
        m_msgToForwardOrReply = msgHdr;
        break;
      }
      case nsMsgFilterAction::StopExecution:
        *aApplyMore = PR_FALSE;
        break;
      case nsMsgFilterAction::DeleteFromPop3Server: {
        nsCOMPtr<nsIMsgFolder> folder;
        msgHdr->GetFolder(getter_AddRefs(folder));
        nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
        if (local) {
          nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
          if (messages) {
            messages->AppendElement(msgHdr, PR_FALSE);
            local->MarkMsgsOnPop3Server(messages, 3);
          }
          uint32_t flags = 0;
          msgHdr->GetFlags(&flags);
          // For a partial message the moved flag is raised although no bytes are moved. It keeps
          // PublishMsgHeader from adding the header to the summary and ApplyFilters from running
          // the second list.
          if (flags & nsMsgMessageFlags::Partial) {
            m_msgMovedByFilter = true;
            msgIsNew = false;
          }
        }
        break;
      }
      case nsMsgFilterAction::FetchBodyFromPop3Server: {
        uint32_t flags = 0;
        msgHdr->GetFlags(&flags);
        nsCOMPtr<nsIMsgFolder> folder;
        msgHdr->GetFolder(getter_AddRefs(folder));
        nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
        if ((flags & nsMsgMessageFlags::Partial) && local) {
          nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
          if (messages) {
            messages->AppendElement(msgHdr, PR_FALSE);
            local->MarkMsgsOnPop3Server(messages, 2);
          }
          // As with a partial message deleted from the server, the flag keeps the header out of
          // the summary. Here the filter's remaining actions are stopped too.
          m_msgMovedByFilter = true;
          msgIsNew = false;
          *aApplyMore = PR_FALSE;
        }
        break;
      }
      case nsMsgFilterAction::JunkScore: {
        int32_t score = 0;
        action->GetJunkScore(&score);
        nsCString text;
        text.AppendInt(score);
        msgHdr->SetStringProperty("junkscore", text.get());
        msgHdr->SetStringProperty("junkscoreorigin", "filter");
        // Only the full score takes the message out of the new count; a score of 50, for example,
        // is stored but leaves the count alone.
        if (score == 100) msgIsNew = false;
        break;
      }
      case nsMsgFilterAction::CopyToFolder: {
        nsCString rootUri;
        if (m_rootFolder) m_rootFolder->GetURI(rootUri);
        nsCOMPtr<nsIMsgFolder> dest;
        if (target.Equals(rootUri)) break;
        FindTargetFolder(target, getter_AddRefs(dest));
        // This is also true when no folder was found. DisableFilterForFolder accepts a null folder
        // and then shows the alert through the download folder.
        if (!HasParent(dest)) {
          DisableFilterForFolder(aFilter, dest, target, aMsgWindow);
        } else {
          nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
          if (NS_FAILED(rv)) return rv;
          messages->AppendElement(msgHdr, PR_FALSE);
          nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
          if (NS_FAILED(rv)) return rv;
          // The message remains in the inbox, so unlike a move this leaves *aApplyMore set and
          // later actions still run.
          rv = copyService->CopyMessages(m_downloadFolder, messages, dest, PR_FALSE, nullptr, aMsgWindow, PR_FALSE);
          if (NS_FAILED(rv)) return rv;
          if (std::find(m_filterTargetFolders.begin(), m_filterTargetFolders.end(), dest) ==
              m_filterTargetFolders.end())
            m_filterTargetFolders.push_back(dest);
        }
        break;
      }
      default:
        break;
    }
    // Move and delete write their log entry inside their own case, because there the outcome
    // decides whether a hit is logged. For a move it also has to happen before the header's row is
    // removed.
    if (logging && type != nsMsgFilterAction::MoveToFolder && type != nsMsgFilterAction::Delete)
      aFilter->LogRuleHit(action, msgHdr);
  }
  // Several actions can clear msgIsNew, yet the count drops by only one per call. With "mark read"
  // and "junk score 100" in one filter, a count of 5 becomes 4. The count is not taken below zero.
  if (!msgIsNew) {
    int32_t numNew = 0;
    m_downloadFolder->GetNumNewMessages(PR_FALSE, &numNew);
    if (numNew > 0) m_downloadFolder->SetNumNewMessages(numNew - 1);
    m_numNotNewMessages++;
  }
  return NS_OK;
}

// Starts from the download folder's server, so the trash belongs to the account in which the mail
// is stored. Failure is returned when there is no trash folder, and *aTrashFolder is then null.
nsresult nsParseNewMailState::GetTrashFolder(nsIMsgFolder** aTrashFolder) {
  if (!aTrashFolder || !m_downloadFolder) return NS_ERROR_NULL_POINTER;
  *aTrashFolder = nullptr;
  nsCOMPtr<nsIMsgIncomingServer> server;
  m_downloadFolder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIMsgFolder> root;
  if (server) server->GetRootMsgFolder(getter_AddRefs(root));
  if (root) root->GetFolderWithFlags(nsMsgFolderFlags::Trash, aTrashFolder);
  return *aTrashFolder ? NS_OK : NS_ERROR_FAILURE;
}

// Goes through the summary when one is open and otherwise falls back to setting the flag on the
// header alone.
void nsParseNewMailState::MarkFilteredMessageRead(nsIMsgDBHdr* aMsgHdr) {
  if (m_mailDB) {
    m_mailDB->MarkHdrRead(aMsgHdr, PR_TRUE, nullptr);
  } else {
    uint32_t flags;
    aMsgHdr->OrFlags(nsMsgMessageFlags::Read, &flags);
  }
}

// Appends aSize bytes, starting at aOffset of aInput, to aDestFile. The caller cuts the source
// afterwards, so a partial copy has to be reported as an error, and the destination is then
// restored to its former length.
nsresult nsParseNewMailState::AppendMsgFromFile(nsIInputStream* aInput, uint32_t aOffset, uint32_t aSize,
                                                nsILocalFile* aDestFile) {
  nsCOMPtr<nsISeekableStream> inSeek = do_QueryInterface(aInput);
  if (!inSeek) return NS_ERROR_NO_INTERFACE;
  nsresult rv = inSeek->Seek(nsISeekableStream::NS_SEEK_SET, int64_t(aOffset));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = out->Init(aDestFile, kAppendFlags, 0600, 0);
  nsCOMPtr<nsISeekableStream> outSeek = do_QueryInterface(out);
  int64_t start = 0;
  // The open flags neither truncate nor force appending, so without this seek the write would
  // begin at offset 0, over the folder's first message. The position found is kept as the length
  // to return to on failure.
  if (NS_SUCCEEDED(rv) && outSeek) rv = outSeek->Seek(nsISeekableStream::NS_SEEK_END, 0);
  if (NS_SUCCEEDED(rv) && outSeek) rv = outSeek->Tell(&start);
  if (NS_FAILED(rv) || !outSeek) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;

  if (m_ibuffer.empty()) {
    // Under memory pressure the request is halved until one succeeds: 10240, 5120, 2560, 1280,
    // 640. The next half, 320, is below the minimum and ends the loop. The buffer is kept for
    // later messages.
    for (uint32_t size = kCopyBufferStart; size >= kCopyBufferMin; size /= 2) {
      try {
        m_ibuffer.resize(size);
        break;
      } catch (const std::bad_alloc&) {
      }
    }
    if (m_ibuffer.empty()) return NS_OK;
  }
  uint32_t left = aSize;
  while (left > 0) {
    // With a buffer of 10240 bytes, a message of 25000 bytes goes over in pieces of 10240, 10240
    // and 4520. A read may return less than asked for, so the remainder goes down by what was
    // read, not by the chunk size.
    uint32_t chunk = std::min<uint32_t>(left, uint32_t(m_ibuffer.size()));
    uint32_t read = 0, written = 0;
    rv = aInput->Read(m_ibuffer.data(), chunk, &read);
    // Fewer bytes than the message has: the copy is no copy.
    if (NS_FAILED(rv) || read == 0) break;
    rv = out->Write(m_ibuffer.data(), read, &written);
    // A short write can come with a success code, so the byte count is compared as well and turned
    // into an error.
    if (NS_FAILED(rv) || written != read) {
      rv = NS_FAILED(rv) ? rv : NS_MSG_ERROR_WRITING_MAIL_FOLDER;
      break;
    }
    left -= read;
  }
  // The inbox is cut back after this: the copy must be on disk first.
  if (left == 0 && NS_SUCCEEDED(rv)) rv = out->Sync();
  out->Close();
  // Both tests are needed: an early end of the input leaves rv successful with bytes outstanding,
  // while a failed Sync leaves nothing outstanding but an error in rv.
  if (left != 0 || NS_FAILED(rv)) {
    PR_LOG(NewMailLog(), PR_LOG_WARNING, ("filter move: copy of %u bytes failed with %u left", aSize, left));
    // Cuts off whatever part was written, so that the destination folder does not end in half a
    // message.
    aDestFile->SetFileSize(start);
    return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
  return NS_OK;
}

// Turns off a filter whose target cannot take messages and tells the user. The list is saved at
// once, so the filter stays off in later sessions and does not raise the same alert for every
// message.
void nsParseNewMailState::DisableFilterForFolder(nsIMsgFilter* aFilter, nsIMsgFolder* aDestFolder,
                                                 const nsACString& aUri, nsIMsgWindow* aMsgWindow) {
  aFilter->SetEnabled(PR_FALSE);
  nsCOMPtr<nsIMsgFilterList> list;
  aFilter->GetFilterList(getter_AddRefs(list));
  if (!list) list = m_filterList;
  if (list) list->SaveToDefaultFile();
  // A target that names no folder at all is alerted through the inbox.
  nsCOMPtr<nsIMsgFolder> alertFolder = aDestFolder ? aDestFolder : m_downloadFolder.get();
  if (!alertFolder) return;
  alertFolder->ThrowAlertMsg("filterDisabled", aMsgWindow);
  nsCString uri(aUri);
  PR_LOG(NewMailLog(), PR_LOG_WARNING, ("filter disabled: its folder %s cannot take messages", uri.get()));
  // Without a window the hook, if one is set, receives the alert text as UTF-8 together with the
  // target's URI.
  if (!aMsgWindow && NewMailDriverHooks().onFilterAlert) {
    nsString text;
    alertFolder->GetStringWithFolderNameFromBundle("filterDisabled", text);
    NewMailDriverHooks().onFilterAlert(NS_ConvertUTF16toUTF8(text).get(), uri.get());
  }
}

// Moves the message at m_curHdrOffset, which must be the last one in the inbox file because
// everything from that offset on is cut away. The order guards against loss: the copy is complete
// in the destination before the inbox is shortened. aFilter may be null, and then nothing is
// disabled when the folder is unusable.
nsresult nsParseNewMailState::MoveIncorporatedMessage(nsIMsgDBHdr* aMailHdr, nsIMsgDatabase* aSourceDB,
                                                      nsIMsgFolder* aDestFolder, nsIMsgFilter* aFilter,
                                                      nsIMsgWindow* aMsgWindow) {
  if (!aMailHdr || !aDestFolder) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgFolder> parent;
  aDestFolder->GetParent(getter_AddRefs(parent));
  PRBool canFile = PR_FALSE;
  if (parent) aDestFolder->GetCanFileMessages(&canFile);
  if (!parent || !canFile) {
    if (aFilter) {
      nsCString uri;
      aDestFolder->GetURI(uri);
      DisableFilterForFolder(aFilter, aDestFolder, uri, aMsgWindow);
    }
    return NS_MSG_ERROR_CANNOT_FILE_MESSAGES;
  }
  nsCOMPtr<nsIMsgLocalMailFolder> localDest = do_QueryInterface(aDestFolder);
  if (localDest) {
    PRBool tooBig = PR_FALSE;
    localDest->WarnIfLocalFileTooBig(aMsgWindow, &tooBig);
    if (tooBig) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
  // The cast picks one fixed nsISupports pointer as the holder. The same pointer has to be used to
  // release the semaphore, and each return from here on must release it or the folder stays
  // locked.
  nsISupports* holder = static_cast<nsIMsgParseMailMsgState*>(this);
  nsresult rv = aDestFolder->AcquireSemaphore(holder);
  if (NS_FAILED(rv)) {
    aDestFolder->ThrowAlertMsg("filterFolderDeniedLocked", aMsgWindow);
    return rv;
  }
  if (!m_outputStream) {
    aDestFolder->ReleaseSemaphore(holder);
    return NS_MSG_ERROR_NO_INBOX_STREAM;
  }
  // Whatever the caller wrote must be in the file before it is read back.
  m_outputStream->Flush();
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(m_outputStream);
  if (seekable) seekable->Seek(nsISeekableStream::NS_SEEK_SET, int64_t(m_curHdrOffset));
  nsCOMPtr<nsILocalFile> destFile;
  aDestFolder->GetFilePath(getter_AddRefs(destFile));
  int64_t destSize = 0;
  if (destFile) destFile->GetFileSize(&destSize);
  // The key is the offset at which the message will start in the destination file, so the size has
  // to be read before the copy. If the folder holds 5000 bytes and the message has 1200, the key
  // is 5000 and the file grows to 6200.
  nsMsgKey newKey = nsMsgKey(destSize);
  nsCOMPtr<nsIMsgDatabase> destDB;
  if (!localDest) {
    aDestFolder->ReleaseSemaphore(holder);
    return NS_MSG_ERROR_NOT_LOCAL_FOLDER;
  }
  localDest->GetDatabaseWOReparse(getter_AddRefs(destDB));

  uint32_t msgSize = 0;
  aMailHdr->GetMessageSize(&msgSize);
  // The message is read back through the inbox's own output stream, which therefore has to support
  // reading too. If it does not, the move ends in the write failure branch with the inbox
  // untouched.
  nsCOMPtr<nsIInputStream> input = do_QueryInterface(m_outputStream);
  rv = input ? AppendMsgFromFile(input, m_curHdrOffset, msgSize, destFile) : NS_ERROR_NO_INTERFACE;
  if (NS_FAILED(rv)) {
    if (destDB) destDB->Close(PR_TRUE);
    aDestFolder->ReleaseSemaphore(holder);
    aDestFolder->ThrowAlertMsg("filterFolderWriteFailed", aMsgWindow);
    return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }

  bool movedMsgIsNew = false;
  // A missing summary does not stop the move. The bytes are still transferred, and only the work
  // on the header and the totals is left out.
  if (destDB) {
    nsCOMPtr<nsIMsgDBHdr> newHdr;
    destDB->CopyHdrFromExistingHdr(newKey, aMailHdr, PR_FALSE, getter_AddRefs(newHdr));
    if (newHdr) {
      uint32_t flags = 0, out;
      newHdr->GetFlags(&flags);
      char* score = nullptr;
      newHdr->GetStringProperty("junkscore", &score);
      // A message counts as new in the destination only if it is unread and its junk score is
      // absent or zero. A score of "100" set by an earlier action therefore keeps it from being
      // announced.
      bool scoreZero = !score || atoi(score) == 0;
      if (score) NS_Free(score);
      if (!(flags & nsMsgMessageFlags::Read) && scoreZero) {
        newHdr->OrFlags(nsMsgMessageFlags::New, &out);
        destDB->AddToNewList(newKey);
        movedMsgIsNew = true;
      }
      destDB->AddNewHdrToDB(newHdr, PR_TRUE);
      nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
      if (notifier) notifier->NotifyItemAdded(newHdr);
      // The old header describes bytes that are about to be cut away, so queued forwards and
      // replies are pointed at the copy.
      m_msgToForwardOrReply = newHdr;
    }
    if (movedMsgIsNew) aDestFolder->SetHasNewMessages(PR_TRUE);
  }
  // Each folder is listed once, however many messages it receives, so EndMsgDownload runs its
  // closing work on it once.
  if (std::find(m_filterTargetFolders.begin(), m_filterTargetFolders.end(), aDestFolder) ==
      m_filterTargetFolders.end())
    m_filterTargetFolders.push_back(aDestFolder);

  m_outputStream->Close();
  rv = TruncateFile(m_inboxFile, m_curHdrOffset);
  if (NS_FAILED(rv)) {
    aDestFolder->ThrowAlertMsg("filterFolderTruncateFailed", aMsgWindow);
  } else {
    // The next message will be written where this one began, so parsing has to go on from there.
    // When the cut fails, the message exists in both files. The offsets then stay put, and the
    // error returned makes ApplyFilterHit treat the message as not moved.
    m_position = m_envelope_pos = m_curHdrOffset;
  }
  MsgReopenFileStream(m_inboxFile, m_outputStream);
  // Places the stream at the new end of the inbox, so that the next message is appended and does
  // not overwrite older mail.
  if (seekable) seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);

  aDestFolder->ReleaseSemaphore(holder);
  if (localDest) localDest->RefreshSizeOnDisk();
  aDestFolder->SetFlag(nsMsgFolderFlags::GotNew);
  if (destDB) {
    // Done after the copy and the new header are in place, so the summary is declared valid and
    // committed for the file as it now stands.
    destDB->SetSummaryValid(PR_TRUE);
    aDestFolder->UpdateSummaryTotals(PR_TRUE);
    destDB->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  return rv;
}

// Carries out the forwards and replies queued by ApplyFilterHit. One header serves both queues, so
// this has to run after a message has been filtered and before the next one queues anything;
// otherwise earlier entries would be sent with the later message. A failed action is logged and
// the others still run.
nsresult nsParseNewMailState::ApplyForwardAndReplyFilter(nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIMsgComposeService> compose = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (m_rootFolder) m_rootFolder->GetServer(getter_AddRefs(server));
  if (m_msgToForwardOrReply && compose) {
    for (const auto& to : m_forwardTo) {
      if (to.empty()) continue;
      nsresult rv = compose->ForwardMessage(NS_ConvertUTF8toUTF16(nsCString(to.c_str())), m_msgToForwardOrReply,
                                            aMsgWindow, server);
      if (NS_FAILED(rv)) PR_LOG(NewMailLog(), PR_LOG_WARNING, ("forward filter action failed: 0x%08x", unsigned(rv)));
    }
    for (const auto& uri : m_replyTemplateUri) {
      if (uri.empty()) continue;
      nsresult rv = compose->ReplyWithTemplate(m_msgToForwardOrReply, uri.c_str(), aMsgWindow, server);
      if (NS_FAILED(rv)) PR_LOG(NewMailLog(), PR_LOG_WARNING, ("reply filter action failed: 0x%08x", unsigned(rv)));
    }
  } else if (!m_forwardTo.empty() || !m_replyTemplateUri.empty()) {
    PR_LOG(NewMailLog(), PR_LOG_WARNING, ("%zu forward and %zu reply filter actions not carried out",
                                          m_forwardTo.size(), m_replyTemplateUri.size()));
  }
  // Emptied whether or not the actions succeeded, so nothing is carried over to the next message
  // and a second call finds no work.
  m_forwardTo.clear();
  m_replyTemplateUri.clear();
  m_msgToForwardOrReply = nullptr;
  return NS_OK;
}

// Finishes a download: plays back the queued IMAP moves, then goes through the folders that
// received mail by filter. It empties the list of those folders, so a repeated call does not
// process them again.
nsresult nsParseNewMailState::EndMsgDownload() {
  if (m_moveCoalescer) m_moveCoalescer->PlaybackMoves(PR_FALSE);
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  for (nsIMsgFolder* folder : m_filterTargetFolders) {
    PRBool open = PR_FALSE;
    // Without a mail session the flag keeps its false value, and the folder is handled as one that
    // is not open.
    if (session) session->IsFolderOpenInWindow(folder, &open);
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    // Folders open in a window, as well as trash and inbox folders, are left alone: no filter
    // plugins are run on them and their database stays attached.
    if (open || (flags & (nsMsgFolderFlags::Trash | nsMsgFolderFlags::Inbox))) continue;
    PRBool filtersRun = PR_FALSE;
    folder->CallFilterPlugins(nullptr, &filtersRun);
    // The database is let go only when no plugin was started on the folder, since a running plugin
    // may still need it.
    if (!filtersRun) folder->SetMsgDatabase(nullptr);
  }
  m_filterTargetFolders.clear();
  return NS_OK;
}
