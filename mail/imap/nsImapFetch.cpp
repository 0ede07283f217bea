// Message and header fetches: the item lists, chunked fetches whose size
// follows the measured speed, the header download in batches for the
// folder, and the download stream to a display channel or the message sink.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include "nsAutoLock.h"
#include "nsClock.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIImapHeaderXferInfo.h"
#include "nsIImapHostSessionList.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapMockChannel.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIInputStreamPump.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIPipe.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStreamListener.h"
#include "nsImapLog.h"
#include "nsImapUrl.h"
#include "nsImapUrlRunner.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

// Turns the fetches of a running URL into IMAP FETCH commands and sorts what the parser reports
// back into header batches for the folder, a pipe to the display's listener, or the message sink.
// Callbacks arrive while a command is being answered, so mode members such as mInHeaderDownload,
// mChunking, mGenerating and mFetchUid must be set before FetchMessage runs and reset after it.
// Message bytes pass StreamBytes, AppendToStream, EmitToStream and WriteToStream in that order,
// between BeginMessageDownLoad and EndMessageDownLoad. Header bytes collect in one record instead,
// which joins a batch once both its data and its FETCH answer have ended. Chunk sizes and their
// clock live in mSession.chunks and so carry over from one message to the next.
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapHeaderRecord, nsIImapHeaderInfo)
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapHeaderBatch, nsIImapHeaderXferInfo)

using namespace nsImapActions;

namespace {
// The channel's listener hears the mock channel as its request, and the
// channel is closed once the message has been delivered. Main thread.
class nsImapChannelFeed final : public nsIStreamListener {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImapChannelFeed(nsIStreamListener* aListener, nsIImapMockChannel* aChannel, nsISupports* aContext)
      : mListener(aListener), mChannel(aChannel), mContext(aContext) {}
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override {
    return mListener->OnStartRequest(mChannel, mContext);
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    return mListener->OnDataAvailable(mChannel, mContext, aStream, aOffset, aCount);
  }
  // A closed pipe looks like a normal end to the pump, so a failure stored by SetStatus takes
  // precedence over aStatus. The channel is closed only after the listener has heard the stop, and
  // dropping the listener here releases it on the main thread.
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    nsresult rv = mListener->OnStopRequest(mChannel, mContext, NS_FAILED(mStatus) ? mStatus : aStatus);
    mChannel->Close();
    mListener = nullptr;
    return rv;
  }
  // Must run before the pipe is closed, or OnStopRequest may already have reported success.
  // EndMessageDownLoad ensures this with a synchronous dispatch to the main thread.
  void SetStatus(nsresult aStatus) { mStatus = aStatus; }

 private:
  ~nsImapChannelFeed() = default;
  nsCOMPtr<nsIStreamListener> mListener;
  nsCOMPtr<nsIImapMockChannel> mChannel;
  nsCOMPtr<nsISupports> mContext;
  nsresult mStatus = NS_OK;
};
NS_IMPL_THREADSAFE_ISUPPORTS(nsImapChannelFeed, nsIStreamListener, nsIRequestObserver)

constexpr size_t kStreamFlushBytes = 16384;

// Compares whole names, so "to" matches "To" but not "Reply-To"; ContainsIgnoringCase below looks
// for a substring instead. The casts to unsigned char are needed because tolower is undefined for
// negative values.
bool ContainsIgnoreCase(const std::vector<std::string>& aList, std::string_view aName) {
  for (const auto& n : aList) {
    if (n.size() != aName.size()) continue;
    bool same = true;
    for (size_t i = 0; i < n.size() && same; ++i) {
      same = tolower(static_cast<unsigned char>(n[i])) == tolower(static_cast<unsigned char>(aName[i]));
    }
    if (same) return true;
  }
  return false;
}

bool ContainsIgnoringCase(std::string_view aText, std::string_view aWord) {
  // The size test also protects the loop bound and strncasecmp from reading past aText, which need
  // not end in a NUL. An empty word matches nothing rather than everything.
  if (aWord.empty() || aWord.size() > aText.size()) return false;
  for (size_t at = 0; at + aWord.size() <= aText.size(); ++at) {
    if (strncasecmp(aText.data() + at, aWord.data(), aWord.size()) == 0) return true;
  }
  return false;
}

// RFC 5322 field name: printable ASCII but ":" and blanks.
bool IsFieldName(std::string_view aName) {
  // The names are written into a command line, so a CR, LF, blank or 8-bit byte in a configured
  // name must not get through. Names over 200 characters are refused as well.
  if (aName.empty() || aName.size() > 200) return false;
  for (unsigned char c : aName) {
    if (c <= 32 || c >= 127 || c == ':') return false;
  }
  return true;
}

// Splits at blanks and commas; neighbouring separators give empty pieces that are passed over.
// With "To" already listed, "X-Foo,,to" adds only X-Foo, since the first spelling of a name wins
// and a bad name costs only itself.
void AddNames(std::vector<std::string>& aList, std::string_view aText) {
  size_t at = 0;
  while (at < aText.size()) {
    size_t end = aText.find_first_of(" ,", at);
    if (end == std::string_view::npos) end = aText.size();
    std::string_view name = aText.substr(at, end - at);
    if (!name.empty()) {
      if (!IsFieldName(name)) {
        PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("header list: skipped a name that is no field name"));
      } else if (!ContainsIgnoreCase(aList, name)) {
        aList.emplace_back(name);
      }
    }
    at = end + 1;
  }
}
}  // namespace

// A size or step that is not positive gets a built-in value, so the arithmetic in Adjust always
// starts from positive numbers. The configured threshold holds until the first change of
// chunkSize, after which it is derived.
void nsImapChunkState::Init(const nsImapProtocolStatics& aStatics) {
  chunkSize = startChunkSize = aStatics.chunkSize > 0 ? aStatics.chunkSize : 10240;
  chunkAdd = aStatics.chunkAdd > 0 ? aStatics.chunkAdd : 2048;
  fastSeconds = aStatics.chunkFast;
  idealSeconds = aStatics.chunkIdeal;
  threshold = aStatics.chunkThreshold;
}

