// The "file" scheme: local files as URLs and channels.
#pragma once
#include "nsIIOService.h"

class nsFileProtocolHandler final : public nsIFileProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIPROTOCOLHANDLER
  NS_IMETHOD NewFileURI(nsIFile* aFile, nsIURI** aResult) override;
  NS_IMETHOD GetFileFromURLSpec(const nsACString& aSpec, nsIFile** aResult) override;
  NS_IMETHOD GetURLSpecFromFile(nsIFile* aFile, nsACString& aResult) override;

 private:
  ~nsFileProtocolHandler() = default;
};
