// A newsgroup searched on its server: each term becomes one XPAT command,
// the commands one request that the news service runs on the group; the
// article numbers the server answers are combined by AND or OR and
// reported as the summary's headers.
#pragma once

#include <vector>

#include "nsIMsgSearchServerAdapter.h"
#include "nsMsgSearchAdapter.h"

#define NS_MSGSEARCHNEWS_CID {0x7d0f3b52, 0x41a9, 0x4c6e, {0x9b, 0x83, 0x2e, 0x5c, 0x1d, 0x07, 0xa4, 0x6f}}

class nsMsgSearchNews final : public nsMsgSearchAdapter, public nsIMsgSearchServerAdapter {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  nsMsgSearchNews() : nsMsgSearchAdapter(nullptr, nullptr) {}
  nsMsgSearchNews(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms) : nsMsgSearchAdapter(aScope, aTerms) {}

  NS_IMETHOD Init(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms) override;
  NS_IMETHOD ValidateTerms() override;
  NS_IMETHOD Search(PRBool* aDone) override;
  NS_IMETHOD GetEncoding(char** aEncoding) override;
  NS_IMETHOD AddHit(nsMsgKey aKey) override;
  NS_IMETHOD CurrentUrlDone(nsresult aExitCode) override;

  // The request text: "?search" and "/" before each command, written so
  // that the news URL's unescaping gives the commands back exactly.
  nsresult Encode(nsCString& aRequest);
  // One term's command, "XPAT HEADER  1- pattern"; empty when XPAT cannot
  // express the term. NS_ERROR_INVALID_ARG for a value holding a control
  // character, which no command may carry.
  nsresult EncodeTerm(nsIMsgSearchTerm* aTerm, nsCString& aCommand);
  uint32_t CommandCount() const { return mCommandCount; }

 private:
  ~nsMsgSearchNews() override = default;

  nsCString mEncoding;
  std::vector<nsMsgKey> mHits;  // in arrival order, repeats kept
  uint32_t mCommandCount = 0;
  bool mOrMode = false;
};
