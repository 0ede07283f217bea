// The bridges the wallet's three dialogs talk through: the prefill
// preview, the saved-data viewer's site lists and the wallet editor. Each
// hands plain texts to and from the wallet service (U+0001 separates
// their pieces).
#pragma once
#include "nsIDOMWindow.h"
#include "nsISupports.h"

#define NS_IWALLETPREVIEW_IID {0x8f4cfe41, 0x2152, 0x11d3, {0xab, 0xaa, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_WALLETPREVIEW_CID {0x8f4cfe40, 0x2152, 0x11d3, {0xab, 0xaa, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_WALLETPREVIEW_CONTRACTID "@zoduvid.ezu/walletpreview/walletpreview-world;1"

#define NS_ISIGNONVIEWER_IID {0xc425fae0, 0x20f0, 0x11d3, {0xab, 0xaa, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_SIGNONVIEWER_CID {0xc425fae1, 0x20f0, 0x11d3, {0xab, 0xaa, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_SIGNONVIEWER_CONTRACTID "@zoduvid.ezu/signonviewer/signonviewer-world;1"

#define NS_IWALLETEDITOR_IID {0x0a904580, 0x1c88, 0x11d3, {0xab, 0xa9, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_WALLETEDITOR_CID {0xf86a2e60, 0x1c6a, 0x11d3, {0xab, 0xa9, 0x00, 0x80, 0xc7, 0x87, 0xad, 0x96}}
#define NS_WALLETEDITOR_CONTRACTID "@zoduvid.ezu/walleteditor/walleteditor-world;1"

class nsIWalletPreview : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWALLETPREVIEW_IID)
  // Closes the preview window aWindow, then hands aValue back as the
  // preview's result.
  NS_IMETHOD SetValue(const PRUnichar* aValue, nsIDOMWindow* aWindow) = 0;
  NS_IMETHOD GetPrefillValue(PRUnichar** aValue) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIWalletPreview, NS_IWALLETPREVIEW_IID)

class nsISignonViewer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISIGNONVIEWER_IID)
  NS_IMETHOD SetValue(const PRUnichar* aValue) = 0;
  NS_IMETHOD GetNopreviewValue(PRUnichar** aValue) = 0;
  NS_IMETHOD GetNocaptureValue(PRUnichar** aValue) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsISignonViewer, NS_ISIGNONVIEWER_IID)

class nsIWalletEditor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWALLETEDITOR_IID)
  NS_IMETHOD SetValue(const PRUnichar* aValue) = 0;
  NS_IMETHOD GetValue(PRUnichar** aValue) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIWalletEditor, NS_IWALLETEDITOR_IID)
