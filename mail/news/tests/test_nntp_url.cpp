// The news URL: the action its path gives, its message-URL attributes and
// the article to post.
#include <gtest/gtest.h>

#include "nsComponentManagerUtils.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsINNTPNewsgroupPost.h"
#include "nsINntpUrl.h"
#include "nsMsgSessionModule.h"
#include "nsNewsModule.h"
#include "nsNntpUrl.h"

namespace {

// Creates news URLs straight from their contract ID, with no account manager or server set up, so
// the tests see what the URL object does by itself. Setting the spec derives the action from the
// path; the setters then replace the action or add attributes, which the getters read back through
// the several interfaces of the same object.
class NntpUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
  }
  // Returns null when the object cannot be created or refuses the spec.
  nsCOMPtr<nsINntpUrl> Make(const char* aSpec) {
    nsCOMPtr<nsINntpUrl> url = do_CreateInstance(NS_NNTPURL_CONTRACTID);
    nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
    // Querying a null pointer gives null again, so the test of `uri` covers a failed creation as
    // well.
    if (!uri || NS_FAILED(uri->SetSpec(nsCString(aSpec)))) return nullptr;
    return url;
  }
};

struct ActionCase {
  const char* spec;
  nsNewsAction action;
};

// Actions are written as numbers, so renumbering a constant fails here. A message id is known by
// its "@", also when escaped as %40, and gives 2; "*" gives 8 only as the whole path, so "comp.*"
// stays 0. Query words count in either case, and "newgroups" or a search leaves the action at 0.
const ActionCase kActions[] = {
    {"news://h.test/*", 8},
    {"news://h.test/", 0},
    {"news://h.test:1119/", 0},
    {"news://h.test/comp.lang.c", 0},
    {"news://h.test/comp.*", 0},
    {"news://h.test/abc@x.test", 2},
    {"news://h.test/abc%40x.test", 2},
    {"snews://h.test/%3Cabc@x.test%3E", 2},
    {"news://h.test/abc@x.test?cancel", 4},
    {"news://h.test/abc@x.test?CANCEL", 4},
    {"news://h.test/comp.lang.c?list-ids", 11},
    {"news://h.test/comp.lang.c?LIST-IDS", 11},
    {"news://h.test/abc@x.test?part=1.2", 9},
    {"news://h.test/abc@x.test?header=quote&PART=1.2", 9},
    // A part outranks a cancel, a cancel outranks the list of ids.
    {"news://h.test/abc@x.test?part=1&cancel", 9},
    {"news://h.test/g?cancel&list-ids", 4},
    {"news://h.test/comp.lang.c?newgroups", 0},
    {"news://h.test/comp.lang.c?search/XPAT%20Subject%201-9%20*x*", 0},
};

TEST_F(NntpUrl, ActionFromThePath) {
  for (const ActionCase& c : kActions) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsINntpUrl> url = Make(c.spec);
    ASSERT_TRUE(url);
    // No row expects -1, so a getter that wrote nothing would be noticed.
    nsNewsAction action = -1;
    ASSERT_EQ(NS_OK, url->GetNewsAction(&action));
    EXPECT_EQ(c.action, action);
  }
}

TEST_F(NntpUrl, TheServiceOverwritesTheAction) {
  nsCOMPtr<nsINntpUrl> url = Make("news://h.test/abc@x.test");
  ASSERT_TRUE(url);
  // The path still names an article, which would give 2, but the value set by hand wins until the
  // next SetSpec.
  ASSERT_EQ(NS_OK, url->SetNewsAction(nsINntpUrl_ActionPostArticle));
  nsNewsAction action = 0;
  url->GetNewsAction(&action);
  EXPECT_EQ(5, action);
  // A new spec takes its action from its path again.
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  ASSERT_EQ(NS_OK, uri->SetSpec(NS_LITERAL_CSTRING("news://h.test/*")));
  url->GetNewsAction(&action);
  EXPECT_EQ(8, action);
}

TEST_F(NntpUrl, DisplayTypeOnlyWhileFetchingAnArticle) {
  nsCOMPtr<nsINntpUrl> url = Make("news://h.test/abc@x.test");
  nsCOMPtr<nsIMsgMailNewsUrl> mailnews = do_QueryInterface(url);
  ASSERT_TRUE(mailnews);
  PRBool is = PR_FALSE;
  // Of the four types only 2 fits a URL that fetches an article.
  for (uint32_t type : {0u, 1u, 2u, 3u}) {
    ASSERT_EQ(NS_OK, mailnews->IsUrlType(type, &is));
    EXPECT_EQ(type == 2, bool(is)) << type;
  }
  // The spec is unchanged, yet type 2 no longer holds: the answer follows the current action and
  // not the path.
  url->SetNewsAction(nsINntpUrl_ActionSaveMessageToDisk);
  mailnews->IsUrlType(2, &is);
  EXPECT_FALSE(is);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mailnews->IsUrlType(2, nullptr));
}