// Works in whole seconds, rounded down: with fastSeconds at 2, a chunk that took 2900 ms still
// counts as fast. Times above fastSeconds and up to idealSeconds leave the size alone. Clearing
// timing first means one measurement is used once, even when the clock ran backwards and nothing
// is adjusted.
void nsImapChunkState::Adjust(int64_t aElapsedMs) {
  timing = false;
  if (aElapsedMs < 0) return;
  int64_t seconds = aElapsedMs / 1000;
  bool changed = false;
  if (seconds <= fastSeconds) {
    chunkSize += chunkAdd;
    changed = true;
  } else if (seconds > idealSeconds) {
    // A size that had grown falls straight back to the start size; from there it shrinks one step
    // at a time while it is over two steps. With start 10240 and step 2048 it goes 8192, 6144,
    // 4096 and stays there.
    if (chunkSize > startChunkSize) {
      chunkSize = startChunkSize;
      changed = true;
    } else if (chunkSize > chunkAdd * 2) {
      chunkSize -= chunkAdd;
      changed = true;
    }
  }
  // Keeps the threshold at one and a half chunks, so a message just over one chunk is not split
  // for a tiny remainder. Growing from 10240 to 12288 gives a threshold of 18432.
  if (changed) threshold = chunkSize + chunkSize / 2;
}

// The envelope form leaves out From, To, Cc, Subject, Date and Message-ID because the ENVELOPE
// item that ItemList adds brings them. The fixed names go in first, so arbitrary and custom
// headers that repeat them are dropped.
std::string nsImapHeaderFieldList(bool aEnvelopeForm, std::string_view aArbitrary, std::string_view aCustom) {
  std::vector<std::string> names;
  AddNames(names, aEnvelopeForm ? "Priority X-Priority References Newsgroups In-Reply-To Content-Type"
                                : "From To Cc Subject Date Message-ID Priority X-Priority References Newsgroups "
                                  "In-Reply-To Content-Type");
  AddNames(names, aArbitrary);
  AddNames(names, aCustom);
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ' ';
    out += n;
  }
  return out;
}

// aKind picks the items: 0 whole message, 1 the same without marking it read, 2 headers for the
// folder, 3 UID, 4 flags, 5 size, 6 header, 7 one part, 8 a part's MIME header, 9 preview. Only
// kinds 0, 1 and 7 use the range; start 10240 and count 2048 give "<10240.2048>". An unknown kind
// asks for the UID alone.
std::string nsImapUrlRunner::ItemList(int aKind, const std::string& aPart, bool aChunk, uint32_t aStart,
                                      uint32_t aCount) {
  eIMAPCapabilityFlags caps = mConn.Parser().GetCapabilityFlag();
  bool rev1 = caps & kIMAP4rev1Capability;
  std::string range = aChunk ? "<" + std::to_string(aStart) + "." + std::to_string(aCount) + ">" : std::string();
  std::string head = (caps & kHasXSenderCapability) ? " (XSENDER UID" : " (UID";
  switch (aKind) {
    case 0:
      return head + (rev1 ? " RFC822.SIZE BODY[]" : " RFC822.SIZE RFC822") + range + ")";
    case 1:
      return head + (rev1 ? " RFC822.SIZE BODY.PEEK[]" : " RFC822.SIZE RFC822.peek") + range + ")";
    // PEEK keeps a header download from setting \Seen on the server. ENVELOPE stands before the
    // header fields so that its lines can already be waiting in mEnvelope when BeginMessageData
    // creates the record.
    case 2: {
      if (!rev1) return " (UID RFC822.SIZE RFC822.HEADER FLAGS)";
      PRBool all = PR_FALSE;
      if (mProtocol.FolderSink()) mProtocol.FolderSink()->GetShouldDownloadAllHeaders(&all);
      if (all) return " (UID RFC822.SIZE BODY.PEEK[HEADER] FLAGS)";
      bool envelope = nsImapProtocol::Statics().useEnvelopeCmd;
      std::string arbitrary, custom;
      char* text = nullptr;
      if (mProtocol.ServerSink() && NS_SUCCEEDED(mProtocol.ServerSink()->GetArbitraryHeaders(&text)) && text) {
        arbitrary = text;
      }
      NS_Free(text);
      custom = mProtocol.CurrentUrlSettings().customDBHeaders;
      std::string list = nsImapHeaderFieldList(envelope, arbitrary, custom);
      std::string out = std::string(" (UID ") + ((caps & kAOLImapCapability) ? "XAOL.SIZE" : "RFC822.SIZE") + " FLAGS";
      out += envelope ? " ENVELOPE BODY.PEEK[HEADER.FIELDS (" : " BODY.PEEK[HEADER.FIELDS (";
      return out + list + ")])";
    }
    case 3: return " (UID)";
    case 4: return " (FLAGS)";
    case 5: return " (RFC822.SIZE)";
    case 6:
      if (!rev1) return " (RFC822.HEADER)";
      return aPart.empty() ? " (BODY[HEADER])" : " (BODY[" + aPart + ".HEADER])";
    case 7: return " (BODY.PEEK[" + aPart + "]" + range + ")";
    case 8: return " (BODY[" + aPart + ".MIME])";
    case 9: {
      int32_t bytes = 0;
      if (mUrl) mUrl->GetNumBytesToFetch(&bytes);
      // A negative byte count becomes 0, so no minus sign gets into the partial range.
      return " (UID BODY.PEEK[HEADER.FIELDS (Content-Type Content-Transfer-Encoding)] BODY.PEEK[TEXT]<0." +
             std::to_string(std::max(bytes, 0)) + ">)";
    }
  }
  return " (UID)";
}

