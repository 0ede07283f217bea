// Turning a message into junk-classifier tokens.
//
// Body words are split at " \t\n\r\f." and then:
//   -?[0-9]+                       nothing
//   ASCII only                     the ASCII rules (tokenizeAsciiWord)
//   holding kana or half-width     "JA:" + each run of one character class
//   anything else                  lower-cased units of the unit scanner
#include "nsBayesianTokenizer.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "nsComponentManagerUtils.h"
#include "nsIChannel.h"
#include "nsIHTMLToTextSink.h"
#include "nsIInputStream.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIParser.h"
#include "nsIRequest.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsISemanticUnitScanner.h"
#include "nsIURI.h"
#include "nsJunkLog.h"
#include "nsServiceManagerUtils.h"

namespace {

// Body only, LF line breaks, no script, no frames content.
constexpr uint32_t kStripFlags = 0x1C08;
constexpr uint32_t kStripWrapColumn = 80;

constexpr bool IsDelimiter(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '.'; }

// What a byte is to the word splitter, one table look-up a byte.
enum : uint8_t { kWordEnd = 1, kDigit = 2, kAscii = 4 };
constexpr auto kByteClass = [] {
  std::array<uint8_t, 256> table{};
  for (int c = 0; c < 256; ++c) {
    uint8_t bits = 0;
    if (c == 0 || IsDelimiter(char(c))) bits |= kWordEnd;
    if (c >= '0' && c <= '9') bits |= kDigit;
    if (c < 0x80) bits |= kAscii;
    table[size_t(c)] = bits;
  }
  return table;
}();
uint8_t ByteClass(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

// An optional "-" and ASCII digits only ("-" alone included).
bool IsDecimalNumber(std::string_view aWord) {
  size_t i = (!aWord.empty() && aWord[0] == '-') ? 1 : 0;
  for (; i < aWord.size(); ++i)
    if (aWord[i] < '0' || aWord[i] > '9') return false;
  return true;
}

bool IsAsciiWord(std::string_view aWord) {
  for (char c : aWord)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

void LowerAscii(char* aWord, size_t aLength) {
  for (size_t i = 0; i < aLength; ++i)
    if (aWord[i] >= 'A' && aWord[i] <= 'Z') aWord[i] = char(aWord[i] + ('a' - 'A'));
}

// Eight bytes lower-cased at once: 0x20 set in each byte from 'A' to 'Z'
// (the sums of the low seven bits never carry out of a byte; a byte with
// its top bit set is left alone).
uint64_t LowerAscii8(uint64_t v) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t low = v & (0x7F * kOnes);
  uint64_t upper = (low + (0x80 - 'A') * kOnes) & ~(low + (0x80 - 'Z' - 1) * kOnes) & ~v & (0x80 * kOnes);
  return v | (upper >> 2);
}

bool HasJapanese(const nsAString& aWord) {
  for (PRUnichar c : aWord)
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0xFF01 && c <= 0xFF9F)) return true;
  return false;
}

enum class CharClass : uint8_t { kHiragana, kKatakana, kKanji, kPunct1, kPunct2, kFullWidthAscii, kOther };

CharClass ClassOf(PRUnichar c) {
  if (c >= 0x3040 && c <= 0x309F) return CharClass::kHiragana;
  if ((c >= 0x30A0 && c <= 0x30FF && c != 0x30FB) || (c >= 0xFF66 && c <= 0xFF9F)) return CharClass::kKatakana;
  if ((c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x4E00 && c <= 0x9FAF)) return CharClass::kKanji;
  if (c == 0x3001 || c == 0xFF64 || c == 0xFF0E) return CharClass::kPunct1;
  if (c == 0x3002 || c == 0xFF61 || c == 0xFF0C) return CharClass::kPunct2;
  if (c >= 0xFF01 && c <= 0xFF5E) return CharClass::kFullWidthAscii;
  return CharClass::kOther;
}

bool IsFullWidthNumber(const PRUnichar* aRun, size_t aLength) {
  for (size_t i = 0; i < aLength; ++i)
    if (aRun[i] < 0xFF10 || aRun[i] > 0xFF19) return false;
  return true;
}

// Whether the unit scanner would give aWord whole as its only unit: every
// character is a letter of Word_Break class ALetter (below U+0500: Latin,
// Greek, Cyrillic), between which the word iterator never breaks. Such
// words are most of the non-ASCII ones, and the scanner costs far more.
constexpr UChar32 kLetterTableSize = 0x500;
struct LetterTables {
  std::bitset<kLetterTableSize> oneUnit;  // ALetter
  std::bitset<kLetterTableSize> plain;    // ALetter, and lower-casing leaves it as it is
};
const LetterTables& Letters() {
  static const LetterTables kTables = [] {
    LetterTables t;
    for (UChar32 c = 0; c < kLetterTableSize; ++c) {
      if (u_getIntPropertyValue(c, UCHAR_WORD_BREAK) != U_WB_ALETTER) continue;
      t.oneUnit.set(size_t(c));
      if (u_tolower(c) == c && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_LOWERCASED)) t.plain.set(size_t(c));
    }
    return t;
  }();
  return kTables;
}

bool IsOneUnit(const nsAString& aWord) {
  const auto& letters = Letters().oneUnit;
  if (aWord.empty()) return false;
  for (PRUnichar c : aWord)
    if (c >= kLetterTableSize || !letters[c]) return false;
  return true;
}

