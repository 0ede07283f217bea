// A session's send and its progress object: the send-progress dialog
// opened with the subject and mode (never for an automatic draft save),
// the error text by mode shown over it and the dialog closed, the user's
// cancel stopping the sender, and Abort closing the dialog.
#include "ComposeTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgSend.h"
#include "nsMsgComposeReply.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"

#include <algorithm>

using namespace composetest;

namespace {

// Drives a compose session's SendMsg and Abort against a progress object that writes down dialog
// openings, closes, state flags and status texts instead of showing anything. NewSession builds
// the session through the compose service, a test hands a RecordingProgress to SendMsg, and the
// recorded vectors are compared afterwards. Most sends here get no identity, so they have failed
// by the time SendMsg returns and can be checked at once. The cancel test does give one and must
// spin the event loop until its DoneListener hears the end.
class RecordingProgress final : public nsIMsgProgress {
 public:
  NS_DECL_ISUPPORTS
  struct Opened {
    std::string url, subject;
    // Stays -1 when the dialog was opened without compose progress parameters, so a missing mode
    // shows up in the comparison.
    int32_t mode = -1;
  };
  std::vector<Opened> opened;
  std::vector<bool> closes;  // the force flag of each close
  std::vector<uint32_t> states;
  std::vector<std::string> statuses;
  // Strong references: a listener that is never unregistered lives as long as this object. The
  // cancel test expects the list to be empty at the end.
  std::vector<nsCOMPtr<nsIWebProgressListener>> listeners;
  // A test sets this to play the user's cancel. RegisterListener and GetProcessCanceledByUser both
  // read it.
  PRBool canceled = PR_FALSE;
  nsRefPtr<smtptest::RecordingPrompt> prompt = new smtptest::RecordingPrompt();

  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest*, uint32_t aFlags, nsresult) override {
    states.push_back(aFlags);
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t, int32_t, int32_t, int32_t) override {
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar* aText) override {
    // A null text is recorded as an empty entry, since a std::string must not be built from a null
    // pointer.
    statuses.push_back(aText ? std::string(NS_ConvertUTF16toUTF8(aText).get()) : "");
    return NS_OK;
  }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }
  NS_IMETHOD OpenProgressDialog(nsIDOMWindow*, nsIMsgWindow*, const char* aURL, PRBool,
                                nsISupports* aParameters) override {
    Opened o;
    o.url = aURL ? aURL : "";
    nsCOMPtr<nsIMsgComposeProgressParams> params = do_QueryInterface(aParameters);
    if (params) {
      nsString subject;
      params->GetSubject(subject);
      o.subject = NS_ConvertUTF16toUTF8(subject).get();
      params->GetDeliveryMode(&o.mode);
    }
    opened.push_back(o);
    return NS_OK;
  }
  NS_IMETHOD CloseProgressDialog(PRBool aForce) override {
    // The loop below walks a copy of the list because a listener may unregister itself on hearing
    // the stop, and erasing from the vector being iterated would invalidate the iterators. The
    // copy's references also keep the listeners alive meanwhile.
    closes.push_back(aForce);
    // As the progress object does: its listeners hear the stop.
    for (auto l : std::vector<nsCOMPtr<nsIWebProgressListener>>(listeners))
      l->OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP, aForce ? NS_ERROR_FAILURE : NS_OK);
    return NS_OK;
  }
  NS_IMETHOD RegisterListener(nsIWebProgressListener* aListener) override {
    // Stored before it is told anything: a listener that unregisters itself during the immediate
    // stop is then found and removed. The other order would leave it in the list for good.
    listeners.push_back(aListener);
    // A cancelled progress tells a new listener at once.
    if (canceled) aListener->OnStateChange(nullptr, nullptr, nsIWebProgressListener::STATE_STOP, NS_OK);
    return NS_OK;
  }
  NS_IMETHOD UnregisterListener(nsIWebProgressListener* aListener) override {
    for (size_t i = 0; i < listeners.size(); ++i)
      if (listeners[i] == aListener) {
        // Removes one entry and leaves the loop, so a listener registered twice stays registered
        // once. An unknown listener is no error.
        listeners.erase(listeners.begin() + long(i));
        break;
      }
    return NS_OK;
  }
  NS_IMETHOD GetPrompter(nsIPrompt** aPrompt) override {
    *aPrompt = nullptr;
    // There is a prompter only once a dialog has been opened; before that the caller gets null and
    // a failure, and its alert cannot land in this prompt.
    if (opened.empty()) return NS_ERROR_FAILURE;
    // The caller owns the reference it gets from a getter, hence the AddRef.
    NS_ADDREF(*aPrompt = prompt);
    return NS_OK;
  }
  NS_IMETHOD GetProcessCanceledByUser(PRBool* a) override {
    *a = canceled;
    return NS_OK;
  }
  NS_IMETHOD SetProcessCanceledByUser(PRBool a) override {
    canceled = a;
    return NS_OK;
  }
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** a) override {
    *a = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetMsgWindow(nsIMsgWindow*) override { return NS_OK; }

 private:
  // Private, so the object can only go away through Release; one on the stack would not compile.
  ~RecordingProgress() = default;
};
// The base listener interface is listed too, so that QueryInterface answers for it as well as for
// nsIMsgProgress.
NS_IMPL_ISUPPORTS(RecordingProgress, nsIMsgProgress, nsIWebProgressListener)

