// Recording fakes of the platform services the mail periphery calls: the
// sound, the window watcher and a folder with a count of new messages.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsIInterfaceRequestor.h"
#include "nsILoadGroup.h"
#include "nsIDOMWindow.h"
#include "nsIFolderListener.h"
#include "nsIMsgFolder.h"
#include "nsIObserver.h"
#include "nsISound.h"
#include "nsIURI.h"
#include "nsIWindowWatcher.h"
#include "nsScopedContract.h"
#include "nsStringAPI.h"

namespace periphery {

// Each Stub class takes the bodies of its interface from the included list, so the fakes derived
// from it override just the calls they record or answer.
class StubSound : public nsISound {
 public:
#include "nsISound_stubs.inc"
};
class StubWindowWatcher : public nsIWindowWatcher {
 public:
#include "nsIWindowWatcher_stubs.inc"
};
class StubDOMWindow : public nsIDOMWindow {
 public:
#include "nsIDOMWindow_stubs.inc"
};
class StubFolder : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// "url:SPEC" or "system:NAME" per sound played.
class RecordingSound final : public StubSound {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Play(nsIURL* aURL) override {
    // Stays empty when the URL is null or cannot be queried for nsIURI; the sound is then recorded
    // as "url:".
    nsCString spec;
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aURL);
    if (uri) uri->GetSpec(spec);
    played.push_back("url:" + std::string(spec.get()));
    return NS_OK;
  }
  NS_IMETHOD PlaySystemSound(const nsAString& aAlias) override {
    // Turned into UTF-8 so that tests can compare plain strings.
    played.push_back("system:" + std::string(NS_ConvertUTF16toUTF8(aAlias).get()));
    return NS_OK;
  }
  std::vector<std::string> played;

 private:
  ~RecordingSound() = default;
};

// Has no behaviour of its own; it gives each opened window a distinct pointer.
class FakeDOMWindow final : public StubDOMWindow {
 public:
  NS_DECL_ISUPPORTS
 private:
  ~FakeDOMWindow() = default;
};

// Holds references to the arguments and the window, so a test can still examine them after the
// opener has let go.
struct OpenedWindow {
  std::string url, name, features;
  nsCOMPtr<nsISupports> arguments;
  nsCOMPtr<nsIDOMWindow> window;
};

class RecordingWindowWatcher final : public StubWindowWatcher {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenWindow(nsIDOMWindow*, const char* aURL, const char* aName, const char* aFeatures,
                        nsISupports* aArguments, nsIDOMWindow** aResult) override {
    // Returns before anything is recorded and without touching aResult, so opened lists the
    // successful calls only.
    if (fail) return NS_ERROR_FAILURE;
    // Null strings are stored as empty ones, because a std::string must not be built from a null
    // pointer.
    OpenedWindow w{aURL ? aURL : "", aName ? aName : "", aFeatures ? aFeatures : "", aArguments,
                   new FakeDOMWindow()};
    opened.push_back(w);
    // The caller's reference is to the same window as the recorded one, so the two pointers can be
    // compared.
    NS_ADDREF(*aResult = w.window);
    return NS_OK;
  }
  NS_IMETHOD RegisterNotification(nsIObserver* aObserver) override {
    // Duplicates are kept: an observer registered twice is told twice and has to be unregistered
    // twice.
    observers.push_back(aObserver);
    return NS_OK;
  }
  NS_IMETHOD UnregisterNotification(nsIObserver* aObserver) override {
    for (auto it = observers.begin(); it != observers.end(); ++it)
      if (*it == aObserver) {
        observers.erase(it);
        // Leaves at once, since the erase has made the iterator invalid. An observer not in the
        // list is no error.
        break;
      }
    return NS_OK;
  }
  // The window closes: the watcher tells its observers.
  void Close(nsIDOMWindow* aWindow) {
    // An observer may unregister itself while being told, which would change the list under the
    // loop. The copy also keeps each observer alive until the loop is done.
    auto copy = observers;
    for (auto& o : copy) o->Observe(aWindow, "domwindowclosed", nullptr);
  }
  std::vector<OpenedWindow> opened;
  std::vector<nsCOMPtr<nsIObserver>> observers;
  bool fail = false;

 private:
  ~RecordingWindowWatcher() = default;
};

// Reports numNew whatever the first argument of GetNumNewMessages is. The member is public, so a
// test can change the count between calls.
class NewMailFolder final : public StubFolder {
 public:
  NS_DECL_ISUPPORTS
  explicit NewMailFolder(int32_t aNew) : numNew(aNew) {}
  NS_IMETHOD GetNumNewMessages(PRBool, int32_t* aNum) override {
    *aNum = numNew;
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aURI) override {
    aURI.Assign("mailbox://nobody@Local%20Folders/Inbox");
    return NS_OK;
  }
  int32_t numNew;

 private:
  ~NewMailFolder() = default;
};

// A channel of a URI that records its cancelling.
class FakeChannel final : public nsIChannel {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUEST
  NS_DECL_NSICHANNEL
  explicit FakeChannel(nsIURI* aURI) : mURI(aURI) {}
  // NS_OK stands for "not cancelled" until Cancel stores another status.
  nsresult cancelled = NS_OK;
  nsCOMPtr<nsIInterfaceRequestor> callbacks;

 private:
  ~FakeChannel() = default;
  nsCOMPtr<nsIURI> mURI;
};

// A fake standing under a contract ID for the test's length.
template <class T>
struct ScopedFake {
  // The factory hands out this one object on each request, so a test can read through object what
  // the code under test did. The lambda holds the address of this ScopedFake, which must therefore
  // stay where it was built.
  ScopedFake(const char* aContract, const nsCID& aCID)
      : object(new T()),
        contract(aCID, aContract, new tw::TestFactory([this](nsISupports*, REFNSIID aIID, void** aResult) {
                   return object->QueryInterface(aIID, aResult);
                 })) {}
  // Declared before contract, so it is built first and destroyed last: the factory never outlasts
  // the pointer it reads while the contract stands.
  nsCOMPtr<T> object;
  tw::ScopedContract contract;
};

}  // namespace periphery