// Whether the UTF-8 word is, as it stands, its own lower case and one unit
// of the scanner (what its way through UTF-16, lower-casing and the unit
// rule would give back unchanged): plain letters of one or two bytes only.
bool IsPlainWord(const char* aWord, size_t aLength) {
  const auto& plain = Letters().plain;
  for (size_t i = 0; i < aLength;) {
    unsigned char b = static_cast<unsigned char>(aWord[i]);
    uint32_t c;
    if (b < 0x80) {
      c = b;
      i += 1;
    } else if (b >= 0xC2 && b <= 0xD3 && i + 1 < aLength && (static_cast<unsigned char>(aWord[i + 1]) & 0xC0) == 0x80) {
      c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(aWord[i + 1]) & 0x3Fu);
      i += 2;
    } else {
      return false;
    }
    if (c >= uint32_t(kLetterTableSize) || !plain[c]) return false;
  }
  return aLength > 0;
}

// Unicode lower case; the text as it was when ICU cannot convert it.
void LowerUnicode(nsAString& aText) {
  if (aText.empty()) return;
  UErrorCode err = U_ZERO_ERROR;
  const UChar* src = reinterpret_cast<const UChar*>(aText.data());
  int32_t len = int32_t(aText.size());
  nsString out;
  out.resize(aText.size());
  int32_t need = u_strToLower(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), src, len, "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    err = U_ZERO_ERROR;
    out.resize(size_t(need));
    need = u_strToLower(reinterpret_cast<UChar*>(out.data()), need, src, len, "", &err);
  }
  if (U_FAILURE(err)) return;
  out.resize(size_t(need));
  aText.swap(out);
}

}  // namespace

// ---- Tokenizer

// Room for a typical message's tokens, so one message never regrows the table.
constexpr size_t kInitialTokens = 256;

// What a finished table leaves to the next one on its thread: a batch makes
// a table (and a reader's buffer) for every message, and the blocks of
// these sizes cost far more to allocate and free than to reuse. Only
// storage of a typical message's size is kept.
struct Tokenizer::Spare {
  static constexpr size_t kMaxTokens = 4096;
  static constexpr uint32_t kMaxSlots = 2048;
  static constexpr size_t kMaxText = 1u << 16;
  std::vector<Token> entries;
  std::vector<uint32_t> hashes;
  std::unique_ptr<Slot[]> slots;
  uint32_t slotCount = 0;
  std::unique_ptr<char[]> blocks[2];
  std::string text;
};

Tokenizer::Spare& Tokenizer::spare() {
  static thread_local Spare tSpare;
  return tSpare;
}

std::unique_ptr<char[]> Tokenizer::takeBlock() {
  for (auto& block : spare().blocks)
    if (block) return std::move(block);
  return std::unique_ptr<char[]>(new (std::nothrow) char[kArenaBlockSize]);
}

void Tokenizer::leaveBlock(std::unique_ptr<char[]> aBlock) {
  for (auto& block : spare().blocks)
    if (!block) {
      block = std::move(aBlock);
      return;
    }
}

Tokenizer::Tokenizer() {
  Spare& s = spare();
  mEntries.swap(s.entries);
  mHashes.swap(s.hashes);
  mText.swap(s.text);
  if (mEntries.capacity() < kInitialTokens) mEntries.reserve(kInitialTokens);
  if (mHashes.capacity() < kInitialTokens) mHashes.reserve(kInitialTokens);
}

Tokenizer::~Tokenizer() { releaseStorage(); }

void Tokenizer::releaseStorage() {
  Spare& s = spare();
  mEntries.clear();
  mHashes.clear();
  if (mEntries.capacity() <= Spare::kMaxTokens && mEntries.capacity() > s.entries.capacity()) s.entries.swap(mEntries);
  if (mHashes.capacity() <= Spare::kMaxTokens && mHashes.capacity() > s.hashes.capacity()) s.hashes.swap(mHashes);
  std::vector<Token>().swap(mEntries);
  std::vector<uint32_t>().swap(mHashes);
  if (mSlots && mSlotMask < Spare::kMaxSlots) {
    s.slots = std::move(mSlots);
    s.slotCount = mSlotMask + 1;
  }
  mSlots.reset();
  mSlotMask = 0;
  for (Block& block : mArena)
    if (block.mSize == kArenaBlockSize) leaveBlock(std::move(block.mData));
  mArena.clear();
  mArenaBytes = 0;
  mLive = 0;
  mText.clear();
  if (mText.capacity() <= Spare::kMaxText && mText.capacity() > s.text.capacity()) s.text.swap(mText);
  std::string().swap(mText);
}

bool Tokenizer::growIndex() {
  uint32_t count = mSlotMask ? (mSlotMask + 1) * 2 : uint32_t(kInitialTokens) * 2;
  if (!count) return false;
  std::unique_ptr<Slot[]> slots;
  Spare& s = spare();
  if (s.slots && s.slotCount == count) {
    slots = std::move(s.slots);
    std::fill_n(slots.get(), count, Slot{0, 0});
  } else {
    slots.reset(new (std::nothrow) Slot[count]());
    if (!slots) return false;
  }
  uint32_t mask = count - 1;
  for (uint32_t i = 0; mSlotMask && i <= mSlotMask; ++i) {
    if (!mSlots[i].mEntry) continue;
    uint32_t j = mSlots[i].mHash & mask;
    while (slots[j].mEntry) j = (j + 1) & mask;
    slots[j] = mSlots[i];
  }
  mSlots.swap(slots);
  if (slots && mSlotMask < Spare::kMaxSlots && !s.slots) {
    s.slots = std::move(slots);
    s.slotCount = mSlotMask + 1;
  }
  mSlotMask = mask;
  return true;
}

