// The headless build has no DOM: a window is a small record with a name,
// the URL it was opened on, its "windowtype", the arguments it was given
// and an open/closed state. Prompt parents and window-watcher results are
// of this type.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

class nsIDocShell;

#define NS_IDOMWINDOW_IID {0x48178298, 0xe961, 0x47d3, {0xaf, 0x65, 0xbd, 0x5d, 0x7b, 0xbe, 0xb5, 0xd7}}

class nsIDOMWindow : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMWINDOW_IID)
  NS_IMETHOD GetName(nsAString& aName) = 0;
  NS_IMETHOD SetName(const nsAString& aName) = 0;
  NS_IMETHOD GetURL(nsACString& aURL) = 0;
  NS_IMETHOD GetFeatures(nsACString& aFeatures) = 0;
  // The "windowtype" of the window's root element; empty when it has none.
  NS_IMETHOD GetWindowType(nsAString& aType) = 0;
  NS_IMETHOD SetWindowType(const nsAString& aType) = 0;
  NS_IMETHOD GetArguments(nsISupports** aArguments) = 0;
  NS_IMETHOD GetOpener(nsIDOMWindow** aOpener) = 0;
  // Closing twice is harmless; a closed window leaves the watcher and the
  // mediator.
  NS_IMETHOD Close() = 0;
  NS_IMETHOD GetClosed(PRBool* aClosed) = 0;
  // The window's root docshell; the same object for the window's life.
  NS_IMETHOD GetDocShell(nsIDocShell** aDocShell) = 0;
};
