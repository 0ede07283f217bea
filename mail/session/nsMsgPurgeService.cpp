#include "nsMsgPurgeService.h"

#include <prtime.h>
#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISpamSettings.h"
#include "nsISupportsArray.h"
#include "nsLog.h"
#include "nsMailDate.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

PRLogModuleInfo* PurgeLogModule() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("MsgPurge");
  return sModule;
}

#define PURGE_LOG(args) PR_LOG(PurgeLogModule(), PR_LOG_ALWAYS, args)

namespace {
const int64_t kMicrosecondsPerMinute = 60000000;
const int32_t kJunkScoreSpam = 100;
// The decimal value of a whole "junkscore" text; -1 for anything else.
int32_t JunkScoreValue(const nsCString& aText) {
  if (aText.IsEmpty() || aText.Length() > 9) return -1;
  int32_t value = 0;
  for (char c : aText) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}
const char* YesNo(PRBool aValue) { return aValue ? "true" : "false"; }
}  // namespace

int64_t MsgParsePurgeTime(const nsACString& aText) {
  if (aText.IsEmpty()) return 0;
  PRTime time = 0;
  if (TW_ParseDateTime(aText, PR_FALSE, &time) != PR_SUCCESS) return 0;
  return time;
}

void MsgFormatPurgeTime(int64_t aTime, nsACString& aText) {
  PRExplodedTime exploded;
  PR_ExplodeTime(aTime, PR_LocalTimeParameters, &exploded);
  char buffer[128];
  PR_FormatTimeUSEnglish(buffer, sizeof(buffer), "%a %b %d %H:%M:%S %Y", &exploded);
  aText.Assign(buffer);
}

NS_IMPL_ISUPPORTS(nsMsgPurgeService, nsIMsgPurgeService, nsIMsgSearchNotify)

nsMsgPurgeService::~nsMsgPurgeService() {
  if (mPurgeTimer) mPurgeTimer->Cancel();
  if (!mHaveShutdown) Shutdown();
}

NS_IMETHODIMP nsMsgPurgeService::Init() {
  PurgeLogModule();
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) {
    // Zero, and what would make no sense as minutes, keep the defaults.
    int32_t value = 0;
    if (NS_SUCCEEDED(prefs->GetIntPref("mail.purge.min_delay", &value)) && value > 0) mMinDelayBetweenPurges = value;
    if (NS_SUCCEEDED(prefs->GetIntPref("mail.purge.timer_interval", &value)) && value > 0)
      mPurgeTimerInterval = value;
  }
  PURGE_LOG(("mail.purge.min_delay=%d minutes", mMinDelayBetweenPurges));
  PURGE_LOG(("mail.purge.timer_interval=%d minutes", mPurgeTimerInterval));
  SetupNextPurge();
  mHaveShutdown = false;
  return NS_OK;
}

NS_IMETHODIMP nsMsgPurgeService::Shutdown() {
  if (mPurgeTimer) {
    mPurgeTimer->Cancel();
    mPurgeTimer = nullptr;
  }
  // A junk search still out holds this service as its listener.
  if (mSearchSession) {
    mSearchSession->UnregisterListener(this);
    mSearchSession = nullptr;
    mSearchFolder = nullptr;
  }
  mHaveShutdown = true;
  return NS_OK;
}