void Tokenizer::eraseSlot(uint32_t aSlot) {
  // Later slots of the same probe run move back into the gap, so a look-up
  // never stops short at it.
  uint32_t gap = aSlot;
  for (uint32_t i = (gap + 1) & mSlotMask; mSlots[i].mEntry; i = (i + 1) & mSlotMask) {
    uint32_t home = mSlots[i].mHash & mSlotMask;
    // Movable when its home does not lie cyclically in (gap, i].
    if (((i - home) & mSlotMask) >= ((i - gap) & mSlotMask)) {
      mSlots[gap] = mSlots[i];
      gap = i;
    }
  }
  mSlots[gap] = Slot{0, 0};
}

namespace {
// Copies n bytes in a few loads and stores for the short words tokens are.
// The first and the last sizeof(T) of n bytes, which may overlap.
template <class T>
inline void CopyEnds(char* aTo, const char* aFrom, size_t n) {
  T head, tail;
  memcpy(&head, aFrom, sizeof(T));
  memcpy(&tail, aFrom + n - sizeof(T), sizeof(T));
  memcpy(aTo, &head, sizeof(T));
  memcpy(aTo + n - sizeof(T), &tail, sizeof(T));
}
inline void CopyBytes(char* aTo, const char* aFrom, size_t n) {
  if (n >= 8 && n <= 16) {
    CopyEnds<uint64_t>(aTo, aFrom, n);
  } else if (n >= 4 && n < 8) {
    CopyEnds<uint32_t>(aTo, aFrom, n);
  } else if (n < 4) {
    for (size_t i = 0; i < n; ++i) aTo[i] = aFrom[i];
  } else {
    memcpy(aTo, aFrom, n);
  }
}
}  // namespace

char* Tokenizer::copyWord(const char* aWord, uint32_t aLength) {
  // Each copy keeps its NUL and is padded to an even size.
  size_t size = (size_t(aLength) + 2) & ~size_t(1);
  if (mArena.empty() || mArena.back().mSize - mArena.back().mUsed < size) {
    size_t blockSize = std::max<size_t>(size, kArenaBlockSize);
    std::unique_ptr<char[]> data =
        blockSize == kArenaBlockSize ? takeBlock() : std::unique_ptr<char[]>(new (std::nothrow) char[blockSize]);
    if (!data) return nullptr;
    mArena.push_back(Block{std::move(data), uint32_t(blockSize), 0});
    mArenaBytes += blockSize;
  }
  Block& block = mArena.back();
  char* copy = block.mData.get() + block.mUsed;
  CopyBytes(copy, aWord, aLength);
  copy[aLength] = '\0';
  block.mUsed += uint32_t(size);
  return copy;
}

Token* Tokenizer::get(const char* aWord) {
  std::string_view word(aWord);
  return find(word, hashWord(word));
}

Token* Tokenizer::add(const char* aWord, uint32_t aCount) { return addWord(std::string_view(aWord), aCount); }

Token* Tokenizer::add(std::string_view aWord, uint32_t hash, uint32_t aCount) {
  const int shown = int(aWord.size());
  JUNK_LOG(4, ("add word: %.*s (count=%d)", shown, aWord.data(), aCount));
  uint32_t slot = 0;
  if (mSlotMask) {
    slot = findSlot(aWord, hash);
    if (uint32_t entry = mSlots[slot].mEntry) {
      Token& token = mEntries[entry - 1];
      // Counts saturate rather than wrap: a table never forgets by overflow.
      token.mCount = aCount > UINT32_MAX - token.mCount ? UINT32_MAX : token.mCount + aCount;
      JUNK_LOG(4, ("adding word to tokenizer: %.*s (count=%d) (mCount=%d)", shown, aWord.data(), aCount, token.mCount));
      return &token;
    }
  }
  return insert(slot, aWord, hash, aCount);
}

Token* Tokenizer::insert(uint32_t slot, std::string_view aWord, uint32_t hash, uint32_t aCount) {
  const int shown = int(aWord.size());
  if (mEntries.size() >= UINT32_MAX - 1) return nullptr;
  uint32_t length = uint32_t(aWord.size());
  if (!length) JUNK_LOG(4, ("adding zero length word to tokenizer"));
  char* copy = copyWord(aWord.data(), length);
  if (!copy) {
    JUNK_LOG(2, ("copyWord failed: %.*s (%d)", shown, aWord.data(), length));
    return nullptr;
  }
  // Slots are only ever half full, so a look-up always meets an empty one.
  if (!mSlotMask || uint64_t(mLive + 1) * 2 > uint64_t(mSlotMask) + 1) {
    if (!growIndex()) return nullptr;
    slot = findSlot(std::string_view(copy, length), hash);
  }
  JUNK_LOG(4, ("adding word to tokenizer: %s (len=%d) (count=%d)", copy, length, aCount));
  mEntries.push_back(Token{copy, length, aCount, 0.0, 0.0});
  mHashes.push_back(hash);
  mSlots[slot] = Slot{hash, uint32_t(mEntries.size())};
  ++mLive;
  return &mEntries.back();
}

void Tokenizer::remove(const char* aWord, uint32_t aCount) {
  std::string_view word(aWord);
  remove(word, hashWord(word), aCount);
}

void Tokenizer::remove(std::string_view aWord, uint32_t aHash, uint32_t aCount) {
  JUNK_LOG(4, ("remove word: %.*s (count=%d)", int(aWord.size()), aWord.data(), aCount));
  if (!mLive) return;
  uint32_t slot = findSlot(aWord, aHash);
  uint32_t entry = mSlots[slot].mEntry;
  if (!entry) return;
  Token& token = mEntries[entry - 1];
  token.mCount = token.mCount > aCount ? token.mCount - aCount : 0;
  if (token.mCount) return;
  token.mWord = nullptr;
  eraseSlot(slot);
  --mLive;
  // Keep the removed slots from outgrowing the live ones.
  if (mEntries.size() > 1024 && mEntries.size() > 2 * size_t(mLive)) compact();
}

