/*
 * Turns the lines an IMAP server sends into callbacks on the host and into parser state such as
 * message counts, capabilities and the selected mailbox. ParseGreeting reads the first line of a
 * connection; after that ParseIMAPServerResponse runs for a command that was sent, passes untagged
 * "*" lines to ResponseData, which picks a reader by keyword, and stops at a "+" line or the
 * tagged completion. The readers share the current token of nsImapTokenizer: a reader starts on
 * its own token and must leave the line used up. Errors are not returned but recorded, so loops
 * test ContinueParse before they go on. Work that depends on the outcome, such as the change of
 * login state or the caching of a body structure, waits for CommandPostProcess after an OK.
 */
#include "nsImapServerResponseParser.h"

#include <algorithm>
#include <cstring>
#include "nsImapLog.h"
#include "nsString.h"

namespace {

// Folds ASCII letters only, so the result does not depend on the locale and bytes above 127 must
// match exactly.
bool ImapEqualsIgnoreCase(std::string_view aA, std::string_view aB) {
  if (aA.size() != aB.size()) return false;
  for (size_t i = 0; i < aA.size(); ++i) {
    char a = aA[i], b = aB[i];
    if (a >= 'a' && a <= 'z') a = char(a - 32);
    if (b >= 'a' && b <= 'z') b = char(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The length test comes first, so a text shorter than the prefix is simply no match.
bool StartsWithIgnoreCase(std::string_view aText, std::string_view aPrefix) {
  return aText.size() >= aPrefix.size() && ImapEqualsIgnoreCase(aText.substr(0, aPrefix.size()), aPrefix);
}

std::string Upper(std::string_view aText) {
  std::string out(aText);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  }
  return out;
}

// Leading digits of a token such as "42)" or "3857529045]".
bool LeadingNumber(std::string_view aToken, uint32_t& aOut, size_t& aDigits) {
  // aDigits is set even when the conversion fails. For "42)" it becomes 2 and aOut 42; callers
  // then consume two bytes and leave ")" as the next token, or compare aDigits with the token's
  // length to insist on a pure number.
  aDigits = 0;
  while (aDigits < aToken.size() && aToken[aDigits] >= '0' && aToken[aDigits] <= '9') ++aDigits;
  return nsImapTokenizer::ParseUint32(aToken.substr(0, aDigits), aOut);
}

// A response word upper-cased into aBuf; longer words are cut, which
// makes them match none of the short words they are compared with.
template <size_t N>
std::string_view UpperWord(std::string_view aText, char (&aBuf)[N]) {
  // The result points into aBuf and is good only as long as that buffer. With N = 16 a 16-letter
  // word is kept whole, while one of 17 letters yields an empty view.
  size_t n = std::min(aText.size(), N);
  for (size_t i = 0; i < n; ++i) {
    char c = aText[i];
    aBuf[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
  }
  return std::string_view(aBuf, aText.size() > N ? 0 : n);
}

// Returns a view into the same memory, so it ends with the line it was cut from.
std::string_view WithoutLineEnd(std::string_view aLine) {
  while (!aLine.empty() && (aLine.back() == '\n' || aLine.back() == '\r')) aLine.remove_suffix(1);
  return aLine;
}

// One row ties a capability name to its bit; two names may share a bit, as the two rename entries
// do.
struct CapabilityName {
  const char* name;
  eIMAPCapabilityFlags bit;
};
// Names are compared whole, so "IMAP4" does not swallow "IMAP4rev1" and the order of the rows has
// no effect on the result.
constexpr CapabilityName kCapabilities[] = {
    {"AUTH=LOGIN", kHasAuthLoginCapability},   {"X-NETSCAPE", kHasXNetscapeCapability},
    {"XSENDER", kHasXSenderCapability},        {"IMAP4", kIMAP4Capability},
    {"IMAP4rev1", kIMAP4rev1Capability},       {"X-NO-ATOMIC-RENAME", kNoHierarchyRename},
    {"X-NON-HIERARCHICAL-RENAME", kNoHierarchyRename},
    {"ACL", kACLCapability},                   {"NAMESPACE", kNamespaceCapability},
    {"MAILBOXDATA", kMailboxDataCapability},   {"XSERVERINFO", kXServerInfoCapability},
    {"AUTH=PLAIN", kHasAuthPlainCapability},   {"UIDPLUS", kUidplusCapability},
    {"LITERAL+", kLiteralPlusCapability},      {"XAOL-OPTION", kAOLImapCapability},
    {"LANGUAGE", kHasLanguageCapability},      {"AUTH=CRAM-MD5", kHasCRAMCapability},
    {"QUOTA", kQuotaCapability},               {"IDLE", kHasIdleCapability},
    {"AUTH=NTLM", kHasAuthNTLMCapability},     {"AUTH=MSN", kHasAuthMSNCapability},
    {"STARTTLS", kHasStartTLSCapability},      {"LOGINDISABLED", kLoginDisabled},
    {"AUTH=GSSAPI", kHasAuthGssApiCapability},
};

}  // namespace

nsImapServerResponseParser::nsImapServerResponseParser(nsImapParserHost& aHost) : mHost(aHost) {}
nsImapServerResponseParser::~nsImapServerResponseParser() = default;

// A NO or BAD answer sets mCommandFailed without being a syntax error, so the tokenizer's own
// verdict is not enough here.
bool nsImapServerResponseParser::LastCommandSuccessful() {
  return !mCommandFailed && !mHost.DeathSignalReceived() && nsImapTokenizer::LastCommandSuccessful();
}

bool nsImapServerResponseParser::GetNextLineForParser(std::string& aLine) {
  if (mHost.DeathSignalReceived()) return false;
  if (!mHost.GetNextLine(aLine)) {
    // The signal is tested a second time because it may arrive while the read is waiting; a read
    // that ends for that reason must not raise an alert.
    if (!mHost.DeathSignalReceived()) mHost.AlertUserEvent(5090);
    return false;
  }
  return true;
}

bool nsImapServerResponseParser::GetNextLiteralPieceForParser(std::string& aPiece, uint32_t aMax) {
  if (mHost.DeathSignalReceived()) return false;
  if (!mHost.GetLiteralPiece(aPiece, aMax)) {
    // Same rule as for whole lines: a failed read alerts the user only when the connection is not
    // being shut down.
    if (!mHost.DeathSignalReceived()) mHost.AlertUserEvent(5090);
    return false;
  }
  return true;
}

void nsImapServerResponseParser::HandleMemoryFailure() {
  mHost.AlertUserEvent(5100);
  nsImapTokenizer::HandleMemoryFailure();
}

void nsImapServerResponseParser::SetSyntaxError(bool aError, const char* aMessage) {
  nsImapTokenizer::SetSyntaxError(aError, aMessage);
  // Clearing the error with false also passes through here, at the start of each command, and must
  // log nothing.
  if (!aError || !TW_LOG_ENABLED(IMAPLog(), PR_LOG_ALWAYS)) return;
  const char* msg = aMessage ? aMessage : "";
  if (!HaveLine()) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("(%p) PARSER: Internal Syntax Error: %s: <no line>", this, msg));
  } else if (AtEndOfLine()) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("(%p) PARSER: Internal Syntax Error: %s: <CRLF>", this, msg));
  } else {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("(%p) PARSER: Internal Syntax Error: %s:", this, msg));
    std::string_view line = WithoutLineEnd(CurrentLine());
    // Server text is escaped before logging and cut to 400 bytes, so one huge line cannot flood
    // the log.
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS,
           ("(%p) PARSER: Internal Syntax Error on line: %s", this,
            EscapeForLog(nsCString(line.data(), uint32_t(std::min<size_t>(line.size(), 400)))).get()));
  }
}

// Resets what belongs to a single command. Login state, capabilities, mailbox data and the BYE
// marks are left alone because they outlive it.
void nsImapServerResponseParser::InitializeState() {
  mCommandFailed = false;
  mWaitingForMoreClientInput = false;
  mCurrentResponseUID = 0;
  mHighestRecordedUID = 0;
  mCompletionHadCapability = false;
  mLastCompletionCode.clear();
  mContinuationText.clear();
}

