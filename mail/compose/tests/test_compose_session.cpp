// The session's listener arrays and the compose service's mailto
// parameters.
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMailtoUrl.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsISupportsArray.h"
#include "nsIURI.h"
#include "nsMsgCompose.h"
#include "nsMsgComposeService.h"

using namespace composetest;

namespace {

// Writes its name into a log shared by several listeners each time a compose process is done. The
// log then shows in one string who was told, how often and in which order.
class Counting final : public nsIMsgComposeStateListener {
 public:
  NS_DECL_ISUPPORTS
  explicit Counting(std::string aName, std::string* aLog) : mName(std::move(aName)), mLog(aLog) {}
  // Optional step run from inside the notification, which lets a test change the listener list
  // while it is being walked. The name is logged first, so a listener that removes itself still
  // shows up.
  std::function<void()> onDone;
  NS_IMETHOD NotifyComposeFieldsReady() override { return NS_OK; }
  NS_IMETHOD ComposeProcessDone(nsresult) override {
    *mLog += mName;
    if (onDone) onDone();
    return NS_OK;
  }
  NS_IMETHOD SaveInFolderDone(const char*) override { return NS_OK; }
  NS_IMETHOD NotifyComposeBodyReady() override { return NS_OK; }

 private:
  ~Counting() = default;
  std::string mName;
  // Borrowed, not owned: the string has to outlive the listener.
  std::string* mLog;
};
NS_IMPL_ISUPPORTS(Counting, nsIMsgComposeStateListener)

// A listener that leaves, or removes another, while being told: nobody is
// skipped or told twice, and one that left is not told.
TEST(ComposeSession, ListenersLeavingMidNotification) {
  std::string log;
  nsRefPtr<nsMsgCompose> compose = new nsMsgCompose();
  nsRefPtr<Counting> a = new Counting("a", &log), b = new Counting("b", &log), c = new Counting("c", &log);
  ASSERT_EQ(NS_OK, compose->RegisterStateListener(a));
  ASSERT_EQ(NS_OK, compose->RegisterStateListener(b));
  ASSERT_EQ(NS_OK, compose->RegisterStateListener(c));
  // Captures by reference, so the listener holds no counted reference to itself that would keep it
  // alive.
  a->onDone = [&] { compose->UnregisterStateListener(a); };
  compose->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, NS_OK);
  // After a removes itself, b moves up into its place. A walk by plain index would go on with c
  // and give "ac".
  EXPECT_EQ("abc", log);
  log.clear();
  b->onDone = [&] { compose->UnregisterStateListener(c); };
  compose->NotifyStateListeners(nsIMsgComposeNotifyType::eComposeProcessDone, NS_OK);
  // Only b and c were left, and b removed c before its turn came.
  EXPECT_EQ("b", log);
  EXPECT_EQ(NS_ERROR_FAILURE, compose->UnregisterStateListener(c));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, compose->RegisterStateListener(nullptr));
}

class ComposeMailto : public ComposeTest {
 protected:
  // Builds the parameters as for a clicked or typed mailto address; aFromContent tells the two
  // apart. The cast is needed because ParamsForMailto is called on the class, and it relies on the
  // contract ID being served by nsMsgComposeService. The checks are EXPECT, since ASSERT cannot be
  // used in a function that returns a value.
  nsCOMPtr<nsIMsgComposeParams> Params(const std::string& aSpec, bool aFromContent) {
    nsCOMPtr<nsIURI> url = do_CreateInstance(NS_MAILTOURL_CONTRACTID);
    EXPECT_TRUE(url);
    url->SetSpec(nsCString(aSpec.c_str()));
    nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
    EXPECT_TRUE(service);
    nsCOMPtr<nsIMsgComposeParams> params;
    EXPECT_EQ(NS_OK, static_cast<nsMsgComposeService*>(service.get())
                         ->ParamsForMailto(url, aFromContent, getter_AddRefs(params)));
    return params;
  }
  static std::string Body(nsIMsgComposeParams* aParams) {
    nsCOMPtr<nsIMsgComposeFields> fields;
    aParams->GetComposeFields(getter_AddRefs(fields));
    nsString body;
    fields->GetBody(body);
    return std::string(NS_ConvertUTF16toUTF8(body));
  }
  static uint32_t Attachments(nsIMsgComposeParams* aParams) {
    nsCOMPtr<nsIMsgComposeFields> fields;
    aParams->GetComposeFields(getter_AddRefs(fields));
    nsCOMPtr<nsISupportsArray> list;
    fields->GetAttachments(getter_AddRefs(list));
    uint32_t n = 0;
    // Fields without a list count as having no attachments.
    if (list) list->Count(&n);
    return n;
  }
};

TEST_F(ComposeMailto, BodyAndAttachments) {
  Prefs()->SetBoolPref("mail.html_compose", PR_TRUE);
  // The body decodes to an img tag that names a local file. In a message from a link it has to
  // arrive as escaped text, so no image is loaded, and the attachment is dropped.
  const std::string spec = "mailto:a@b.example?body=%3Cimg%20src%3D%22file:///x%22%3E&attachment=file:///etc/passwd";
  auto fromLink = Params(spec, true);
  EXPECT_EQ("&lt;img src=&quot;file:///x&quot;&gt;", Body(fromLink));
  EXPECT_EQ(0u, Attachments(fromLink));
  PRInt32 type = 0;
  fromLink->GetType(&type);
  EXPECT_EQ(11, type);
  // The command line and our own callers may name a file.
  EXPECT_EQ(1u, Attachments(Params(spec, false)));
  // An HTML body goes through the sanitizer.
  std::string html = Body(Params("mailto:a@b.example?html-body=%3Cb%3Eok%3C/b%3E%3Cscript%3Ex()%3C/script%3E", true));
  // Searching for the bare word also catches a script tag that was merely escaped. The harmless
  // "ok" has to survive.
  EXPECT_EQ(std::string::npos, html.find("script")) << html;
  EXPECT_NE(std::string::npos, html.find("ok")) << html;
  // 1 MB of escaped NULs and line breaks: taken as text, nothing cut.
  std::string big = "mailto:a@b.example?body=";
  // Each round adds ten characters: three escapes of three and one x.
  for (int i = 0; i < 100000; ++i) big += "%00%0D%0Ax";
  std::string body = Body(Params(big, true));
  // With one x at the end of each round, a count of 100000 shows that no NUL ended the text early.
  EXPECT_EQ(100000u, size_t(std::count(body.begin(), body.end(), 'x')));
  Prefs()->ClearUserPref("mail.html_compose");
}

}  // namespace
