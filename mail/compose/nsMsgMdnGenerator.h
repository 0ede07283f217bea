// The return-receipt generator: decides from the identity's or the global
// policy whether a message that asks for a receipt gets one, writes the
// report into "mdnmsg" and sends it through the SMTP service.
#pragma once
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgMdnGenerator.h"
#include "nsIUrlListener.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgIdentity;
class nsIMsgIncomingServer;

// What Process decided, for the callers that report it.
struct nsMdnOutcome {
  enum Decision { kNone, kAuto, kAskedYes, kAskedNo } decision = kNone;
  std::string disposition;  // the word sent; empty without a report
  std::string requester;    // the bare mailbox the report went to
  bool sending = false;     // a report was handed to SMTP
  bool done = false;        // its URL ended
  nsresult status = NS_OK;  // of the send
};

// The parts of a mailbox address, for comparing two whole.
bool MdnSameMailbox(const std::string& aA, const std::string& aB);

class nsMsgMdnGenerator final : public nsIMsgMdnGenerator, public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Process(int32_t aType, nsIMsgWindow* aWindow, nsIMsgFolder* aFolder, nsMsgKey aKey,
                     nsIMimeHeaders* aHeaders, PRBool aAutoAction) override;
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;

  const nsMdnOutcome& Outcome() const { return mOutcome; }

 private:
  ~nsMsgMdnGenerator();
  bool Decide();
  nsresult CreateAndSend();
  nsresult WriteReport(std::string& aOut);
  std::string Header(const char* aName, bool aAll = false);
  void RemoveFile();

  int32_t mType = 0;
  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  nsCOMPtr<nsIMsgIdentity> mIdentity;
  nsCOMPtr<nsIMimeHeaders> mHeaders;
  nsCOMPtr<nsIFile> mFile;
  std::string mRawHeaders;
  std::string mCharset;
  std::string mEmail;
  std::string mReceiptTo;  // the requester's one mailbox
  bool mAutoAction = false;
  bool mAutoSend = false;
  bool mReallySend = false;
  nsMdnOutcome mOutcome;
};

nsresult NS_RegisterMdnModule();