nsresult nsMsgPurgeService::SetupNextPurge() {
  PURGE_LOG(("setting to check again in %d minutes", mPurgeTimerInterval));
  if (mPurgeTimer) mPurgeTimer->Cancel();
  int64_t delayMs = int64_t(mPurgeTimerInterval) * 60000;
  if (delayMs > 0x7FFFFFFF) delayMs = 0x7FFFFFFF;
  nsresult rv;
  mPurgeTimer = do_CreateInstance(NS_TIMER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return mPurgeTimer->InitWithFuncCallback(OnPurgeTimer, this, uint32_t(delayMs), nsITimer::TYPE_ONE_SHOT);
}

void nsMsgPurgeService::OnPurgeTimer(nsITimer*, void* aClosure) {
  nsRefPtr<nsMsgPurgeService> self = static_cast<nsMsgPurgeService*>(aClosure);
  self->PerformPurge();
}

nsresult nsMsgPurgeService::PerformPurge() {
  PURGE_LOG(("performing purge"));
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> accountManager = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  nsCOMPtr<nsIArray> allServers;
  if (NS_SUCCEEDED(rv)) rv = accountManager->GetAllServers(getter_AddRefs(allServers));
  if (NS_FAILED(rv) || !allServers) {
    SetupNextPurge();
    return rv;
  }
  uint32_t numServers = 0;
  allServers->GetLength(&numServers);
  PURGE_LOG(("%d servers", int(numServers)));

  int64_t now = TW_Now();
  uint64_t startTime = TW_IntervalNowMs();
  bool keepApplyingRetention = true;
  nsCOMPtr<nsIMsgFolder> folderToPurge;
  int64_t oldestPurgeTime = 0;
  int32_t purgeIntervalToUse = 0;
  int64_t minDelay = int64_t(mMinDelayBetweenPurges) * kMicrosecondsPerMinute;

  // A server whose settings cannot be read is passed over; the others and
  // the next pass go on.
  for (uint32_t index = 0; index < numServers; ++index) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_FAILED(allServers->QueryElementAt(index, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server))) ||
        !server)
      continue;

    if (keepApplyingRetention) {
      nsCOMPtr<nsIMsgFolder> rootFolder;
      nsCOMPtr<nsISupportsArray> descendants;
      if (NS_SUCCEEDED(server->GetRootFolder(getter_AddRefs(rootFolder))) && rootFolder &&
          NS_SUCCEEDED(NS_NewISupportsArray(getter_AddRefs(descendants))) &&
          NS_SUCCEEDED(rootFolder->ListDescendants(descendants))) {
        uint32_t count = 0;
        descendants->Count(&count);
        for (uint32_t i = 0; i < count && keepApplyingRetention; ++i) {
          nsCOMPtr<nsIMsgFolder> childFolder;
          descendants->QueryElementAt(i, NS_GET_IID(nsIMsgFolder), getter_AddRefs(childFolder));
          if (!childFolder) continue;
          uint32_t flags = 0;
          childFolder->GetFlags(&flags);
          if (flags & nsMsgFolderFlags::Virtual) continue;
          nsCString lastPurgeText;
          if (NS_FAILED(childFolder->GetStringProperty("LastPurgeTime", lastPurgeText))) continue;
          nsCString uri;
          childFolder->GetURI(uri);
          PURGE_LOG(("%s curFolderLastPurgeTime=%s (if blank, then never)", uri.get(), lastPurgeText.get()));
          int64_t lastPurgeTime = MsgParsePurgeTime(lastPurgeText);
          if (lastPurgeTime == 0 || now > lastPurgeTime + minDelay) {
            PURGE_LOG(("purging %s", uri.get()));
            childFolder->ApplyRetentionSettings();
          }
          if (TW_IntervalNowMs() - startTime > kRetentionBudgetMs) keepApplyingRetention = false;
        }
      }
    }

    nsCString type;
    server->GetType(type);
    nsCString infoContract(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX);
    infoContract.Append(type);
    nsCOMPtr<nsIMsgProtocolInfo> protocolInfo = do_GetService(infoContract.get());
    if (!protocolInfo) continue;
    nsCString realHostName;
    server->GetRealHostName(realHostName);
    PURGE_LOG(("[%d] %s (%s)", int(index), realHostName.get(), type.get()));

    nsCOMPtr<nsISpamSettings> spamSettings;
    if (NS_FAILED(server->GetSpamSettings(getter_AddRefs(spamSettings))) || !spamSettings) continue;
    int32_t spamLevel = 0;
    spamSettings->GetLevel(&spamLevel);
    PURGE_LOG(("[%d] spamLevel=%d (if 0, don't purge)", int(index), spamLevel));
    if (!spamLevel) continue;
    PRBool purgeSpam = PR_FALSE;
    spamSettings->GetPurge(&purgeSpam);
    PURGE_LOG(("[%d] purgeSpam=%s (if false, don't purge)", int(index), YesNo(purgeSpam)));
    if (!purgeSpam) continue;
    nsCString junkFolderURI;
    if (NS_FAILED(spamSettings->GetSpamFolderURI(junkFolderURI))) continue;
    PURGE_LOG(("[%d] junkFolderURI=%s (if empty, don't purge)", int(index), junkFolderURI.get()));
    if (junkFolderURI.IsEmpty()) continue;
    nsCOMPtr<nsIMsgFolder> junkFolder;
    GetExistingFolder(junkFolderURI, getter_AddRefs(junkFolder));
    PURGE_LOG(("[%d] %s exists? %s (if doesn't exist, don't purge)", int(index), junkFolderURI.get(),
               junkFolder ? "true" : "false"));
    if (!junkFolder) continue;

    nsCString junkPurgeText;
    if (NS_FAILED(junkFolder->GetStringProperty("curJunkFolderLastPurgeTime", junkPurgeText))) continue;
    PURGE_LOG(("[%d] %s curJunkFolderLastPurgeTime=%s (if blank, then never)", int(index), junkFolderURI.get(),
               junkPurgeText.get()));
    int64_t junkPurgeTime = MsgParsePurgeTime(junkPurgeText);
    if (junkPurgeTime != 0 && junkPurgeTime + minDelay >= now) {
      PURGE_LOG(("[%d] last purge too recent", int(index)));
      continue;
    }
    PURGE_LOG(("[%d] last purge greater than min delay", int(index)));

    nsCOMPtr<nsIMsgIncomingServer> junkServer;
    if (NS_FAILED(junkFolder->GetServer(getter_AddRefs(junkServer))) || !junkServer) continue;
    PRBool passwordPromptRequired = PR_FALSE, serverBusy = PR_FALSE, serverRequiresPassword = PR_TRUE,
           canSearchMessages = PR_FALSE;
    junkServer->GetPasswordPromptRequired(&passwordPromptRequired);
    junkServer->GetServerBusy(&serverBusy);
    junkServer->GetServerRequiresPasswordForBiff(&serverRequiresPassword);
    junkServer->GetCanSearchMessages(&canSearchMessages);
    PURGE_LOG(("[%d] (search in progress? %s)", int(index), YesNo(mSearchSession != nullptr)));
    PURGE_LOG(("[%d] (server busy? %s)", int(index), YesNo(serverBusy)));
    PURGE_LOG(("[%d] (serverRequiresPassword? %s)", int(index), YesNo(serverRequiresPassword)));
    PURGE_LOG(("[%d] (passwordPromptRequired? %s)", int(index), YesNo(passwordPromptRequired)));
    if (!canSearchMessages || mSearchSession || serverBusy || (serverRequiresPassword && passwordPromptRequired)) {
      PURGE_LOG(("[%d] not a good time for this server, try again later", int(index)));
      continue;
    }

    int32_t purgeInterval = 0;
    spamSettings->GetPurgeInterval(&purgeInterval);
    if (!folderToPurge || junkPurgeTime < oldestPurgeTime) {
      folderToPurge = junkFolder;
      oldestPurgeTime = junkPurgeTime;
      purgeIntervalToUse = purgeInterval;
      PURGE_LOG(("[%d] purging! searching for messages older than %d days", int(index), purgeInterval));
    }
    if (oldestPurgeTime == 0) break;  // never purged: nothing is older
  }

  rv = NS_OK;
  if (folderToPurge) rv = SearchFolderToPurge(folderToPurge, purgeIntervalToUse);
  SetupNextPurge();
  return rv;
}