// aCount of 0 means no range, and aStart is then ignored. A set that is not a sequence set sends
// nothing and reports nothing, so callers have to judge by what the callbacks left behind, as
// MessageSize does with mReportedSize.
void nsImapUrlRunner::FetchMessage(const std::string& aSet, int aKind, bool aUids, const std::string& aPart,
                                   uint32_t aStart, uint32_t aCount) {
  if (!IsSequenceSet(aSet)) return;
  bool chunk = aCount > 0;
  // The clock of the previous chunk is read when the next one is requested; the last chunk has no
  // successor and is measured in EndMessageDownLoad.
  if (aKind == 0 && mSession.chunks.timing) {
    mSession.chunks.Adjust(int64_t(TW_IntervalNowMs() - mSession.chunks.startMs));
  }
  if (aKind == 0 || aKind == 1) {
    mSession.chunks.timing = true;
    mSession.chunks.startMs = TW_IntervalNowMs();
  }
  // Has to be set before Run, because FetchResponseEnds reads it while the answer is being parsed.
  mFetchKind = aKind;
  std::string cmd = std::string(aUids ? "UID fetch " : "fetch ") + aSet + ItemList(aKind, aPart, chunk, aStart, aCount);
  if (Run(cmd) && Succeeded()) {
    ++mSession.commandsSinceCheck;
    CheckIfDue();
  }
}

// A size of 0 from the summary counts as unknown. mReportedSize is reset before asking the server,
// so the size of an earlier message cannot be returned. If the server gives none either, the
// result is 0, and FetchTryChunking then fetches in one piece.
uint32_t nsImapUrlRunner::MessageSize(uint32_t aUid) {
  uint32_t size = 0;
  nsIImapMessageSink* sink = mProtocol.MessageSink();
  std::string id = std::to_string(aUid);
  if (sink && NS_SUCCEEDED(sink->GetMessageSizeFromDB(id.c_str(), &size)) && size) return size;
  // The summary does not know it: the server does.
  mReportedSize.reset();
  mFetchUid = aUid;
  FetchMessage(id, 5, true, std::string(), 0, 0);
  return mReportedSize.value_or(0);
}

// A message larger than the threshold comes in chunks on an IMAP4rev1
// server; the stream stays open from the first chunk to the last.
void nsImapUrlRunner::FetchTryChunking(uint32_t aUid, int aKind, bool aUids, const std::string& aPart,
                                       uint32_t aSize, bool aTryChunking) {
  std::string id = std::to_string(aUid);
  nsImapChunkState& c = mSession.chunks;
  bool rev1 = mConn.Parser().GetCapabilityFlag() & kIMAP4rev1Capability;
  mFetchUid = aUid;
  mBytesSoFar = 0;
  mStreamedAny = false;
  // The comparison is strict, so a message exactly as large as the threshold comes whole. Partial
  // ranges need IMAP4rev1, which is why an older server always gets the plain fetch below.
  if (mProtocol.CurrentUrlSettings().fetchByChunks && aTryChunking && rev1 && aSize > uint32_t(c.threshold)) {
    mChunking = true;
    uint32_t size = aSize;
    while (!mProtocol.DeathSignalReceived() && !mProtocol.PseudoInterrupted() && mConn.Connected() &&
           mBytesSoFar < size) {
      // The amount is fixed before FetchMessage adjusts the chunk size, so a new size applies one
      // chunk later. With chunks of 10240 and a 25000-byte message, the requests are 10240 at 0,
      // 10240 at 10240 and 4520 at 20480.
      uint32_t ask = std::min<uint32_t>(uint32_t(std::max(c.chunkSize, 1)), size - mBytesSoFar);
      mChunkReceived = 0;
      mReportedSize.reset();
      FetchMessage(id, aKind, aUids, aPart, mBytesSoFar, ask);
      if (!mConn.Connected() || !Succeeded()) break;
      // The size the server reports replaces the summary's, which may be out of date. For kind 7
      // it is not used, because RFC822.SIZE describes the whole message and not the part.
      if (aKind != 7 && mReportedSize && *mReportedSize) size = *mReportedSize;
      mBytesSoFar += mChunkReceived;
      // Less than asked: the message ends here.
      if (mChunkReceived < ask) break;
    }
    // The stream may already be closed here, since AbortMessageDownLoad ends it even during
    // chunking. Otherwise it is whole when every byte came, or when the server ended it early
    // without an error: 24900 bytes of an announced 25000 still count as complete. An interrupted
    // or disconnected fetch that fell short is aborted.
    mChunking = false;
    if (mStreamOpen) {
      bool whole = mBytesSoFar >= size || (mBytesSoFar > 0 && Succeeded() && mConn.Connected() &&
                                            !mProtocol.DeathSignalReceived() && !mProtocol.PseudoInterrupted());
      EndMessageDownLoad(whole);
    }
    // The interrupt is used up by this message; left set, it would stop the chunk loop of the next
    // one before its first request.
    if (mProtocol.PseudoInterrupted()) mProtocol.ClearPseudoInterrupt();
    return;
  }
  FetchMessage(id, aKind, aUids, aPart, 0, 0);
}

