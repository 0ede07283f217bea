// The junk-mail settings of one server, read from its preferences by
// Initialize, and the junk log "junklog.html" in the profile. Also keeps the
// junk folder there and flagged: a missing one is made, and flagged once
// its making ends (the URL listener face).
#pragma once

#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsIOutputStream.h"
#include "nsISpamSettings.h"
#include "nsIUrlListener.h"
#include "nsStringAPI.h"

#define NS_SPAMSETTINGS_CID {0xce6038ae, 0xe5e0, 0x4372, {0x9c, 0xff, 0x2a, 0x66, 0x33, 0x33, 0x3b, 0x8b}}

class nsSpamSettings final : public nsISpamSettings, public nsIUrlListener {
 public:
  nsSpamSettings();
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER
  NS_IMETHOD GetLevel(int32_t* aValue) override;
  NS_IMETHOD SetLevel(int32_t aValue) override;
  NS_IMETHOD GetMoveOnSpam(PRBool* aValue) override;
  NS_IMETHOD SetMoveOnSpam(PRBool aValue) override;
  NS_IMETHOD GetMarkAsReadOnSpam(PRBool* aValue) override;
  NS_IMETHOD GetMoveTargetMode(int32_t* aValue) override;
  NS_IMETHOD SetMoveTargetMode(int32_t aValue) override;
  NS_IMETHOD GetActionTargetAccount(nsACString& aValue) override;
  NS_IMETHOD SetActionTargetAccount(const nsACString& aValue) override;
  NS_IMETHOD GetActionTargetFolder(nsACString& aValue) override;
  NS_IMETHOD SetActionTargetFolder(const nsACString& aValue) override;
  NS_IMETHOD GetSpamFolderURI(nsACString& aValue) override;
  NS_IMETHOD GetPurge(PRBool* aValue) override;
  NS_IMETHOD SetPurge(PRBool aValue) override;
  NS_IMETHOD GetPurgeInterval(int32_t* aValue) override;
  NS_IMETHOD SetPurgeInterval(int32_t aValue) override;
  NS_IMETHOD GetUseWhiteList(PRBool* aValue) override;
  NS_IMETHOD SetUseWhiteList(PRBool aValue) override;
  NS_IMETHOD GetWhiteListAbURI(nsACString& aValue) override;
  NS_IMETHOD SetWhiteListAbURI(const nsACString& aValue) override;
  NS_IMETHOD GetManualMark(PRBool* aValue) override;
  NS_IMETHOD GetManualMarkMode(int32_t* aValue) override;
  NS_IMETHOD GetUseServerFilter(PRBool* aValue) override;
  NS_IMETHOD SetUseServerFilter(PRBool aValue) override;
  NS_IMETHOD GetServerFilterName(nsACString& aValue) override;
  NS_IMETHOD SetServerFilterName(const nsACString& aValue) override;
  NS_IMETHOD GetServerFilterFile(nsILocalFile** aFile) override;
  NS_IMETHOD GetServerFilterTrustFlags(int32_t* aValue) override;
  NS_IMETHOD SetServerFilterTrustFlags(int32_t aValue) override;
  NS_IMETHOD GetLoggingEnabled(PRBool* aValue) override;
  NS_IMETHOD GetLogStream(nsIOutputStream** aStream) override;
  NS_IMETHOD SetLogStream(nsIOutputStream* aStream) override;
  NS_IMETHOD LogJunkHit(nsIMsgDBHdr* aHdr, PRBool aMoved) override;
  NS_IMETHOD LogJunkString(const char* aString) override;
  NS_IMETHOD Clone(nsISpamSettings* aOther) override;
  NS_IMETHOD Initialize(nsIMsgIncomingServer* aServer) override;

  // A server filter name is a leaf name: the file is "<name>.sfd" in one
  // of the ISP directories, never a path.
  static bool IsLeafName(const nsACString& aName);

 private:
  ~nsSpamSettings() override;
  nsresult UpdateJunkFolderState();
  // Flags the current junk folder when the folder tree holds it.
  void FlagJunkFolder();

  int32_t mLevel = 0;
  int32_t mPurgeInterval = 14;
  int32_t mMoveTargetMode = 0;
  PRBool mPurge = PR_FALSE;
  PRBool mUseWhiteList = PR_FALSE;
  PRBool mMoveOnSpam = PR_FALSE;
  PRBool mUseServerFilter = PR_FALSE;
  nsCString mActionTargetAccount;
  nsCString mActionTargetFolder;
  nsCString mWhiteListAbURI;
  nsCString mCurrentJunkFolderURI;
  nsCString mServerFilterName;
  nsCOMPtr<nsILocalFile> mServerFilterFile;
  int32_t mServerFilterTrustFlags = 0;
  nsCOMPtr<nsIOutputStream> mLogStream;
  nsCOMPtr<nsILocalFile> mLogFile;
};
