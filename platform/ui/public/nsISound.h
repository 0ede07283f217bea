// Sounds. Headless: every call is recorded (nsHeadlessSound), nothing is
// played.
#pragma once
#include "nsStringAPI.h"
#include "nsISupports.h"

#define NS_ISOUND_IID {0x63494dc5, 0xd9bc, 0x45c0, {0xbf, 0x41, 0x72, 0xd3, 0xb7, 0xff, 0x7c, 0x8e}}
#define NS_SOUND_CONTRACTID "@zoduvid.ezu/sound;1"

class nsIURL;

class nsISound : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISOUND_IID)
  NS_IMETHOD Play(nsIURL* aURL) = 0;
  NS_IMETHOD PlaySystemSound(const nsAString& aSoundAlias) = 0;
  NS_IMETHOD Beep() = 0;
};