// The display, a save to a file, an offline copy or a preview: the URL's
// message ids, one message at a time.
void nsImapUrlRunner::FetchForDisplayOrStore() {
  char* ids = nullptr;
  mUrl->CreateListOfMessageIdsString(&ids);
  std::string set = ids ? ids : "";
  NS_Free(ids);
  std::vector<uint32_t> uids;
  if (!ParseUidString(set, uids)) {
    Log("fetch: the message ids are no message set");
    return;
  }
  char* partText = nullptr;
  mUrl->GetImapPartToFetch(&partText);
  std::string part = partText ? partText : "";
  NS_Free(partText);
  // Only what the user reads is marked read; copies and offline copies peek.
  int kind = mAction == kMsgFetchPeek || mAction == kDownloadForOffline || mAction == kMsgPreview ||
                     mAction == kOnlineToOfflineCopy || mAction == kOnlineToOfflineMove
                 ? 1
                 : 0;
  // A preview needs only the first bytes of the text, so it skips size lookup, chunking and the
  // body shell, and returns before anything is reported as read.
  if (mAction == kMsgPreview) {
    for (uint32_t uid : uids) FetchMessage(std::to_string(uid), 9, mUids, std::string(), 0, 0);
    return;
  }
  PRBool onDemand = PR_FALSE;
  mUrl->GetFetchPartsOnDemand(&onDemand);
  for (uint32_t uid : uids) {
    if (mProtocol.DeathSignalReceived() || !mConn.Connected()) break;
    // FetchThroughShell returns false only before it has streamed anything, so falling through to
    // the plain fetch cannot deliver data twice. It sends UID commands, hence the test of mUids.
    if ((onDemand || mAction == kOpenMimePart) && mUids && FetchThroughShell(uid, part)) continue;
    if (!part.empty()) {
      FetchTryChunking(uid, 7, mUids, part, MessageSize(uid), false);
      continue;
    }
    uint32_t size = MessageSize(uid);
    // EndMessageDownLoad runs inside this call and reads the flag to report the content as
    // unmodified. It must be false again before a part or a shell-built message is streamed.
    mWholeMessage = true;
    FetchTryChunking(uid, kind, mUids, std::string(), size, true);
    mWholeMessage = false;
  }
  // The server marked what it showed read: the summary hears so.
  if (kind == 0 && mProtocol.MessageSink() && mConn.Connected()) {
    for (uint32_t uid : uids) {
      bool found = false;
      int32_t index = 0;
      // Without a flag table, found stays false and the message is passed over. The seen bit is
      // added by hand because the table may still hold the flags from before the fetch.
      uint16_t flags = mConn.FlagState() ? mConn.FlagState()->GetMessageFlagsFromUID(uid, &found, &index) : 0;
      if (!found) continue;
      char* keywords = nullptr;
      mConn.FlagState()->GetCustomFlags(uid, &keywords);
      mProtocol.MessageSink()->NotifyMessageFlags(flags | kImapMsgSeen, keywords, uid);
      NS_Free(keywords);
    }
  }
}

// Null when there is no host session list or it supplies no cache; FetchThroughShell then asks the
// server for the structure.
nsIMAPBodyShellCache* nsImapUrlRunner::ShellCache() {
  nsIMAPBodyShellCache* cache = nullptr;
  if (mProtocol.HostSessionList()) mProtocol.HostSessionList()->GetShellCacheForHost(mProtocol.ServerKey().c_str(), &cache);
  return cache;
}

// Parts the user shows inline by choice come whole; otherwise large
// parts wait until asked for.
nsIMAPBodyShell::ContentMode nsImapUrlRunner::ShellContentMode() {
  // Parts wait only if the URL allows it and the server setting turns inline display off.
  // inlineAll starts out true, so a missing sink or an unanswered question gives the whole
  // message.
  PRBool onDemand = PR_FALSE;
  if (mUrl) mUrl->GetFetchPartsOnDemand(&onDemand);
  PRBool inlineAll = PR_TRUE;
  if (onDemand && mProtocol.ServerSink()) mProtocol.ServerSink()->GetShowAttachmentsInline(&inlineAll);
  return onDemand && !inlineAll ? nsIMAPBodyShell::ContentMode::kPartsOnDemand
                                : nsIMAPBodyShell::ContentMode::kAllInline;
}

// The shell's text and the sections it asks for go into one stream.
class nsImapShellWriter final : public nsIMAPBodyShellGenerator {
 public:
  explicit nsImapShellWriter(nsImapUrlRunner& aRunner) : mRunner(aRunner) {}
  void WriteText(std::string_view aText) override {
    if (mRunner.mStreamOpen) mRunner.StreamBytes(aText.data(), uint32_t(aText.size()));
  }
  // Each section is fetched while the shell is still generating, so its bytes land in the open
  // stream between two pieces of text. An empty part number without HEADER or MIME requests
  // nothing.
  void FetchSection(const std::string& aPartNumber, const char* aSection) override {
    std::string uid = std::to_string(mRunner.mFetchUid);
    std::string section = aSection ? aSection : "";
    if (section == "HEADER") {
      mRunner.FetchMessage(uid, 6, true, aPartNumber, 0, 0);
    } else if (section == "MIME") {
      mRunner.FetchMessage(uid, 8, true, aPartNumber, 0, 0);
    } else if (!aPartNumber.empty()) {
      mRunner.FetchMessage(uid, 7, true, aPartNumber, 0, 0);
    }
  }
  // A lost connection counts as a stop too, so generation does not go on requesting sections that
  // cannot come.
  bool DeathSignalReceived() override { return mRunner.mProtocol.DeathSignalReceived() || !mRunner.mConn.Connected(); }

 private:
  nsImapUrlRunner& mRunner;
};

