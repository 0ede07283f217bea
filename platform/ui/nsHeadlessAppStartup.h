// The headless start-up service ("@zoduvid.ezu/toolkit/app-startup;1"); see
// nsIAppStartup.h for the quit modes. The main loop polls
// GetShuttingDown (or nsHeadlessAppStartup::QuitRequested()).
#pragma once
#include <atomic>
#include "nsIAppStartup.h"

class nsHeadlessAppStartup final : public nsIAppStartup {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Quit(uint32_t aMode) override;
  NS_IMETHOD EnterLastWindowClosingSurvivalArea() override;
  NS_IMETHOD ExitLastWindowClosingSurvivalArea() override;
  NS_IMETHOD GetShuttingDown(PRBool* aShuttingDown) override;

  // True once a quit went through; read by the main loop on any thread.
  static bool QuitRequested() { return sQuitRequested.load(); }
  // Tests start over with this.
  static void ResetForTesting() { sQuitRequested = false; }

 private:
  ~nsHeadlessAppStartup() override = default;
  static std::atomic<bool> sQuitRequested;
  int32_t mSurvivalDepth = 0;
};
