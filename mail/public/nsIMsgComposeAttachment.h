// One attachment of a composition: where its data is and how to label it
// ("@zoduvid.ezu/messengercompose/attachment;1"). A temporary attachment
// owns the file its URL names and removes it when it goes away.
// Narrow getters hand out NS_Alloc'ed copies.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGCOMPOSEATTACHMENT_IID {0x4d7e1c60, 0x92a3, 0x4b1f, {0x8e, 0x45, 0x0c, 0x6b, 0x3f, 0xd2, 0x71, 0x9a}}
#define NS_MSGCOMPOSEATTACHMENT_CID {0x4d7e1c61, 0x92a3, 0x4b1f, {0x8e, 0x45, 0x0c, 0x6b, 0x3f, 0xd2, 0x71, 0x9a}}
#define NS_MSGCOMPOSEATTACHMENT_CONTRACTID "@zoduvid.ezu/messengercompose/attachment;1"

class nsIMsgComposeAttachment : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSEATTACHMENT_IID)
  NS_IMETHOD GetName(nsAString& aValue) = 0;
  NS_IMETHOD SetName(const nsAString& aValue) = 0;
  NS_IMETHOD GetUrl(char** aValue) = 0;
  NS_IMETHOD SetUrl(const char* aValue) = 0;
  NS_IMETHOD GetUrlCharset(char** aValue) = 0;
  NS_IMETHOD SetUrlCharset(const char* aValue) = 0;
  NS_IMETHOD GetTemporary(PRBool* aValue) = 0;
  NS_IMETHOD SetTemporary(PRBool aValue) = 0;
  NS_IMETHOD GetContentLocation(char** aValue) = 0;
  NS_IMETHOD SetContentLocation(const char* aValue) = 0;
  // The setter keeps the text before the first ";".
  NS_IMETHOD GetContentType(char** aValue) = 0;
  NS_IMETHOD SetContentType(const char* aValue) = 0;
  // The setter skips leading ";" and blanks.
  NS_IMETHOD GetContentTypeParam(char** aValue) = 0;
  NS_IMETHOD SetContentTypeParam(const char* aValue) = 0;
  NS_IMETHOD GetCharset(char** aValue) = 0;
  NS_IMETHOD SetCharset(const char* aValue) = 0;
  NS_IMETHOD GetMacType(char** aValue) = 0;
  NS_IMETHOD SetMacType(const char* aValue) = 0;
  NS_IMETHOD GetMacCreator(char** aValue) = 0;
  NS_IMETHOD SetMacCreator(const char* aValue) = 0;
  NS_IMETHOD EqualsUrl(nsIMsgComposeAttachment* aOther, PRBool* aResult) = 0;
};
