// The search vocabulary: rules-file words of attributes, operators and
// status flags, and the value record terms and value objects share.
#pragma once

#include "nsCOMPtr.h"
#include "nsMsgSearchCore.h"

// Attributes whose value is a number; string access to them is refused.
bool IsNumericSearchAttrib(nsMsgSearchAttribValue aAttrib);
inline bool IsCustomHeaderAttrib(nsMsgSearchAttribValue aAttrib) {
  return aAttrib >= nsMsgSearchAttrib::CustomHeader0 && aAttrib < nsMsgSearchAttrib::kNumMsgSearchAttributes;
}

// Word to id: a table word, else a legal header name (50 + its place in
// "mailnews.customHeaders", 50 when absent); NS_MSG_INVALID_CUSTOM_HEADER
// for an illegal one, NS_MSG_ERROR_CUSTOM_HEADERS_OVERFLOW past the 50th.
nsresult NS_MsgGetAttributeFromString(const char* aString, nsMsgSearchAttribValue* aAttrib);
// Id to word; *aString null (and success) when the id has none.
nsresult NS_MsgGetStringForAttribute(nsMsgSearchAttribValue aAttrib, const char** aString);
nsresult NS_MsgGetOperatorFromString(const char* aString, nsMsgSearchOpValue* aOp);
nsresult NS_MsgGetStringForOperator(nsMsgSearchOpValue aOp, const char** aString);
// Status words; 0 for an unknown word.
uint32_t NS_MsgGetStatusValueFromName(const char* aName);
// The word for a flag word, or an empty string when none fits.
void NS_MsgGetUntranslatedStatusName(uint32_t aFlags, nsACString& aName);

// One typed value.
struct nsMsgSearchValueRec {
  nsMsgSearchAttribValue attribute = nsMsgSearchAttrib::Default;
  union {
    int32_t integer;
    PRTime date;
  } u{};
  nsCOMPtr<nsISupports> object;
  nsCString string;
};

class nsMsgSearchValueImpl final : public nsIMsgSearchValue {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMsgSearchValueImpl(const nsMsgSearchValueRec& aValue) : mValue(aValue) {}
  nsMsgSearchValueImpl() = default;

  NS_IMETHOD GetAttrib(nsMsgSearchAttribValue* aAttrib) override;
  NS_IMETHOD SetAttrib(nsMsgSearchAttribValue aAttrib) override;
  NS_IMETHOD GetStr(nsAString& aStr) override;
  NS_IMETHOD SetStr(const nsAString& aStr) override;
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aPriority) override;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) override;
  NS_IMETHOD GetDate(PRTime* aDate) override;
  NS_IMETHOD SetDate(PRTime aDate) override;
  NS_IMETHOD GetStatus(uint32_t* aStatus) override;
  NS_IMETHOD SetStatus(uint32_t aStatus) override;
  NS_IMETHOD GetSize(uint32_t* aSize) override;
  NS_IMETHOD SetSize(uint32_t aSize) override;
  NS_IMETHOD GetValueForAttrib10(uint32_t* aValue) override;
  NS_IMETHOD SetValueForAttrib10(uint32_t aValue) override;
  NS_IMETHOD GetAge(int32_t* aAge) override;
  NS_IMETHOD SetAge(int32_t aAge) override;
  NS_IMETHOD GetObjectValue(nsISupports** aObject) override;
  NS_IMETHOD SetObjectValue(nsISupports* aObject) override;
  NS_IMETHOD GetLabel(uint32_t* aLabel) override;
  NS_IMETHOD SetLabel(uint32_t aLabel) override;
  NS_IMETHOD GetJunkStatus(uint32_t* aStatus) override;
  NS_IMETHOD SetJunkStatus(uint32_t aStatus) override;
  NS_IMETHOD GetJunkPercent(uint32_t* aPercent) override;
  NS_IMETHOD SetJunkPercent(uint32_t aPercent) override;
  NS_IMETHOD ToString(nsAString& aResult) override;

  nsMsgSearchValueRec mValue;

 private:
  ~nsMsgSearchValueImpl() override = default;
  nsresult GetInt(uint32_t* aOut) {
    NS_ENSURE_ARG_POINTER(aOut);
    *aOut = uint32_t(mValue.u.integer);
    return NS_OK;
  }
  nsresult SetInt(uint32_t aIn) {
    mValue.u.integer = int32_t(aIn);
    return NS_OK;
  }
};

// "$label" and the label's digit; only 0-9 are labels.
void AppendLabelKeyword(int32_t aLabel, nsACString& aOut);
