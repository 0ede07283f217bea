// One article to post: the file holding the finished article and the
// header values of RFC 850, each an NS_Alloc'ed copy on the way out.
#pragma once

#include "nsISupports.h"

// Forms the contract for handing one article to be posted from the code that fills it in to the
// code that sends it. Header values go in as C strings and come back the same way, while the
// newsgroup list grows by repeated AddNewsgroup calls. The message file is carried beside the
// header values as an nsIFile reference. All methods are pure virtual, so validation and defaults
// belong to the implementing class.
class nsIFile;

#define NS_INNTPNEWSGROUPPOST_IID {0x7c2f1d40, 0x5e3a, 0x4b91, {0x9a, 0x0d, 0x3b, 0x64, 0xe2, 0x18, 0x7f, 0x52}}
#define NS_NNTPNEWSGROUPPOST_CONTRACTID "@zoduvid.ezu/messenger/nntpnewsgrouppost;1"
#define NS_NNTPNEWSGROUPPOST_CID {0x1d8e4b72, 0x0c6a, 0x4f1e, {0x8b, 0x35, 0x92, 0x4a, 0x61, 0xd0, 0x3e, 0x17}}

class nsINNTPNewsgroupPost : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPNEWSGROUPPOST_IID)
  NS_IMETHOD GetRelayVersion(char** aValue) = 0;
  NS_IMETHOD SetRelayVersion(const char* aValue) = 0;
  NS_IMETHOD GetPostingVersion(char** aValue) = 0;
  NS_IMETHOD SetPostingVersion(const char* aValue) = 0;
  NS_IMETHOD GetFrom(char** aValue) = 0;
  NS_IMETHOD SetFrom(const char* aValue) = 0;
  NS_IMETHOD GetDate(char** aValue) = 0;
  NS_IMETHOD SetDate(const char* aValue) = 0;
  // Null empties the list; else ", " and the name join what is there.
  NS_IMETHOD AddNewsgroup(const char* aName) = 0;
  // The list has no plain setter. Adding "a.b" and then "c.d" to an empty list gives "a.b, c.d";
  // to replace a list, pass null to AddNewsgroup first.
  NS_IMETHOD GetNewsgroups(char** aValue) = 0;
  NS_IMETHOD GetSubject(char** aValue) = 0;
  NS_IMETHOD SetSubject(const char* aValue) = 0;
  NS_IMETHOD GetPath(char** aValue) = 0;
  NS_IMETHOD SetPath(const char* aValue) = 0;
  NS_IMETHOD GetReplyTo(char** aValue) = 0;
  NS_IMETHOD SetReplyTo(const char* aValue) = 0;
  NS_IMETHOD GetSender(char** aValue) = 0;
  NS_IMETHOD SetSender(const char* aValue) = 0;
  NS_IMETHOD GetFollowupTo(char** aValue) = 0;
  NS_IMETHOD SetFollowupTo(const char* aValue) = 0;
  NS_IMETHOD GetDateReceived(char** aValue) = 0;
  NS_IMETHOD SetDateReceived(const char* aValue) = 0;
  NS_IMETHOD GetExpires(char** aValue) = 0;
  NS_IMETHOD SetExpires(const char* aValue) = 0;
  // This value has a getter and no setter here, as does GetIsControl, so a caller cannot set
  // either directly through this interface.
  NS_IMETHOD GetControl(char** aValue) = 0;
  NS_IMETHOD GetDistribution(char** aValue) = 0;
  NS_IMETHOD SetDistribution(const char* aValue) = 0;
  NS_IMETHOD GetOrganization(char** aValue) = 0;
  NS_IMETHOD SetOrganization(const char* aValue) = 0;
  NS_IMETHOD GetBody(char** aValue) = 0;
  NS_IMETHOD SetBody(const char* aValue) = 0;
  NS_IMETHOD GetReferences(char** aValue) = 0;
  NS_IMETHOD SetReferences(const char* aValue) = 0;
  NS_IMETHOD GetIsControl(PRBool* aIsControl) = 0;
  NS_IMETHOD GetPostMessageFile(nsIFile** aFile) = 0;
  NS_IMETHOD SetPostMessageFile(nsIFile* aFile) = 0;
};
