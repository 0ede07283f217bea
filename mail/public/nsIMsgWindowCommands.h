// What the front end of a message window does when asked by the mail
// code: show a folder, empty the message pane.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGWINDOWCOMMANDS_IID {0x0f4bc1a2, 0x7d3e, 0x4c58, {0xa6, 0x91, 0x3e, 0x5b, 0x02, 0xd8, 0xf4, 0x17}}

class nsIMsgWindowCommands : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGWINDOWCOMMANDS_IID)
  NS_IMETHOD SelectFolder(const nsACString& aFolderURI) = 0;
  NS_IMETHOD SelectMessage(const nsACString& aMessageURI) = 0;
  NS_IMETHOD ClearMsgPane() = 0;
};
