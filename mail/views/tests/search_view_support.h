// For the tests of the views a search session feeds: the search module
// registered once, a session with one "subject contains" term, and a
// listener that notes the end of a search.
#pragma once
#include <gtest/gtest.h>

#include "nsComponentManagerUtils.h"
#include "nsMsgSearchCore.h"
#include "nsMsgSearchModule.h"

namespace viewtest {

inline void RegisterSearchModuleOnce() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());
}

inline nsCOMPtr<nsIMsgSearchSession> SubjectContainsSession(const char* aText) {
  nsCOMPtr<nsIMsgSearchSession> session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID);
  EXPECT_TRUE(session);
  if (!session) return nullptr;
  nsCOMPtr<nsIMsgSearchTerm> term;
  session->CreateTerm(getter_AddRefs(term));
  term->SetAttrib(nsMsgSearchAttrib::Subject);
  term->SetOp(nsMsgSearchOp::Contains);
  nsCOMPtr<nsIMsgSearchValue> value;
  term->GetValue(getter_AddRefs(value));
  value->SetAttrib(nsMsgSearchAttrib::Subject);
  value->SetStr(NS_ConvertUTF8toUTF16(aText));
  term->SetValue(value);
  term->SetBooleanAnd(PR_TRUE);
  session->AppendTerm(term);
  return session;
}

class SearchDoneFlag final : public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr*, nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD OnSearchDone(nsresult) override {
    count++;
    return NS_OK;
  }
  NS_IMETHOD OnNewSearch() override {
    count = 0;
    return NS_OK;
  }
  int count = 0;

 private:
  ~SearchDoneFlag() = default;
};

}  // namespace viewtest