void Tokenizer::compact() {
  std::vector<uint32_t> moved(mEntries.size() + 1, 0);  // old 1-based entry -> new one
  std::vector<Token> live;
  std::vector<uint32_t> hashes;
  live.reserve(mLive);
  hashes.reserve(mLive);
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (!mEntries[i].mWord) continue;
    live.push_back(mEntries[i]);
    hashes.push_back(mHashes[i]);
    moved[i + 1] = uint32_t(live.size());
  }
  mEntries.swap(live);
  mHashes.swap(hashes);
  for (uint32_t i = 0; i <= mSlotMask; ++i)
    if (mSlots[i].mEntry) mSlots[i].mEntry = moved[mSlots[i].mEntry];
}

std::unique_ptr<Token[]> Tokenizer::copyTokens() const {
  if (!mLive) return nullptr;
  std::unique_ptr<Token[]> copy(new (std::nothrow) Token[mLive]);
  if (!copy) return nullptr;
  uint32_t i = 0;
  forEachToken([&](const Token& t) { copy[i++] = t; });
  return copy;
}

nsresult Tokenizer::clearTokens() {
  releaseStorage();
  // The next message's tokens go where the last one's were.
  Spare& s = spare();
  mEntries.swap(s.entries);
  mHashes.swap(s.hashes);
  mText.swap(s.text);
  return NS_OK;
}

void Tokenizer::addToken(std::string_view aText) {
  // A token is stored as a C string: it ends at a NUL.
  if (const void* nul = memchr(aText.data(), '\0', aText.size()))
    aText = aText.substr(0, size_t(static_cast<const char*>(nul) - aText.data()));
  addTextWord(aText);
}

void Tokenizer::addPrefixedToken(std::string_view aPrefix, std::string_view aText) {
  mScratch.assign(aPrefix);
  mScratch.append(aText);
  addToken(mScratch);
}

void Tokenizer::tokenizeAsciiWord(char* aWord, size_t n) {
  if (n >= 3 && n <= 12) {
    // Lower-cased and hashed in the same eight-byte steps; a word of the
    // text never holds a NUL.
    uint64_t h = hashStart(n);
    uint64_t v;
    size_t tail = n;
    if (n >= 8) {
      memcpy(&v, aWord, 8);
      v = LowerAscii8(v);
      memcpy(aWord, &v, 8);
      h = hashStep(h, v);
      tail = n - 8;
    }
    v = 0;
    memcpy(&v, aWord + n - tail, tail);
    v = LowerAscii8(v);
    memcpy(aWord + n - tail, &v, tail);
    addTextWord(std::string_view(aWord, n), hashEnd(h, v));
    return;
  }
  LowerAscii(aWord, n);
  if (n < 3) return;
  std::string_view word(aWord, n);
  size_t at = word.find('@');
  if (n < 40 && word.find('.') != std::string_view::npos && at != std::string_view::npos &&
      word.find('@', at + 1) == std::string_view::npos && at + 1 < n) {
    addPrefixedToken("email name:", word.substr(0, at));
    addPrefixedToken("email addr:", word.substr(at + 1));
    return;
  }
  // "skip:" + the first character + " " + the length rounded down to tens.
  char skip[32] = {'s', 'k', 'i', 'p', ':', aWord[0], ' '};
  char* end = std::to_chars(skip + 7, skip + sizeof skip, n / 10 * 10).ptr;
  addTextWord(std::string_view(skip, size_t(end - skip)));
}

void Tokenizer::tokenizeJapaneseWord(const nsAString& aWord) {
  JUNK_LOG(4, ("entering tokenize_japanese_word(%s)", NS_ConvertUTF16toUTF8(aWord).get()));
  size_t start = 0;
  while (start < aWord.size()) {
    CharClass cls = ClassOf(aWord[start]);
    size_t end = start + 1;
    while (end < aWord.size() && ClassOf(aWord[end]) == cls) ++end;
    const PRUnichar* run = aWord.data() + start;
    size_t length = end - start;
    nsCString utf8 = NS_ConvertUTF16toUTF8(run, length);
    if (!IsDecimalNumber(utf8) && !IsFullWidthNumber(run, length)) addPrefixedToken("JA:", utf8);
    start = end;
  }
}

bool Tokenizer::isOneUnit(const nsAString& aWord) { return IsOneUnit(aWord); }

bool Tokenizer::tokenizeUnits(const nsAString& aWord) {
  if (IsOneUnit(aWord)) {
    addToken(NS_ConvertUTF16toUTF8(aWord));
    return true;
  }
  if (!mScanner) {
    if (mScannerFailed) return false;
    mScanner = do_CreateInstance(NS_SEMANTICUNITSCANNER_CONTRACTID);
    if (!mScanner || NS_FAILED(mScanner->Start("UTF-8"))) {
      mScanner = nullptr;
      mScannerFailed = true;
      return false;
    }
  }
  int32_t length = int32_t(aWord.size());
  int32_t pos = 0;
  while (pos < length) {
    int32_t begin = 0, end = 0;
    PRBool found = PR_FALSE;
    if (NS_FAILED(mScanner->Next(aWord.data(), length, pos, PR_TRUE, &begin, &end, &found)) || !found) break;
    if (end <= pos || begin < pos || end > length) break;  // a scanner that does not advance
    if (end > begin) addToken(NS_ConvertUTF16toUTF8(aWord.data() + begin, size_t(end - begin)));
    pos = end;
  }
  return true;
}