bool nsImapUrlRunner::FetchThroughShell(uint32_t aUid, const std::string& aPart) {
  if (!(mConn.Parser().GetCapabilityFlag() & kIMAP4rev1Capability)) return false;
  nsIMAPBodyShellCache* cache = ShellCache();
  // The cache is searched by mailbox, UIDVALIDITY and UID together, because a UID may stand for
  // another message once the validity changes. dont_AddRef takes over the reference the lookup
  // hands out.
  uint32_t validity = mConn.Parser().UidValidity();
  nsCOMPtr<nsIMAPBodyShell> shell;
  if (cache) shell = dont_AddRef(cache->FindShellForUID(mMailbox, validity, aUid));
  if (shell) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
           ("SHELL: %s", aPart.empty() ? "Loading message, using cached shell." : "Loading Part, using cached shell."));
  } else if (!aPart.empty()) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("SHELL: Loading part, shell not found in cache!"));
    return false;
  } else {
    // Cleared before the command so that a failed one cannot leave the shell of an earlier message
    // to be used, and cleared afterwards so that the runner keeps no reference.
    mShellRead = nullptr;
    Run("UID fetch " + std::to_string(aUid) + " (BODYSTRUCTURE)");
    shell = mShellRead;
    mShellRead = nullptr;
  }
  if (!shell || !shell->GetIsValid() || !mConn.Connected()) return false;
  mFetchUid = aUid;
  mStreamedAny = false;
  // The stream must be open before Generate, since WriteText drops text without one. mGenerating
  // then keeps the end of each fetched section from closing it, which leaves the one
  // EndMessageDownLoad below to do so.
  BeginMessageDownLoad(0);
  mGenerating = true;
  nsImapShellWriter writer(*this);
  shell->Generate(writer, aPart, false);
  mGenerating = false;
  bool whole = mConn.Connected() && !mProtocol.DeathSignalReceived();
  if (whole && shell->GetContentMode() == nsIMAPBodyShell::ContentMode::kPartsOnDemand) {
    // What the display got is not the message: it is not cached as one.
    if (mUrl) mUrl->SetContentModified(nsImapContentModifiedTypes::IMAP_CONTENT_MODIFIED_VIEW_AS_LINKS);
    if (mProtocol.MessageSink()) {
      mProtocol.MessageSink()->SetContentModified(mUrl, nsImapContentModifiedTypes::IMAP_CONTENT_MODIFIED_VIEW_AS_LINKS);
    }
  }
  EndMessageDownLoad(whole);
  // True even after an interrupted run: part of the message may already be in the stream, so the
  // caller must not start a second fetch for it.
  return true;
}

void nsImapUrlRunner::FetchUidsInSlices(const std::vector<uint32_t>& aUids, int aKind) {
  uint32_t done = 0;
  uint32_t total = uint32_t(aUids.size());
  while (done < total && !mProtocol.DeathSignalReceived() && mConn.Connected()) {
    uint32_t count = total - done;
    nsCString set;
    // count goes in as the number of UIDs left and comes back as the number the set covers, so it
    // moves done forward. A count of 0 has to end the loop, which would otherwise never advance.
    AllocateImapUidString(aUids.data() + done, count, mConn.FlagState(), set);
    if (!count) break;
    done += count;
    FetchMessage(std::string(set.get(), set.Length()), aKind, true, std::string(), 0, 0);
    if (!Succeeded()) break;
    mProtocol.PercentProgressUpdateWithText(nullptr, done, total);
  }
}

// Keeps mWanted sorted and free of duplicates, which Deliver's binary search needs, with
// mDelivered running parallel to it. After asking for 7, 3, 7 the list is 3, 7: the first delivery
// of 7 is accepted, a second one refused, and 5 is refused at once.
void nsImapHeaderUidTally::Ask(const std::vector<uint32_t>& aUids) {
  mWanted = aUids;
  if (!std::is_sorted(mWanted.begin(), mWanted.end())) std::sort(mWanted.begin(), mWanted.end());
  mWanted.erase(std::unique(mWanted.begin(), mWanted.end()), mWanted.end());
  mDelivered.assign(mWanted.size(), false);
}

void nsImapHeaderUidTally::Clear() {
  // Swapping with an empty vector gives the memory back; clear() would keep the capacity of a
  // large folder's list.
  std::vector<uint32_t>().swap(mWanted);
  std::vector<bool>().swap(mDelivered);
}

bool nsImapHeaderUidTally::Deliver(uint32_t aUid) {
  auto at = std::lower_bound(mWanted.begin(), mWanted.end(), aUid);
  if (at == mWanted.end() || *at != aUid) return false;
  size_t index = size_t(at - mWanted.begin());
  if (mDelivered[index]) return false;
  mDelivered[index] = true;
  return true;
}

void nsImapUrlRunner::DownloadHeaders(const std::vector<uint32_t>& aUids) {
  if (aUids.empty()) return;
  // The tally and the mode flag must be in place before the first command, because the callbacks
  // test both. The last batch is usually not full, so it is sent explicitly after the slices;
  // headers completed before a lost connection still reach the folder that way.
  mHeaderUids.Ask(aUids);
  mInHeaderDownload = true;
  mBatch = new nsImapHeaderBatch();
  Progress(5036);
  FetchUidsInSlices(aUids, 2);
  mLineCache.clear();
  SendHeaderBatch();
  mInHeaderDownload = false;
  mRecord = nullptr;
  mHeaderUids.Clear();
}

// --- parser data ------------------------------------------------------

void nsImapUrlRunner::EnvelopeLine(uint32_t, std::string_view aLine) {
  // The 2 is for the CRLF added below. A line that would go over the limit is left out whole,
  // never cut.
  if (!mInHeaderDownload || mEnvelope.size() + aLine.size() + 2 > kLineCacheSize) return;
  mEnvelope.append(aLine);
  mEnvelope += "\r\n";
}

void nsImapUrlRunner::FetchResponseEnds(const nsImapFetchResult& aResult) {
  if (aResult.size) mReportedSize = aResult.size;
  if (aResult.customValue) mCustomValue = aResult.customValue;
  // Clears envelope lines that no BeginMessageData took over, so they cannot end up in the next
  // message's header.
  mEnvelope.clear();
  // Counts messages beyond those known before a flag fetch: with mKnownBeforeFlags at 10, answers
  // for 11 and 12 add two. A negative value switches the count off.
  if (mFetchKind == 4 && mKnownBeforeFlags >= 0 && aResult.seq > uint32_t(mKnownBeforeFlags)) ++mFetchedNew;
  if (!mInHeaderDownload || !mRecord) return;
  // The UID may follow the header data within one FETCH answer, in which case BeginMessageData had
  // only 0 to store. Completion therefore waits until the answer ends.
  if (!mRecord->uid) mRecord->uid = aResult.uid;
  if (aResult.size) mRecord->size = *aResult.size;
  CompleteHeaderRecord();
}