eIMAPCapabilityFlags nsImapServerResponseParser::CapabilityBit(std::string_view aName) {
  for (const CapabilityName& cap : kCapabilities) {
    if (ImapEqualsIgnoreCase(aName, cap.name)) return cap.bit;
  }
  // Reached only when no table name fits, so "IMAP4rev2" gives kIMAP4other while "IMAP4rev1" has
  // already returned its own bit. An unknown name gives 0, which adds nothing when the caller ORs
  // it in.
  if (StartsWithIgnoreCase(aName, "IMAP4")) return kIMAP4other;
  return 0;
}

void nsImapServerResponseParser::ResetToAuthenticatedState() {
  mIMAPstate = eIMAPstate::kAuthenticated;
  mSelectedMailboxName.clear();
}

// Takes one bracket and moves to the token after it. On any mismatch, including the line end, it
// records a syntax error, so callers need only return on false.
bool nsImapServerResponseParser::TakeChar(char aChar) {
  std::string_view tok = CurrentToken();
  if (!ContinueParse() || tok.empty() || tok[0] != aChar || AtEndOfLine()) {
    std::string msg = std::string("expected '") + aChar + "'";
    SetSyntaxError(true, msg.c_str());
    return false;
  }
  // The nesting depth is counted before the bracket is used up; if EnterParen refuses, the bracket
  // stays unread and the caller stops.
  if (aChar == '(' && !EnterParen()) return false;
  if (aChar == ')') LeaveParen();
  // Only one byte is consumed because the bracket is often glued to what follows: from "(FLAGS"
  // the next token is "FLAGS", and from "((" it is the second bracket.
  ConsumeTokenBytes(1);
  NextToken();
  return ContinueParse();
}

// One value of any kind: a string, NIL, a number or atom, or a whole list.
bool nsImapServerResponseParser::SkipValue() {
  std::string_view tok = CurrentToken();
  if (!ContinueParse() || AtEndOfLine() || tok.empty()) {
    SetSyntaxError(true, "value expected");
    return false;
  }
  if (tok[0] == '(') {
    // The opening bracket is taken first, so that SkipToCloseParen runs to its partner and steps
    // over lists nested inside.
    if (!TakeChar('(')) return false;
    SkipToCloseParen();
  } else if (tok[0] == '"' || tok[0] == '{') {
    (void)ReadString();
  } else {
    (void)ReadAtom(AtomMode::kAstring);
  }
  if (!ContinueParse()) return false;
  // Leaves the tokenizer on the token after the value, or at the line end, which is where the
  // callers' loops expect it.
  NextToken();
  return ContinueParse();
}

// Must run once before any command is parsed, as it sets the starting login state. The lexer is
// reset first so that no token is left from before.
void nsImapServerResponseParser::ParseGreeting() {
  SetConnected(true);
  SetSyntaxError(false);
  InitializeState();
  ResetLexer();
  NextToken();
  if (!ContinueParse()) return;
  if (CurrentToken() != "*") {
    SetSyntaxError(true, "greeting does not begin with '*'");
    return;
  }
  NextToken();
  std::string word = Upper(CurrentToken());
  if (word == "PREAUTH") {
    // PREAUTH means that the server already accepts the user, so the state jumps to authenticated
    // without a LOGIN.
    mPreauth = true;
    mIMAPstate = eIMAPstate::kAuthenticated;
  } else if (word == "BYE") {
    // A BYE greeting is well-formed and raises no syntax error; callers learn of the refusal from
    // these two marks.
    mGreetingBye = true;
    mByeSeen = true;
  } else if (word != "OK") {
    SetSyntaxError(true, "bad greeting");
    return;
  }
  NextToken();
  // The greeting text is read like a completion, so a "[CAPABILITY ...]" code in it sets
  // mCompletionHadCapability as it would after a login.
  ResponseText(true);
}

// aCommand is the line that was sent, with its line end; tag, word and arguments are taken from it
// to interpret the answer. On return either mWaitingForMoreClientInput is set and the command is
// still open, or the tagged completion has been read, or the parse has stopped on an error.
void nsImapServerResponseParser::ParseIMAPServerResponse(std::string_view aCommand, FailurePolicy aPolicy) {
  if (aCommand == "DONE\r\n") {
    mWaitingForMoreClientInput = false;
    mInIdle = false;
  }
  SetConnected(true);
  SetSyntaxError(false);
  InitializeState();
  mNumberOfTaggedResponsesExpected = 1;
  if (mHost.DeathSignalReceived()) {
    SetConnected(false);
    return;
  }
  // For "12 UID FETCH 1:9 (FLAGS)" the tag is "12", word is "UID" and args is "FETCH 1:9 (FLAGS)";
  // since the word is UID, the first argument is joined to it and mCommandWord becomes "UID
  // FETCH".
  std::string_view cmd = WithoutLineEnd(aCommand);
  size_t blank = cmd.find(' ');
  std::string_view tag = cmd.substr(0, blank);
  std::string_view rest = blank == std::string_view::npos ? std::string_view() : cmd.substr(blank + 1);
  blank = rest.find(' ');
  std::string_view word = rest.substr(0, blank);
  std::string_view args = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  // DONE is sent without a tag. The tag of the IDLE command is kept in mCurrentCommandTag because
  // the completion that follows carries that one.
  if (aCommand == "DONE\r\n") {
    word = "DONE";
  } else {
    mCurrentCommandTag.assign(tag);
  }
  mCommandWord = Upper(word);
  if (mCommandWord == "UID") {
    size_t b = args.find(' ');
    mCommandWord = "UID " + Upper(args.substr(0, b));
  }
  mAuthMethod.clear();
  if (mCommandWord == "AUTHENTICATE") mAuthMethod = Upper(args.substr(0, args.find(' ')));
  mInIdle = mCommandWord == "IDLE";
  // Must come before the first line is read: for SELECT it zeroes the counts that the EXISTS and
  // RECENT lines then fill.
  CommandPreProcess(mCommandWord, args);

  ResetLexer();
  uint32_t taggedRead = 0;
  bool continuation = false;
  NextToken();
  while (ContinueParse()) {
    while (ContinueParse() && CurrentToken() == "*") {
      // Each untagged response starts at depth zero, so an imbalance in one cannot carry over into
      // the next.
      ResetParenDepth();
      ResponseData();
      // Enforces the contract of the readers: whatever ResponseData leaves unread on the line
      // counts as a syntax error.
      if (ContinueParse() && !AtEndOfLine()) SetSyntaxError(true, "response does not end at the line end");
      // During IDLE control returns after one untagged response. Waiting for a tagged line would
      // block, since the server sends it only after DONE.
      if (!ContinueParse() || mInIdle) break;
      NextToken();
    }
    if (!ContinueParse() || mInIdle) break;
    std::string_view tok = CurrentToken();
    if (!tok.empty() && tok[0] == '+') {
      continuation = true;
      // For "+ idling" the offset moves from 0 to 1 and past the blank to 2, leaving "idling". A
      // bare "+" puts the offset at the end of the line and gives an empty text.
      size_t at = TokenOffset() + 1;
      std::string_view line = WithoutLineEnd(CurrentLine());
      if (at < line.size() && line[at] == ' ') ++at;
      mContinuationText.assign(at < line.size() ? line.substr(at) : std::string_view());
      SkipToEndOfLine();
      break;
    }
    ++taggedRead;
    // With one tagged response expected, the first tagged line leaves the loop unread and is
    // handled below, where the command is finished. Only earlier ones of several are completed
    // inside the loop.
    if (taggedRead >= mNumberOfTaggedResponsesExpected) break;
    TaggedCompletion();
    if (!ContinueParse()) break;
    NextToken();
  }
  if (continuation || mInIdle) {
    // After a "+" line the client must send more in any case; during IDLE without one, a parse
    // error means that nothing more is awaited.
    mWaitingForMoreClientInput = ContinueParse() || continuation;
    return;
  }
  if (!ContinueParse()) return;
  TaggedCompletion();
  // State changes need both a clean parse and an OK. A NO or BAD is shown to the user only if the
  // caller chose kReport.
  if (ContinueParse() && !mCommandFailed) {
    CommandPostProcess(mCommandWord);
  } else if (mCommandFailed && aPolicy == FailurePolicy::kReport) {
    mHost.ShowFailedCommand(mLastCompletion);
  }
  // A shell read during a command that then failed is dropped here and never reaches the cache.
  mPendingShell = nullptr;
}

