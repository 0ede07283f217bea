// The junk classifier's token table and the listener that fills one from a
// streamed message. A token is a short 8-bit string (NUL-terminated; a
// word of the body, a header or an attachment) with a count. The same
// table holds one message's tokens and each of the two training tables.
// Main thread only.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgHeaderSink.h"
#include "nsIStreamListener.h"
#include "nsJunkLog.h"
#include "nsStringAPI.h"

class nsISemanticUnitScanner;

// One table entry; the classifier fills in the two doubles.
struct Token {
  const char* mWord;  // into the table's arena
  uint32_t mLength;
  uint32_t mCount;
  double mProbability;
  double mDistance;
};
static_assert(sizeof(Token) == 32, "entries are copied out as 32-byte records");

class Tokenizer {
 public:
  // Copies of the token texts live in blocks of this size.
  static constexpr uint32_t kArenaBlockSize = 16384;

  Tokenizer();
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The entry of aWord or null. Entry pointers stay valid until the next
  // add, remove or clear.
  Token* get(const char* aWord);
  // Adds aCount occurrences (a new entry copies the text); null when the
  // copy could not be made.
  Token* add(const char* aWord, uint32_t aCount = 1);
  // Takes away aCount occurrences, not below 0; an entry at 0 goes.
  void remove(const char* aWord, uint32_t aCount = 1);
  // The same for a word without a NUL whose hashWord value is known
  // (another table's entry).
  Token* add(std::string_view aWord, uint32_t aHash, uint32_t aCount);
  void remove(std::string_view aWord, uint32_t aHash, uint32_t aCount);
  uint32_t countTokens() const { return mLive; }
  // The live entries in the order they were first added; null when empty.
  std::unique_ptr<Token[]> copyTokens() const;
  // Empties the table and frees the arena.
  nsresult clearTokens();

  // Splits UTF-8 message text (HTML allowed: it is reduced to its text
  // first) into tokens added with count 1.
  void tokenize(const char* aText);
  // The same for aLength bytes without a NUL, aText[aLength] being one.
  void tokenize(const char* aText, size_t aLength);
  // The same always through the HTML parser, which tokenize leaves out for
  // the markup of text parts it can reduce itself (tests compare the two).
  void tokenizeParsed(const char* aText);
  // One header of a message (the name in any case, the value as UTF-8).
  void tokenizeHeader(const nsACString& aName, const nsACString& aValue);
  void tokenizeAttachment(const nsACString& aContentType, const nsACString& aFileName);
  // Whether aWord (lower-cased) is sure to be one unit of the unit scanner,
  // which is then left out (tests hold the scanner to it). The scanner is
  // made when a word first needs it.
  static bool isOneUnit(const nsAString& aWord);
  // The rules for a word of ASCII characters only; lower-cases it in place.
  void tokenizeAsciiWord(char* aWord) { tokenizeAsciiWord(aWord, strlen(aWord)); }

  // Calls aFn(const Token&) for each live entry in first-insertion order.
  template <class Fn>
  void forEachToken(Fn&& aFn) const {
    for (const Token& t : mEntries)
      if (t.mWord) aFn(t);
  }

