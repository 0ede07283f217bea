// One search condition and its matchers.
#pragma once

#include "nsIMsgHeaderParser.h"
#include "nsMsgSearchUtils.h"

class nsMsgSearchTerm final : public nsIMsgSearchTerm {
 public:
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
  bool MatchAllBeforeDeciding() const {
    return mOperator == nsMsgSearchOp::DoesntContain || mOperator == nsMsgSearchOp::Isnt;
  }

  nsMsgSearchAttribValue mAttribute = nsMsgSearchAttrib::Default;
  nsMsgSearchOpValue mOperator = nsMsgSearchOp::Contains;
  nsMsgSearchValueRec mValue;
  bool mBooleanAnd = false;
  bool mBeginsGrouping = false;
  bool mEndsGrouping = false;
  bool mMatchAll = false;
  nsCString mArbitraryHeader;

 private:
  ~nsMsgSearchTerm() override = default;
  nsresult ParseValue(const nsACString& aText);
  nsresult OutputValue(nsACString& aOutput);
  nsresult MatchInAddressBook(const char* aAddress, PRBool* aResult);
  nsCOMPtr<nsIMsgHeaderParser> mHeaderParser;
};

// Lower-cases what the mail code compares without regard to case.
void MsgSearchFoldCase(nsAString& aString);
