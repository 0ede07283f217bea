// The stand-in window (see nsIDOMWindow.h). Closing it takes it out of the
// window watcher and the window mediator and tells the watcher's
// observers "domwindowclosed".
#pragma once
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"

class nsHeadlessWindow final : public nsIDOMWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetName(nsAString& aName) override;
  NS_IMETHOD SetName(const nsAString& aName) override;
  NS_IMETHOD GetURL(nsACString& aURL) override;
  NS_IMETHOD GetFeatures(nsACString& aFeatures) override;
  NS_IMETHOD GetWindowType(nsAString& aType) override;
  NS_IMETHOD SetWindowType(const nsAString& aType) override;
  NS_IMETHOD GetArguments(nsISupports** aArguments) override;
  NS_IMETHOD GetOpener(nsIDOMWindow** aOpener) override;
  NS_IMETHOD Close() override;
  NS_IMETHOD GetClosed(PRBool* aClosed) override;
  NS_IMETHOD GetDocShell(nsIDocShell** aDocShell) override;

  nsHeadlessWindow(nsIDOMWindow* aOpener, const nsACString& aURL, const nsAString& aName,
                   const nsACString& aFeatures, nsISupports* aArguments);
  // The watcher reuses a named window for a new load.
  void Reload(const nsACString& aURL, const nsACString& aFeatures, nsISupports* aArguments);

 private:
  ~nsHeadlessWindow() override;
  nsCOMPtr<nsIDOMWindow> mOpener;
  nsCString mURL;
  nsString mName;
  nsCString mFeatures;
  nsString mWindowType;
  nsCOMPtr<nsISupports> mArguments;
  bool mClosed = false;
  // Owned; it points back at this window without a reference.
  nsCOMPtr<nsIDocShell> mDocShell;
};