  // Calls aFn(const Token&, uint32_t aHash) for each live entry in
  // first-insertion order; aHash is the entry's hashWord value.
  template <class Fn>
  void forEachTokenWithHash(Fn&& aFn) const {
    for (size_t i = 0; i < mEntries.size(); ++i)
      if (mEntries[i].mWord) aFn(mEntries[i], mHashes[i]);
  }
  // The entry of aWord, whose hashWord value is aHash, or null: another
  // table's tokens are looked up here without hashing them again.
  Token* find(std::string_view aWord, uint32_t aHash) {
    if (!mLive) return nullptr;
    const Slot& slot = mSlots[findSlot(aWord, aHash)];
    return slot.mEntry ? &mEntries[slot.mEntry - 1] : nullptr;
  }
  static uint32_t hashWord(std::string_view aWord) {
    // Eight bytes a step, each step a multiply and a shift (tokens are short).
    const char* p = aWord.data();
    size_t n = aWord.size();
    uint64_t h = hashStart(n);
    for (; n >= 8; p += 8, n -= 8) {
      uint64_t v;
      memcpy(&v, p, 8);
      h = hashStep(h, v);
    }
    uint64_t v = 0;
    memcpy(&v, p, n);
    return hashEnd(h, v);
  }
  static uint64_t hashStart(size_t aLength) { return 0x9E3779B97F4A7C15ull ^ aLength; }
  static uint64_t hashStep(uint64_t h, uint64_t v) {
    h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 31);
  }
  static uint32_t hashEnd(uint64_t h, uint64_t aTail) {
    h = (h ^ aTail) * 0x94D049BB133111EBull;
    return uint32_t(h ^ (h >> 32));
  }

  // Bytes held by the arena (for tests and benchmarks).
  size_t arenaBytes() const { return mArenaBytes; }

 private:
  char* copyWord(const char* aWord, uint32_t aLength);
  Token* addWord(std::string_view aWord, uint32_t aCount) { return add(aWord, hashWord(aWord), aCount); }
  // One occurrence of a word of the text: a word seen before in the
  // message is counted here, the rest go to add.
  void addTextWord(std::string_view aWord) { addTextWord(aWord, hashWord(aWord)); }
  void addTextWord(std::string_view aWord, uint32_t hash) {
    if (!mSlotMask || JUNK_LOG_ENABLED(4)) {
      add(aWord, hash, 1);
      return;
    }
    uint32_t slot = findSlot(aWord, hash);
    if (!mSlots[slot].mEntry) {
      insert(slot, aWord, hash, 1);
      return;
    }
    Token& token = mEntries[mSlots[slot].mEntry - 1];
    if (token.mCount != UINT32_MAX) ++token.mCount;
  }
  // A new entry for aWord in the empty slot aSlot its look-up ended at.
  Token* insert(uint32_t aSlot, std::string_view aWord, uint32_t aHash, uint32_t aCount);
  // The first and the last sizeof(T) of n bytes (which may overlap) equal.
  template <class T>
  static bool sameEnds(const char* a, const char* b, size_t n) {
    T x1, y1, x2, y2;
    memcpy(&x1, a, sizeof(T));
    memcpy(&y1, b, sizeof(T));
    memcpy(&x2, a + n - sizeof(T), sizeof(T));
    memcpy(&y2, b + n - sizeof(T), sizeof(T));
    return x1 == y1 && x2 == y2;
  }
  // Equal bytes, in a few loads for the short words tokens are.
  static bool sameBytes(const char* a, const char* b, size_t n) {
    if (n >= 8) return n > 16 ? memcmp(a, b, n) == 0 : sameEnds<uint64_t>(a, b, n);
    if (n >= 4) return sameEnds<uint32_t>(a, b, n);
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  void addToken(std::string_view aText);
  // aPrefix followed by aText, built in a buffer the table keeps.
  void addPrefixedToken(std::string_view aPrefix, std::string_view aText);
  void tokenizeWords(char* aText);
  void tokenizeAsciiWord(char* aWord, size_t aLength);
  void tokenizeJapaneseWord(const nsAString& aWord);
  bool tokenizeUnits(const nsAString& aWord);
  // The slot holding aWord, or the empty slot where it would go.
  // Inline: every look-up of a message's tokens in the trained tables
  // comes through here.
  uint32_t findSlot(std::string_view aWord, uint32_t aHash) const {
    uint32_t i = aHash & mSlotMask;
    for (;; i = (i + 1) & mSlotMask) {
      const Slot& slot = mSlots[i];
      if (!slot.mEntry) return i;
      if (slot.mHash != aHash) continue;
      const Token& t = mEntries[slot.mEntry - 1];
      if (t.mLength == aWord.size() && sameBytes(t.mWord, aWord.data(), aWord.size())) return i;
    }
  }
  bool growIndex();
  void eraseSlot(uint32_t aSlot);
  void compact();
  // Frees the table's storage, leaving blocks of the sizes every message
  // needs to the next table made on this thread.
  void releaseStorage();
  struct Spare;
  static Spare& spare();

  struct Block {
    std::unique_ptr<char[]> mData;
    uint32_t mSize;
    uint32_t mUsed;
  };
  std::vector<Block> mArena;
  size_t mArenaBytes = 0;
  std::vector<Token> mEntries;    // insertion order; removed ones have a null word
  std::vector<uint32_t> mHashes;  // hashWord of each entry, beside it
  // Open addressing with linear probing; at most half the slots are taken.
  struct Slot {
    uint32_t mHash;
    uint32_t mEntry;  // 1 + the index into mEntries; 0 when empty
  };
  std::unique_ptr<Slot[]> mSlots;
  uint32_t mSlotMask = 0;  // slot count - 1 (a power of two), 0 before the first add
  uint32_t mLive = 0;
  nsCString mScratch;
  nsCString mHeaderName, mHeaderValue;
  std::string mText;  // the words of the text being tokenized
  nsCOMPtr<nsISemanticUnitScanner> mScanner;
  bool mScannerFailed = false;

 public:
  // A block of kArenaBlockSize bytes left by the last table or reader done
  // on this thread, else a new one (null when none can be made).
  static std::unique_ptr<char[]> takeBlock();
  // Keeps a block of kArenaBlockSize bytes for the next taker on this thread.
  static void leaveBlock(std::unique_ptr<char[]> aBlock);
};