nsresult nsMsgPurgeService::SearchFolderToPurge(nsIMsgFolder* aFolder, int32_t aPurgeInterval) {
  nsresult rv;
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = session->RegisterListener(this);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = aFolder->GetServer(getter_AddRefs(server));
  if (NS_SUCCEEDED(rv) && server) {
    nsMsgSearchScopeValue scope = 0;
    server->GetSearchScope(&scope);
    rv = session->AddScopeTerm(scope, aFolder);
  }
  nsCOMPtr<nsIMsgSearchTerm> term;
  nsCOMPtr<nsIMsgSearchValue> value;
  if (NS_SUCCEEDED(rv)) rv = session->CreateTerm(getter_AddRefs(term));
  if (NS_SUCCEEDED(rv)) rv = term->GetValue(getter_AddRefs(value));
  if (NS_SUCCEEDED(rv) && value) {
    value->SetAttrib(nsMsgSearchAttrib::AgeInDays);
    value->SetAge(aPurgeInterval);
    term->SetValue(value);
    term->SetAttrib(nsMsgSearchAttrib::AgeInDays);
    term->SetOp(nsMsgSearchOp::IsGreaterThan);
    term->SetBooleanAnd(PR_FALSE);
    rv = session->AppendTerm(term);
  } else if (NS_SUCCEEDED(rv)) {
    rv = NS_ERROR_FAILURE;
  }
  if (NS_SUCCEEDED(rv)) {
    if (!mHdrsToDelete) rv = NS_NewArray(getter_AddRefs(mHdrsToDelete));
    else mHdrsToDelete->Clear();
  }
  if (NS_SUCCEEDED(rv)) {
    mSearchSession = session;
    mSearchFolder = aFolder;
    rv = session->Search(nullptr);
  }
  if (NS_FAILED(rv)) {
    // Not started: the folder stays due and is tried again next pass.
    session->UnregisterListener(this);
    if (mSearchSession == session) {
      mSearchSession = nullptr;
      mSearchFolder = nullptr;
    }
    return rv;
  }
  // The search is out; its time is noted now so that a later pass does not
  // start it again. The deletion follows in OnSearchDone.
  nsCString nowText;
  MsgFormatPurgeTime(TW_Now(), nowText);
  aFolder->SetStringProperty("curJunkFolderLastPurgeTime", nowText);
  PURGE_LOG(("curJunkFolderLastPurgeTime is now %s", nowText.get()));
  return NS_OK;
}

