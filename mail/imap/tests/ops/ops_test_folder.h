// A folder for the operation tests that answers the server's user name and
// keeps its ACL flag word, as the IMAP folder does.
#pragma once

#include <string>

#include "nsIImapMailFolderSink.h"
#include "nsIMsgFolder.h"

class OpsFolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
class OpsSinkStubs : public nsIImapMailFolderSink {
 public:
#include "nsIImapMailFolderSink_stubs.inc"
};

class RightsFolder final : public OpsFolderStubs, public OpsSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string user = "Alice";
  bool hasUser = true;
  uint32_t aclFlags = 0xFFFFFFFF;
  int aclWrites = 0;
  NS_IMETHOD GetUsername(nsACString& aUser) override {
    if (!hasUser) return NS_ERROR_FAILURE;
    aUser.Assign(user.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetAclFlags(uint32_t* aFlags) override {
    *aFlags = aclFlags;
    return NS_OK;
  }
  NS_IMETHOD SetAclFlags(uint32_t aFlags) override {
    aclFlags = aFlags;
    ++aclWrites;
    return NS_OK;
  }

 private:
  ~RightsFolder() override = default;
};