// Expects the current token to be the tag and reads the rest of that line. Tags are compared
// exactly, with case.
void nsImapServerResponseParser::TaggedCompletion() {
  std::string_view tag = CurrentToken();
  if (tag != mCurrentCommandTag) {
    SetSyntaxError(true, "completion with a tag that was not sent");
    return;
  }
  // The full line, tag included, is copied before the tokenizer moves on, as it is the text shown
  // for a failed command.
  mLastCompletion.assign(WithoutLineEnd(CurrentLine()));
  NextToken();
  std::string word = Upper(CurrentToken());
  if (word == "NO" || word == "BAD") {
    // NO and BAD are regular answers: parsing continues, so the response code behind them is still
    // read.
    mCommandFailed = true;
  } else if (word != "OK") {
    SetSyntaxError(true, "completion is not OK, NO or BAD");
    return;
  }
  NextToken();
  ResponseText(true);
}

// After the status word: an optional "[code]" and text to the line end.
void nsImapServerResponseParser::ResponseText(bool aInCompletion) {
  if (!ContinueParse()) return;
  if (!AtEndOfLine() && !CurrentToken().empty() && CurrentToken()[0] == '[') ResponseCode(aInCompletion);
  SkipToEndOfLine();
}

// The caller has checked that the token begins with "[". For "[ALERT]" the whole code is in one
// token; for "[UIDVALIDITY 385]" the token is "[UIDVALIDITY", close is npos and the arguments are
// still to be read.
void nsImapServerResponseParser::ResponseCode(bool aInCompletion) {
  std::string_view tok = CurrentToken().substr(1);
  size_t close = tok.find(']');
  std::string code = Upper(tok.substr(0, close));
  // Only the code of a completion or greeting is remembered; codes in untagged OK, NO or BAD lines
  // are acted on but not stored.
  if (aInCompletion) mLastCompletionCode = code;
  auto textAfterCode = [&]() -> std::string {
    // Works on the raw line rather than on tokens, so the blanks inside the human-readable text
    // survive.
    std::string_view line = WithoutLineEnd(CurrentLine());
    size_t at = line.find(']', TokenOffset());
    if (at == std::string_view::npos) return std::string();
    ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    return std::string(line.substr(std::min(at, line.size())));
  };
  // Reads the code's arguments up to the token holding "]".
  auto argumentsToClose = [&]() {
    std::vector<std::string> args;
    std::string_view t = CurrentToken();
    // When the bracket closed within the first token there are no arguments, and the tokenizer
    // must not move.
    if (close == std::string_view::npos) {
      NextToken();
      while (ContinueParse() && !AtEndOfLine()) {
        t = CurrentToken();
        size_t c = t.find(']');
        // From "[COPYUID 38 1:3 7:9]" this collects "38", "1:3" and "7:9"; the bracket and
        // anything glued behind it are cut off.
        args.emplace_back(t.substr(0, c));
        if (c != std::string_view::npos) break;
        NextToken();
      }
      if (AtEndOfLine()) SetSyntaxError(true, "response code without ']'");
    }
    return args;
  };
  if (code == "ALERT") {
    std::string text = textAfterCode();
    // A server may repeat an alert with many answers. The same text in a row is shown once; after
    // a different one it is shown again.
    if (!text.empty() && text != mLastAlert) {
      mLastAlert = text;
      mHost.AlertUserEventFromServer(text);
    }
  } else if (code == "CAPABILITY") {
    // A capability list replaces the former one instead of adding to it, so features that the
    // server no longer names disappear.
    mCapabilityFlag = kCapabilityDefined;
    for (const std::string& name : argumentsToClose()) {
      // A "]" that stands alone after a blank yields an empty argument, which is not a name.
      if (!name.empty()) mCapabilityFlag |= CapabilityBit(name);
    }
    if (!ContinueParse()) return;
    if (aInCompletion) mCompletionHadCapability = true;
    mHost.CapabilitiesCommitted(mCapabilityFlag);
  } else if (code == "PERMANENTFLAGS") {
    ParsePermanentFlags();
  } else if (code == "READ-ONLY" || code == "READ-WRITE") {
    mReadOnly = code == "READ-ONLY";
    mHost.ReadOnly(mReadOnly);
  } else if (code == "UIDVALIDITY" || code == "UNSEEN" || code == "APPENDUID" || code == "COPYUID") {
    std::vector<std::string> args = argumentsToClose();
    if (!ContinueParse()) return;
    uint32_t n = 0;
    size_t digits = 0;
    // The argument must be a number to its last byte: "385" passes, while "38x", a wrong argument
    // count or an overflow falls through to the syntax error at the end of the chain.
    if (code == "UIDVALIDITY" && args.size() == 1 && LeadingNumber(args[0], n, digits) && digits == args[0].size()) {
      mUidValidity = n;
      mHost.UidValidity(n);
    } else if (code == "UNSEEN" && args.size() == 1 && LeadingNumber(args[0], n, digits) &&
               digits == args[0].size()) {
      mFirstUnseen = n;
      mHost.Unseen(n);
    } else if (code == "APPENDUID" && args.size() == 2 && LeadingNumber(args[1], n, digits) &&
               digits == args[1].size()) {
      // The first APPENDUID argument is the validity value of the target mailbox; the UID given to
      // the new message is the second.
      mCurrentResponseUID = n;
      mHost.AppendUid(n);
    } else if (code == "COPYUID" && args.size() == 3) {
      // The third COPYUID argument is the set of UIDs in the target mailbox. It is passed on as
      // text, since it may hold ranges such as "7:9".
      mHost.CopyUid(args[2]);
    } else {
      SetSyntaxError(true, "bad response code arguments");
    }
  } else {
    (void)argumentsToClose();
  }
}

// Separates system flags, which can be set on messages, from keywords, which go into
// mSupportedUserFlags. Starts on the code word and reads to the token holding "]".
void nsImapServerResponseParser::ParsePermanentFlags() {
  uint16_t settable = 0, supported = 0;
  uint32_t labels = 0;
  NextToken();
  while (ContinueParse() && !AtEndOfLine()) {
    std::string_view tok = CurrentToken();
    if (!tok.empty() && tok[0] == '(') tok.remove_prefix(1);
    bool last = tok.find(']') != std::string_view::npos;
    // Words are compared by their start because the last one arrives with its brackets, as in
    // "\Draft)]".
    if (StartsWithIgnoreCase(tok, "$MDNSent")) supported |= kImapMsgSupportMDNSentFlag;
    else if (StartsWithIgnoreCase(tok, "$Forwarded")) supported |= kImapMsgSupportForwardedFlag;
    else if (StartsWithIgnoreCase(tok, "\\Seen")) settable |= kImapMsgSeen;
    else if (StartsWithIgnoreCase(tok, "\\Answered")) settable |= kImapMsgAnswered;
    else if (StartsWithIgnoreCase(tok, "\\Flagged")) settable |= kImapMsgFlagged;
    else if (StartsWithIgnoreCase(tok, "\\Deleted")) settable |= kImapMsgDeleted;
    else if (StartsWithIgnoreCase(tok, "\\Draft")) settable |= kImapMsgDraft;
    else if (StartsWithIgnoreCase(tok, "\\*")) supported |= 0xEE00;
    else if (StartsWithIgnoreCase(tok, "$Label") && tok.size() > 6 && tok[6] >= '1' && tok[6] <= '5')
      labels |= 1u << (tok[6] - '1');
    if (last) break;
    NextToken();
  }
  // "$Label1" to "$Label5" set bits 0 to 4, so 0x1F means that all five were listed; with fewer,
  // labels count as unsupported.
  if (labels == 0x1F) supported |= kImapMsgLabelFlags;
  // A list without system flags keeps what was settable before.
  mSupportedUserFlags = supported;
  if (settable) mSettableFlags = settable;
  if (mFlagState) mFlagState->OrSupportedUserFlags(supported);
  mHost.PermanentFlags(mSettableFlags, mSupportedUserFlags);
}

