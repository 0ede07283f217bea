/*
 * Drives mail URLs through nsIMsgMailNewsUrl and checks what they report and whom they notify.
 * NewMailUrl supplies a URL for a spec, and recording listeners and feedback objects keep the
 * events they get, so that order and number can be compared. Many tests move a URL through
 * SetUrlState, where a start is followed by a stop that ends the service to its listeners for
 * good. The others cover file names taken from the spec, window and feedback objects held weakly,
 * server lookup specs and the answers of the base class.
 */
#include <gtest/gtest.h>

#include "MailUrlTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolder.h"

namespace {

// A spec with the name and extension expected from it; an empty extension means that the name has
// none.
struct FileNameCase {
  const char* spec;
  const char* fileName;
  const char* extension;
};

TEST(MsgMailNewsUrl, AttachmentFileNameFromSpec) {
  // The filename parameter is found in any letter case and ends at the next ampersand. Without a
  // value it is ignored, and the last part of the path is used: Inbox. The extension follows the
  // last dot, so a.tar.gz gives gz, but a dot that starts the name, as in .profile, does not
  // count. An ampersand in the path or a doubled one must not confuse the search.
  const FileNameCase cases[] = {
      {"mailbox:///tmp/Inbox?number=12&part=1.2&filename=report.pdf", "report.pdf", "pdf"},
      {"mailbox:///tmp/Inbox?number=12&filename=report.pdf&type=application/pdf", "report.pdf", "pdf"},
      {"mailbox:///tmp/Inbox?number=12&FileName=a.tar.gz", "a.tar.gz", "gz"},
      {"mailbox:///tmp/Inbox?number=12&filename=README", "README", ""},
      {"mailbox:///tmp/Inbox?number=12&filename=.profile", ".profile", ""},
      {"mailbox:///tmp/a&b?number=12&part=1&&FILENAME=x.y&type=text/plain", "x.y", "y"},
      {"mailbox:///tmp/Inbox?number=12&filename", "Inbox", ""},
      {"mailbox:///tmp/notes.txt", "notes.txt", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl(c.spec);
    nsCString name, ext;
    EXPECT_EQ(NS_OK, url->GetFileName(name));
    EXPECT_EQ(NS_OK, url->GetFileExtension(ext));
    EXPECT_STREQ(c.fileName, name.get());
    EXPECT_STREQ(c.extension, ext.get());
    nsCString spec;
    url->GetSpec(spec);
    EXPECT_STREQ(c.spec, spec.get());  // the whole spec reaches the inner URL
  }
}

TEST(MsgMailNewsUrl, ListenersHearStartAndStopOnce) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("pop3://user@mail.example.org:110");
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, url->RegisterListener(listener));
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_TRUE, NS_OK));
  // The URL is already running, so this second start succeeds but is not passed on.
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_TRUE, NS_OK));
  PRBool running = PR_FALSE;
  url->GetUrlState(&running);
  EXPECT_TRUE(running);
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_FALSE, NS_ERROR_NET_TIMEOUT));
  // Also accepted but not passed on, so the listener keeps the timeout status of the first stop.
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_FALSE, NS_ERROR_FAILURE));
  // A second run after the stop reaches nobody: the stop was the last word.
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_TRUE, NS_OK));
  EXPECT_EQ((std::vector<std::string>{"start", "stop"}), listener->events);
  EXPECT_EQ(std::vector<nsresult>{NS_ERROR_NET_TIMEOUT}, listener->stops);
}