void Tokenizer::tokenizeWords(char* aText) {
  char* p = aText;
  while (*p) {
    while (*p && IsDelimiter(*p)) ++p;
    if (!*p) break;
    char* word = p;
    // One pass finds the word's end and whether it is a number or ASCII:
    // the bits every byte has.
    uint8_t all = kDigit | kAscii;
    if (*p == '-') ++p;
    for (uint8_t bits; !((bits = ByteClass(*p)) & kWordEnd); ++p) all &= bits;
    size_t length = size_t(p - word);
    const bool digits = all & kDigit;
    const bool ascii = (all & kAscii) && static_cast<unsigned char>(word[0]) < 0x80;
    bool go = true;
    if (digits) {
      // numbers say nothing
    } else if (ascii) {
      tokenizeAsciiWord(word, length);
    } else if (IsPlainWord(word, length)) {
      addTextWord(std::string_view(word, length));  // valid UTF-8: the text was checked or made so
    } else {
      nsString wide = NS_ConvertUTF8toUTF16(word, length);
      if (HasJapanese(wide)) {
        tokenizeJapaneseWord(wide);
      } else {
        LowerUnicode(wide);
        go = tokenizeUnits(wide);
      }
    }
    if (!go) return;  // no scanner: nothing more can be cut
  }
}

namespace {

// One parser and text sink a thread, made on first use: a message's text
// comes in several pieces and a batch has many messages. Each parse starts
// from a clean state (the parser's and the sink's WillBuildModel).
class HtmlStripper {
 public:
  static HtmlStripper& ForThisThread() {
    static thread_local HtmlStripper tStripper;
    return tStripper;
  }

  // False when no parser could be made or the parse failed.
  bool Strip(const nsString& aHtml, nsString& aText) {
    if (!mParser && !mFailed) {
      mParser = do_CreateInstance(NS_PARSER_CID);
      nsCOMPtr<nsIContentSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID);
      mTextSink = do_QueryInterface(sink);
      if (!mParser || !mTextSink) {
        mParser = nullptr;
        mTextSink = nullptr;
        mFailed = true;
      } else {
        mParser->SetContentSink(sink);
      }
    }
    if (!mParser || NS_FAILED(mTextSink->Initialize(&aText, kStripFlags, kStripWrapColumn))) return false;
    return NS_SUCCEEDED(mParser->Parse(aHtml, nullptr, nsCString("text/html"), PR_TRUE));
  }

 private:
  nsCOMPtr<nsIParser> mParser;
  nsCOMPtr<nsIHTMLToTextSink> mTextSink;
  bool mFailed = false;
};

}  // namespace

namespace {

// The markup of text as the MIME layer gives it (a text part in a "pre", links,
// quotes, emphasis, comments) reduced to its words without the HTML parser,
// for the same tokens the parser and text sink would give: tags the sink ends
// a line at become a line feed, the others nothing, and the five entities
// below their characters. Anything else (other tags or entities, a carriage
// return inside a line, which only preformatted text drops) is left to the
// parser: false. aText must be valid UTF-8.
class DirectMarkup {
 public:
  explicit DirectMarkup(std::string& aOut) : mOut(aOut) {}

  bool Strip(const char* aText, size_t aLength) {
    mOut.clear();
    mOut.reserve(aLength);
    mOpen.clear();
    const char* p = aText;
    const char* end = aText + aLength;
    while (p < end) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c == '<') {
        if (!Markup(p, end)) return false;
        continue;
      }
      if (c == '&') {
        if (!Entity(p, end)) return false;
        continue;
      }
      if (c == '\r' && p + 1 < end && p[1] != '\n') return false;
      // No-break and ideographic spaces end words, as they do after the parser.
      if (c == 0xC2 && p + 1 < end && static_cast<unsigned char>(p[1]) == 0xA0) {
        mOut.append("  ");
        p += 2;
        continue;
      }
      if (c == 0xE3 && end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
          static_cast<unsigned char>(p[2]) == 0x80) {
        mOut.append("   ");
        p += 3;
        continue;
      }
      const char* run = p++;
      p = SkipPlain(p, end);
      mOut.append(run, size_t(p - run));
    }
    return true;
  }

 private:
  enum class Kind : uint8_t { kUnknown, kInline, kBlock, kBreak, kInlineVoid, kBlockVoid };

  static Kind KindOf(std::string_view aTag) {
    static constexpr std::pair<std::string_view, Kind> kTags[] = {
        {"a", Kind::kInline},         {"b", Kind::kInline},          {"i", Kind::kInline},
        {"u", Kind::kInline},         {"span", Kind::kInline},       {"em", Kind::kInline},
        {"strong", Kind::kInline},    {"tt", Kind::kInline},         {"font", Kind::kInline},
        {"code", Kind::kInline},      {"div", Kind::kBlock},         {"pre", Kind::kBlock},
        {"p", Kind::kBlock},          {"blockquote", Kind::kBlock},  {"br", Kind::kBreak},
        {"img", Kind::kInlineVoid},   {"wbr", Kind::kInlineVoid},    {"hr", Kind::kBlockVoid},
        {"center", Kind::kBlock},
    };
    for (const auto& [name, kind] : kTags)
      if (name == aTag) return kind;
    return Kind::kUnknown;
  }
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
  static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsBlock(Kind aKind) { return aKind == Kind::kBlock; }
  static bool IsSpecial(unsigned char c) { return c == '<' || c == '&' || c == '\r' || c == 0xC2 || c == 0xE3; }
  // The first byte from p on that IsSpecial, or end; sixteen bytes a step
  // where it can (text runs long between them).
  static const char* SkipPlain(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), cr = _mm_set1_epi8('\r');
    const __m128i c2 = _mm_set1_epi8(char(0xC2)), e3 = _mm_set1_epi8(char(0xE3));
    while (end - p >= 16) {
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, lt), _mm_cmpeq_epi8(b, amp)),
                                 _mm_or_si128(_mm_cmpeq_epi8(b, cr), _mm_or_si128(_mm_cmpeq_epi8(b, c2), _mm_cmpeq_epi8(b, e3))));
      if (int mask = _mm_movemask_epi8(hit)) return p + __builtin_ctz(unsigned(mask));
      p += 16;
    }
