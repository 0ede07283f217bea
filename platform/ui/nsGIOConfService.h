// The desktop configuration service over GIO's default applications.
#pragma once
#include "nsIGConfService.h"

class nsGIOConfService final : public nsIGConfService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetAppForProtocol(const nsACString& aScheme, PRBool* aEnabled, nsACString& aCommand) override;
  NS_IMETHOD SetAppForProtocol(const nsACString& aScheme, const nsACString& aCommand) override;

 private:
  ~nsGIOConfService() = default;
};
