// Quitting the application. Quit does not stop anything by itself: it
// notifies, closes the stand-in windows and sets the flag that the main
// loop reads (GetShuttingDown).
//
//   eConsiderQuit: does nothing inside a last-window-closing survival
//     area; otherwise sends "quit-application-requested" with an
//     nsISupportsPRBool subject (an observer setting it true cancels) and
//     quits unless cancelled.
//   eAttemptQuit, eForceQuit: quit without asking (a component that
//     cancelled a request calls this once it is ready).
// Quitting sends "quit-application" (data "shutdown") once.
#pragma once
#include "nsISupports.h"
#include "nscore.h"

#define NS_IAPPSTARTUP_IID {0x822e7978, 0x1b85, 0x4fc5, {0x9a, 0xa2, 0xe9, 0xb0, 0xee, 0xcc, 0x8d, 0x68}}
#define NS_APPSTARTUP_CONTRACTID "@zoduvid.ezu/toolkit/app-startup;1"

class nsIAppStartup : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAPPSTARTUP_IID)
  enum : uint32_t { eConsiderQuit = 1, eAttemptQuit = 2, eForceQuit = 3 };
  NS_IMETHOD Quit(uint32_t aMode) = 0;
  NS_IMETHOD EnterLastWindowClosingSurvivalArea() = 0;
  // Unbalanced: NS_ERROR_FAILURE.
  NS_IMETHOD ExitLastWindowClosingSurvivalArea() = 0;
  NS_IMETHOD GetShuttingDown(PRBool* aShuttingDown) = 0;
};