// Listeners join until the URL has stopped, whether or not it had any
// before; after the stop none is taken and none hears a later run.
TEST(MsgMailNewsUrl, ListenersJoinUntilTheStop) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("mailbox:///tmp/Inbox?number=1");
  nsCOMPtr<RecordingUrlListener> early = new RecordingUrlListener(), late = new RecordingUrlListener();
  EXPECT_EQ(NS_OK, url->UnRegisterListener(early));  // nobody there yet
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_TRUE, NS_OK));
  // Registered after the start, so this listener hears only the stop; a missed start is not
  // repeated.
  ASSERT_EQ(NS_OK, url->RegisterListener(early));  // the first, while running
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_FALSE, NS_OK));
  EXPECT_EQ((std::vector<std::string>{"stop"}), early->events);

  EXPECT_TRUE(NS_FAILED(url->RegisterListener(late)));
  // Before the run, unregistering an unknown listener was fine. After the stop it fails even for
  // one that had been registered.
  EXPECT_TRUE(NS_FAILED(url->UnRegisterListener(early)));
  url->SetUrlState(PR_TRUE, NS_OK);
  url->SetUrlState(PR_FALSE, NS_MSG_ERROR_URL_ABORTED);
  EXPECT_TRUE(late->events.empty());
  EXPECT_EQ((std::vector<std::string>{"stop"}), early->events);

  // This URL never had a listener, yet its stop closes registration in the same way.
  nsCOMPtr<nsIMsgMailNewsUrl> quiet = NewMailUrl("mailbox:///tmp/Inbox?number=2");
  quiet->SetUrlState(PR_TRUE, NS_OK);
  quiet->SetUrlState(PR_FALSE, NS_OK);
  EXPECT_TRUE(NS_FAILED(quiet->RegisterListener(late)));
  quiet->SetUrlState(PR_TRUE, NS_OK);
  EXPECT_TRUE(late->events.empty());
}

TEST(MsgMailNewsUrl, AbortedStopIsPassedOnEvenWhenNotRunning) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("imap://user@imap.example.org/INBOX");
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  url->RegisterListener(listener);
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_FALSE, NS_OK));  // not running: nothing
  EXPECT_TRUE(listener->events.empty());
  // The aborted status is the exception to the check for a running URL: a listener still learns of
  // an abort before any start.
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_FALSE, NS_MSG_ERROR_URL_ABORTED));
  EXPECT_EQ(std::vector<nsresult>{NS_MSG_ERROR_URL_ABORTED}, listener->stops);
}

TEST(MsgMailNewsUrl, StateWithoutListenersPrintsNothing) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("pop3://user@mail.example.org");
  url->SetUrlState(PR_TRUE, NS_OK);
  url->SetUrlState(PR_FALSE, NS_OK);  // drops the listener manager
  // The capture begins after the first run, so only output from the run without listeners is
  // compared.
  testing::internal::CaptureStdout();
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_TRUE, NS_OK));
  EXPECT_EQ(NS_OK, url->SetUrlState(PR_FALSE, NS_OK));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(MsgMailNewsUrl, MeteorsOfOwnOrWindowFeedback) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("pop3://user@mail.example.org");
  nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
  nsCOMPtr<RecordingFeedback> windowFeedback = new RecordingFeedback();
  // The URL gets no feedback object of its own here, so it must find this one through its message
  // window.
  window->feedback = windowFeedback;
  url->SetMsgWindow(window);
  url->SetUrlState(PR_TRUE, NS_OK);
  url->SetUrlState(PR_FALSE, NS_OK);
  EXPECT_EQ((std::vector<std::string>{"start meteors", "progress 0", "stop meteors"}), windowFeedback->events);

  // The URL's own feedback wins; held weakly, so once it goes the
  // window's is used again.
  nsCOMPtr<nsIMsgMailNewsUrl> url2 = NewMailUrl("pop3://user@mail.example.org");
  url2->SetMsgWindow(window);
  nsCOMPtr<RecordingFeedback> own = new RecordingFeedback();
  url2->SetStatusFeedback(own);
  nsCOMPtr<nsIMsgStatusFeedback> got;
  url2->GetStatusFeedback(getter_AddRefs(got));
  // The cast turns the smart pointer into a plain interface pointer, so that both sides have one
  // type and are compared by identity.
  EXPECT_EQ(static_cast<nsIMsgStatusFeedback*>(own), got.get());
  // got holds a strong reference too. Unless it is cleared first, dropping own would not destroy
  // the object and the weak reference would still find it.
  got = nullptr;
  own = nullptr;
  url2->GetStatusFeedback(getter_AddRefs(got));
  EXPECT_EQ(static_cast<nsIMsgStatusFeedback*>(windowFeedback), got.get());
}