#endif
    while (p < end && !IsSpecial(static_cast<unsigned char>(*p))) ++p;
    return p;
  }

  void LineBreak() { mOut.push_back('\n'); }

  // The closing of open elements from aDepth up; a block among them ends a line.
  void CloseDownTo(size_t aDepth) {
    while (mOpen.size() > aDepth) {
      if (IsBlock(KindOf(mOpen.back()))) LineBreak();
      mOpen.pop_back();
    }
  }
  long FindOpen(std::string_view aTag) const {
    for (size_t i = mOpen.size(); i-- > 0;)
      if (mOpen[i] == aTag) return long(i);
    return -1;
  }

  // A tag's name (lower-cased) and its end past ">", reading attributes the
  // way the parser does so a quoted ">" does not end it; false for a tag
  // cut off by the end of the text or a name the list does not know.
  bool ReadTag(const char*& p, const char* end, size_t aNameStart, std::string& aName) {
    const char* q = p + aNameStart;
    aName.clear();
    while (q < end && !IsSpace(*q) && *q != '/' && *q != '>') {
      char c = *q++;
      aName.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    }
    while (q < end) {
      char c = *q;
      if (IsSpace(c) || c == '/') {
        ++q;
        continue;
      }
      if (c == '>') {
        p = q + 1;
        return true;
      }
      // A name runs to white space, "/", ">" or "=", its first character
      // whatever it is.
      ++q;
      while (q < end && !IsSpace(*q) && *q != '/' && *q != '>' && *q != '=') ++q;
      while (q < end && IsSpace(*q)) ++q;
      if (q < end && *q == '=') {
        ++q;
        while (q < end && IsSpace(*q)) ++q;
        if (q < end && (*q == '"' || *q == '\'')) {
          const void* close = memchr(q + 1, *q, size_t(end - q - 1));
          if (!close) return false;
          q = static_cast<const char*>(close) + 1;
        } else {
          while (q < end && !IsSpace(*q) && *q != '>') ++q;
        }
      }
    }
    return false;
  }

  // A tag the end of the text cuts off shows nothing, as in the parser.
  static bool CutOff(const char*& p, const char* end) {
    p = end;
    return true;
  }

  bool Markup(const char*& p, const char* end) {
    if (p + 1 >= end) {  // a "<" that ends the text is text
      mOut.push_back(*p++);
      return true;
    }
    char next = p[1];
    if (next == '!') return Comment(p, end);
    if (next == '/') {
      if (p + 2 >= end || !IsAlpha(p[2])) return false;
      if (!ReadTag(p, end, 2, mName)) return CutOff(p, end);
      Kind kind = KindOf(mName);
      if (kind == Kind::kUnknown) return false;
      if (kind == Kind::kBreak) {  // "</br>" breaks a line too
        LineBreak();
        return true;
      }
      long at = FindOpen(mName);
      if (at >= 0) CloseDownTo(size_t(at));
      return true;
    }
    if (!IsAlpha(next)) {
      if (next == '?') return false;
      mOut.push_back(*p++);  // "<" before anything else is text
      return true;
    }
    if (!ReadTag(p, end, 1, mName)) return CutOff(p, end);
    Kind kind = KindOf(mName);
    if (kind == Kind::kUnknown) return false;
    // The ends a new element implies: a paragraph before a block, a link
    // before a link.
    if (kind == Kind::kBlock || kind == Kind::kBlockVoid) {
      long at = FindOpen("p");
      if (at >= 0) CloseDownTo(size_t(at));
    }
    if (mName == "a") {
      long at = FindOpen("a");
      if (at >= 0) CloseDownTo(size_t(at));
    }
    switch (kind) {
      case Kind::kBreak:
      case Kind::kBlockVoid:
        LineBreak();
        return true;
      case Kind::kInlineVoid:
        return true;
      default:
        break;
    }
    if (mOpen.size() >= kMaxDepth) return true;  // too deep: the parser leaves it out
    if (IsBlock(kind)) LineBreak();
    mOpen.push_back(mName);
    return true;
  }

  // "<!--" to "-->" or "--!>"; nothing of it shows.
  bool Comment(const char*& p, const char* end) {
    if (end - p < 4 || memcmp(p, "<!--", 4) != 0) return false;
    const char* start = p + 4;
    if (start < end && *start == '>') {
      p = start + 1;
      return true;
    }
    if (start + 1 < end && start[0] == '-' && start[1] == '>') {
      p = start + 2;
      return true;
    }
    for (const char* q = start; q + 2 < end; ++q) {
      if (q[0] != '-' || q[1] != '-') continue;
      if (q[2] == '>') {
        p = q + 3;
        return true;
      }
      if (q + 3 < end && q[2] == '!' && q[3] == '>') {
        p = q + 4;
        return true;
      }
    }
    return false;  // unclosed
  }

  bool Entity(const char*& p, const char* end) {
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}, {"&quot;", "\""}, {"&nbsp;", "  "},
    };
    std::string_view rest(p, size_t(end - p));
    for (const auto& [name, text] : kEntities) {
      if (rest.substr(0, name.size()) != name) continue;
      mOut.append(text);
      p += name.size();
      return true;
    }
    return false;
  }

  static constexpr size_t kMaxDepth = 256;  // the parser's
  std::string& mOut;
  std::vector<std::string> mOpen;
  std::string mName;
};

}  // namespace