void nsImapUrlRunner::BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeaderOnly) {
  mSkipData = false;
  if (mInHeaderDownload) {
    // A record whose FETCH never ended (the parser refused it) goes.
    mRecord = new nsImapHeaderRecord();
    mRecord->uid = aUid;
    // Moves the collected envelope lines to the front of the record and leaves mEnvelope empty in
    // the same step.
    mRecord->text.swap(mEnvelope);
    mRecordEnded = false;
    mRecordRefused = false;
    mLineCache.clear();
    return;
  }
  // Data of a message this fetch did not ask for never joins the stream.
  if (aUid && mFetchUid && aUid != mFetchUid && mUids) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("fetch: data of UID %u not asked for, skipped", aUid));
    mSkipData = true;
    return;
  }
  // The first chunk or section opens the stream if it is not open yet, and later ones continue it.
  // Opening it again would discard pending bytes and the remembered CR.
  if (mChunking || mGenerating) {
    if (!mStreamOpen) BeginMessageDownLoad(aSize);
    return;
  }
  BeginMessageDownLoad(aSize);
}

void nsImapUrlRunner::HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool) {
  if (mSkipData) return;
  if (mInHeaderDownload) {
    HandOnHeaderLine(aLine, aLength);
    return;
  }
  // Counted before the test of mStreamOpen, and as the bytes came, before line ends are changed.
  // The next chunk's offset is an offset in the server's data, so the length written to the stream
  // would not do.
  if (mChunking) mChunkReceived += aLength;
  if (!mStreamOpen) return;
  StreamBytes(aLine, aLength);
}

void nsImapUrlRunner::NormalMessageEndDownload() {
  if (mSkipData) {
    mSkipData = false;
    return;
  }
  if (mInHeaderDownload) {
    // The record is complete as data but stays here until FetchResponseEnds, which may still bring
    // its UID and size.
    FlushLineCache();
    mRecordEnded = true;
    return;
  }
  if (mChunking || mGenerating) return;  // the chunk loop or the shell ends the stream
  if (mStreamOpen) EndMessageDownLoad(true);
}

void nsImapUrlRunner::AbortMessageDownLoad() {
  if (mSkipData) {
    mSkipData = false;
    return;
  }
  if (mInHeaderDownload) {
    // A header cut short never reaches the folder.
    mRecord = nullptr;
    mLineCache.clear();
    return;
  }
  if (mGenerating) return;  // the shell's writer sees the connection go
  if (mStreamOpen) EndMessageDownLoad(false);
}

// --- header lines -----------------------------------------------------

void nsImapUrlRunner::HandOnHeaderLine(const char* aLine, uint32_t aLength) {
  if (!mRecord || mRecordRefused) return;
  // Counts the bytes still in the cache as well, so the limit applies to the whole header. Once
  // refused, further lines of this record are ignored until BeginMessageData starts another.
  if (mRecord->text.size() + mLineCache.size() + aLength > kMaxHeaderBytes) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("header download: a header over %zu bytes refused", kMaxHeaderBytes));
    mRecordRefused = true;
    mLineCache.clear();
    mRecord->text.clear();
    return;
  }
  // Flushing first keeps the order: a line too long for the cache always triggers this flush, so
  // the text before it is already in the record when the pieces are appended directly.
  if (aLength + 1 > kLineCacheSize - mLineCache.size()) FlushLineCache();
  if (aLength + 1 <= kLineCacheSize) {
    mLineCache.append(aLine, aLength);
    return;
  }
  // Longer than the whole cache: it goes on by itself, in pieces.
  for (uint32_t at = 0; at < aLength; at += kLineCacheSize) {
    mRecord->text.append(aLine + at, std::min(kLineCacheSize, aLength - at));
  }
}

void nsImapUrlRunner::FlushLineCache() {
  if (mRecord && !mRecordRefused) mRecord->text += mLineCache;
  mLineCache.clear();
}

// A header joins the batch once its data and its FETCH have ended; only
// for a UID asked for, and once.
void nsImapUrlRunner::CompleteHeaderRecord() {
  if (!mRecord || !mRecordEnded) return;
  // Taken out of mRecord before the checks, so a refused, unnumbered or repeated header is gone on
  // every path and cannot be completed twice.
  nsCOMPtr<nsImapHeaderRecord> record = mRecord;
  mRecord = nullptr;
  if (mRecordRefused || !record->uid) return;
  if (!mHeaderUids.Deliver(record->uid)) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("header download: UID %u not asked for or repeated", record->uid));
    return;
  }
  if (!mBatch) mBatch = new nsImapHeaderBatch();
  mBatch->records.push_back(record);
  if (mBatch->records.size() >= kBatchSize) SendHeaderBatch();
}

void nsImapUrlRunner::SendHeaderBatch() {
  if (!mBatch || mBatch->records.empty()) return;
  // mBatch is replaced before the sink is called, so the batch handed over receives no more
  // records.
  nsCOMPtr<nsImapHeaderBatch> batch = mBatch;
  mBatch = new nsImapHeaderBatch();
  if (mProtocol.FolderSink()) mProtocol.FolderSink()->ParseMsgHdrs(&mProtocol, batch);
}

// --- the download stream ----------------------------------------------