// Entered on the "*" token. A number next means a message response such as "5 EXISTS"; otherwise
// the word selects the reader, and unknown words are skipped without an error.
void nsImapServerResponseParser::ResponseData() {
  NextToken();
  if (!ContinueParse()) return;
  std::string_view tok = CurrentToken();
  uint32_t number = 0;
  size_t digits = 0;
  if (!tok.empty() && tok[0] >= '0' && tok[0] <= '9') {
    // The token must be digits to its end, so "12abc" is refused along with numbers that overflow.
    if (!LeadingNumber(tok, number, digits) || digits != tok.size()) {
      SetSyntaxError(true, "number does not fit 32 bits");
      return;
    }
    NumberedResponse(number);
    return;
  }
  // Room for 16 letters covers the longest word compared below, XMAILBOXINFO with 12, so cutting
  // cannot produce a false match.
  char wordBuf[16];
  std::string_view word = UpperWord(tok, wordBuf);
  if (word == "CAPABILITY") {
    CapabilityData();
  } else if (word == "LIST" || word == "LSUB") {
    MailboxData(word == "LSUB");
  } else if (word == "SEARCH") {
    if (!mSearchResults.AddSearchResultLine(CurrentLine())) {
      SetSyntaxError(true, "SEARCH answer with a word that is not a number");
      return;
    }
    const auto& lines = mSearchResults.Lines();
    static const std::vector<uint32_t> kNone;
    // A bare "* SEARCH" is 8 bytes long and means no hits. It passes an empty list, since the last
    // stored line could hold the numbers of an earlier answer.
    bool hadNumbers = WithoutLineEnd(CurrentLine()).size() > strlen("* SEARCH");
    mHost.SearchLine(hadNumbers && !lines.empty() ? lines.back() : kNone);
    SkipToEndOfLine();
  } else if (word == "STATUS") {
    StatusData();
  } else if (word == "NAMESPACE") {
    NamespaceData();
  } else if (word == "MYRIGHTS" || word == "ACL") {
    RightsData(word == "MYRIGHTS");
  } else if (word == "QUOTA") {
    QuotaData();
  } else if (word == "XSERVERINFO") {
    ServerInfoData();
  } else if (word == "XMAILBOXINFO") {
    MailboxInfoData();
  } else if (word == "NETSCAPE") {
    NextToken();
    std::optional<std::string> url = AtEndOfLine() ? std::nullopt : ReadAstring();
    if (url) mHost.NetscapeAccountUrl(*url);
    SkipToEndOfLine();
  } else if (word == "OK" || word == "NO" || word == "BAD") {
    // These are status lines and not the command's completion, so false keeps mLastCompletionCode
    // untouched.
    NextToken();
    ResponseText(false);
  } else if (word == "BYE") {
    mByeSeen = true;
    std::string_view line = WithoutLineEnd(CurrentLine());
    // Skips the word and one blank: in "* BYE closing" the word starts at 2, so the text starts at
    // 6. Without any text the minimum keeps the offset inside the line.
    size_t at = std::min(line.size(), TokenOffset() + 4);
    mHost.ByeReceived(line.substr(at));
    NextToken();
    ResponseText(false);
  } else {
    // FLAGS, QUOTAROOT, ENABLED, ID, LANGUAGE and the rest:
    // nothing the engine keeps.
    SkipToEndOfLine();
  }
}

// Starts from kCapabilityDefined alone, so old bits vanish. The host is told only after the whole
// line was read, never about half a list.
void nsImapServerResponseParser::CapabilityData() {
  mCapabilityFlag = kCapabilityDefined;
  NextToken();
  while (ContinueParse() && !AtEndOfLine()) {
    mCapabilityFlag |= CapabilityBit(CurrentToken());
    NextToken();
  }
  if (!ContinueParse()) return;
  mHost.CapabilitiesCommitted(mCapabilityFlag);
}

void nsImapServerResponseParser::NumberedResponse(uint32_t aNumber) {
  NextToken();
  char wordBuf[16];
  std::string_view word = UpperWord(CurrentToken(), wordBuf);
  if (word == "EXISTS") {
    mNumberOfMessages = aNumber;
    mHost.Exists(aNumber);
    // Steps to the line end, which ParseIMAPServerResponse checks for after each response.
    NextToken();
  } else if (word == "RECENT") {
    mNumberOfRecentMessages = aNumber;
    mHost.Recent(aNumber);
    NextToken();
  } else if (word == "EXPUNGE") {
    // Stored flags and message count are brought up to date before the host hears of the removal,
    // so a host that looks at them in its callback sees the new numbering.
    if (mFlagState) (void)mFlagState->ExpungeByIndex(aNumber);
    // A surplus EXPUNGE must not push the count below zero, because MsgFetch uses it as the upper
    // bound for sequence numbers.
    if (mNumberOfMessages) --mNumberOfMessages;
    mHost.Expunge(aNumber);
    NextToken();
  } else if (word == "FETCH") {
    NextToken();
    MsgFetch(aNumber);
  } else {
    SkipToEndOfLine();
  }
}

// A hierarchy delimiter: a one-character quoted string, or NIL (none).
bool nsImapServerResponseParser::ReadDelimiter(char& aDelimiter) {
  // Zero stands for "no hierarchy". It results from NIL and also from a quoted string that is not
  // exactly one character long; the quoted string "/" gives '/'.
  aDelimiter = 0;
  if (!CurrentToken().empty() && CurrentToken()[0] == '"') {
    std::optional<std::string> d = ReadQuoted();
    if (!d) return false;
    if (d->size() == 1) aDelimiter = (*d)[0];
  } else {
    (void)ReadNilString();
  }
  if (!ContinueParse()) return false;
  NextToken();
  return ContinueParse();
}

// Reads the attribute list, the delimiter and the name, in that order, and reports the mailbox
// once all three are complete. Unknown attributes are ignored.
void nsImapServerResponseParser::MailboxData(bool aLsub) {
  NextToken();
  uint32_t boxFlags = 0;
  if (!TakeChar('(')) return;
  while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] != ')') {
    std::string_view tok = CurrentToken();
    size_t end = tok.find(')');
    std::string_view word = tok.substr(0, end);
    if (ImapEqualsIgnoreCase(word, "\\Marked")) boxFlags |= kMarked;
    else if (ImapEqualsIgnoreCase(word, "\\Unmarked")) boxFlags |= kUnmarked;
    else if (ImapEqualsIgnoreCase(word, "\\Noinferiors")) boxFlags |= kNoinferiors;
    else if (ImapEqualsIgnoreCase(word, "\\Noselect")) boxFlags |= kNoselect;
    // The last attribute may carry the bracket: in "\Noselect)" it is at offset 9, so 9 bytes are
    // consumed and ")" remains as a token for TakeChar.
    if (end != std::string_view::npos) ConsumeTokenBytes(end);
    NextToken();
  }
  if (!TakeChar(')')) return;
  char delimiter = 0;
  if (!ReadDelimiter(delimiter)) return;
  std::optional<std::string> name = ReadAstring();
  if (!name) return;
  // INBOX is case-insensitive in IMAP, so all spellings are reported as one and cannot appear as
  // separate folders.
  if (ImapEqualsIgnoreCase(*name, "INBOX")) *name = "INBOX";
  NextToken();
  if (!ContinueParse()) return;
  mHost.MailboxDiscovered(*name, delimiter, boxFlags, aLsub);
  // Data that a server appends after the name is passed over, as the caller insists on a used-up
  // line.
  SkipToEndOfLine();
}

