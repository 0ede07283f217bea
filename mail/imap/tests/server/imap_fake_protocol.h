// A connection double for the server's tests: answers as told (busy, the
// folder it has selected, when it was last active, whether it takes every
// URL at once) and records what it is told.
#pragma once
#include <cstring>
#include <string>
#include <vector>
#include <prtime.h>
#include "nsCOMPtr.h"
#include "nsIImapProtocol.h"
#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsIStreamListener.h"
#include "nsIURI.h"
#include "nsIWeakReference.h"
#include "nsMemory.h"
#include "imap_recording_listener.h"

// One copy per test file (each includes it in its own unnamed namespace).
namespace {

class FakeImapProtocol final : public nsIImapProtocol, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadImapUrl(nsIURI* aUrl, nsISupports*) override {
    loaded.push_back(aUrl);
    if (specs && aUrl) {
      nsCString spec;
      aUrl->GetSpec(spec);
      specs->push_back(spec);
    }
    if (!takesAll) busy = true;
    return NS_OK;
  }
  NS_IMETHOD IsBusy(PRBool* aBusy, PRBool* aInbox) override {
    *aBusy = busy;
    *aInbox = selected == "INBOX";
    return NS_OK;
  }
  // Like the engine for a selected folder; an authenticated-state URL is
  // left to the cache's choice of a free connection unless it takes all.
  NS_IMETHOD CanHandleUrl(nsIImapUrl* aUrl, PRBool* aCanRun, PRBool* aWait) override {
    *aCanRun = *aWait = PR_FALSE;
    if (takesAll) {
      *aCanRun = PR_TRUE;
      return NS_OK;
    }
    nsImapState state = 0;
    aUrl->GetRequiredImapState(&state);
    if (state != 1) return NS_OK;
    char* path = nullptr;
    aUrl->CreateServerSourceFolderPathString(&path);
    bool same = path && !selected.empty() && selected == path;
    NS_Free(path);
    if (same) (busy ? *aWait : *aCanRun) = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD Initialize(nsIImapHostSessionList*, nsIMsgIncomingServer*, nsIEventTarget*) override {
    lastActive = now ? *now : int64_t(PR_Now());
    return NS_OK;
  }
  NS_IMETHOD NotifyHdrsToDownload(uint32_t*, uint32_t) override { return NS_OK; }
  NS_IMETHOD NotifyBodysToDownload(uint32_t*, uint32_t) override { return NS_OK; }
  NS_IMETHOD GetFlagsForUID(uint32_t, PRBool*, uint16_t*, char**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetSupportedUserFlags(uint16_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRunningImapURL(nsIImapUrl**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetRunningUrl(nsIURI**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD TellThreadToDie(PRBool aSafe) override {
    died = true;
    diedSafely = aSafe;
    return NS_OK;
  }
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* aStamp) override {
    *aStamp = takesAll ? int64_t(PR_Now()) : lastActive;
    return NS_OK;
  }
  NS_IMETHOD PseudoInterruptMsgLoad(nsIMsgFolder*, nsIMsgWindow*, PRBool*) override { return NS_OK; }
  NS_IMETHOD GetSelectedMailboxName(char** aName) override {
    *aName = nullptr;
    if (selected.empty()) return NS_OK;
    *aName = static_cast<char*>(NS_Alloc(selected.size() + 1));
    memcpy(*aName, selected.c_str(), selected.size() + 1);
    return NS_OK;
  }
  NS_IMETHOD ResetToAuthenticatedState() override {
    selected.clear();
    return NS_OK;
  }
  NS_IMETHOD OverrideConnectionInfo(const PRUnichar*, uint16_t, const char*) override { return NS_OK; }

  bool takesAll = false;  // every URL at once, never busy
  bool busy = false;
  std::string selected;
  int64_t lastActive = 0;
  const int64_t* now = nullptr;  // the test clock, when one is kept
  bool died = false, diedSafely = false;
  std::vector<nsCOMPtr<nsIURI>> loaded;
  std::vector<std::string>* specs = nullptr;

 private:
  ~FakeImapProtocol() = default;
};
NS_IMPL_ISUPPORTS(FakeImapProtocol, nsIImapProtocol, nsISupportsWeakReference)

// What a channel's listener received.
class CollectingListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports*) override {
    request = aRequest;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    std::string buf(aCount, '\0');
    uint32_t read = 0;
    aStream->Read(buf.data(), aCount, &read);
    data.append(buf, 0, read);
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    stopped = true;
    status = aStatus;
    return NS_OK;
  }
  std::string data;
  nsCOMPtr<nsIRequest> request;  // as the start saw it
  bool stopped = false;
  nsresult status = NS_OK;

 private:
  ~CollectingListener() = default;
};
NS_IMPL_ISUPPORTS(CollectingListener, nsIStreamListener, nsIRequestObserver)


}  // namespace
