// The junk-mail settings of one incoming server.
#pragma once

#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

// Exposes one server's junk settings as typed getters and setters, together with the junk log. The
// settings cover where junk goes, whether and when it is purged, the white list and the use of a
// server-side filter; LogJunkHit and LogJunkString record what was done. Some settings, such as
// GetMarkAsReadOnSpam and GetManualMark, can only be read through this interface.
class nsILocalFile;
class nsIMsgDBHdr;
class nsIMsgIncomingServer;
class nsIOutputStream;

#define NS_ISPAMSETTINGS_IID {0x4e2b7a19, 0x6c05, 0x4d8e, {0x9a, 0x3f, 0x71, 0x0b, 0xd4, 0x5c, 0x88, 0x2e}}
#define NS_SPAMSETTINGS_CONTRACTID "@zoduvid.ezu/messenger/spamsettings;1"

class nsISpamSettings : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISPAMSETTINGS_IID)
  enum : int32_t { MOVE_TARGET_MODE_ACCOUNT = 0, MOVE_TARGET_MODE_FOLDER = 1 };
  // These are bits, unlike the move modes above: 1 | 2 = 3 trusts both verdicts. Test with & and
  // not with ==, or a value of 3 would match neither name.
  enum : int32_t { TRUST_POSITIVES = 1, TRUST_NEGATIVES = 2 };

  NS_IMETHOD GetLevel(int32_t* aValue) = 0;
  NS_IMETHOD SetLevel(int32_t aValue) = 0;
  NS_IMETHOD GetMoveOnSpam(PRBool* aValue) = 0;
  NS_IMETHOD SetMoveOnSpam(PRBool aValue) = 0;
  NS_IMETHOD GetMarkAsReadOnSpam(PRBool* aValue) = 0;
  NS_IMETHOD GetMoveTargetMode(int32_t* aValue) = 0;
  NS_IMETHOD SetMoveTargetMode(int32_t aValue) = 0;
  NS_IMETHOD GetActionTargetAccount(nsACString& aValue) = 0;
  NS_IMETHOD SetActionTargetAccount(const nsACString& aValue) = 0;
  NS_IMETHOD GetActionTargetFolder(nsACString& aValue) = 0;
  NS_IMETHOD SetActionTargetFolder(const nsACString& aValue) = 0;
  // Has no setter: the target is chosen through the mode, account and folder above.
  NS_IMETHOD GetSpamFolderURI(nsACString& aValue) = 0;
  NS_IMETHOD GetPurge(PRBool* aValue) = 0;
  NS_IMETHOD SetPurge(PRBool aValue) = 0;
  NS_IMETHOD GetPurgeInterval(int32_t* aValue) = 0;
  NS_IMETHOD SetPurgeInterval(int32_t aValue) = 0;
  NS_IMETHOD GetUseWhiteList(PRBool* aValue) = 0;
  NS_IMETHOD SetUseWhiteList(PRBool aValue) = 0;
  NS_IMETHOD GetWhiteListAbURI(nsACString& aValue) = 0;
  NS_IMETHOD SetWhiteListAbURI(const nsACString& aValue) = 0;
  NS_IMETHOD GetManualMark(PRBool* aValue) = 0;
  NS_IMETHOD GetManualMarkMode(int32_t* aValue) = 0;
  NS_IMETHOD GetUseServerFilter(PRBool* aValue) = 0;
  NS_IMETHOD SetUseServerFilter(PRBool aValue) = 0;
  NS_IMETHOD GetServerFilterName(nsACString& aValue) = 0;
  NS_IMETHOD SetServerFilterName(const nsACString& aValue) = 0;
  NS_IMETHOD GetServerFilterFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD GetServerFilterTrustFlags(int32_t* aValue) = 0;
  NS_IMETHOD SetServerFilterTrustFlags(int32_t aValue) = 0;
  NS_IMETHOD GetLoggingEnabled(PRBool* aValue) = 0;
  NS_IMETHOD GetLogStream(nsIOutputStream** aStream) = 0;
  NS_IMETHOD SetLogStream(nsIOutputStream* aStream) = 0;
  NS_IMETHOD LogJunkHit(nsIMsgDBHdr* aHdr, PRBool aMoved) = 0;
  NS_IMETHOD LogJunkString(const char* aString) = 0;
  // There is no out parameter, so no new object is handed out: both settings objects have to exist
  // before the call.
  NS_IMETHOD Clone(nsISpamSettings* aOther) = 0;
  // Takes the server these settings belong to, so on a fresh instance it comes before the other
  // calls.
  NS_IMETHOD Initialize(nsIMsgIncomingServer* aServer) = 0;
};