NS_IMETHODIMP nsMsgPurgeService::OnNewSearch() {
  PURGE_LOG(("on new search"));
  return NS_OK;
}

NS_IMETHODIMP nsMsgPurgeService::OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder*) {
  NS_ENSURE_ARG_POINTER(aHeader);
  char* messageId = nullptr;
  char* subject = nullptr;
  char* author = nullptr;
  aHeader->GetMessageId(&messageId);
  aHeader->GetSubject(&subject);
  aHeader->GetAuthor(&author);
  // Mail text: control bytes are shown escaped.
  PURGE_LOG(("messageId=%s", EscapeForLog(nsCString(messageId ? messageId : "")).get()));
  PURGE_LOG(("subject=%s", EscapeForLog(nsCString(subject ? subject : "")).get()));
  PURGE_LOG(("author=%s", EscapeForLog(nsCString(author ? author : "")).get()));
  nsMemory::Free(messageId);
  nsMemory::Free(subject);
  nsMemory::Free(author);

  char* junkScore = nullptr;
  aHeader->GetStringProperty("junkscore", &junkScore);
  nsCString score(junkScore ? junkScore : "");
  nsMemory::Free(junkScore);
  PURGE_LOG(("junkScore=%s (if empty or != nsIJunkMailPlugin::IS_SPAM_SCORE, don't add to list delete)",
             EscapeForLog(score).get()));
  if (JunkScoreValue(score) == kJunkScoreSpam) {
    PURGE_LOG(("added message to delete"));
    if (mHdrsToDelete) mHdrsToDelete->AppendElement(aHeader, PR_FALSE);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgPurgeService::OnSearchDone(nsresult aStatus) {
  if (NS_SUCCEEDED(aStatus) && mHdrsToDelete) {
    uint32_t count = 0;
    mHdrsToDelete->GetLength(&count);
    PURGE_LOG(("%d messages to delete", int(count)));
    if (count && mSearchFolder) {
      PURGE_LOG(("delete messages"));
      mSearchFolder->DeleteMessages(mHdrsToDelete, nullptr, PR_FALSE, PR_FALSE, nullptr, PR_FALSE);
    }
  }
  if (mHdrsToDelete) mHdrsToDelete->Clear();
  if (mSearchSession) mSearchSession->UnregisterListener(this);
  mSearchSession = nullptr;
  mSearchFolder = nullptr;
  return NS_OK;
}