// Reads name and number pairs in any order. Items without a field here, such as UIDVALIDITY, must
// still have a number, which is read and dropped.
void nsImapServerResponseParser::StatusData() {
  NextToken();
  nsImapStatusResult status;
  std::optional<std::string> name = ReadAstring();
  if (!name) return;
  status.mailbox = ImapEqualsIgnoreCase(*name, "INBOX") ? "INBOX" : *name;
  NextToken();
  if (!TakeChar('(')) return;
  while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] != ')') {
    std::string item = Upper(CurrentToken());
    NextToken();
    uint32_t n = 0;
    size_t digits = 0;
    if (!LeadingNumber(CurrentToken(), n, digits)) {
      SetSyntaxError(true, "STATUS item without a number");
      return;
    }
    if (item == "MESSAGES") status.messages = n;
    else if (item == "UNSEEN") status.unseen = n;
    else if (item == "RECENT") status.recent = n;
    else if (item == "UIDNEXT") status.uidNext = n;
    // In "17)" the number ends after two bytes; consuming just those leaves the closing bracket
    // for the loop condition to see.
    if (digits < CurrentToken().size()) ConsumeTokenBytes(digits);
    NextToken();
  }
  if (!TakeChar(')')) return;
  mHost.StatusResponse(status);
}

void nsImapServerResponseParser::NamespaceData() {
  NextToken();
  // The server sends three groups in fixed order, so position alone tells the kind. In (("" "/"))
  // NIL NIL only the personal kind has an entry; a NIL must still be stepped over to keep the
  // count right.
  for (int32_t kind : {kPersonalNamespace, kOtherUsersNamespace, kPublicNamespace}) {
    if (!ContinueParse() || AtEndOfLine()) {
      SetSyntaxError(true, "NAMESPACE answer too short");
      return;
    }
    if (CurrentToken()[0] != '(') {
      (void)ReadNilString();
      NextToken();
      continue;
    }
    if (!TakeChar('(')) return;
    while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] == '(') {
      if (!TakeChar('(')) return;
      std::optional<std::string> prefix = ReadString();
      if (!prefix) return;
      NextToken();
      char delimiter = 0;
      if (!ReadDelimiter(delimiter)) return;
      while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] != ')') {
        if (!SkipValue()) return;  // extension data
      }
      if (!TakeChar(')')) return;
      // Namespaces are reported as they are read, so an error further along the line does not take
      // back the earlier ones.
      mHost.NamespaceFound(kind, *prefix, delimiter);
    }
    if (!TakeChar(')')) return;
  }
}

// MYRIGHTS carries a mailbox and one set of rights, and the user is reported as empty. ACL carries
// a mailbox and then pairs of user and rights, reported one pair at a time.
void nsImapServerResponseParser::RightsData(bool aMyRights) {
  NextToken();
  std::optional<std::string> mailbox = ReadAstring();
  if (!mailbox) return;
  NextToken();
  while (ContinueParse() && !AtEndOfLine()) {
    std::string user;
    if (!aMyRights) {
      std::optional<std::string> who = ReadAstring();
      if (!who) return;
      user = *who;
      NextToken();
    }
    std::optional<std::string> rights = ReadAstring();
    if (!rights) return;
    NextToken();
    mHost.RightsFound(*mailbox, user, *rights);
    // With MYRIGHTS a second value would be surplus; stopping here lets the caller's line end
    // check refuse it.
    if (aMyRights) break;
  }
}

// "* XSERVERINFO" name value pairs; values are strings or atoms.
void nsImapServerResponseParser::ServerInfoData() {
  NextToken();
  while (ContinueParse() && !AtEndOfLine()) {
    std::string name = Upper(CurrentToken());
    NextToken();
    // A name at the end of the line without a value is dropped without an error.
    if (!ContinueParse() || AtEndOfLine()) break;
    std::optional<std::string> value;
    // NIL becomes an empty string that is present, which keeps it apart from a missing value, the
    // sign of a failed read.
    if (Upper(CurrentToken()) == "NIL") value.emplace();
    else value = ReadAstring();
    if (!value) return;
    mHost.ServerInfoFound(name, *value);
    NextToken();
  }
}

// "* XMAILBOXINFO" mailbox, then name value pairs: MANAGEURL is kept.
void nsImapServerResponseParser::MailboxInfoData() {
  NextToken();
  std::optional<std::string> mailbox = ReadAstring();
  if (!mailbox) return;
  NextToken();
  while (ContinueParse() && !AtEndOfLine()) {
    std::string name = Upper(CurrentToken());
    NextToken();
    if (!ContinueParse() || AtEndOfLine()) break;
    std::optional<std::string> value;
    if (Upper(CurrentToken()) == "NIL") value.emplace();
    else value = ReadAstring();
    if (!value) return;
    // Other values are read as well, although unused, because skipping one would shift names and
    // values against each other.
    if (name == "MANAGEURL") mHost.MailboxInfoFound(*mailbox, *value);
    NextToken();
  }
}

// Stored in upper case because MsgFetch compares it with item names that it has upper-cased.
void nsImapServerResponseParser::SetCustomFetchAttribute(std::string_view aName) { mCustomAttribute = Upper(aName); }

void nsImapServerResponseParser::QuotaData() {
  NextToken();
  std::optional<std::string> root = ReadAstring();
  if (!root) return;
  NextToken();
  if (!TakeChar('(')) return;
  while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] != ')') {
    std::string resource = Upper(CurrentToken());
    uint64_t values[2] = {0, 0};
    // For "(STORAGE 10 512)" the loop stores 10 as the usage and 512 as the limit. The second
    // token is "512)", so only its digits are consumed and the bracket stays for the outer loop.
    for (uint64_t& v : values) {
      NextToken();
      uint32_t n = 0;
      size_t digits = 0;
      if (!LeadingNumber(CurrentToken(), n, digits)) {
        SetSyntaxError(true, "QUOTA resource without numbers");
        return;
      }
      v = n;
      if (digits < CurrentToken().size()) ConsumeTokenBytes(digits);
    }
    NextToken();
    // Resources other than STORAGE are checked for their two numbers and then ignored.
    if (resource == "STORAGE") mHost.QuotaFound(*root, values[0], values[1]);
  }
  (void)TakeChar(')');
}

