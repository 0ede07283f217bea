// Reads everything a server sends in answer to one command: untagged
// data, continuation requests and the tagged completion. It pulls lines
// from its host (the protocol engine, or a test's script), keeps what the
// engine reads after the command in its fields, fills the flag-and-UID
// state and the SEARCH results, builds body shells, and tells the host of
// each piece of data as it is read. Connection thread only.
//
//   response      = *(untagged / continue-req) tagged
//   untagged      = "*" SP (resp-cond-state / mailbox-data / message-data
//                   / capability-data) CRLF
//   message-data  = nz-number SP ("EXPUNGE" / "FETCH" SP msg-att)
//   tagged        = tag SP ("OK" / "NO" / "BAD") SP resp-text CRLF
//   resp-text     = ["[" resp-text-code "]" SP] text
//
// Message data is handed over by the line as it arrives, never held
// whole; every other string is bounded (see nsImapTokenizer).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIMAPBodyShell.h"
#include "nsImapCore.h"
#include "nsImapFlagAndUidState.h"
#include "nsImapSearchResults.h"
#include "nsImapTokenizer.h"

// What one FETCH response said, at its closing parenthesis.
struct nsImapFetchResult {
  uint32_t seq = 0;
  uint32_t uid = 0;  // 0: none known
  bool flagsSeen = false;
  imapMessageFlagsType flags = 0;
  std::vector<std::string> keywords;  // as received
  std::optional<uint32_t> size;
  std::optional<std::string> customValue;  // of the custom attribute asked for
};

struct nsImapStatusResult {
  std::string mailbox;
  std::optional<uint32_t> messages, unseen, recent, uidNext;
};

// The parser's view of its connection. Every call is made on the
// connection thread, in the order the data arrives.
class nsImapParserHost {
 public:
  virtual ~nsImapParserHost() = default;
  // False when no more input comes.
  virtual bool GetNextLine(std::string& aLine) = 0;
  // Inside a literal: up to aMax bytes as they come, lines or not (a
  // literal's line may be longer than any response line).
  virtual bool GetLiteralPiece(std::string& aPiece, uint32_t aMax) { return GetNextLine(aPiece); }
  virtual bool DeathSignalReceived() { return false; }
  // An alert from the string bundle by id (5090 connection lost, 5100 memory).
  virtual void AlertUserEvent(int32_t aId) {}
  virtual void AlertUserEventFromServer(std::string_view aText) {}
  // XMAILBOXINFO's MANAGEURL of a mailbox.
  virtual void MailboxInfoFound(std::string_view aMailbox, std::string_view aManageUrl) {}
  // The failing completion of a command, for the user.
  virtual void ShowFailedCommand(std::string_view aLine) {}
  virtual void CapabilitiesCommitted(eIMAPCapabilityFlags aCaps) {}
  virtual void Exists(uint32_t aCount) {}
  virtual void Recent(uint32_t aCount) {}
  virtual void Expunge(uint32_t aSeq) {}
  virtual void UidValidity(uint32_t aValue) {}
  virtual void Unseen(uint32_t aSeq) {}
  virtual void AppendUid(uint32_t aUid) {}
  virtual void CopyUid(std::string_view aDestinationSet) {}
  virtual void PermanentFlags(uint16_t aSettable, uint16_t aSupported) {}
  virtual void ReadOnly(bool aReadOnly) {}
  virtual void FetchResponseEnds(const nsImapFetchResult& aResult) {}
  // Message data: begins with its size, lines as they come (a line may
  // hold NULs), then ends or is aborted.
  virtual void BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeaderOnly) {}
  virtual void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool aLastLine) {}
  virtual void NormalMessageEndDownload() {}
  virtual void AbortMessageDownLoad() {}
  virtual void EnvelopeLine(uint32_t aSeq, std::string_view aLine) {}
  virtual void BodyShellRead(uint32_t aSeq, nsIMAPBodyShell* aShell) {}
  virtual void SearchLine(const std::vector<uint32_t>& aNumbers) {}
  virtual void MailboxDiscovered(std::string_view aName, char aDelimiter, uint32_t aBoxFlags, bool aLsub) {}
  virtual void StatusResponse(const nsImapStatusResult& aStatus) {}
  virtual void NamespaceFound(int32_t aKind, std::string_view aPrefix, char aDelimiter) {}
  virtual void RightsFound(std::string_view aMailbox, std::string_view aUser, std::string_view aRights) {}
  virtual void QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) {}
  virtual void ByeReceived(std::string_view aText) {}
  // An XSERVERINFO answer: each name (upper-cased) with its value.
  virtual void ServerInfoFound(std::string_view aName, std::string_view aValue) {}
  // The account URL of a "netscape" answer.
  virtual void NetscapeAccountUrl(std::string_view aUrl) {}
  // A shell's home; null when shells are not cached.
  virtual nsIMAPBodyShellCache* ShellCache() { return nullptr; }
  // How a shell built now will generate its message.
  virtual nsIMAPBodyShell::ContentMode ShellContentMode() { return nsIMAPBodyShell::ContentMode::kAllInline; }
};

class nsImapServerResponseParser : public nsImapTokenizer {
 public:
  explicit nsImapServerResponseParser(nsImapParserHost& aHost);
  ~nsImapServerResponseParser() override;

  bool LastCommandSuccessful() override;
  bool GetNextLineForParser(std::string& aLine) override;
  bool GetNextLiteralPieceForParser(std::string& aPiece, uint32_t aMax) override;
  void HandleMemoryFailure() override;
  void SetSyntaxError(bool aError, const char* aMessage = nullptr) override;