TEST_F(NntpUrl, UriDefaultsToTheSpecAndIsKept) {
  nsCOMPtr<nsINntpUrl> url = Make("news://h.test/abc@x.test");
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
  ASSERT_TRUE(msgUrl);
  nsCString uri;
  // This first read stores the spec as the URI. Without it, the read after the second SetSpec
  // would have nothing kept to return.
  ASSERT_EQ(NS_OK, msgUrl->GetUri(uri));
  EXPECT_STREQ("news://h.test/abc@x.test", uri.get());
  // Kept: a later spec does not change it.
  nsCOMPtr<nsIURI> asUri = do_QueryInterface(url);
  asUri->SetSpec(NS_LITERAL_CSTRING("news://h.test/other@x.test"));
  msgUrl->GetUri(uri);
  EXPECT_STREQ("news://h.test/abc@x.test", uri.get());

  // An explicit URI replaces the stored one, and it need not resemble the spec.
  msgUrl->SetUri(NS_LITERAL_CSTRING("news-message://h.test/g#7"));
  msgUrl->GetUri(uri);
  EXPECT_STREQ("news-message://h.test/g#7", uri.get());
}

TEST_F(NntpUrl, MessageAttributes) {
  nsCOMPtr<nsINntpUrl> url = Make("news://h.test/g");
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
  nsCString spec;
  // An original spec that was not set is an error and not an empty string, so callers must check
  // the result.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, msgUrl->GetOriginalSpec(spec));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // Header and folder are looked up, and with no server to find them on, both getters fail instead
  // of succeeding with null.
  EXPECT_EQ(NS_ERROR_FAILURE, msgUrl->GetMessageHeader(getter_AddRefs(hdr)));
  nsCOMPtr<nsIMsgMailNewsUrl> mailnews = do_QueryInterface(url);
  nsCOMPtr<nsIMsgFolder> folder;
  EXPECT_EQ(NS_ERROR_FAILURE, mailnews->GetFolder(getter_AddRefs(folder)));
  msgUrl->SetOriginalSpec(NS_LITERAL_CSTRING("news-message://h.test/g#3"));
  ASSERT_EQ(NS_OK, msgUrl->GetOriginalSpec(spec));
  EXPECT_STREQ("news-message://h.test/g#3", spec.get());

  // Starts as true so that the default of false has to be written by the getter.
  PRBool flag = PR_TRUE;
  ASSERT_EQ(NS_OK, msgUrl->GetAddDummyEnvelope(&flag));
  EXPECT_FALSE(flag);
  msgUrl->SetAddDummyEnvelope(PR_TRUE);
  msgUrl->GetAddDummyEnvelope(&flag);
  EXPECT_TRUE(flag);
  ASSERT_EQ(NS_OK, msgUrl->GetCanonicalLineEnding(&flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, msgUrl->GetCanonicalLineEnding(nullptr));

  nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(url);
  ASSERT_TRUE(i18n);
  // Filled beforehand, so an empty result proves that the getter cleared it.
  nsCString charset("x");
  ASSERT_EQ(NS_OK, i18n->GetCharsetOverRide(charset));
  EXPECT_TRUE(charset.IsEmpty());
  i18n->SetCharsetOverRide(NS_LITERAL_CSTRING("ISO-8859-2"));
  i18n->GetCharsetOverRide(charset);
  EXPECT_STREQ("ISO-8859-2", charset.get());

  ASSERT_EQ(NS_OK, url->GetGetOldMessages(&flag));
  EXPECT_FALSE(flag);
  url->SetGetOldMessages(PR_TRUE);
  url->GetGetOldMessages(&flag);
  EXPECT_TRUE(flag);
  // Null is answered here with NS_ERROR_INVALID_ARG, but by GetCanonicalLineEnding with
  // NS_ERROR_NULL_POINTER; the codes differ from getter to getter.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, url->GetGetOldMessages(nullptr));
}

TEST_F(NntpUrl, ArticleToPost) {
  nsCOMPtr<nsINntpUrl> url = Make("news://h.test/");
  nsCOMPtr<nsINNTPNewsgroupPost> got;
  // Having no article to post is a normal state: the call succeeds and gives null.
  ASSERT_EQ(NS_OK, url->GetMessageToPost(getter_AddRefs(got)));
  EXPECT_FALSE(got);
  nsCOMPtr<nsINNTPNewsgroupPost> post = do_CreateInstance(NS_NNTPNEWSGROUPPOST_CONTRACTID);
  ASSERT_EQ(NS_OK, url->SetMessageToPost(post));
  ASSERT_EQ(NS_OK, url->GetMessageToPost(getter_AddRefs(got)));
  // The URL hands back the same object it was given, not a copy, so later changes to the post are
  // seen through the URL.
  EXPECT_EQ(post.get(), got.get());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, url->GetMessageToPost(nullptr));
}

}  // namespace