// Reads the items of one FETCH in whatever order the server sends them, collects them in
// mFetchResult and reports them after the closing bracket. Message data, envelopes and body
// structures are the exception: they go to the host while they are read.
void nsImapServerResponseParser::MsgFetch(uint32_t aSeq) {
  // One result for every FETCH: its keyword list keeps its room.
  nsImapFetchResult& result = mFetchResult;
  result.seq = aSeq;
  result.uid = 0;
  result.flagsSeen = false;
  result.flags = 0;
  result.keywords.clear();
  result.size.reset();
  result.customValue.reset();
  // A FETCH for sequence 0 or past EXISTS is read but neither stored nor
  // passed on.
  bool accepted = aSeq >= 1 && aSeq <= mNumberOfMessages;
  mCurrentResponseUID = 0;
  if (!TakeChar('(')) return;
  // Flags are stored only after the loop, because the UID they belong to may follow them, as in
  // "(FLAGS (\Seen) UID 42)".
  bool flagsPending = false;
  while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] != ')') {
    // Item names are short; longer tokens (sections) are only compared
    // by their start.
    char itemBuf[64];
    std::string_view raw = CurrentToken();
    size_t itemLen = std::min(raw.size(), sizeof itemBuf);
    for (size_t i = 0; i < itemLen; ++i) {
      char c = raw[i];
      itemBuf[i] = (c >= 'a' && c <= 'z') ? char(c - 32) : c;
    }
    std::string_view item(itemBuf, itemLen);
    // Splits the section from the name: "BODY[TEXT]" has the base "BODY", while a plain "BODY" has
    // no bracket and asks for the structure.
    size_t bracket = item.find('[');
    std::string_view base = item.substr(0, bracket);
    if (item == "FLAGS") {
      if (!result.uid && mFlagState && aSeq >= 1) {
        // The value is preset so that a lookup that finds nothing can be recognised. A UID item
        // later in the same response still overrides what is found here.
        uint32_t known = 0xFFFFFFFF;
        mFlagState->GetUidOfMessage(int32_t(aSeq - 1), &known);
        if (known != 0xFFFFFFFF && known) result.uid = known;
      }
      NextToken();
      ParseFlags(result);
      flagsPending = true;
    } else if (item == "UID" || item == "RFC822.SIZE" || item == "XAOL.SIZE") {
      NextToken();
      uint32_t n = 0;
      size_t digits = 0;
      if (!LeadingNumber(CurrentToken(), n, digits)) {
        SetSyntaxError(true, "FETCH number does not fit 32 bits");
        break;
      }
      // Consumes the digits only, so the ")" in "UID 42)" survives as the token that ends the
      // loop.
      if (digits < CurrentToken().size()) ConsumeTokenBytes(digits);
      NextToken();
      if (item == "UID") {
        result.uid = n;
        mCurrentResponseUID = n;
        mHighestRecordedUID = n;
      } else {
        result.size = n;
      }
    } else if (item == "RFC822" || item == "RFC822.HEADER" || item == "RFC822.TEXT" ||
               base == "BODY" || base == "BINARY" || base == "BODY.PEEK") {
      if (bracket == std::string_view::npos && item != "RFC822" && item != "RFC822.HEADER" && item != "RFC822.TEXT") {
        // BODY without a section is the structure without extensions.
        NextToken();
        BodyStructure(aSeq, result.uid);
        continue;
      }
      // The comparison covers the 11 bytes of "BODY[HEADER", so HEADER.FIELDS sections count as
      // header-only too.
      bool headerOnly = item == "RFC822.HEADER" || item.substr(0, 11) == "BODY[HEADER";
      // The section may hold blanks ("BODY[HEADER.FIELDS (FROM TO)]").
      while (ContinueParse() && !AtEndOfLine() && CurrentToken().find(']') == std::string_view::npos &&
             bracket != std::string_view::npos) {
        NextToken();
      }
      if (!ContinueParse() || AtEndOfLine()) {
        SetSyntaxError(true, "FETCH section without ']'");
        break;
      }
      // Anything glued to the closing bracket, such as the "<0>" of a partial fetch, belongs to
      // the same token and is passed over with it.
      NextToken();
      MessageDataItem(aSeq, result.uid, headerOnly);
    } else if (item == "BODYSTRUCTURE") {
      NextToken();
      BodyStructure(aSeq, result.uid);
    } else if (item == "ENVELOPE") {
      NextToken();
      EnvelopeData(aSeq);
    } else if (item == "INTERNALDATE" || item == "XSENDER") {
      NextToken();
      (void)ReadNilString();
      if (!ContinueParse()) break;
      NextToken();
    } else if (item == "MODSEQ") {
      NextToken();
      if (!SkipValue()) break;
    } else if (!mCustomAttribute.empty() && item == mCustomAttribute && raw.size() == item.size()) {
      NextToken();
      std::string_view tok = CurrentToken();
      if (!ContinueParse() || AtEndOfLine() || tok.empty()) {
        SetSyntaxError(true, "value expected");
        break;
      }
      // A list is taken as one group and everything else as a single string, so the host receives
      // one value in both cases.
      std::optional<std::string> value = tok[0] == '(' ? ReadParenGroup() : ReadAstring();
      if (!value || !ContinueParse()) break;
      result.customValue = std::move(*value);
      NextToken();
    } else {
      SetSyntaxError(true, "unknown FETCH item");
      break;
    }
  }
  if (!ContinueParse() || !TakeChar(')')) {
    // StreamLiteral clears mDownloading before it aborts by itself, so the host is not told twice
    // about the same download.
    if (mDownloading) {
      mDownloading = false;
      mHost.AbortMessageDownLoad();
    }
    return;
  }
  // Servers may send flag changes without a UID. The UID is then looked up by position, which
  // counts from zero: sequence 5 is index 4.
  if (!result.uid && accepted && mFlagState) {
    uint32_t known = 0xFFFFFFFF;
    mFlagState->GetUidOfMessage(int32_t(aSeq - 1), &known);
    if (known != 0xFFFFFFFF) result.uid = known;
  }
  if (accepted && flagsPending && mFlagState) {
    // Without a UID, or when the flag store refuses the entry, the flags would belong to no
    // message, so the whole response is withheld from the host.
    if (!result.uid ||
        NS_FAILED(mFlagState->AddUidFlagPairAndKeywords(result.uid, result.flags, aSeq - 1, result.keywords))) {
      accepted = false;
    }
  }
  if (!accepted) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("(%p) PARSER: FETCH for sequence %u refused", this, aSeq));
    return;
  }
  // mFetchResult is reused and overwritten by the next FETCH, so what this reference shows holds
  // only until then.
  mHost.FetchResponseEnds(result);
}

void nsImapServerResponseParser::ParseFlags(nsImapFetchResult& aResult) {
  imapMessageFlagsType flags = 0;
  size_t keywordBytes = 0;
  aResult.keywords.clear();
  if (!TakeChar('(')) return;
  // The folder's own flag state takes precedence; the value from PERMANENTFLAGS serves only when
  // no such state is attached.
  uint16_t supported = mFlagState ? mFlagState->GetSupportedUserFlags() : mSupportedUserFlags;
  while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] != ')') {
    std::string_view tok = CurrentToken();
    size_t end = tok.find(')');
    std::string_view word = tok.substr(0, end);
    bool keyword = false;
    if (!word.empty() && word[0] == '\\') {
      // Setting bit 0x20 turns 'S' into 's', so one test covers both cases. System flags not
      // listed in this chain are ignored and do not become keywords.
      if (word.size() >= 5 && (word[1] | 0x20) == 's' && StartsWithIgnoreCase(word, "\\Seen")) flags |= kImapMsgSeen;
      else if (StartsWithIgnoreCase(word, "\\Answered")) flags |= kImapMsgAnswered;
      else if (StartsWithIgnoreCase(word, "\\Deleted")) flags |= kImapMsgDeleted;
      else if (StartsWithIgnoreCase(word, "\\Draft")) flags |= kImapMsgDraft;
      else if (StartsWithIgnoreCase(word, "\\Flagged")) flags |= kImapMsgFlagged;
      else if (StartsWithIgnoreCase(word, "\\Recent")) flags |= kImapMsgRecent;
      else if (StartsWithIgnoreCase(word, "\\Seen")) flags |= kImapMsgSeen;
    } else if (ImapEqualsIgnoreCase(word, "$Forwarded") &&
               (supported & (kImapMsgSupportForwardedFlag | kImapMsgSupportUserFlag))) {
      // When the folder does not support it, "$Forwarded" fails this branch and is kept as an
      // ordinary keyword; "$MDNSent" is treated alike.
      flags |= kImapMsgForwarded;
    } else if (ImapEqualsIgnoreCase(word, "$MDNSent") &&
               (supported & (kImapMsgSupportMDNSentFlag | kImapMsgSupportUserFlag))) {
      flags |= kImapMsgMdnSent;
    } else if (!word.empty()) {
      keyword = true;
    }
    if (keyword) {
      // Set even if the keyword itself is then dropped for lack of room, so the message is still
      // marked as having keywords.
      flags |= kImapMsgKeywords;
      // Keywords a server lists past the cap are dropped, not stored.
      if (keywordBytes < nsImapFlagAndUidState::kMaxKeywordBytesPerUid &&
          word.size() + 1 <= nsImapFlagAndUidState::kMaxKeywordBytesPerUid - keywordBytes) {
        // One byte more than the word is charged, so "$Label1" uses up 8 bytes of the allowance.
        keywordBytes += word.size() + 1;
        aResult.keywords.emplace_back(word);
      }
    }
    if (end != std::string_view::npos) ConsumeTokenBytes(end);
    NextToken();
  }
  if (!TakeChar(')')) return;
  // Written only after the closing bracket was found; a broken list leaves flagsSeen false.
  aResult.flags = flags;
  aResult.flagsSeen = true;
}

// Accepts the three forms in which a server may send text. Literal and quoted data give the host
// the same sequence of begin, data and end; NIL gives none of these calls.
void nsImapServerResponseParser::MessageDataItem(uint32_t aSeq, uint32_t aUid, bool aHeaderOnly) {
  std::string_view tok = CurrentToken();
  if (!ContinueParse() || AtEndOfLine() || tok.empty()) {
    SetSyntaxError(true, "message data missing");
    return;
  }
  if (tok[0] == '{') {
    std::optional<uint32_t> size = LiteralSize();
    if (!size) return;
    mHost.BeginMessageData(aSeq, aUid, *size, aHeaderOnly);
    // Stays set from the begin call to the end of the literal, which tells MsgFetch whether an
    // aborted response left a download open.
    mDownloading = true;
    StreamLiteral(*size);
    if (!ContinueParse()) return;
  } else if (tok[0] == '"') {
    std::optional<std::string> text = ReadQuoted();
    if (!text) return;
    mHost.BeginMessageData(aSeq, aUid, uint32_t(text->size()), aHeaderOnly);
    // A quoted string is already complete in memory, so it is delivered as a single, final piece.
    mHost.HandleMessageDownLoadLine(text->data(), uint32_t(text->size()), true);
    mHost.NormalMessageEndDownload();
  } else {
    (void)ReadNilString();
    if (!ContinueParse()) return;
  }
  NextToken();
}