class DoneListener final : public nsIMsgComposeStateListener {
 public:
  NS_DECL_ISUPPORTS
  std::vector<nsresult> done;
  NS_IMETHOD NotifyComposeFieldsReady() override { return NS_OK; }
  NS_IMETHOD NotifyComposeBodyReady() override { return NS_OK; }
  NS_IMETHOD ComposeProcessDone(nsresult aResult) override {
    // Appended, not overwritten, so a second report of the same send would make the comparison
    // with a one-entry vector fail.
    done.push_back(aResult);
    return NS_OK;
  }
  NS_IMETHOD SaveInFolderDone(const char*) override { return NS_OK; }

 private:
  ~DoneListener() = default;
};
NS_IMPL_ISUPPORTS(DoneListener, nsIMsgComposeStateListener)

class ComposeProgress : public ComposeTest {
 protected:
  // A new plain-text message without a compose window. The subject is fixed because the first test
  // looks for it in the dialog's parameters.
  nsCOMPtr<nsIMsgCompose> NewSession(const char* aTo) {
    nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
    nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID);
    nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
    // EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(service && params && fields);
    fields->SetSubject(NS_ConvertUTF8toUTF16("the figures"));
    fields->SetTo(NS_ConvertUTF8toUTF16(aTo));
    fields->SetBody(NS_ConvertUTF8toUTF16("Hello.\n"));
    params->SetType(nsMsgCompType::kNew);
    params->SetFormat(nsIMsgCompFormat::PlainText);
    params->SetComposeFields(fields);
    nsCOMPtr<nsIMsgCompose> compose;
    EXPECT_EQ(NS_OK, service->InitCompose(nullptr, params, getter_AddRefs(compose)));
    return compose;
  }
};

// Each mode runs with its own session, progress and listener. With kSaveAsDraft, for example,
// SendMsg reports the start, opens one dialog, alerts the draft text, closes with force and tells
// the listener NS_ERROR_NOT_INITIALIZED, all before it returns.
TEST_F(ComposeProgress, FailedSendShowsTheModesTextOverTheDialog) {
  struct Case {
    int32_t mode;
    const char* text;  // empty: no dialog, so nothing shown over it
  } cases[] = {
      {nsMsgDeliverMode::kDeliverNow, "Sending the message failed."},
      {nsMsgDeliverMode::kQueueForLater, "The message could not be put in the outbox for later sending."},
      {nsMsgDeliverMode::kSaveAsDraft, "The message could not be saved as a draft."},
      {nsMsgDeliverMode::kSaveAsTemplate, "The message could not be saved as a template."},
      {nsMsgDeliverMode::kAutoSaveAsDraft, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    nsCOMPtr<nsIMsgCompose> compose = NewSession("a@b.example");
    ASSERT_TRUE(compose);
    nsRefPtr<RecordingProgress> progress = new RecordingProgress();
    nsRefPtr<DoneListener> done = new DoneListener();
    compose->RegisterStateListener(done);
    // Without an identity the send cannot start.
    EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, compose->SendMsg(c.mode, nullptr, nullptr, nullptr, progress));
    // ASSERT, because front() on an empty vector is undefined. The same holds for opened[0]
    // further down.
    ASSERT_FALSE(progress->states.empty());
    EXPECT_EQ(uint32_t(nsIWebProgressListener::STATE_START), progress->states.front());
    if (!*c.text) {
      EXPECT_TRUE(progress->opened.empty()) << "an automatic save opens no dialog";
      continue;
    }
    ASSERT_EQ(1u, progress->opened.size());
    EXPECT_EQ("chrome://messenger/content/messengercompose/sendProgress.xul", progress->opened[0].url);
    EXPECT_EQ("the figures", progress->opened[0].subject);
    EXPECT_EQ(c.mode, progress->opened[0].mode);
    // Comparing the whole list also proves that the alert came only once.
    EXPECT_EQ(std::vector<std::string>{c.text}, progress->prompt->alerts);
    EXPECT_EQ(std::vector<bool>{true}, progress->closes) << "closed with force";
    EXPECT_EQ(std::vector<nsresult>{NS_ERROR_NOT_INITIALIZED}, done->done);
  }
}

