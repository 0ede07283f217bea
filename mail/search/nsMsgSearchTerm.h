// One search condition and its matchers.
#pragma once

#include "nsIMsgHeaderParser.h"
#include "nsMsgSearchUtils.h"

#include <vector>

class nsIAbDirectory;
class nsIAbMDBDirectory;
class nsIMimeConverter;

// Text folded for comparison without regard to case. Valid UTF-8 (ASCII
// above all) stays 8-bit, folded in place: the folding maps each code point
// to one of the same UTF-8 length, so folded bytes compare as the folded
// UTF-16 would. Anything else is kept as folded UTF-16.
class nsMsgSearchFolded {
 public:
  void SetUTF8(const char* aText, size_t aLength);
  void SetWide(const nsAString& aText);
  bool IsEmpty() const { return mHasNarrow ? mNarrow.IsEmpty() : mWide.IsEmpty(); }
  // Whether Narrow() holds the folded text.
  bool HasNarrow() const { return mHasNarrow; }
  const nsCString& Narrow() const { return mNarrow; }
  const nsString& Wide();
  // Whether every byte value of this 8-bit text (seven bits of it) occurs in
  // aText's: when not, this cannot occur in it. Both must HasNarrow().
  bool BytesWithin(const nsMsgSearchFolded& aText) const {
    return !(mBytes[0] & ~aText.mBytes[0]) && !(mBytes[1] & ~aText.mBytes[1]);
  }

 private:
  bool mHasNarrow = true;
  bool mWideValid = false;
  uint64_t mBytes[2] = {0, 0};  // the byte values of Narrow(), modulo 128
  nsCString mNarrow;
  nsString mWide;
};

// One address of a header, decoded and folded.
struct nsMsgSearchFoldedAddress {
  nsMsgSearchFolded name, address;
};

// Decodes encoded words (in aCharset) and folds the result.
void MsgSearchFoldHeader(nsIMimeConverter* aConverter, const char* aText, const char* aCharset,
                         PRBool aCharsetOverride, nsMsgSearchFolded& aOut);
// The addresses of an address header, each name and mailbox decoded and
// folded. False when the header parser is missing.
bool MsgSearchFoldAddresses(nsIMsgHeaderParser* aParser, nsIMimeConverter* aConverter, const char* aText,
                            const char* aCharset, std::vector<nsMsgSearchFoldedAddress>& aOut);

#define NS_MSGSEARCHTERM_IMPL_IID {0x3ae4c6b1, 0x5d2e, 0x4f0a, {0x9b, 0x61, 0x0e, 0x8d, 0x47, 0x2c, 0x91, 0xd5}}

