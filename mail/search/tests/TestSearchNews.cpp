// The news server search: terms to XPAT commands and the request text the
// news URL carries, and the numbers the server answers combined by AND or
// OR into the summary's headers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "SearchTestUtils.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchNews.h"
#include "nsMsgSearchNewsModule.h"
#include "nsComponentManagerUtils.h"

namespace {

class NewsDbAnnouncerStubs : public nsIMsgDatabase {
 public:
#include "nsIDBChangeAnnouncer_stubs.inc"
};
class NewsDbStubs : public NewsDbAnnouncerStubs {
 public:
#include "nsIMsgDatabase_stubs.inc"
};

// A summary holding the headers of some keys.
class KeyedDatabase final : public NewsDbStubs {
 public:
  NS_DECL_ISUPPORTS
  std::map<nsMsgKey, nsCOMPtr<nsIMsgDBHdr>> hdrs;
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** r) override {
    *r = nullptr;
    auto it = hdrs.find(aKey);
    if (it == hdrs.end()) return NS_ERROR_FAILURE;
    NS_ADDREF(*r = it->second);
    return NS_OK;
  }

 private:
  ~KeyedDatabase() override = default;
};
NS_IMPL_ISUPPORTS(KeyedDatabase, nsIMsgDatabase)

class GroupFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgDatabase> db;
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDb) override {
    *aInfo = nullptr;
    NS_IF_ADDREF(*aDb = db);
    return db ? NS_OK : NS_ERROR_FAILURE;
  }

 private:
  ~GroupFolder() override = default;
};
NS_IMPL_ISUPPORTS(GroupFolder, nsIMsgFolder)

class NewsSessionStubs : public nsIMsgSearchSession {
 public:
#include "nsIMsgSearchSession_stubs.inc"
};

class HitSession final : public NewsSessionStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> hits;
  NS_IMETHOD AddSearchHit(nsIMsgDBHdr* aHdr, nsIMsgFolder*) override {
    nsCString subject;
    aHdr->GetSubject(getter_Copies(subject));
    hits.push_back(std::string(subject));
    return NS_OK;
  }

 private:
  ~HitSession() override = default;
};
NS_IMPL_ISUPPORTS(HitSession, nsIMsgSearchSession, nsISupportsWeakReference)

// "AND (subject,contains,x)" and "OR (from,is,y)" as the rules file
// writes them: the joint, then the term.
nsCOMPtr<nsISupportsArray> Terms(const std::vector<std::pair<bool, std::string>>& aTerms) {
  nsCOMPtr<nsISupportsArray> terms;
  NS_NewISupportsArray(getter_AddRefs(terms));
  for (const auto& [isAnd, text] : aTerms) {
    nsCOMPtr<nsIMsgSearchTerm> term = ParseTerm(text.c_str());
    EXPECT_TRUE(term) << text;
    if (!term) continue;
    term->SetBooleanAnd(isAnd);
    terms->AppendElement(term);
  }
  return terms;
}

// What the news URL does to one piece of the request: "%XX", then "\XX".
std::string UnescapePiece(const std::string& aPiece) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string once;
  for (size_t i = 0; i < aPiece.size(); ++i) {
    if (aPiece[i] == '%' && i + 2 < aPiece.size() && isxdigit(aPiece[i + 1]) && isxdigit(aPiece[i + 2])) {
      once += char(hex(aPiece[i + 1]) * 16 + hex(aPiece[i + 2]));
      i += 2;
    } else {
      once += aPiece[i];
    }
  }
  std::string twice;
  for (size_t i = 0; i < once.size(); ++i) {
    if (once[i] == '\\' && i + 2 < once.size() && isxdigit(once[i + 1]) && isxdigit(once[i + 2])) {
      twice += char(hex(once[i + 1]) * 16 + hex(once[i + 2]));
      i += 2;
    } else {
      twice += once[i];
    }
  }
  return twice;
}

std::vector<std::string> CommandsOf(const std::string& aRequest) {
  std::vector<std::string> out;
  size_t start = aRequest.find('/');
  while (start != std::string::npos) {
    size_t end = aRequest.find('/', start + 1);
    out.push_back(UnescapePiece(aRequest.substr(start + 1, end == std::string::npos ? end : end - start - 1)));
    start = end;
  }
  return out;
}

class SearchNews : public ::testing::Test {
 protected:
  void SetUp() override { SetUpSearchComponents(); }
};

}  // namespace