void Tokenizer::tokenize(const char* aText) { tokenize(aText, strlen(aText)); }

void Tokenizer::tokenize(const char* aText, size_t length) {
  JUNK_LOG(4, ("tokenize: %s", aText));
  if (IsUTF8(aText, length) && DirectMarkup(mText).Strip(aText, length)) {
    JUNK_LOG(4, ("tokenize stripped html: %s", mText.c_str()));
    tokenizeWords(mText.data());
    return;
  }
  tokenizeParsed(aText);
}

void Tokenizer::tokenizeParsed(const char* aText) {
  nsString text = NS_ConvertUTF8toUTF16(aText);
  nsString stripped;
  // Text with neither "<" nor "&" holds no markup: the HTML pass would only
  // fold its runs of white space and make no-break spaces spaces, and white
  // space splits words anyway.
  if (!strpbrk(aText, "<&")) {
    stripped = std::move(text);
    for (PRUnichar& c : stripped)
      if (c == 0xA0) c = ' ';
  } else {
    HtmlStripper& stripper = HtmlStripper::ForThisThread();
    if (!stripper.Strip(text, stripped)) stripped = text;
  }
  for (PRUnichar& c : stripped)
    if (c == 0x3000) c = ' ';
  nsCString utf8 = NS_ConvertUTF16toUTF8(stripped);
  JUNK_LOG(4, ("tokenize stripped html: %s", utf8.get()));
  tokenizeWords(utf8.data());
}

void Tokenizer::tokenizeHeader(const nsACString& aName, const nsACString& aValue) {
  mHeaderName.assign(aName);
  ToLowerCase(mHeaderName);
  const nsCString& name = mHeaderName;
  auto addHeaderToken = [this](std::string_view aName, const nsCString& aText) {
    if (aText.IsEmpty()) return;
    mScratch.assign(aName).append(":").append(aText);
    addToken(mScratch);
  };
  if (name == "content-type") {
    // The parameters keep their case, unlike every other header value.
    nsCOMPtr<nsIMIMEHeaderParam> params = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
    if (!params) return;
    nsString value;
    if (NS_SUCCEEDED(params->GetParameter(aValue, "charset", nsCString(), PR_FALSE, nullptr, value)))
      addHeaderToken("charset", NS_ConvertUTF16toUTF8(value));
    value.Truncate();
    if (NS_FAILED(params->GetParameter(aValue, "type", nsCString(), PR_FALSE, nullptr, value)) || value.IsEmpty()) {
      value.Truncate();
      params->GetParameter(aValue, nullptr, nsCString(), PR_FALSE, nullptr, value);
    }
    addHeaderToken("content-type/type", NS_ConvertUTF16toUTF8(value));
    return;
  }
  if (!name.IsEmpty() && (name[0] == 'c' || name[0] == 'r')) return;
  if (name == "subject") {
    nsCString& subject = mHeaderValue;
    subject.assign(aValue);
    ToLowerCase(subject);
    char* p = subject.data();
    char* end = p + subject.size();
    while (p < end) {
      while (p < end && IsDelimiter(*p)) ++p;
      char* word = p;
      while (p < end && !IsDelimiter(*p)) ++p;
      std::string_view piece(word, size_t(p - word));
      if (piece.empty() || IsDecimalNumber(piece) || !IsAsciiWord(piece)) continue;
      addPrefixedToken("subject:", piece);
    }
    return;
  }
  if (!name.IsEmpty() && name[0] == 's') return;
  if (aValue.IsEmpty()) return;
  // The name is lower case already, and ":" stays as it is; like the
  // value, it ends at a NUL.
  mScratch.assign(name.data(), strnlen(name.data(), name.size())).append(":").append(aValue);
  ToLowerCase(mScratch);
  addToken(mScratch);
}

void Tokenizer::tokenizeAttachment(const nsACString& aContentType, const nsACString& aFileName) {
  nsCString type(aContentType), file(aFileName);
  ToLowerCase(type);
  ToLowerCase(file);
  if (!file.IsEmpty()) addPrefixedToken("attachment/filename:", file);
  if (!type.IsEmpty()) addPrefixedToken("attachment/content-type:", type);
}

// ---- TokenStreamListener

NS_IMPL_ISUPPORTS(TokenStreamListener, nsIStreamListener, nsIRequestObserver, nsIMsgHeaderSink)

TokenStreamListener::TokenStreamListener(std::shared_ptr<TokenAnalyzer> aAnalyzer) : mAnalyzer(std::move(aAnalyzer)) {}

TokenStreamListener::~TokenStreamListener() = default;

// The next string of an enumerator of nsISupportsCString; false at the end.
static bool NextCString(nsISimpleEnumerator* aList, nsCString& aValue) {
  PRBool more = false;
  if (!aList || NS_FAILED(aList->HasMoreElements(&more)) || !more) return false;
  nsCOMPtr<nsISupports> item;
  if (NS_FAILED(aList->GetNext(getter_AddRefs(item)))) return false;
  nsCOMPtr<nsISupportsCString> text = do_QueryInterface(item);
  aValue.Truncate();
  if (text) text->GetData(aValue);
  return true;
}

NS_IMETHODIMP TokenStreamListener::ProcessHeaders(nsISimpleEnumerator* aHeaderNames,
                                                  nsISimpleEnumerator* aHeaderValues, PRBool) {
  nsCString name, value;
  while (NextCString(aHeaderNames, name) && NextCString(aHeaderValues, value)) mTokenizer.tokenizeHeader(name, value);
  return NS_OK;
}