  enum class FailurePolicy : uint8_t { kReport, kIgnore };
  // aCommand is the line as sent (tag first), or "" to read a greeting.
  void ParseIMAPServerResponse(std::string_view aCommand, FailurePolicy aPolicy = FailurePolicy::kReport);
  void InitializeState();
  // Reads the greeting ("* OK", "* PREAUTH" or "* BYE").
  void ParseGreeting();

  void SetFlagState(nsImapFlagAndUidState* aState) { mFlagState = aState; }
  nsImapFlagAndUidState* FlagState() { return mFlagState; }
  const nsImapSearchResultSequence& SearchResults() const { return mSearchResults; }

  bool CommandFailed() const { return mCommandFailed; }
  bool WaitingForMoreClientInput() const { return mWaitingForMoreClientInput; }
  // The text after "+ " of the last continuation request.
  const std::string& ContinuationText() const { return mContinuationText; }
  const std::string& LastCompletion() const { return mLastCompletion; }
  // The response code word of the last completion ("UNAVAILABLE", ...).
  const std::string& LastCompletionCode() const { return mLastCompletionCode; }
  bool CompletionHadCapability() const { return mCompletionHadCapability; }
  eIMAPCapabilityFlags GetCapabilityFlag() const { return mCapabilityFlag; }
  void SetCapabilityFlag(eIMAPCapabilityFlags aFlags) { mCapabilityFlag = aFlags; }
  eIMAPstate GetIMAPstate() const { return mIMAPstate; }
  void PreauthSetAuthenticatedState() { mIMAPstate = eIMAPstate::kAuthenticated; }
  const std::string& SelectedMailboxName() const { return mSelectedMailboxName; }
  void ResetToAuthenticatedState();
  bool IsPreauth() const { return mPreauth; }
  bool GreetingIsBye() const { return mGreetingBye; }
  bool ByeSeen() const { return mByeSeen; }
  bool ReadOnly() const { return mReadOnly; }
  uint32_t UidValidity() const { return mUidValidity; }
  uint32_t NumberOfMessages() const { return mNumberOfMessages; }
  uint32_t NumberOfRecentMessages() const { return mNumberOfRecentMessages; }
  uint32_t FirstUnseen() const { return mFirstUnseen; }
  uint16_t SupportedUserFlags() const { return mSupportedUserFlags; }
  uint16_t SettableFlags() const { return mSettableFlags; }
  uint32_t HighestRecordedUID() const { return mHighestRecordedUID; }
  // A FETCH item beyond the known ones whose value a FETCH response may
  // carry (an atom, empty for none); its wire text reaches the result.
  void SetCustomFetchAttribute(std::string_view aName);

  // Capability names of one CAPABILITY list, as a word.
  static eIMAPCapabilityFlags CapabilityBit(std::string_view aName);

 private:
  void ResponseData();
  void TaggedCompletion();
  void ResponseText(bool aInCompletion);
  void ResponseCode(bool aInCompletion);
  void NumberedResponse(uint32_t aNumber);
  void CapabilityData();
  void MailboxData(bool aLsub);
  void StatusData();
  void NamespaceData();
  void RightsData(bool aMyRights);
  void QuotaData();
  void ServerInfoData();
  void MailboxInfoData();
  void MsgFetch(uint32_t aSeq);
  void ParseFlags(nsImapFetchResult& aResult);
  void ParsePermanentFlags();
  void MessageDataItem(uint32_t aSeq, uint32_t aUid, bool aHeaderOnly);
  void StreamLiteral(uint32_t aSize);
  void EnvelopeData(uint32_t aSeq);
  void BodyStructure(uint32_t aSeq, uint32_t aUid);
  bool ReadAddressList(std::string& aOut);
  void CommandPreProcess(std::string_view aWord, std::string_view aRest);
  void CommandPostProcess(std::string_view aWord);
  bool TakeChar(char aChar);
  bool ReadDelimiter(char& aDelimiter);
  bool SkipValue();

  nsImapParserHost& mHost;
  std::string mLastAlert;
  bool mWaitingForMoreClientInput = false;
  bool mCommandFailed = false;
  bool mReadOnly = false;
  bool mPreauth = false;
  bool mGreetingBye = false;
  bool mByeSeen = false;
  bool mCompletionHadCapability = false;
  bool mInIdle = false;
  bool mSearchCommand = false;
  uint16_t mSupportedUserFlags = 0;
  uint16_t mSettableFlags = 0;
  uint32_t mUidValidity = 0;
  uint32_t mNumberOfMessages = 0;
  uint32_t mNumberOfRecentMessages = 0;
  uint32_t mFirstUnseen = 0;
  uint32_t mCurrentResponseUID = 0;
  uint32_t mHighestRecordedUID = 0;
  uint32_t mNumberOfTaggedResponsesExpected = 1;
  std::string mCurrentCommandTag;
  std::string mCustomAttribute;  // upper case
  std::string mCommandWord;
  std::string mAuthMethod;
  std::string mSelectedMailboxName;
  std::string mContinuationText;
  std::string mLastCompletion;
  std::string mLastCompletionCode;
  eIMAPCapabilityFlags mCapabilityFlag = kCapabilityUndefined;
  eIMAPstate mIMAPstate = eIMAPstate::kNonAuthenticated;
  nsCOMPtr<nsImapFlagAndUidState> mFlagState;
  nsImapSearchResultSequence mSearchResults;
  nsCOMPtr<nsIMAPBodyShell> mPendingShell;
  nsImapFetchResult mFetchResult;  // of the FETCH being read
  bool mDownloading = false;
};
