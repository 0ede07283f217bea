// The validity tables of the scope types and the manager that builds each
// one on first use. Main thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "nsCOMPtr.h"
#include "nsIMsgSearchValidity.h"

// One scope's grid of attributes against operators. The setters and getters each touch a single
// bit of a cell, and ValidateTerms combines the bits into a verdict. Pairs outside the grid are
// harmless: setting one does nothing and reading one gives false.
class nsMsgSearchValidityTable final : public nsIMsgSearchValidityTable {
 public:
  NS_DECL_ISUPPORTS
  nsMsgSearchValidityTable();

  NS_IMETHOD SetAvailable(int32_t aAttrib, int32_t aOp, PRBool aFlag) override;
  NS_IMETHOD SetEnabled(int32_t aAttrib, int32_t aOp, PRBool aFlag) override;
  NS_IMETHOD SetValidButNotShown(int32_t aAttrib, int32_t aOp, PRBool aFlag) override;
  NS_IMETHOD GetAvailable(int32_t aAttrib, int32_t aOp, PRBool* aResult) override;
  NS_IMETHOD GetEnabled(int32_t aAttrib, int32_t aOp, PRBool* aResult) override;
  NS_IMETHOD GetValidButNotShown(int32_t aAttrib, int32_t aOp, PRBool* aResult) override;
  NS_IMETHOD ValidateTerms(nsISupportsArray* aTerms) override;
  NS_IMETHOD GetNumAvailAttribs(int32_t* aCount) override;
  NS_IMETHOD GetAvailableAttributes(uint32_t* aCount, nsMsgSearchAttribValue** aAttribs) override;
  NS_IMETHOD GetAvailableOperators(nsMsgSearchAttribValue aAttrib, uint32_t* aCount,
                                   nsMsgSearchOpValue** aOps) override;
  NS_IMETHOD SetDefaultAttrib(nsMsgSearchAttribValue aAttrib) override;

  // Makes aOps of aAttrib both available and enabled.
  void Offer(int32_t aAttrib, std::initializer_list<int32_t> aOps);

  static constexpr int32_t kAttribs = nsMsgSearchAttrib::kNumMsgSearchAttributes;
  static constexpr int32_t kOps = nsMsgSearchOp::kNumMsgSearchOperators;

 private:
  // Private because the object is reference counted: it is destroyed by its last Release, never by
  // a direct delete.
  ~nsMsgSearchValidityTable() override = default;
  // Separate bits, so a cell can hold any mix: 0x3 is an offered pair, and 0x4 alone passes
  // validation without being listed.
  enum : uint16_t { kEnabled = 0x1, kAvailable = 0x2, kValidButNotShown = 0x4 };
  // Must be checked before mCells is indexed with a caller's numbers.
  static bool InRange(int32_t aAttrib, int32_t aOp) {
    return aAttrib >= 0 && aAttrib < kAttribs && aOp >= 0 && aOp < kOps;
  }
  nsresult SetBit(int32_t aAttrib, int32_t aOp, uint16_t aBit, PRBool aFlag);
  nsresult GetBit(int32_t aAttrib, int32_t aOp, uint16_t aBit, PRBool* aResult);
  // Has no initializer of its own; the constructor zeroes it, so a new table accepts nothing.
  uint16_t mCells[kAttribs][kOps];
  nsMsgSearchAttribValue mDefaultAttrib = nsMsgSearchAttrib::Subject;
};

// Owns one table per scope for its own lifetime and hands out counted references to them.
class nsMsgSearchValidityManager final : public nsIMsgSearchValidityManager {
 public:
  NS_DECL_ISUPPORTS
  nsMsgSearchValidityManager() = default;
  NS_IMETHOD GetTable(nsMsgSearchScopeValue aScope, nsIMsgSearchValidityTable** aTable) override;

 private:
  ~nsMsgSearchValidityManager() override = default;
  // One slot per scope type 0-12; types 6 and 9 stay empty.
  nsCOMPtr<nsIMsgSearchValidityTable> mTables[13];
};