TEST_F(ComposeProgress, NoDialogWhenTheUserTurnedItOff) {
  Prefs()->SetBoolPref("mailnews.show_send_progress", PR_FALSE);
  nsCOMPtr<nsIMsgCompose> compose = NewSession("a@b.example");
  nsRefPtr<RecordingProgress> progress = new RecordingProgress();
  EXPECT_NE(NS_OK, compose->SendMsg(nsMsgDeliverMode::kDeliverNow, nullptr, nullptr, nullptr, progress));
  EXPECT_TRUE(progress->opened.empty());
  // The whole list again: one start and no further state, even though the dialog is suppressed.
  EXPECT_EQ(std::vector<uint32_t>{nsIWebProgressListener::STATE_START}, progress->states);
  // Preferences outlive the test. The checks above are EXPECTs, so this line is reached even when
  // one of them fails.
  Prefs()->ClearUserPref("mailnews.show_send_progress");
}

TEST_F(ComposeProgress, CancelInTheDialogStopsTheSender) {
  nsCOMPtr<nsIMsgCompose> compose = NewSession("a@b.example");
  nsRefPtr<RecordingProgress> progress = new RecordingProgress();
  // Set before the send, so the cancel takes effect as soon as the send registers its listener:
  // RegisterListener sees the flag and calls it with STATE_STOP.
  progress->canceled = PR_TRUE;
  nsRefPtr<DoneListener> done = new DoneListener();
  compose->RegisterStateListener(done);
  nsRefPtr<FakeIdentity> identity = new FakeIdentity("b.example", "me@b.example");
  // The return value is left unchecked because the outcome is read from the state listener, which
  // may hear it only later from the event loop.
  compose->SendMsg(nsMsgDeliverMode::kDeliverNow, identity, nullptr, nullptr, progress);
  SpinUntil([&] { return !done->done.empty(); });
  // Searched for rather than compared, as other status texts may be recorded around it.
  EXPECT_NE(std::find(progress->statuses.begin(), progress->statuses.end(), "Cancelling…"), progress->statuses.end());
  EXPECT_TRUE(progress->listeners.empty()) << "the send's listener left the progress";
  ASSERT_FALSE(done->done.empty());
  EXPECT_TRUE(NS_FAILED(done->done.back()));
}

TEST_F(ComposeProgress, AbortClosesTheDialogWithForce) {
  nsCOMPtr<nsIMsgCompose> compose = NewSession("a@b.example");
  nsRefPtr<RecordingProgress> progress = new RecordingProgress();
  compose->SendMsg(nsMsgDeliverMode::kDeliverNow, nullptr, nullptr, nullptr, progress);
  // The failed send has already closed the dialog once. Clearing the records leaves only what
  // Abort does.
  progress->closes.clear();
  progress->statuses.clear();
  EXPECT_EQ(NS_OK, compose->Abort());
  // Also shows that the session still reaches its progress object after the send has failed.
  EXPECT_EQ(std::vector<bool>{true}, progress->closes);
  EXPECT_TRUE(progress->statuses.empty()) << "no cancel text without the user's cancel";
}

}  // namespace
