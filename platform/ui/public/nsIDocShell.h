// The root docshell of a stand-in window (see nsIDOMWindow.h). As an
// interface requestor it answers nsIPrompt with a scripted prompt parented
// to its window, so alerts of code that holds only the docshell reach that
// window. Each window has exactly one, for its whole life.
#pragma once
#include "nsIInterfaceRequestor.h"
#include "nsStringAPI.h"

class nsIDOMWindow;

#define NS_IDOCSHELL_IID {0x3a2d74aa, 0xe2b5, 0x49c8, {0x83, 0x44, 0x26, 0x93, 0x0d, 0xee, 0xe5, 0x5d}}

class nsIDocShell : public nsIInterfaceRequestor {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCSHELL_IID)
  // Null (NS_OK) once the window is gone.
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** aWindow) = 0;
  // The window's "windowtype"; empty once the window is gone.
  NS_IMETHOD GetWindowType(nsAString& aType) = 0;
  // Stops all loading; the headless shell loads nothing, it counts.
  NS_IMETHOD Stop() = 0;
  NS_IMETHOD GetStopCount(uint32_t* aCount) = 0;
};