// Hands the literal's bytes over line by line; a line that runs past the
// literal is cut for delivery and its rest tokenized after.
void nsImapServerResponseParser::StreamLiteral(uint32_t aSize) {
  // With 10 bytes announced and the lines "abcdef" CRLF and "gh)" CRLF, the first gives 8 bytes
  // and the second 2 of its 5. lastTaken is then 2, and tokenizing resumes at ")".
  uint32_t delivered = 0;
  size_t lastTaken = 0, lastLen = 0;
  while (delivered < aSize) {
    NextLiteralPiece(aSize - delivered);
    if (!Connected() || mHost.DeathSignalReceived()) {
      // Cleared before the abort so that MsgFetch does not report it again. Marking the connection
      // as lost ends the remaining parse loops as well.
      mDownloading = false;
      mHost.AbortMessageDownLoad();
      SetConnected(false);
      return;
    }
    lastLen = CurrentLine().size();
    lastTaken = std::min<size_t>(aSize - delivered, lastLen);
    delivered += uint32_t(lastTaken);
    // The last argument is true for the piece that completes the literal. The data points into the
    // current line, which the next piece replaces.
    mHost.HandleMessageDownLoadLine(CurrentLine().data(), uint32_t(lastTaken), delivered == aSize);
  }
  mDownloading = false;
  mHost.NormalMessageEndDownload();
  // The literal ended exactly with the line, so the rest of the response is on a new one. An empty
  // literal takes this path too, since both lengths are still zero.
  if (lastTaken == lastLen) {
    NextLine();
  } else {
    RepositionTokenizer(lastTaken);
  }
}

// Builds one header value from a list of four-part addresses: display name, route, mailbox and
// host. The route is read and dropped; with a display name the result has the form "name
// <mailbox@host>".
bool nsImapServerResponseParser::ReadAddressList(std::string& aOut) {
  if (!TakeChar('(')) return false;
  bool first = true;
  while (ContinueParse() && !AtEndOfLine() && CurrentToken()[0] == '(') {
    if (!TakeChar('(')) return false;
    std::optional<std::string> fields[4];
    for (auto& f : fields) {
      f = ReadNilString();
      if (!ContinueParse()) return false;
      NextToken();
    }
    if (!TakeChar(')')) return false;
    const auto& name = fields[0];
    const auto& mailbox = fields[2];
    const auto& host = fields[3];
    // The flag first decides on the comma: a group "staff" with members a and b, followed by c,
    // becomes "staff:a, b;, c".
    if (!host) {
      // Group syntax: a mailbox names the group's start, none its end.
      if (mailbox) {
        if (!first) aOut += ", ";
        aOut += *mailbox + ":";
        first = true;
      } else {
        aOut += ";";
        first = false;
      }
      continue;
    }
    if (!first) aOut += ", ";
    first = false;
    std::string address = (mailbox ? *mailbox : std::string()) + "@" + *host;
    if (name && !name->empty()) {
      // These characters have a meaning of their own in address headers, so a name such as Sales,
      // North must be quoted or it would read as two addresses.
      bool quote = name->find_first_of("()<>@,;:\\\".[]") != std::string::npos;
      if (quote) {
        aOut += '"';
        for (char c : *name) {
          if (c == '"' || c == '\\') aOut += '\\';
          aOut += c;
        }
        aOut += '"';
      } else {
        aOut += *name;
      }
      aOut += " <" + address + ">";
    } else {
      aOut += address;
    }
    // The limit applies to the joined text, which many short addresses can fill together.
    if (aOut.size() > kMaxStringBytes) {
      FailLimit(Limit::kStringSize);
      return false;
    }
  }
  return TakeChar(')');
}

void nsImapServerResponseParser::EnvelopeData(uint32_t aSeq) {
  // The order of the rows is the order of the fields on the wire, which carries no names. Moving a
  // row would put values under the wrong header.
  static const struct {
    const char* name;
    bool addresses;
  } kFields[] = {{"Date", false},    {"Subject", false}, {"From", true}, {"Sender", true},
                 {"Reply-to", true}, {"To", true},       {"Cc", true},   {"Bcc", true},
                 {"In-reply-to", false}, {"Message-id", false}};
  if (!TakeChar('(')) return;
  for (const auto& field : kFields) {
    if (!ContinueParse() || AtEndOfLine()) {
      SetSyntaxError(true, "envelope too short");
      return;
    }
    std::string value;
    bool present = false;
    if (field.addresses && CurrentToken()[0] == '(') {
      if (!ReadAddressList(value)) return;
      present = true;
    } else {
      std::optional<std::string> text = ReadNilString();
      if (!ContinueParse()) return;
      // Needed only on this branch: ReadAddressList ends with TakeChar, which has already moved to
      // the next token.
      NextToken();
      if (text) {
        value = *text;
        present = true;
      }
    }
    if (present) {
      // A header line never carries a line end of its own.
      for (char& c : value) {
        if (c == '\r' || c == '\n') c = ' ';
      }
      // NIL produces no header at all, while an empty string produces one with an empty value,
      // such as "Subject: ".
      mHost.EnvelopeLine(aSeq, std::string(field.name) + ": " + value);
    }
  }
  (void)TakeChar(')');
}

