// Whether this program is the desktop's default handler of mail, news and
// feed links, and making it so. The handler command is this program,
// quoted as a desktop entry's Exec wants it, followed by the URL field
// code, so a link always arrives as one argument whatever it holds.
#pragma once
#include <string>

#include "nsCOMPtr.h"
#include "nsIGConfService.h"
#include "nsIShellService.h"

#define NS_MAILGNOMEINTEGRATION_CID {0x9b924b23, 0x484c, 0x460b, {0xb7, 0x18, 0x7d, 0x36, 0x91, 0x60, 0xfe, 0x2c}}

class nsMailGNOMEIntegration final : public nsIShellService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD IsDefaultClient(PRBool aStartupCheck, uint16_t aApps, PRBool* aIsDefault) override;
  NS_IMETHOD SetDefaultClient(PRBool aForAllUsers, uint16_t aApps) override;
  NS_IMETHOD GetShouldCheckDefaultClient(PRBool* aResult) override;
  NS_IMETHOD SetShouldCheckDefaultClient(PRBool aValue) override;

  nsMailGNOMEIntegration() = default;
  nsresult Init();

  // The command a scheme's handler is set to for aAppPath.
  static std::string HandlerCommand(const std::string& aAppPath);

 private:
  ~nsMailGNOMEIntegration() = default;
  bool CheckHandlerMatchesAppName(const std::string& aProgram) const;
  bool CheckSchemes(const char* const* aSchemes);

  nsCOMPtr<nsIGConfService> mGConf;
  bool mUseLocaleFilenames = false;
  bool mStartupCheckDone = false;
  std::string mAppPath;
};
