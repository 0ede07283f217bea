// The headless URI loader ("@zoduvid.ezu/uriloader;1"): keeps the content
// listeners and records each OpenURI; nothing is fetched or dispatched.
//
// Test use: nsHeadlessURILoader::Get()->TakeOpenLog().
#pragma once
#include <vector>
#include "nsIURILoader.h"
#include "nsIWeakReference.h"

// Identities only: the channel and window context are not held.
struct nsOpenURIRecord {
  const nsIChannel* channel = nullptr;
  bool isContentPreferred = false;
  const nsIInterfaceRequestor* windowContext = nullptr;
};

class nsHeadlessURILoader final : public nsIURILoader {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenURI(nsIChannel* aChannel, PRBool aIsContentPreferred, nsIInterfaceRequestor* aWindowContext) override;
  NS_IMETHOD RegisterContentListener(nsIURIContentListener* aListener) override;
  NS_IMETHOD UnRegisterContentListener(nsIURIContentListener* aListener) override;

  static already_AddRefed<nsHeadlessURILoader> GetSingleton();
  static nsHeadlessURILoader* Get() { return sInstance; }
  static void ReleaseSingleton();

  std::vector<nsOpenURIRecord> TakeOpenLog();
  // The listeners still alive, in registration order.
  std::vector<nsCOMPtr<nsIURIContentListener>> ContentListeners();

 private:
  nsHeadlessURILoader() = default;
  ~nsHeadlessURILoader() override = default;
  struct Entry {
    nsCOMPtr<nsIWeakReference> weak;      // when the listener supports it
    nsCOMPtr<nsIURIContentListener> strong;  // otherwise
  };
  nsCOMPtr<nsIURIContentListener> Resolve(const Entry& aEntry);

  static nsHeadlessURILoader* sInstance;
  std::vector<Entry> mListeners;
  std::vector<nsOpenURIRecord> mOpenLog;
};