// body = "(" (body-type-1part / body-type-mpart) ")", read with a stack of
// open parts instead of recursion. Part numbers: the children of the top
// multipart are 1, 2 ...; children of a nested multipart N are N.1 ...;
// the body of a message/rfc822 part N is N when multipart, else N.1.
void nsImapServerResponseParser::BodyStructure(uint32_t aSeq, uint32_t aUid) {
  // kStart stands just behind the opening bracket of a body, kChildren reads the parts of a
  // multipart and then its own data, and kAfterMessageBody resumes a message part once its nested
  // body is done.
  enum class Stage : uint8_t { kStart, kChildren, kAfterMessageBody };
  // One frame stands for one open bracket. The part pointers stay good while the tree grows
  // because each part is owned through a pointer by its parent; part is null until kStart creates
  // it.
  struct Frame {
    nsIMAPBodypart* parent;
    nsIMAPBodypart* part;
    Stage stage;
    uint32_t children;
  };
  nsCOMPtr<nsIMAPBodyShell> shell = new nsIMAPBodyShell(mUidValidity, aUid, mSelectedMailboxName, mHost.ShellContentMode());
  const uint32_t maxDepth = nsIMAPBodyShell::MaxDepth();
  std::vector<Frame> stack;
  if (!TakeChar('(')) return;
  stack.push_back({shell->Root(), nullptr, Stage::kStart, 0});
  auto tokenIs = [&](char c) { return !AtEndOfLine() && !CurrentToken().empty() && CurrentToken()[0] == c; };
  // Steps over optional data that servers add at the end of a part, then takes that part's closing
  // bracket.
  auto skipExtensions = [&]() {
    while (ContinueParse() && !AtEndOfLine() && !tokenIs(')')) {
      if (!SkipValue()) return false;
    }
    return TakeChar(')');
  };
  auto readUpper = [&](std::string& aOut) {
    std::optional<std::string> s = ReadNilString();
    if (!ContinueParse()) return false;
    // NIL gives an empty type rather than an error.
    aOut = s ? Upper(*s) : std::string();
    NextToken();
    return ContinueParse();
  };
  while (ContinueParse() && !stack.empty()) {
    if (!shell->GetIsValid() || stack.size() > maxDepth) {
      // Past a cap the tree is given up; the rest is only stepped over.
      shell->SetIsValid(false);
      // Each frame on the stack has exactly one bracket open, so three open parts need three
      // closing brackets. After that the rest of the FETCH can be read normally.
      for (size_t open = stack.size(); open && ContinueParse(); --open) {
        SkipToCloseParen();
        if (ContinueParse()) NextToken();
      }
      stack.clear();
      break;
    }
    // This reference points into the vector, and push_back may move the frames; each push below is
    // therefore followed by continue.
    Frame& frame = stack.back();
    switch (frame.stage) {
      case Stage::kStart: {
        if (!shell->CountPart()) continue;
        nsIMAPBodypart* parent = frame.parent;
        // A multipart begins with its first child, itself a list, whereas a single part begins
        // with its type as a string.
        bool multipart = tokenIs('(');
        auto part = std::make_unique<nsIMAPBodypart>(
            multipart ? nsIMAPBodypart::Type::kMultipart : nsIMAPBodypart::Type::kLeaf, parent);
        if (parent->GetType() == nsIMAPBodypart::Type::kMultipart) {
          // The parent's frame lies just below this one, and its counter was raised before this
          // frame was pushed. The second child of part "2" thus finds 2 and becomes "2.2".
          std::string index = std::to_string(stack.size() >= 2 ? stack[stack.size() - 2].children : 1);
          part->mPartNumber = parent->mPartNumber.empty() ? index : parent->mPartNumber + "." + index;
        } else if (multipart) {
          // Below message part "2" a multipart body takes the number "2" itself, so its children
          // are "2.1" and "2.2"; a single body becomes "2.1".
          part->mPartNumber = parent->mPartNumber;
        } else {
          part->mPartNumber = parent->mPartNumber.empty() ? "1" : parent->mPartNumber + ".1";
        }
        // The raw pointer is taken before the next line moves ownership to the parent.
        frame.part = part.get();
        parent->mChildren.push_back(std::move(part));
        if (multipart) {
          frame.part->mBodyType = "MULTIPART";
          frame.stage = Stage::kChildren;
          continue;
        }
        if (!readUpper(frame.part->mBodyType) || !readUpper(frame.part->mBodySubType)) break;
        for (int i = 0; i < 4; ++i) {  // params, id, description, encoding
          if (!SkipValue()) break;
        }
        // The break above leaves only the for loop, so a failed skip has to be caught here.
        if (!ContinueParse()) break;
        {
          uint32_t octets = 0;
          size_t digits = 0;
          // If the size is missing or too large, the value is skipped and mOctets is left alone;
          // the part itself stays usable.
          if (LeadingNumber(CurrentToken(), octets, digits)) {
            frame.part->mOctets = octets;
            if (digits < CurrentToken().size()) ConsumeTokenBytes(digits);
            NextToken();
          } else if (!SkipValue()) {
            break;
          }
        }
        if (frame.part->mBodyType == "MESSAGE" && frame.part->mBodySubType == "RFC822") {
          // The leaf becomes a message part holding the nested body.
          auto message = std::make_unique<nsIMAPBodypart>(nsIMAPBodypart::Type::kMessage, parent);
          message->mPartNumber = frame.part->mPartNumber;
          message->mBodyType = "MESSAGE";
          message->mBodySubType = "RFC822";
          // Replaces the leaf just added at the end and destroys it, so its number had to be
          // copied first and frame.part must be pointed at the new part.
          parent->mChildren.back() = std::move(message);
          frame.part = parent->mChildren.back().get();
          if (!SkipValue()) break;  // envelope
          // The stage is set before the push, while the reference is still good. When the nested
          // body is popped, this frame continues with the line count.
          frame.stage = Stage::kAfterMessageBody;
          if (!TakeChar('(')) break;
          stack.push_back({frame.part, nullptr, Stage::kStart, 0});
          continue;
        }
        if (frame.part->mBodyType == "TEXT" && !SkipValue()) break;  // lines
        if (!skipExtensions()) break;
        stack.pop_back();
        break;
      }
      case Stage::kChildren: {
        if (tokenIs('(')) {
          if (!TakeChar('(')) break;
          // Raised before the child's frame is pushed, since the child reads it to form its part
          // number.
          ++frame.children;
          stack.push_back({frame.part, nullptr, Stage::kStart, 0});
          continue;
        }
        nsIMAPBodypart* part = frame.part;
        // After the last child comes the subtype, such as "MIXED", and then perhaps a parameter
        // list. If NIL stands there instead, skipExtensions takes it along with the rest.
        if (!readUpper(part->mBodySubType)) break;
        if (tokenIs('(')) {
          if (!TakeChar('(')) break;
          while (ContinueParse() && !AtEndOfLine() && !tokenIs(')')) {
            std::string key, value;
            std::optional<std::string> k = ReadString();
            if (!k) break;
            NextToken();
            std::optional<std::string> v = ReadNilString();
            if (!ContinueParse()) break;
            NextToken();
            // Of the parameters only the boundary is kept; the others are read so that names and
            // values stay in step.
            if (ImapEqualsIgnoreCase(*k, "BOUNDARY") && v) part->mBoundary = *v;
          }
          if (!TakeChar(')')) break;
        }
        if (!skipExtensions()) break;
        stack.pop_back();
        break;
      }
      case Stage::kAfterMessageBody: {
        if (!SkipValue()) break;  // lines
        if (!skipExtensions()) break;
        stack.pop_back();
        break;
      }
    }
  }
  if (!ContinueParse()) {
    shell->SetIsValid(false);
    return;
  }
  // The host gets the shell at once, but caching waits for the command's completion. A tree given
  // up at a cap also arrives here, marked as not valid.
  mPendingShell = shell;
  mHost.BodyShellRead(aSeq, shell);
}

void nsImapServerResponseParser::CommandPreProcess(std::string_view aWord, std::string_view aRest) {
  mSearchCommand = aWord == "SEARCH" || aWord == "UID SEARCH";
  // Results of an earlier search must not mix with the answer now to come.
  if (mSearchCommand) mSearchResults.ResetSequence();
  if (aWord == "SELECT" || aWord == "EXAMINE") {
    std::string name;
    if (!aRest.empty() && aRest[0] == '"') {
      // Undoes the quoting of the command line: a backslash is dropped and the character behind it
      // taken literally, so "a\"b" gives a"b.
      for (size_t i = 1; i < aRest.size() && aRest[i] != '"'; ++i) {
        if (aRest[i] == '\\' && i + 1 < aRest.size()) ++i;
        name += aRest[i];
      }
    } else {
      name.assign(aRest.substr(0, aRest.find(' ')));
    }
    mSelectedMailboxName = name;
    // The answers to the new SELECT fill these again. Until EXISTS arrives the count is 0, and
    // MsgFetch therefore accepts no message of the former mailbox.
    mNumberOfMessages = mNumberOfRecentMessages = mFirstUnseen = mUidValidity = 0;
    mReadOnly = false;
    if (mFlagState) mFlagState->Reset(false);
  }
}

// Called only after a completion with OK, so the login state here follows what the server has
// confirmed.
void nsImapServerResponseParser::CommandPostProcess(std::string_view aWord) {
  if (aWord == "LOGIN" || aWord == "AUTHENTICATE") {
    mIMAPstate = eIMAPstate::kAuthenticated;
  } else if (aWord == "LOGOUT") {
    mIMAPstate = eIMAPstate::kNonAuthenticated;
  } else if (aWord == "SELECT" || aWord == "EXAMINE") {
    mIMAPstate = eIMAPstate::kFolderSelected;
  } else if (aWord == "CLOSE" || aWord == "UNSELECT") {
    ResetToAuthenticatedState();
  }
  if (mPendingShell) {
    nsIMAPBodyShellCache* cache = mHost.ShellCache();
    // A shell that is incomplete or already being cached is not added, nor is any added during a
    // shutdown.
    if (cache && mPendingShell->GetIsValid() && !mPendingShell->IsBeingCached() && !mHost.DeathSignalReceived()) {
      PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("(%p) BODYSHELL:  Adding shell to cache.", this));
      cache->AddShellToCache(mPendingShell);
    }
    // Released whether or not it was cached, so it cannot be taken for the result of the next
    // command.
    mPendingShell = nullptr;
  }
}
