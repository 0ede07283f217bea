#include "junk_local_inbox.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsILocalFile.h"
#include "nsIRDFService.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMboxFormat.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsStreamSink.h"
#include "nsTestEventLoop.h"

namespace junktest {

namespace {

class StopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override {
    mDone = true;
    mStatus = aExitCode;
    return NS_OK;
  }
  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener)

class VerdictRecorder final : public nsIJunkMailClassificationListener {
 public:
  NS_DECL_ISUPPORTS
  explicit VerdictRecorder(const std::vector<std::string>& aURIs) : mURIs(aURIs), mVerdicts(aURIs.size()) {}
  NS_IMETHOD OnMessageClassified(const char* aMsgURI, uint32_t aClassification, uint32_t aJunkPercent) override {
    // Reports come in batch order; a URI given twice takes the next slot.
    for (size_t i = mNext; i < mURIs.size(); ++i) {
      if (mURIs[i] != aMsgURI) continue;
      mVerdicts[i] = Verdict{true, aClassification, aJunkPercent};
      mNext = i + 1;
      break;
    }
    ++mReports;
    return NS_OK;
  }
  const std::vector<std::string>& mURIs;
  std::vector<Verdict> mVerdicts;
  size_t mNext = 0;
  size_t mReports = 0;

 private:
  ~VerdictRecorder() = default;
};
NS_IMPL_ISUPPORTS(VerdictRecorder, nsIJunkMailClassificationListener)

}  // namespace

nsresult RegisterLocalMailModules() {
  nsresult rv;
  if (NS_FAILED(rv = NS_RegisterMorkModule()) || NS_FAILED(rv = NS_RegisterMsgDBModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSessionModule()) || NS_FAILED(rv = NS_RegisterMailModule()) ||
      NS_FAILED(rv = NS_RegisterMailLocalModule()) || NS_FAILED(rv = NS_RegisterMimeCodecModule()) ||
      NS_FAILED(rv = NS_RegisterMsgSearchModule()))
    return rv;
  return NS_OK;
}

std::string MboxText(const std::string& aMessage) {
  std::string text = aMessage;
  // The folder takes the message as a C string.
  std::replace(text.begin(), text.end(), '\0', ' ');
  if (text.empty() || text.back() != '\n') text += '\n';
  nsCOMPtr<nsStringSink> out = new nsStringSink();
  bool hasEnvelope = text.compare(0, 5, "From ") == 0;
  if (!hasEnvelope) {
    nsCString envelope;
    MboxEnvelopeLine(MboxDateForm::kCtime, "\n", envelope);
    out->mData.Append(envelope);
  }
  MboxWriteEscaped(out, text.data(), uint32_t(text.size()), hasEnvelope);
  return std::string(out->mData.get(), out->mData.Length());
}

LocalInbox::LocalInbox() = default;
LocalInbox::~LocalInbox() { Close(); }

nsresult LocalInbox::Open(const std::string& aDir) {
  std::error_code ec;
  std::filesystem::create_directories(aDir, ec);
  mMbox = aDir + "/Inbox";
  if (ec || !std::ofstream(mMbox, std::ios::binary | std::ios::trunc)) return NS_ERROR_FILE_ACCESS_DENIED;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), NS_LITERAL_CSTRING("Local Folders"),
                                NS_LITERAL_CSTRING("none"), getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString(aDir.c_str()), PR_TRUE, getter_AddRefs(dir));
  if (NS_FAILED(rv = server->SetLocalPath(dir))) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(NS_LITERAL_CSTRING("mailbox://nobody@Local%20Folders/Inbox"), getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  mFolder = do_QueryInterface(resource);
  mLocal = do_QueryInterface(resource);
  if (!mFolder || !mLocal) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsILocalFile> mboxFile;
  NS_NewNativeLocalFile(nsCString(mMbox.c_str()), PR_TRUE, getter_AddRefs(mboxFile));
  mFolder->SetFilePath(mboxFile);
  nsCOMPtr<StopListener> listener = new StopListener();
  rv = mLocal->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(mDB));
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    if (!SpinUntil([&] { return listener->mDone; }, 60000)) return NS_ERROR_NET_TIMEOUT;
    if (NS_FAILED(listener->mStatus)) return listener->mStatus;
    rv = mLocal->GetDatabaseWOReparse(getter_AddRefs(mDB));
  }
  if (NS_FAILED(rv)) return rv;
  return mDB ? NS_OK : NS_ERROR_FAILURE;
}

nsresult LocalInbox::Append(const std::string& aMessage, std::string& aURI) {
  if (!mLocal || !mDB) return NS_ERROR_NOT_INITIALIZED;
  std::error_code ec;
  uintmax_t size = std::filesystem::file_size(mMbox, ec);
  if (ec) return NS_ERROR_FILE_NOT_FOUND;
  if (size >= kMboxMaxFileSize) return NS_MSG_ERROR_MBOX_TOO_LARGE;
  // A local message's key is the offset of its envelope line.
  nsMsgKey key = nsMsgKey(size);
  nsresult rv = mLocal->AddMessage(MboxText(aMessage).c_str());
  if (NS_FAILED(rv)) return rv;
  PRBool contains = PR_FALSE;
  mDB->ContainsKey(key, &contains);
  if (!contains) return NS_ERROR_FAILURE;
  nsCString uri;
  if (NS_FAILED(rv = mFolder->GenerateMessageURI(key, uri))) return rv;
  aURI.assign(uri.get(), uri.Length());
  return NS_OK;
}

void LocalInbox::Close() {
  mDB = nullptr;
  if (mFolder) mFolder->Shutdown(PR_TRUE);
  mFolder = nullptr;
  mLocal = nullptr;
}

nsresult TrainMessages(nsIJunkMailPlugin* aPlugin, const std::vector<std::string>& aURIs, uint32_t aClassification,
                       uint32_t aTimeoutMs) {
  for (const std::string& uri : aURIs) {
    std::vector<std::string> one{uri};
    nsCOMPtr<VerdictRecorder> recorder = new VerdictRecorder(one);
    nsresult rv = aPlugin->SetMessageClassification(uri.c_str(), nsIJunkMailPlugin::UNCLASSIFIED, aClassification,
                                                    nullptr, recorder);
    if (NS_FAILED(rv)) return rv;
    if (!SpinUntil([&] { return recorder->mReports > 0; }, aTimeoutMs)) return NS_ERROR_NET_TIMEOUT;
  }
  return NS_OK;
}

bool ClassifyMessages(nsIJunkMailPlugin* aPlugin, const std::vector<std::string>& aURIs,
                      std::vector<Verdict>& aVerdicts, uint32_t aTimeoutMs) {
  aVerdicts.assign(aURIs.size(), Verdict{});
  if (aURIs.empty()) return true;
  std::vector<const char*> uris;
  for (const std::string& uri : aURIs) uris.push_back(uri.c_str());
  nsCOMPtr<VerdictRecorder> recorder = new VerdictRecorder(aURIs);
  if (NS_FAILED(aPlugin->ClassifyMessages(uint32_t(uris.size()), uris.data(), nullptr, recorder))) return false;
  size_t seen = 0;
  while (recorder->mReports < aURIs.size()) {
    if (!SpinUntil([&] { return recorder->mReports > seen; }, aTimeoutMs)) break;
    seen = recorder->mReports;
  }
  aVerdicts = recorder->mVerdicts;
  return recorder->mReports >= aURIs.size();
}

}  // namespace junktest
