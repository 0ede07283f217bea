// Address completion from an LDAP directory: the session that searches as
// the user types, and the formatter that turns entries into items.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIArray;
class nsIAutoCompleteItem;
class nsILDAPMessage;
class nsILDAPURL;

#define NS_LDAPAUTOCOMPLETESESSION_CONTRACTID "@zoduvid.ezu/autocompleteSession;1?type=ldap"
#define NS_LDAPAUTOCOMPLETESESSION_CID \
  {0x964665d0, 0x1dd1, 0x11b2, {0xae, 0xae, 0x89, 0x78, 0x34, 0xfb, 0x00, 0xb9}}
#define NS_ABLDAPAUTOCOMPFORMATTER_CONTRACTID "@zoduvid.ezu/ldap-autocomplete-formatter;1?type=addrbook"
#define NS_ABLDAPAUTOCOMPFORMATTER_CID \
  {0x4e276d6d, 0x9981, 0x46b4, {0x90, 0x70, 0x92, 0xf3, 0x44, 0xac, 0x5f, 0x5a}}

#define NS_ILDAPAUTOCOMPFORMATTER_IID \
  {0xcde8836e, 0x1dd1, 0x11b2, {0xba, 0xff, 0xa6, 0xd9, 0x18, 0x24, 0x3e, 0x80}}
// The session holds one of these through SetFormatter. GetAttributes names what the formatter
// needs from an entry, Format makes one completion item from one LDAP message, and FormatException
// makes an item out of a failure, so that an error can be shown in the same list as the results.
class nsILDAPAutoCompFormatter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPAUTOCOMPFORMATTER_IID)
  NS_IMETHOD Format(nsILDAPMessage* aMessage, nsIAutoCompleteItem** aItem) = 0;
  // Free with NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY.
  NS_IMETHOD GetAttributes(uint32_t* aCount, char*** aAttributes) = 0;
  NS_IMETHOD FormatException(int32_t aState, nsresult aStatus, nsIAutoCompleteItem** aItem) = 0;
};

#define NS_IABLDAPAUTOCOMPFORMATTER_IID \
  {0xcbec617c, 0x22d2, 0x4286, {0x83, 0x08, 0x0e, 0xf8, 0xbf, 0x57, 0xc0, 0xce}}
// Adds the three patterns that shape an item's text. SetFormatter and GetFormatter of the session
// deal in the base interface, so code that holds a formatter obtained there must query for this
// one before it can read or change the patterns.
class nsIAbLDAPAutoCompFormatter : public nsILDAPAutoCompFormatter {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLDAPAUTOCOMPFORMATTER_IID)
  NS_IMETHOD GetNameFormat(nsAString& aFormat) = 0;
  NS_IMETHOD SetNameFormat(const nsAString& aFormat) = 0;
  NS_IMETHOD GetAddressFormat(nsAString& aFormat) = 0;
  NS_IMETHOD SetAddressFormat(const nsAString& aFormat) = 0;
  NS_IMETHOD GetCommentFormat(nsAString& aFormat) = 0;
  NS_IMETHOD SetCommentFormat(const nsAString& aFormat) = 0;
};

#define NS_ILDAPAUTOCOMPLETESESSION_IID \
  {0xaced5f6f, 0x013d, 0x4e21, {0x97, 0xa6, 0x9d, 0xa3, 0x77, 0x9c, 0x8a, 0x63}}
// Everything here is configuration: where and as whom to search, how to build the filter, how much
// typing is needed and what formats the results. No method starts a search, so a caller that wants
// to search needs another interface of the session object.
class nsILDAPAutoCompleteSession : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILDAPAUTOCOMPLETESESSION_IID)
  NS_IMETHOD GetFilterTemplate(nsACString& aTemplate) = 0;
  NS_IMETHOD SetFilterTemplate(const nsACString& aTemplate) = 0;
  // Signed, unlike the minimum lengths below, which are unsigned; take care when comparing or
  // copying between them.
  NS_IMETHOD GetMaxHits(int32_t* aMaxHits) = 0;
  NS_IMETHOD SetMaxHits(int32_t aMaxHits) = 0;
  NS_IMETHOD GetMinStringLength(uint32_t* aLength) = 0;
  NS_IMETHOD SetMinStringLength(uint32_t aLength) = 0;
  // Kept apart from the general minimum because a Chinese, Japanese or Korean word may be only one
  // or two characters long, so a limit suited to Latin text could hold back complete words.
  NS_IMETHOD GetCjkMinStringLength(uint32_t* aLength) = 0;
  NS_IMETHOD SetCjkMinStringLength(uint32_t aLength) = 0;
  NS_IMETHOD GetServerURL(nsILDAPURL** aURL) = 0;
  NS_IMETHOD SetServerURL(nsILDAPURL* aURL) = 0;
  NS_IMETHOD GetFormatter(nsILDAPAutoCompFormatter** aFormatter) = 0;
  NS_IMETHOD SetFormatter(nsILDAPAutoCompFormatter* aFormatter) = 0;
  NS_IMETHOD GetLogin(nsACString& aLogin) = 0;
  NS_IMETHOD SetLogin(const nsACString& aLogin) = 0;
  NS_IMETHOD GetVersion(uint32_t* aVersion) = 0;
  NS_IMETHOD SetVersion(uint32_t aVersion) = 0;
  NS_IMETHOD GetServerControls(nsIArray** aControls) = 0;
  NS_IMETHOD SetServerControls(nsIArray* aControls) = 0;
  NS_IMETHOD GetClientControls(nsIArray** aControls) = 0;
  NS_IMETHOD SetClientControls(nsIArray* aControls) = 0;
};