void nsImapUrlRunner::BeginMessageDownLoad(uint32_t aSize) {
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("STREAM: OPEN Size: %lu", static_cast<unsigned long>(aSize)));
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("STREAM: Begin Message Download Stream"));
  mStreamOpen = true;
  // State left by an earlier stream would spoil this one: a remembered CR would suppress the CR
  // before a leading LF, and pending bytes would appear in the wrong message.
  mPrevWasCR = false;
  mPending.clear();
  mStatusLine.clear();
  mFlaggedSender.clear();
  if (mUrl) {
    char* sender = nullptr;
    if (NS_SUCCEEDED(mUrl->GetFlaggedSender(&sender)) && sender) mFlaggedSender = sender;
    NS_Free(sender);
  }
  // Lines are held back for checking only if the URL names a flagged sender; otherwise StreamBytes
  // passes the data straight on.
  mStatusChecking = !mFlaggedSender.empty();
  mStreamToChannel = false;
  nsCOMPtr<nsIImapMockChannel> channel = mProtocol.RunningMockChannel();
  if (channel && mProtocol.MainThread()) {
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    // The reader never blocks the main thread; the writer waits when the
    // display falls behind by a megabyte.
    if (NS_SUCCEEDED(NS_NewPipe2(getter_AddRefs(in), getter_AddRefs(out), PR_TRUE, PR_FALSE, 16384, 64))) {
      nsCOMPtr<nsIStreamListener> feed;
      nsCOMPtr<nsIAsyncInputStream> pipeIn = in;
      // feed is captured by reference, which works only because the dispatch below is synchronous
      // and the variable outlives the call. It is set last, so a missing listener or a pump that
      // does not start leaves it null and the message sink is used instead.
      nsCOMPtr<nsIRunnable> start = NS_NewRunnableFunction([&feed, channel, pipeIn]() {
        nsCOMPtr<nsIStreamListener> listener;
        nsCOMPtr<nsISupports> context;
        channel->GetChannelListener(getter_AddRefs(listener));
        channel->GetChannelContext(getter_AddRefs(context));
        if (!listener) return;
        nsCOMPtr<nsIStreamListener> f = new nsImapChannelFeed(listener, channel, context);
        nsCOMPtr<nsIInputStreamPump> pump;
        if (NS_FAILED(NS_NewInputStreamPump(getter_AddRefs(pump), pipeIn)) || NS_FAILED(pump->AsyncRead(f, nullptr))) {
          return;
        }
        feed = f;
      });
      mProtocol.MainThread()->Dispatch(start, nsIEventTarget::DISPATCH_SYNC);
      if (feed) {
        // Marks the channel so that FinishChannelWithoutData does not send the listener a second
        // start and stop.
        mProtocol.MarkChannelServed();
        mFeed = feed;
        mPipeOut = out;
        mStreamToChannel = true;
      }
    }
  }
  if (!mStreamToChannel && mProtocol.MessageSink()) {
    nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(mUrl);
    nsCOMPtr<nsIFile> file;
    PRBool dummy = PR_FALSE;
    if (msgUrl) {
      msgUrl->GetMessageFile(getter_AddRefs(file));
      msgUrl->GetAddDummyEnvelope(&dummy);
    }
    std::string key = std::to_string(mFetchUid);
    mProtocol.MessageSink()->SetupMsgWriteStream(file, dummy, key.c_str());
  }
  mStreamedAny = true;
}

// Until the first "From: " line of the header (or its end) lines are
// held whole, so the status line can go before that line when it names
// the URL's flagged sender.
void nsImapUrlRunner::StreamBytes(const char* aData, uint32_t aLength) {
  uint32_t i = 0;
  while (mStatusChecking && i < aLength) {
    // A line may arrive in pieces, such as "Fro" and then "m: a" with its line end, so it is
    // judged only once its LF is there. Lines before From go on at once, and the check stops at
    // From or the blank line that ends the header.
    const char* lf = static_cast<const char*>(memchr(aData + i, '\n', aLength - i));
    uint32_t end = lf ? uint32_t(lf - aData) + 1 : aLength;
    mStatusLine.append(aData + i, end - i);
    i = end;
    if (!lf) {
      // No header line is that long: the check ends.
      if (mStatusLine.size() > kLineCacheSize) FlushStatusLine(false);
      break;
    }
    std::string_view line(mStatusLine);
    bool from = line.size() >= 6 && strncasecmp(line.data(), "From: ", 6) == 0;
    bool headerEnd = line == "\n" || line == "\r\n";
    if (!from && !headerEnd) {
      AppendToStream(mStatusLine.data(), uint32_t(mStatusLine.size()));
      mStatusLine.clear();
      continue;
    }
    FlushStatusLine(from && ContainsIgnoringCase(line, mFlaggedSender));
  }
  if (i < aLength) AppendToStream(aData + i, aLength - i);
}

void nsImapUrlRunner::FlushStatusLine(bool aFlagged) {
  mStatusChecking = false;
  if (aFlagged) {
    static const char kStatus[] = "X-Divovid-Status: 0200\r\n";
    // Goes out before the held From line, so it becomes a header line of its own. The 1 taken off
    // leaves out the string's closing NUL.
    AppendToStream(kStatus, uint32_t(sizeof kStatus - 1));
  }
  if (!mStatusLine.empty()) AppendToStream(mStatusLine.data(), uint32_t(mStatusLine.size()));
  mStatusLine.clear();
}

