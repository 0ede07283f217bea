// The bootstrapper's registration, help text and window service, with a
// window watcher that keeps what it was asked to open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsICommandLine.h"
#include "nsIMessengerWindowService.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"

namespace {

// The strings are owned copies, because the pointers passed to OpenWindow need not outlive the
// call. The arguments are held by reference, so the test can take them apart after the service has
// let go of them.
struct Opened {
  std::string url, name, features;
  nsCOMPtr<nsISupports> args;
};

// Stands in for the window watcher: OpenWindow is recorded, the two notification calls succeed and
// do nothing, and the other methods answer NS_ERROR_NOT_IMPLEMENTED without touching their out
// parameters.
class RecordingWatcher final : public nsIWindowWatcher {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenWindow(nsIDOMWindow*, const char* aURL, const char* aName, const char* aFeatures,
                        nsISupports* aArguments, nsIDOMWindow** aResult) override {
    // The URL, name and features must be non-null here, since each one constructs a std::string.
    mOpened.push_back({aURL, aName, aFeatures, aArguments});
    *aResult = nullptr;
    // Success comes with a null window, so a caller under this watcher must not use the returned
    // window without looking at it.
    return NS_OK;
  }
  NS_IMETHOD RegisterNotification(nsIObserver*) override { return NS_OK; }
  NS_IMETHOD UnregisterNotification(nsIObserver*) override { return NS_OK; }
  NS_IMETHOD GetWindowEnumerator(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewPrompter(nsIDOMWindow*, nsIPrompt**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetNewAuthPrompter(nsIDOMWindow*, nsIAuthPrompt**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetWindowByName(const PRUnichar*, nsIDOMWindow*, nsIDOMWindow**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD GetActiveWindow(nsIDOMWindow**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetActiveWindow(nsIDOMWindow*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  std::vector<Opened> mOpened;

 private:
  // Private, so that the object is destroyed through Release and cannot be put on the stack or
  // deleted directly.
  ~RecordingWatcher() = default;
};
NS_IMPL_ISUPPORTS(RecordingWatcher, nsIWindowWatcher)

constexpr nsCID kWatcherCID = {0x6c1e0f3a, 0x2d4b, 0x4f7e, {0x9a, 0x51, 0x0b, 0x83, 0x2c, 0x64, 0x17, 0xe9}};

TEST(MessengerBootstrap, RegistrationHelpAndWindowService) {
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  ASSERT_TRUE(categories);
  struct Entry {
    const char* name;
    const char* contract;
  } entries[] = {{"m-mail", "@zoduvid.ezu/appshell/component/messenger;1"},
                 {"m-addressbook", "@zoduvid.ezu/abmanager;1"},
                 {"m-compose", "@zoduvid.ezu/messengercompose;1"},
                 {"m-news", "@zoduvid.ezu/messenger/nntpservice;1"}};
  // GetCategoryEntry hands back an allocated string, so each value is freed once it has been
  // compared.
  for (const auto& e : entries) {
    char* value = nullptr;
    ASSERT_EQ(NS_OK, categories->GetCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, e.name, &value)) << e.name;
    EXPECT_STREQ(e.contract, value);
    nsMemory::Free(value);
  }

  nsCOMPtr<nsICommandLineHandler> handler = do_GetService(NS_MESSENGERBOOTSTRAP_CONTRACTID);
  ASSERT_TRUE(handler);
  nsCString help;
  // The padding is part of the expected text: "-mail" is three letters shorter than "-options" and
  // takes three more spaces, which lines up both descriptions.
  ASSERT_EQ(NS_OK, handler->GetHelpInfo(help));
  EXPECT_EQ("  -mail                Open the mail folder view.\n  -options             Open the options dialog.\n",
            std::string(help));

  nsRefPtr<RecordingWatcher> watcher = new RecordingWatcher();
  // The lambda below captures this pointer by value, so the factory keeps the watcher alive, while
  // the concrete pointer gives the test access to mOpened.
  nsCOMPtr<nsIWindowWatcher> held = watcher.get();
  // The watcher must stand under its contract before the window service is used, or the opened
  // windows would not be recorded here.
  tw::ScopedContract contract(kWatcherCID, NS_WINDOWWATCHER_CONTRACTID,
                              new tw::TestFactory([held](nsISupports*, REFNSIID aIID, void** aResult) {
                                return held->QueryInterface(aIID, aResult);
                              }));
  nsCOMPtr<nsIMessengerWindowService> windows = do_GetService(NS_MESSENGERWINDOWSERVICE_CONTRACTID);
  ASSERT_TRUE(windows);
  struct Case {
    const char* type;
    const char* url;
  } cases[] = {{"mail:messageWindow", "chrome://messenger/content/messageWindow.xul"},
               {"mail:3pane", "chrome://messenger/content/"}};
  for (const auto& c : cases) {
    // Emptied for each case, so that the count of one below speaks of this call alone.
    watcher->mOpened.clear();
    ASSERT_EQ(NS_OK, windows->OpenMessengerWindowWithUri(c.type, "mailbox://nobody@Local%20Folders/Inbox", 42));
    ASSERT_EQ(1u, watcher->mOpened.size());
    EXPECT_EQ(c.url, watcher->mOpened[0].url);
    EXPECT_EQ("_blank", watcher->mOpened[0].name);
    EXPECT_EQ("chrome,all,dialog=no", watcher->mOpened[0].features);
    // The arguments travel as an array whose order matters: the folder URI at index 0 and the
    // message key, here 42, at index 1.
    nsCOMPtr<nsISupportsArray> args = do_QueryInterface(watcher->mOpened[0].args);
    ASSERT_TRUE(args);
    nsCOMPtr<nsISupportsCString> folder;
    nsCOMPtr<nsISupportsPRUint32> key;
    args->QueryElementAt(0, NS_GET_IID(nsISupportsCString), getter_AddRefs(folder));
    args->QueryElementAt(1, NS_GET_IID(nsISupportsPRUint32), getter_AddRefs(key));
    // The two queries above are not checked by status; a missing or wrongly typed element shows up
    // here as null, before either pointer is used.
    ASSERT_TRUE(folder && key);
    nsCString uri;
    folder->GetData(uri);
    EXPECT_EQ("mailbox://nobody@Local%20Folders/Inbox", std::string(uri));
    uint32_t k = 0;
    key->GetData(&k);
    EXPECT_EQ(42u, k);
  }
}

}  // namespace