class nsMsgSearchTerm final : public nsIMsgSearchTerm {
 public:
  // Answered by QueryInterface so callers can tell this class's terms.
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_MSGSEARCHTERM_IMPL_IID)
  NS_DECL_ISUPPORTS
  nsMsgSearchTerm();
  nsMsgSearchTerm(nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp, nsIMsgSearchValue* aValue,
                  PRBool aBooleanAnd, const char* aCustomString);

  NS_IMETHOD GetAttrib(nsMsgSearchAttribValue* aAttrib) override;
  NS_IMETHOD SetAttrib(nsMsgSearchAttribValue aAttrib) override;
  NS_IMETHOD GetOp(nsMsgSearchOpValue* aOp) override;
  NS_IMETHOD SetOp(nsMsgSearchOpValue aOp) override;
  NS_IMETHOD GetValue(nsIMsgSearchValue** aValue) override;
  NS_IMETHOD SetValue(nsIMsgSearchValue* aValue) override;
  NS_IMETHOD GetBooleanAnd(PRBool* aAnd) override;
  NS_IMETHOD SetBooleanAnd(PRBool aAnd) override;
  NS_IMETHOD GetArbitraryHeader(nsACString& aHeader) override;
  NS_IMETHOD SetArbitraryHeader(const nsACString& aHeader) override;
  NS_IMETHOD GetBeginsGrouping(PRBool* aBegins) override;
  NS_IMETHOD SetBeginsGrouping(PRBool aBegins) override;
  NS_IMETHOD GetEndsGrouping(PRBool* aEnds) override;
  NS_IMETHOD SetEndsGrouping(PRBool aEnds) override;
  NS_IMETHOD MatchRfc822String(const char* aString, const char* aCharset, PRBool aCharsetOverride,
                               PRBool* aResult) override;
  NS_IMETHOD MatchRfc2047String(const char* aString, const char* aCharset, PRBool aCharsetOverride,
                                PRBool* aResult) override;
  NS_IMETHOD MatchDate(PRTime aTime, PRBool* aResult) override;
  NS_IMETHOD MatchStatus(uint32_t aStatus, PRBool* aResult) override;
  NS_IMETHOD MatchPriority(nsMsgPriorityValue aPriority, PRBool* aResult) override;
  NS_IMETHOD MatchAge(PRTime aTime, PRBool* aResult) override;
  // MatchAge against a clock read by the caller (once per header).
  bool MatchAgeAt(PRTime aTime, PRTime aNow);
  NS_IMETHOD MatchSize(uint32_t aSize, PRBool* aResult) override;
  NS_IMETHOD MatchLabel(uint32_t aLabel, PRBool* aResult) override;
  NS_IMETHOD MatchJunkStatus(const char* aJunkScore, PRBool* aResult) override;
  NS_IMETHOD MatchJunkPercent(uint32_t aJunkPercent, PRBool* aResult) override;
  NS_IMETHOD MatchJunkScoreOrigin(const char* aJunkScoreOrigin, PRBool* aResult) override;
  NS_IMETHOD MatchBody(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset, uint32_t aLength, const char* aCharset,
                       nsIMsgDBHdr* aMsg, nsIMsgDatabase* aDb, PRBool* aResult) override;
  NS_IMETHOD MatchArbitraryHeader(nsIMsgSearchScopeTerm* aScope, uint32_t aOffset, uint32_t aLength,
                                  const char* aCharset, PRBool aCharsetOverride, nsIMsgDBHdr* aMsg,
                                  nsIMsgDatabase* aDb, const char* aHeaders, uint32_t aHeaderSize,
                                  PRBool aForFilters, PRBool* aResult) override;
  NS_IMETHOD GetMatchAllBeforeDeciding(PRBool* aResult) override;
  NS_IMETHOD GetTermAsString(nsACString& aResult) override;
  NS_IMETHOD MatchKeyword(const char* aKeyword, PRBool* aResult) override;
  NS_IMETHOD GetMatchAll(PRBool* aMatchAll) override;
  NS_IMETHOD SetMatchAll(PRBool aMatchAll) override;

  // Reads "ALL" or "attribute,operator,value" (the text of one condition
  // between its parentheses).
  nsresult ParseFromText(const nsACString& aText);
  // The common core of the text matchers; a null charset means UTF-8.
  nsresult MatchString(const char* aString, const char* aCharset, PRBool* aResult);
  // Matchers over text folded beforehand (the filters' per-header cache).
  bool MatchFolded(nsMsgSearchFolded& aText) {
    // The common cases inline: "contains" and "doesn't contain" over 8-bit
    // text, most often settled by a byte the text lacks.
    if ((mOperator == nsMsgSearchOp::Contains || mOperator == nsMsgSearchOp::DoesntContain) && aText.HasNarrow()) {
      nsMsgSearchFolded& needle = Needle();
      if (needle.HasNarrow()) {
        const bool found = needle.BytesWithin(aText) && aText.Narrow().find(needle.Narrow()) != nsCString::npos;
        return mOperator == nsMsgSearchOp::Contains ? found : !found;
      }
    }
    return MatchFoldedText(aText);
  }
  nsresult MatchFoldedAddresses(std::vector<nsMsgSearchFoldedAddress>& aList, PRBool* aResult);
  bool UsesAddressBook() const {
    return mOperator == nsMsgSearchOp::IsInAB || mOperator == nsMsgSearchOp::IsntInAB;
  }
  bool MatchAllBeforeDeciding() const {
    return mOperator == nsMsgSearchOp::DoesntContain || mOperator == nsMsgSearchOp::Isnt;
  }

  // What every match reads comes first, on the object's first cache line.
  nsMsgSearchAttribValue mAttribute = nsMsgSearchAttrib::Default;
  nsMsgSearchOpValue mOperator = nsMsgSearchOp::Contains;
  bool mMatchAll = false;
  bool mBooleanAnd = false;
  bool mBeginsGrouping = false;
  bool mEndsGrouping = false;

 private:
  bool mNeedleValid = false;
  nsMsgSearchFolded mNeedle;

 public:
  nsMsgSearchValueRec mValue;
  nsCString mArbitraryHeader;
  // False when the rules file has no form that reads back as this term: a
  // quoted value ending in a backslash would make its closing quote an
  // escaped one (the writer puts a blank before it), as would a header
  // name, written bare then, which must hold no ")" or ",".
  bool HasTextForm();
  bool HeaderEndsInBackslash() const;

 private:
  ~nsMsgSearchTerm() override;
  bool MatchFoldedText(nsMsgSearchFolded& aText);
  nsresult ParseValue(const nsACString& aText);
  nsresult OutputValue(nsACString& aOutput);
  nsresult MatchInAddressBook(const char* aAddress, PRBool* aResult);
  // Valid until the value changes (SetValue, ParseValue).
  nsMsgSearchFolded& Needle() {
    if (!mNeedleValid) {
      mNeedle.SetUTF8(mValue.string.get(), mValue.string.size());
      mNeedleValid = true;
    }
    return mNeedle;
  }
  nsCOMPtr<nsIMsgHeaderParser> mHeaderParser;
  nsCOMPtr<nsIMimeConverter> mMimeConverter;
  // The address book of an "is in ab" term and its card lookup.
  nsCOMPtr<nsIAbDirectory> mDirectory;
  nsCOMPtr<nsIAbMDBDirectory> mBook;
};

// Lower-cases what the mail code compares without regard to case.
void MsgSearchFoldCase(nsAString& aString);