// Line ends become CRLF. Runs that need no CR go on as they came once
// they are large; small ones are gathered to about 16 KB first.
void nsImapUrlRunner::AppendToStream(const char* aData, uint32_t aLength) {
  // Also needed for the last statement, which looks at the byte before end.
  if (!aLength) return;
  const char* end = aData + aLength;
  const char* run = aData;
  for (const char* p = aData; p < end;) {
    const char* lf = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    if (!lf) break;
    // For an LF at the very start of the data the CR may have ended the previous call, so
    // mPrevWasCR decides. "a\nb\r\nc" goes out as "a", CRLF and then "b\r\nc" in one run, as only
    // the first LF lacks its CR.
    bool cr = lf > aData ? lf[-1] == '\r' : mPrevWasCR;
    p = lf + 1;
    if (cr) continue;
    EmitToStream(run, uint32_t(lf - run));
    EmitToStream("\r\n", 2);
    run = p;
  }
  EmitToStream(run, uint32_t(end - run));
  mPrevWasCR = end[-1] == '\r';
}

void nsImapUrlRunner::EmitToStream(const char* aData, uint32_t aLength) {
  // mPending stays below 16384 bytes. With 15000 bytes gathered, another 8000 cause the 15000 to
  // be written and the 8000 to be kept; a run of 20000 is written directly, after whatever was
  // pending, so the order holds.
  if (mPending.size() + aLength < kStreamFlushBytes) {
    mPending.append(aData, aLength);
    return;
  }
  if (!mPending.empty()) {
    WriteToStream(mPending.data(), uint32_t(mPending.size()));
    mPending.clear();
  }
  if (aLength < kStreamFlushBytes) {
    mPending.append(aData, aLength);
    return;
  }
  WriteToStream(aData, aLength);
}

void nsImapUrlRunner::WriteToStream(const char* aData, uint32_t aLength) {
  if (mStreamToChannel) {
    while (aLength && mPipeOut) {
      uint32_t written = 0;
      // The pipe may take less than offered, so the loop goes on with the rest. After a failure
      // mPipeOut is null and later writes do nothing, while the fetch itself runs on and the
      // server's answer is still read to its end.
      if (NS_FAILED(mPipeOut->Write(aData, aLength, &written)) || !written) {
        // The display went away: the rest is not shown.
        mPipeOut->Close();
        mPipeOut = nullptr;
        break;
      }
      aData += written;
      aLength -= written;
    }
  } else if (mProtocol.MessageSink()) {
    mProtocol.MessageSink()->ParseAdoptedMsgLine(aData, aLength, mFetchUid, mUrl);
  }
}

void nsImapUrlRunner::EndMessageDownLoad(bool aNormal) {
  if (!mStreamOpen) return;
  // A message can end without a final LF while a line is still held; it has to be released before
  // the pending bytes are written, or it would be lost.
  if (mStatusChecking) FlushStatusLine(false);
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
         ("STREAM: CLOSE %s", aNormal ? "Normal Message End Download Stream" : "Abort Message  Download Stream"));
  if (mSession.chunks.timing) mSession.chunks.Adjust(int64_t(TW_IntervalNowMs() - mSession.chunks.startMs));
  mStreamOpen = false;
  // An aborted stream drops its last gathered bytes, while a normal one must write them before the
  // pipe or the sink is closed.
  if (aNormal && !mPending.empty()) WriteToStream(mPending.data(), uint32_t(mPending.size()));
  mPending.clear();
  // The whole message, unaltered: the memory cache may show it again. Told
  // before the display's end, which keeps the entry.
  if (aNormal && mWholeMessage && mProtocol.MessageSink()) {
    mProtocol.MessageSink()->SetContentModified(mUrl, nsImapContentModifiedTypes::IMAP_CONTENT_NOT_MODIFIED);
  }
  if (mStreamToChannel) {
    nsCOMPtr<nsIStreamListener> feed = mFeed;
    // The failure has to be stored on the main thread before the pipe closes, because closing it
    // lets the pump call OnStopRequest. The synchronous dispatch guarantees that order.
    if (!aNormal && feed) {
      nsCOMPtr<nsIRunnable> fail = NS_NewRunnableFunction(
          [feed]() { static_cast<nsImapChannelFeed*>(feed.get())->SetStatus(NS_ERROR_FAILURE); });
      mProtocol.MainThread()->Dispatch(fail, nsIEventTarget::DISPATCH_SYNC);
    }
    if (mPipeOut) mPipeOut->Close();
    mPipeOut = nullptr;
    mFeed = nullptr;
    mStreamToChannel = false;
  } else if (mProtocol.MessageSink()) {
    if (aNormal) {
      mProtocol.MessageSink()->NormalEndMsgWriteStream(mFetchUid, mAction == kMsgFetch, mUrl);
    } else {
      mProtocol.MessageSink()->AbortMsgWriteStream();
    }
  }
  if (aNormal && mProtocol.FolderSink()) {
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
    mProtocol.FolderSink()->EndMessage(mailUrl, mFetchUid);
  }
}

// A display that got no message still hears its start and its end.
void nsImapUrlRunner::FinishChannelWithoutData(nsresult aStatus) {
  nsCOMPtr<nsIImapMockChannel> channel = mProtocol.RunningMockChannel();
  // Does nothing once a stream was attached to the channel, whose feed reports the end itself.
  // Marking it served also makes a second call harmless.
  if (!channel || !mProtocol.MainThread() || mProtocol.ChannelServed()) return;
  mProtocol.MarkChannelServed();
  nsCOMPtr<nsIRunnable> finish = NS_NewRunnableFunction([channel, aStatus]() {
    nsCOMPtr<nsIStreamListener> listener;
    nsCOMPtr<nsISupports> context;
    channel->GetChannelListener(getter_AddRefs(listener));
    channel->GetChannelContext(getter_AddRefs(context));
    // Without a listener there is no one to tell, and the channel is not closed here. Otherwise
    // the calls follow the usual request order, start before stop, and the channel closes last.
    if (!listener) return;
    listener->OnStartRequest(channel, context);
    listener->OnStopRequest(channel, context, aStatus);
    channel->Close();
  });
  mProtocol.MainThread()->Dispatch(finish, nsIEventTarget::DISPATCH_SYNC);
}