// Each term's command as the server gets it, and the request text that
// gives exactly those commands back.
TEST_F(SearchNews, TermsToCommands) {
  struct Case {
    std::vector<std::pair<bool, std::string>> terms;
    std::vector<std::string> commands;
    const char* request;  // when the request text itself is checked
  } cases[] = {
      {{{true, "subject,contains,a"}, {true, "from,is,b"}},
       {"XPAT SUBJECT  1- *[Aa]*", "XPAT FROM  1- [Bb]"},
       "?search/XPAT SUBJECT  1- *[Aa]*/XPAT FROM  1- [Bb]"},
      {{{true, "subject,begins with,Re"}, {true, "from,ends with,org"}},
       {"XPAT SUBJECT  1- [Rr][Ee]*", "XPAT FROM  1- *[Oo][Rr][Gg]"},
       nullptr},
      // Digits and signs as they are; a blank matches one character
      // instead of splitting the pattern.
      {{{true, "subject,contains,x+y 2"}}, {"XPAT SUBJECT  1- *[Xx]+[Yy]?2*"}, nullptr},
      // Wildmat characters stand for themselves.
      {{{true, "subject,is,a*b?[c]\\d"}},
       {"XPAT SUBJECT  1- [Aa]\\*[Bb]\\?\\[[Cc]\\]\\\\[Dd]"},
       "?search/XPAT SUBJECT  1- [Aa]\\5C*[Bb]\\5C?\\5C[[Cc]\\5C]\\5C\\5C[Dd]"},
      // What the URL would cut or change goes as escapes.
      {{{true, "subject,contains,50%/x#y"}},
       {"XPAT SUBJECT  1- *50%/[Xx]#[Yy]*"},
       "?search/XPAT SUBJECT  1- *50%25\\2F[Xx]\\23[Yy]*"},
      // A term XPAT cannot express makes no command.
      {{{true, "body,contains,x"}, {true, "subject,contains,q"}}, {"XPAT SUBJECT  1- *[Qq]*"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands.empty() ? "" : c.commands[0]);
    nsRefPtr<nsMsgSearchNews> adapter = new nsMsgSearchNews(nullptr, Terms(c.terms));
    nsCString request;
    ASSERT_EQ(NS_OK, adapter->Encode(request));
    if (c.request) {
      EXPECT_EQ(std::string(c.request), std::string(request.get()));
    }
    EXPECT_EQ(c.commands, CommandsOf(request.get()));
    EXPECT_EQ(c.commands.size(), adapter->CommandCount());
  }
}

// A value with a control character is refused whole: no request at all.
TEST_F(SearchNews, ControlCharactersAreRefused) {
  for (const char* value : {"a\rb", "a\nXPAT", "tab\there"}) {
    SCOPED_TRACE(value);
    nsCOMPtr<nsISupportsArray> terms;
    NS_NewISupportsArray(getter_AddRefs(terms));
    nsCOMPtr<nsIMsgSearchTerm> term = ParseTerm("subject,contains,x");
    ASSERT_TRUE(term);
    nsCOMPtr<nsIMsgSearchValue> searchValue;
    term->GetValue(getter_AddRefs(searchValue));
    searchValue->SetStr(NS_ConvertUTF8toUTF16(value));
    term->SetValue(searchValue);
    terms->AppendElement(term);
    nsRefPtr<nsMsgSearchNews> adapter = new nsMsgSearchNews(nullptr, terms);
    EXPECT_EQ(NS_ERROR_INVALID_ARG, adapter->ValidateTerms());
    char* encoding = nullptr;
    ASSERT_EQ(NS_OK, adapter->GetEncoding(&encoding));
    EXPECT_STREQ("", encoding);
    NS_Free(encoding);
  }
}

// AND takes a number every command returned, OR any; each once; numbers
// without a header in the summary are left out.
TEST_F(SearchNews, NumbersCombineIntoHeaders) {
  struct Case {
    const char* name;
    std::vector<std::pair<bool, std::string>> terms;
    std::vector<nsMsgKey> numbers;
    std::vector<std::string> hits;
  } cases[] = {
      {"and", {{true, "subject,contains,a"}, {true, "from,is,b"}}, {9, 5, 7, 7, 9, 11}, {"seven"}},
      {"or", {{false, "subject,contains,a"}, {false, "from,is,b"}}, {7, 5, 7}, {"five", "seven"}},
      {"and with a term that made no command",
       {{true, "body,contains,x"}, {true, "subject,contains,a"}},
       {5, 7},
       {}},
      {"nothing returned", {{true, "subject,contains,a"}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsRefPtr<KeyedDatabase> db = new KeyedDatabase();
    for (auto [key, subject] : std::vector<std::pair<nsMsgKey, const char*>>{{5, "five"}, {7, "seven"}}) {
      nsCOMPtr<FakeHdr> hdr = new FakeHdr();
      hdr->subject = subject;
      db->hdrs[key] = hdr.get();
    }
    nsRefPtr<GroupFolder> folder = new GroupFolder();
    folder->db = db;
    nsRefPtr<HitSession> session = new HitSession();
    nsCOMPtr<nsMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(session, nsMsgSearchScope::news, folder);
    nsRefPtr<nsMsgSearchNews> adapter = new nsMsgSearchNews(scope, Terms(c.terms));
    nsCString request;
    ASSERT_EQ(NS_OK, adapter->Encode(request));
    for (nsMsgKey number : c.numbers) adapter->AddHit(number);
    EXPECT_EQ(NS_OK, adapter->CurrentUrlDone(NS_OK));
    EXPECT_EQ(c.hits, session->hits);
  }
}

// The session finds the adapter for scope type 5 by its contract ID.
TEST_F(SearchNews, RegisteredForScopeFive) {
  ASSERT_EQ(NS_OK, NS_RegisterMsgSearchNewsModule());
  nsCOMPtr<nsIMsgSearchServerAdapter> made =
      do_CreateInstance(NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "5");
  ASSERT_TRUE(made);
  nsCOMPtr<nsIMsgSearchAdapter> adapter = do_QueryInterface(made);
  ASSERT_TRUE(adapter);
  PRBool done = PR_FALSE;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, adapter->Search(&done));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, adapter->GetEncoding(nullptr));
}
