// The headless sound service ("@zoduvid.ezu/sound;1"): records what would
// have been played.
//
// Test use: nsHeadlessSound::Get()->TakeLog() gives "beep",
// "system:<alias>" or "play:<url spec>" per call.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsISound.h"

class nsHeadlessSound final : public nsISound {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Play(nsIURL* aURL) override;
  NS_IMETHOD PlaySystemSound(const nsAString& aSoundAlias) override;
  NS_IMETHOD Beep() override;

  static already_AddRefed<nsHeadlessSound> GetSingleton();
  static nsHeadlessSound* Get() { return sInstance; }
  static void ReleaseSingleton();
  std::vector<nsCString> TakeLog();

 private:
  nsHeadlessSound() = default;
  ~nsHeadlessSound() override = default;
  static nsHeadlessSound* sInstance;
  std::vector<nsCString> mLog;
};
