// The "addbook:" scheme: printing a book and handing a vCard to the
// address book.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAddbookUrl.h"
#include "nsIIOService.h"

class nsIAbDirectory;

#define NS_ADDBOOKURL_CID {0xff04c8e6, 0x501e, 0x11d3, {0xa5, 0x27, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0x44}}
// The two class IDs differ only in the first two bytes of the last group. Those bytes must stay
// different, or both classes would share one ID.
#define NS_ADDBOOKPROTOCOLHANDLER_CID {0xff04c8e6, 0x501e, 0x11d3, {0xff, 0xcc, 0x00, 0x60, 0xb0, 0xfc, 0x04, 0x44}}

// A URL that hands the usual nsIURI calls to an inner simple URI and adds one thing of its own,
// the action read from the path. SetSpec is the one setter that re-reads it.
class nsAddbookUrl final : public nsIAddbookUrl {
 public:
  nsAddbookUrl();
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSpec(nsACString& a) override;
  NS_IMETHOD SetSpec(const nsACString& a) override;
  NS_IMETHOD GetPrePath(nsACString& a) override;
  NS_IMETHOD GetScheme(nsACString& a) override;
  NS_IMETHOD SetScheme(const nsACString& a) override;
  NS_IMETHOD GetUserPass(nsACString& a) override;
  NS_IMETHOD SetUserPass(const nsACString& a) override;
  NS_IMETHOD GetUsername(nsACString& a) override;
  NS_IMETHOD SetUsername(const nsACString& a) override;
  NS_IMETHOD GetPassword(nsACString& a) override;
  NS_IMETHOD SetPassword(const nsACString& a) override;
  NS_IMETHOD GetHostPort(nsACString& a) override;
  NS_IMETHOD SetHostPort(const nsACString& a) override;
  NS_IMETHOD GetHost(nsACString& a) override;
  NS_IMETHOD SetHost(const nsACString& a) override;
  NS_IMETHOD GetPort(int32_t* a) override;
  NS_IMETHOD SetPort(int32_t a) override;
  NS_IMETHOD GetPath(nsACString& a) override;
  NS_IMETHOD SetPath(const nsACString& a) override;
  NS_IMETHOD Equals(nsIURI* aOther, PRBool* aResult) override;
  NS_IMETHOD SchemeIs(const char* aScheme, PRBool* aResult) override;
  NS_IMETHOD Clone(nsIURI** aResult) override;
  NS_IMETHOD Resolve(const nsACString& aRelativePath, nsACString& aResult) override;
  NS_IMETHOD GetAsciiSpec(nsACString& a) override;
  NS_IMETHOD GetAsciiHost(nsACString& a) override;
  NS_IMETHOD GetOriginCharset(nsACString& a) override;
  NS_IMETHOD GetAction(int32_t* aAction) override;

 private:
  ~nsAddbookUrl() = default;
  nsresult ReadAction();
  // Null when the component could not be created; the forwarding methods then answer
  // NS_ERROR_NOT_INITIALIZED.
  nsCOMPtr<nsIURI> mInner;
  int32_t mAction = ActionUnknown;
};

class nsAddbookProtocolHandler final : public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER

  // The print document of a book (exposed for the tests).
  static nsresult BuildPrintDocument(nsIAbDirectory* aDirectory, nsAString& aOutput);

 private:
  ~nsAddbookProtocolHandler() = default;
  // Set by NewChannel from the URL before it is read, so a value left by an earlier call has no
  // effect on a later one.
  int32_t mAddbookOperation = 0;
};