NS_IMETHODIMP TokenStreamListener::HandleAttachment(const char* aContentType, const char*,
                                                    const PRUnichar* aDisplayName, const char*, PRBool) {
  nsAutoCString name;
  if (aDisplayName) CopyUTF16toUTF8(nsDependentString(aDisplayName), name);
  handleAttachment(nsDependentCString(aContentType ? aContentType : ""), name);
  return NS_OK;
}

void TokenStreamListener::processHeaders(const std::vector<nsCString>& aNames, const std::vector<nsCString>& aValues) {
  size_t n = std::min(aNames.size(), aValues.size());
  for (size_t i = 0; i < n; ++i) mTokenizer.tokenizeHeader(aNames[i], aValues[i]);
}

void TokenStreamListener::handleAttachment(const nsACString& aContentType, const nsACString& aDisplayName) {
  mTokenizer.tokenizeAttachment(aContentType, aDisplayName);
}

NS_IMETHODIMP TokenStreamListener::GetSecurityInfo(nsISupports** aSecurityInfo) {
  NS_ENSURE_ARG_POINTER(aSecurityInfo);
  *aSecurityInfo = nullptr;
  return NS_OK;
}

NS_IMETHODIMP TokenStreamListener::OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) {
  static_assert(kBufferSize == Tokenizer::kArenaBlockSize, "a reader's buffer is a table's block");
  if (mBuffer && mBufferSize == kBufferSize) Tokenizer::leaveBlock(std::move(mBuffer));
  mBufferSize = kBufferSize;
  mBuffer = Tokenizer::takeBlock();
  if (!mBuffer) return NS_ERROR_OUT_OF_MEMORY;
  mLeftOverCount = 0;
  // The MIME layer reports headers and attachments to the object the
  // message URL holds.
  nsCOMPtr<nsIMsgMailNewsUrl> url;
  if (nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest)) {
    nsCOMPtr<nsIURI> uri;
    channel->GetURI(getter_AddRefs(uri));
    url = do_QueryInterface(uri);
  }
  if (!url) url = do_QueryInterface(aContext);
  if (url && NS_SUCCEEDED(url->SetHeldObject(static_cast<nsIStreamListener*>(this)))) mHeldBy = url;
  return NS_OK;
}

void TokenStreamListener::tokenizeKept(uint32_t aLength) {
  char saved = mBuffer[aLength];
  mBuffer[aLength] = '\0';
  mTokenizer.tokenize(mBuffer.get(), aLength);
  mBuffer[aLength] = saved;
}

NS_IMETHODIMP TokenStreamListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                                   uint32_t aCount) {
  if (!mBuffer) return NS_ERROR_NOT_INITIALIZED;
  while (aCount > 0) {
    uint32_t room = mBufferSize - mLeftOverCount - 1;
    uint32_t readCount = 0;
    nsresult rv = aStream->Read(mBuffer.get() + mLeftOverCount, std::min(room, aCount), &readCount);
    if (NS_FAILED(rv)) return rv;
    if (readCount == 0) return NS_ERROR_UNEXPECTED;
    aCount -= readCount;
    // The text is handled as a C string: a NUL in it must not hide the rest.
    char* fresh = mBuffer.get() + mLeftOverCount;
    if (memchr(fresh, '\0', readCount)) std::replace(fresh, fresh + readCount, '\0', ' ');
    uint32_t total = mLeftOverCount + readCount;
    mBuffer[total] = '\0';

    uint32_t cut = total;
    while (cut > 0 && !IsDelimiter(mBuffer[cut - 1])) --cut;
    if (cut > 0) {
      // Everything before the last delimiter; the rest waits for more.
      tokenizeKept(cut - 1);
      mLeftOverCount = total - cut;
      memmove(mBuffer.get(), mBuffer.get() + cut, mLeftOverCount);
      continue;
    }
    mLeftOverCount = total;
    if (mLeftOverCount < mBufferSize / 2) continue;
    if (mBufferSize >= kMaxRun) {
      if (mLeftOverCount + 1 < mBufferSize) continue;
      // A run this long is not a word: take it as it stands so memory
      // stays bounded, keeping back only a character cut in two.
      uint32_t start = total - 1;
      while (start > 0 && total - start < 4 && (static_cast<unsigned char>(mBuffer[start]) & 0xC0) == 0x80) --start;
      unsigned char lead = static_cast<unsigned char>(mBuffer[start]);
      uint32_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      uint32_t keep = (lead >= 0xC0 && total - start < need) ? total - start : 0;
      tokenizeKept(total - keep);
      memmove(mBuffer.get(), mBuffer.get() + total - keep, keep);
      mLeftOverCount = keep;
      continue;
    }
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[size_t(mBufferSize) * 2]);
    if (!bigger) return NS_ERROR_OUT_OF_MEMORY;
    memcpy(bigger.get(), mBuffer.get(), mLeftOverCount);
    mBuffer.swap(bigger);
    mBufferSize *= 2;
  }
  return NS_OK;
}

NS_IMETHODIMP TokenStreamListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult) {
  if (mBuffer && mLeftOverCount) tokenizeKept(mLeftOverCount);
  if (mBuffer && mBufferSize == kBufferSize) Tokenizer::leaveBlock(std::move(mBuffer));
  mBuffer.reset();
  mLeftOverCount = 0;
  // The URL held us only for this message; let go of each other.
  if (nsCOMPtr<nsIMsgMailNewsUrl> url = do_QueryInterface(mHeldBy)) url->SetHeldObject(nullptr);
  mHeldBy = nullptr;
  JUNK_LOG(4, ("analyze the tokenized message"));
  std::shared_ptr<TokenAnalyzer> analyzer = std::move(mAnalyzer);
  if (analyzer) analyzer->analyzeTokens(mTokenizer);
  mTokenizer.clearTokens();
  return NS_OK;
}
