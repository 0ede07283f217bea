// The desktop's configuration of which program opens a kind of link: the
// default handler of "x-scheme-handler/<scheme>" as GIO keeps it (the
// user's mimeapps.list and desktop entries under XDG_CONFIG_HOME and
// XDG_DATA_HOME).
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IGCONFSERVICE_IID {0x5d3f8a41, 0x0b7c, 0x4e62, {0x9a, 0x3e, 0x4c, 0x61, 0x2f, 0x0d, 0x7e, 0x18}}
#define NS_GCONFSERVICE_CID {0x0c6a5a2e, 0x7d1f, 0x4b38, {0x8e, 0x45, 0x91, 0x2b, 0x6e, 0x33, 0xa0, 0x57}}
#define NS_GCONFSERVICE_CONTRACTID "@zoduvid.ezu/gnome-gconf-service;1"

class nsIGConfService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IGCONFSERVICE_IID)
  // The handler of aScheme: its command line (the desktop entry's Exec,
  // field codes included); aEnabled is true when it is the default, false
  // for a handler that is only registered. Fails when the scheme has none.
  NS_IMETHOD GetAppForProtocol(const nsACString& aScheme, PRBool* aEnabled, nsACString& aCommand) = 0;
  // Makes a desktop entry running aCommand (a desktop entry Exec line
  // ending in the field code " %u" for a URL or " %f" for a file; a
  // command without one is given " %f") the default handler of aScheme.
  NS_IMETHOD SetAppForProtocol(const nsACString& aScheme, const nsACString& aCommand) = 0;
};
