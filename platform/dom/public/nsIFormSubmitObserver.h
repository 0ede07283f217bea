// Told of every form submission, before anything is sent. Observers
// register under the topic "earlyformsubmit".
#pragma once
#include "nsISupports.h"

class nsIDOMHTMLFormElement;
class nsIDOMWindow;

#define NS_IFORMSUBMITOBSERVER_IID {0x0787d64a, 0x44bf, 0x4273, {0x84, 0x38, 0x61, 0xff, 0x13, 0xeb, 0xec, 0x0c}}

class nsIFormSubmitObserver : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFORMSUBMITOBSERVER_IID)
  NS_IMETHOD Notify(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow, PRBool* aCancelSubmit) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIFormSubmitObserver, NS_IFORMSUBMITOBSERVER_IID)
