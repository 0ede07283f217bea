// The literal nodes the RDF service interns: one object per value. Each
// tells the service when it dies so the intern table drops it.
#pragma once
#include <string>
#include "nsIRDFNode.h"

// Lookups hand the same object to many callers, so nothing here changes the value after
// construction. A changed mValue would also no longer match the key its table entry is filed
// under.
class nsRDFLiteral final : public nsIRDFLiteral {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override;
  NS_IMETHOD GetValue(PRUnichar** aValue) override;
  NS_IMETHOD GetValueConst(const PRUnichar** aValue) override;
  // Constructing a literal does not enter it in a table; the service's GetLiteral does that.
  explicit nsRDFLiteral(const PRUnichar* aValue) : mValue(aValue) {}
  const nsString& Value() const { return mValue; }

 private:
  // Private, so outside code cannot delete a literal or put one on the stack; its life ends
  // through Release.
  ~nsRDFLiteral() override;
  nsString mValue;
};

class nsRDFDateLiteral final : public nsIRDFDate {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override;
  NS_IMETHOD GetValue(PRTime* aValue) override;
  explicit nsRDFDateLiteral(PRTime aValue) : mValue(aValue) {}

 private:
  ~nsRDFDateLiteral() override;
  PRTime mValue;
};

class nsRDFIntLiteral final : public nsIRDFInt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override;
  NS_IMETHOD GetValue(int32_t* aValue) override;
  explicit nsRDFIntLiteral(int32_t aValue) : mValue(aValue) {}

 private:
  ~nsRDFIntLiteral() override;
  int32_t mValue;
};

class nsRDFBlobLiteral final : public nsIRDFBlob, public nsIBlob {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override;
  NS_IMETHOD GetValue(const uint8_t** aValue) override;
  NS_IMETHOD GetLength(int32_t* aLength) override;
  explicit nsRDFBlobLiteral(std::string aBytes) : mBytes(std::move(aBytes)) {}
  const std::string& Bytes() const { return mBytes; }

 private:
  ~nsRDFBlobLiteral() override;
  // Used as a byte buffer with its own length, so zero bytes are kept; it also supplies the
  // ordering that the service's blob table needs.
  std::string mBytes;
};
