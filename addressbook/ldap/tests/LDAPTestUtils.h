// A listener that records what the connection delivers, and helpers to
// reach a connection and an operation in the tests.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsILDAPConnection.h"
#include "nsILDAPMessage.h"
#include "nsILDAPOperation.h"
#include "nsILDAPURL.h"

struct SeenMessage {
  int32_t type = -1;
  int32_t code = -1;
  std::string dn;
  std::vector<std::string> attributes;
  std::string errorMessage;
  std::vector<std::u16string> cnValues;  // GetValues of "cn"
  bool onMainThread = false;
};

class RecordingListener final : public nsILDAPMessageListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnLDAPMessage(nsILDAPMessage* aMessage) override;
  NS_IMETHOD OnLDAPInit(nsILDAPConnection* aConnection, nsresult aStatus) override;

  // Spins the main thread's events until the init call or a final message came.
  bool WaitInit(uint32_t aMs = 15000);
  bool WaitFinal(size_t aFinals = 1, uint32_t aMs = 15000);
  std::vector<SeenMessage> Messages();
  size_t Finals();
  nsresult initStatus = NS_ERROR_NOT_INITIALIZED;
  bool initDone = false;

 private:
  ~RecordingListener() override = default;
  std::mutex mLock;
  std::vector<SeenMessage> mMessages;
  size_t mFinals = 0;
};

std::string Spec(const char* aScheme, const char* aHost, uint16_t aPort, const std::string& aRest);
nsCOMPtr<nsILDAPURL> MakeURL(const std::string& aSpec);
// A connection that has called its listener's OnLDAPInit (any status).
nsCOMPtr<nsILDAPConnection> Connect(const std::string& aSpec, RecordingListener* aListener,
                                    const std::string& aBindName = "", uint32_t aVersion = 3);
nsCOMPtr<nsILDAPOperation> NewOperation(nsILDAPConnection* aConnection, nsILDAPMessageListener* aListener);
