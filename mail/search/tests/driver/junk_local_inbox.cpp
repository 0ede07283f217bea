/*
 * Builds a throwaway mail folder on disk, gets message URIs for what it holds, and runs a junk
 * classifier over those URIs while pumping the thread's events. A caller registers the modules,
 * opens an inbox with or without messages, and passes the resulting URIs on for training or
 * classification. Message keys tie the steps together: a key is the byte offset at which a message
 * starts in the mbox file, so it is worked out before the text is written and then looked up in
 * the database. Classifier answers arrive through a listener that the waiting code polls.
 */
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
#include "nsParseNewMail.h"
#include "nsServiceManagerUtils.h"
#include "nsStreamSink.h"
#include "nsITimer.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsUrlStopListener.h"

namespace junktest {

namespace {

// Collects classifier reports by position. mVerdicts is sized like mURIs up front, so a slot
// nobody reports on keeps reported false. The recorder refers to the caller's URI vector and does
// not copy it, so that vector has to stay alive and unchanged while reports can come in.
class VerdictRecorder final : public nsIJunkMailClassificationListener {
 public:
  NS_DECL_ISUPPORTS
  explicit VerdictRecorder(const std::vector<std::string>& aURIs) : mURIs(aURIs), mVerdicts(aURIs.size()) {}
  NS_IMETHOD OnMessageClassified(const char* aMsgURI, uint32_t aClassification, uint32_t aJunkPercent) override {
    // Reports come in batch order; a URI given twice takes the next slot.
    for (size_t i = mNext; i < mURIs.size(); ++i) {
      // The search starts at mNext, not at 0. For the batch A, B, A the first report for A fills
      // slot 0, B fills slot 1 and the second A fills slot 2. A URI skipped over on the way stays
      // unreported.
      if (mURIs[i] != aMsgURI) continue;
      mVerdicts[i] = Verdict{true, aClassification, aJunkPercent};
      mNext = i + 1;
      break;
    }
    // Counted even when no slot matched, because the waiting code watches this number and not the
    // verdicts.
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

// Runs the thread's events until aDone() holds, sleeping between them as
// the client's event loop does (so a message's turn is not stretched by
// polling); a repeating timer wakes the loop so that a wait nothing ends
// still gives up after aTimeoutMs.
template <class Pred>
bool WaitFor(Pred aDone, uint32_t aTimeoutMs) {
  // Checked before a timer is made, so a result that is already there costs no event turn.
  if (aDone()) return true;
  nsCOMPtr<nsITimer> wake = do_CreateInstance(NS_TIMER_CONTRACTID);
  if (!wake || NS_FAILED(wake->InitWithFuncCallback([](nsITimer*, void*) {}, nullptr, 100,
                                                   nsITimer::TYPE_REPEATING_SLACK)))
    return SpinUntil(aDone, aTimeoutMs);
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aTimeoutMs);
  bool done = true;
  while (!aDone()) {
    // The deadline is looked at only between events. The timer fires about every 100 ms, so the
    // blocking call below returns and a wait on an otherwise idle thread ends soon after the
    // limit.
    if (std::chrono::steady_clock::now() > end) {
      done = false;
      break;
    }
    NS_ProcessNextEvent(nullptr, PR_TRUE);
  }
  wake->Cancel();
  return done;
}

}  // namespace

// Stops at the first module that fails and returns its status; those before it stay registered.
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
  // An empty message becomes a single line end, so the stored text ends in a newline whatever came
  // in and the next message's envelope starts on a fresh line.
  if (text.empty() || text.back() != '\n') text += '\n';
  nsCOMPtr<nsStringSink> out = new nsStringSink();
  bool hasEnvelope = text.compare(0, 5, "From ") == 0;
  if (!hasEnvelope) {
    nsCString envelope;
    MboxEnvelopeLine(MboxDateForm::kCtime, "\n", envelope);
    out->mData.Append(envelope);
  }
  // The last argument tells the writer whether the text brings its own envelope line, which must
  // stay a "From " line and not be escaped like one in the body.
  MboxWriteEscaped(out, text.data(), uint32_t(text.size()), hasEnvelope);
  return std::string(out->mData.get(), out->mData.Length());
}

LocalInbox::LocalInbox() = default;
LocalInbox::~LocalInbox() { Close(); }

nsresult LocalInbox::Open(const std::string& aDir) {
  std::vector<std::string> none;
  return OpenWith(aDir, {}, none);
}

nsresult LocalInbox::OpenWith(const std::string& aDir, const std::vector<std::string>& aMessages,
                              std::vector<std::string>& aURIs) {
  // Cleared first, so after an early failure the caller holds no URIs from a previous inbox.
  aURIs.clear();
  std::error_code ec;
  std::filesystem::create_directories(aDir, ec);
  mMbox = aDir + "/Inbox";
  // A local message's key is the offset of its envelope line.
  std::vector<nsMsgKey> keys;
  {
    // Truncates, so an Inbox left in aDir from an earlier run loses its messages.
    std::ofstream out(mMbox, std::ios::binary | std::ios::trunc);
    if (ec || !out) return NS_ERROR_FILE_ACCESS_DENIED;
    uint64_t size = 0;
    for (const std::string& message : aMessages) {
      // Tests where the message would start, not where it would end: the last one accepted may run
      // past the limit. A refused message still takes a place in keys, which keeps keys parallel
      // to aMessages.
      if (size >= kMboxMaxFileSize) {
        keys.push_back(nsMsgKey_None);  // the folder is full
        continue;
      }
      const std::string text = MboxText(message);
      // Taken before size grows: messages stored as 300 and 200 bytes get the keys 0 and 300.
      keys.push_back(nsMsgKey(size));
      out.write(text.data(), std::streamsize(text.size()));
      size += text.size();
    }
    // Closed by hand so that buffered data is flushed and a failed write shows in the stream state
    // tested next, before the folder code reads the file.
    out.close();
    if (!out) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  // A host of its own per inbox: message URIs find their folder file
  // through the server, and folders are kept by URI.
  static uint32_t sInboxes = 0;
  const std::string host = "scratch" + std::to_string(++sInboxes);
  rv = am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(host.c_str()), NS_LITERAL_CSTRING("none"),
                                getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsILocalFile> dir;
  NS_NewNativeLocalFile(nsCString(aDir.c_str()), PR_TRUE, getter_AddRefs(dir));
  if (NS_FAILED(rv = server->SetLocalPath(dir))) return rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(nsCString(("mailbox://nobody@" + host + "/Inbox").c_str()), getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  mFolder = do_QueryInterface(resource);
  mLocal = do_QueryInterface(resource);
  if (!mFolder || !mLocal) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsILocalFile> mboxFile;
  NS_NewNativeLocalFile(nsCString(mMbox.c_str()), PR_TRUE, getter_AddRefs(mboxFile));
  mFolder->SetFilePath(mboxFile);
  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  rv = mLocal->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(mDB));
  // This status means a parse has been started and the database is not ready yet. Once the
  // listener reports the end, the database is fetched again without asking for another parse.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    if (!WaitFor([&] { return listener->mDone; }, 60000)) return NS_ERROR_NET_TIMEOUT;
    if (NS_FAILED(listener->mStatus)) return listener->mStatus;
    rv = mLocal->GetDatabaseWOReparse(getter_AddRefs(mDB));
  }
  if (NS_FAILED(rv)) return rv;
  if (!mDB) return NS_ERROR_FAILURE;
  for (nsMsgKey key : keys) {
    PRBool contains = PR_FALSE;
    if (key != nsMsgKey_None) mDB->ContainsKey(key, &contains);
    if (!contains) {
      // An empty string holds the place, so aURIs[i] still belongs to aMessages[i].
      aURIs.emplace_back();  // not in the folder
      continue;
    }
    nsCString uri;
    if (NS_FAILED(rv = mFolder->GenerateMessageURI(key, uri))) return rv;
    aURIs.emplace_back(uri.get(), uri.Length());
  }
  return NS_OK;
}

nsresult LocalInbox::Append(const std::string& aMessage, std::string& aURI) {
  if (!mLocal || !mDB) return NS_ERROR_NOT_INITIALIZED;
  std::error_code ec;
  // Has to be read before AddMessage, since the file's present size is the offset at which the new
  // message will start. The lookup afterwards confirms that the folder really stored it under that
  // key.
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
  // The database reference is dropped before the folder is shut down. With the members null a
  // second call has nothing left to do, so the destructor may follow an explicit Close.
  mDB = nullptr;
  if (mFolder) mFolder->Shutdown(PR_TRUE);
  mFolder = nullptr;
  mLocal = nullptr;
}

nsresult TrainMessages(nsIJunkMailPlugin* aPlugin, const std::vector<std::string>& aURIs, uint32_t aClassification,
                       uint32_t aTimeoutMs) {
  for (const std::string& uri : aURIs) {
    // A fresh one-entry recorder per message means that any report counted belongs to this URI's
    // training. The first failure or timeout ends the run, with the earlier messages already
    // trained.
    std::vector<std::string> one{uri};
    nsCOMPtr<VerdictRecorder> recorder = new VerdictRecorder(one);
    nsresult rv = aPlugin->SetMessageClassification(uri.c_str(), nsIJunkMailPlugin::UNCLASSIFIED, aClassification,
                                                    nullptr, recorder);
    if (NS_FAILED(rv)) return rv;
    if (!WaitFor([&] { return recorder->mReports > 0; }, aTimeoutMs)) return NS_ERROR_NET_TIMEOUT;
  }
  return NS_OK;
}

bool ClassifyMessages(nsIJunkMailPlugin* aPlugin, const std::vector<std::string>& aURIs,
                      std::vector<Verdict>& aVerdicts, uint32_t aTimeoutMs) {
  // Filled with defaults before anything can fail, so the caller gets one entry per URI even when
  // the batch cannot be started.
  aVerdicts.assign(aURIs.size(), Verdict{});
  if (aURIs.empty()) return true;
  std::vector<const char*> uris;
  for (const std::string& uri : aURIs) uris.push_back(uri.c_str());
  nsCOMPtr<VerdictRecorder> recorder = new VerdictRecorder(aURIs);
  if (NS_FAILED(aPlugin->ClassifyMessages(uint32_t(uris.size()), uris.data(), nullptr, recorder))) return false;
  size_t seen = 0;
  while (recorder->mReports < aURIs.size()) {
    // Each wait asks for one more report than seen so far and gets the full timeout again: with
    // 60000 ms, three messages may take nearly three minutes in all. On a timeout the verdicts
    // gathered up to then are still handed back.
    if (!WaitFor([&] { return recorder->mReports > seen; }, aTimeoutMs)) break;
    seen = recorder->mReports;
  }
  aVerdicts = recorder->mVerdicts;
  return recorder->mReports >= aURIs.size();
}

}  // namespace junktest
