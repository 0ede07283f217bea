// The messenger's Send Unsent Messages over a recording sender: the flag
// lasts as long as the run, the window is handed on, and a run that never
// starts leaves neither the flag nor the listener behind.
#include <gtest/gtest.h>

#include "nsIMsgSendLater.h"
#include "nsIMsgWindow.h"
#include "nsMessenger.h"
#include "nsMsgSessionModule.h"
#include "nsScopedContract.h"

namespace {

// A sender that sends nothing: it counts runs, keeps the window and one listener, and leaves it to
// the test to call the listener as a real run would.
class RecordingSender final : public nsIMsgSendLater {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity*) override {
    // Counted before the answer is given, so a refused run counts too.
    ++sends;
    return refuse;
  }
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) override {
    // Assigns and adds a reference in one step; a null window passes through unharmed.
    NS_IF_ADDREF(*aWindow = window);
    return NS_OK;
  }
  NS_IMETHOD SetMsgWindow(nsIMsgWindow* aWindow) override {
    window = aWindow;
    // The tests pass a null window, which the window field alone could not tell from a call that
    // never came.
    windowSet = true;
    return NS_OK;
  }
  NS_IMETHOD RemoveListener(nsIMsgSendLaterListener* aListener) override {
    // There is one slot, so removing anything but the listener now held is an error and changes
    // nothing.
    if (listener != aListener) return NS_ERROR_INVALID_ARG;
    listener = nullptr;
    return NS_OK;
  }
  NS_IMETHOD AddListener(nsIMsgSendLaterListener* aListener) override {
    listener = aListener;
    return NS_OK;
  }
  NS_IMETHOD GetUnsentMessagesFolder(nsIMsgIdentity*, nsIMsgFolder** aFolder) override {
    *aFolder = nullptr;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  int sends = 0;
  bool windowSet = false;
  // What SendUnsentMessages returns; the fixture copies it in when the sender is made.
  nsresult refuse = NS_OK;
  nsCOMPtr<nsIMsgWindow> window;
  nsCOMPtr<nsIMsgSendLaterListener> listener;

 private:
  ~RecordingSender() = default;
};
NS_IMPL_ISUPPORTS(RecordingSender, nsIMsgSendLater)

class MessengerSendUnsent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    static const nsCID kSenderCID = {0x1f0e7c3a, 0x5d22, 0x4b61, {0x9e, 0x0d, 0x73, 0x18, 0xa4, 0x2c, 0x6b, 0x05}};
    // The sender is made when the messenger first asks for the contract, so "sender" is null until
    // then, and "refuse" must be set before the run starts to have an effect.
    nsCOMPtr<nsIFactory> factory = new tw::TestFactory([this](nsISupports*, REFNSIID aIID, void** aResult) {
      sender = new RecordingSender();
      sender->refuse = refuse;
      return sender->QueryInterface(aIID, aResult);
    });
    contract = std::make_unique<tw::ScopedContract>(kSenderCID, NS_MSGSENDLATER_CONTRACTID, factory);
    messenger = new nsMessenger();
  }
  bool Sending() {
    PRBool sending = PR_FALSE;
    messenger->GetSendingUnsentMsgs(&sending);
    return sending;
  }
  nsresult refuse = NS_OK;
  nsRefPtr<RecordingSender> sender;
  // Declared after "sender" and so destroyed before it: the factory, which writes to that field,
  // is unregistered first.
  std::unique_ptr<tw::ScopedContract> contract;
  nsCOMPtr<nsIMessenger> messenger;
};

TEST_F(MessengerSendUnsent, FlagLastsAsLongAsTheRun) {
  ASSERT_EQ(NS_OK, messenger->SendUnsentMessages(nullptr, nullptr));
  ASSERT_TRUE(sender);
  EXPECT_EQ(1, sender->sends);
  EXPECT_TRUE(sender->windowSet);
  ASSERT_TRUE(sender->listener);
  EXPECT_TRUE(Sending());
  sender->listener->OnStartSending(2);
  sender->listener->OnProgress(1, 2);
  EXPECT_TRUE(Sending());
  // A reference of the test's own: the sender drops its reference during OnStopSending, and the
  // listener is called once more after that.
  nsCOMPtr<nsIMsgSendLaterListener> listener = sender->listener;
  listener->OnStopSending(NS_OK, nullptr, 2, 2);
  EXPECT_FALSE(Sending());
  EXPECT_FALSE(sender->listener) << "the listener leaves the sender when the run ends";
  // A listener outliving the messenger tells nobody.
  messenger = nullptr;
  EXPECT_EQ(NS_OK, listener->OnStartSending(1));
}

TEST_F(MessengerSendUnsent, RefusedRunLeavesNothingBehind) {
  // Has to come before the call, because the factory reads it while making the sender.
  refuse = NS_ERROR_FAILURE;
  EXPECT_EQ(NS_ERROR_FAILURE, messenger->SendUnsentMessages(nullptr, nullptr));
  ASSERT_TRUE(sender);
  EXPECT_FALSE(Sending());
  EXPECT_FALSE(sender->listener);
}

}  // namespace