// Told when a message has been read and tokenized. Shared: a batch hands
// the same analyzer from one message's listener to the next.
class TokenAnalyzer : public std::enable_shared_from_this<TokenAnalyzer> {
 public:
  virtual ~TokenAnalyzer() = default;
  virtual void analyzeTokens(Tokenizer& aTokenizer) = 0;
};

// Reads a message converted to text (the "filter" output of the MIME
// layer) and the headers and attachments it reports, and hands the
// message's tokens to the analyzer at the end. The body is tokenized block
// by block, cut at the last delimiter, so a message is never held whole;
// a run without any delimiter is cut at kMaxRun.
class TokenStreamListener final : public nsIStreamListener, public nsIMsgHeaderSink {
 public:
  static constexpr uint32_t kBufferSize = 16384;
  static constexpr uint32_t kMaxRun = 1u << 20;

  // The analyzer is called once, when the request stops.
  explicit TokenStreamListener(std::shared_ptr<TokenAnalyzer> aAnalyzer);

  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER

  // The MIME layer reports the message's headers and attachments to the
  // URL's held object, which is this listener while it reads.
  NS_IMETHOD ProcessHeaders(nsISimpleEnumerator* aHeaderNames, nsISimpleEnumerator* aHeaderValues,
                            PRBool aDontCollectAddress) override;
  NS_IMETHOD HandleAttachment(const char* aContentType, const char* aUrl, const PRUnichar* aDisplayName,
                              const char* aUri, PRBool aIsExternalAttachment) override;
  NS_IMETHOD OnEndAllAttachments() override { return NS_OK; }
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl*) override { return NS_OK; }
  NS_IMETHOD OnMsgHasRemoteContent(nsIMsgDBHdr*) override { return NS_OK; }
  NS_IMETHOD GetSecurityInfo(nsISupports** aSecurityInfo) override;
  NS_IMETHOD SetSecurityInfo(nsISupports*) override { return NS_OK; }
  // The same reports as plain lists, for callers holding them so.
  void processHeaders(const std::vector<nsCString>& aNames, const std::vector<nsCString>& aValues);
  void handleAttachment(const nsACString& aContentType, const nsACString& aDisplayName);

  Tokenizer& tokenizer() { return mTokenizer; }
  uint32_t bufferSize() const { return mBufferSize; }

 private:
  ~TokenStreamListener() override;
  void tokenizeKept(uint32_t aLength);

  std::shared_ptr<TokenAnalyzer> mAnalyzer;
  std::unique_ptr<char[]> mBuffer;
  uint32_t mBufferSize = kBufferSize;
  uint32_t mLeftOverCount = 0;
  Tokenizer mTokenizer;
  nsCOMPtr<nsISupports> mHeldBy;  // the mail URL holding us as its header sink
};