TEST(MsgMailNewsUrl, MessageWindowIsHeldWeakly) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("pop3://user@mail.example.org");
  nsCOMPtr<FakeMsgWindow> window = new FakeMsgWindow();
  url->SetMsgWindow(window);
  nsCOMPtr<nsIMsgWindow> got;
  url->GetMsgWindow(getter_AddRefs(got));
  EXPECT_EQ(static_cast<nsIMsgWindow*>(window), got.get());
  // Both strong references must go before the window can be destroyed.
  got = nullptr;
  window = nullptr;
  // A vanished window is not an error: the call returns NS_OK with a null pointer, so callers have
  // to test the pointer and not just the result.
  EXPECT_EQ(NS_OK, url->GetMsgWindow(getter_AddRefs(got)));
  EXPECT_FALSE(got);
}

TEST(MsgMailNewsUrl, ServerLookupSchemes) {
  // pop becomes pop3 and news becomes nntp, while the other schemes here stay. A spec without a
  // path gains a closing slash, and user and port are kept.
  const struct {
    const char* spec;
    const char* lookup;
  } cases[] = {
      {"pop://user@mail.example.org", "pop3://user@mail.example.org/"},
      {"news://news.example.org/comp.mail", "nntp://news.example.org/comp.mail"},
      {"imap://user@imap.example.org/INBOX", "imap://user@imap.example.org/INBOX"},
      {"pop3://user@mail.example.org:995", "pop3://user@mail.example.org:995/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    nsCOMPtr<nsIURI> lookup;
    ASSERT_EQ(NS_OK, nsMsgMailNewsUrl::ServerLookupURI(nsDependentCString(c.spec), getter_AddRefs(lookup)));
    nsCString spec;
    lookup->GetSpec(spec);
    EXPECT_STREQ(c.lookup, spec.get());
  }
}

TEST(MsgMailNewsUrl, BaseAnswers) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = NewMailUrl("mailbox:///tmp/Inbox?number=1");
  nsCOMPtr<nsIMsgFolder> folder;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, url->GetFolder(getter_AddRefs(folder)));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, url->SetFolder(nullptr));
  nsIMimeHeaders* headers = nullptr;
  // No headers were set on this URL, which gives an error and leaves the pointer null. The cache
  // entry below behaves the same way.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, url->GetMimeHeaders(&headers));
  EXPECT_EQ(nullptr, headers);
  nsCOMPtr<nsICacheEntryDescriptor> entry;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, url->GetMemCacheEntry(getter_AddRefs(entry)));
  // Starts true so that the check proves the call wrote false.
  PRBool isType = PR_TRUE;
  EXPECT_EQ(NS_OK, url->IsUrlType(1, &isType));
  EXPECT_FALSE(isType);

  // A different object with the same spec, so Equals has to compare contents and not addresses.
  nsCOMPtr<nsIMsgMailNewsUrl> same = NewMailUrl("mailbox:///tmp/Inbox?number=1");
  nsCOMPtr<nsIMsgMailNewsUrl> other = NewMailUrl("mailbox:///tmp/Inbox?number=2");
  PRBool equal = PR_FALSE;
  EXPECT_EQ(NS_OK, url->Equals(same, &equal));
  EXPECT_TRUE(equal);
  EXPECT_EQ(NS_OK, url->Equals(other, &equal));
  EXPECT_FALSE(equal);

  nsCString resolved;
  // A spec with its own scheme comes back unchanged. A relative one fails, and it also empties the
  // output, which at that point still holds the earlier answer.
  EXPECT_EQ(NS_OK, url->Resolve(nsCString("imap://h/INBOX"), resolved));
  EXPECT_STREQ("imap://h/INBOX", resolved.get());
  EXPECT_TRUE(NS_FAILED(url->Resolve(nsCString("other/path"), resolved)));
  EXPECT_TRUE(resolved.IsEmpty());
}

}  // namespace
