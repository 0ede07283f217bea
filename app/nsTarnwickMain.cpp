// The launcher: finds the real executable, reads "application.ini" beside
// it and hands over to the platform's start-up.
#include <cstdarg>
#include <cstdio>

#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsImapModule.h"
#include "nsImportModule.h"
#include "nsLDAPModule.h"
#include "nsMailCompsModule.h"
#include "nsMailFoundationModule.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgViewsModule.h"
#include "nsNewsModule.h"
#include "nsISmtpService.h"
#include "nsWalletModule.h"
#include "nsXPCOMInit.h"
#include "nsXULAppAPI.h"

// The program's components, registered in this order at start-up.
static const TWModuleRegistrar kProductModules[] = {NS_RegisterMorkModule,       NS_RegisterMailFoundationModule,
                                                    NS_RegisterMimeCodecModule,  NS_RegisterMsgDBModule,
                                                    NS_RegisterMsgSessionModule, NS_RegisterMailModule,
                                                    NS_RegisterMailLocalModule,  NS_RegisterMsgSearchModule,
                                                    NS_RegisterComposeModule,    NS_RegisterNewsModule,
                                                    NS_RegisterAddressBookModule, NS_RegisterLDAPModule,
                                                    NS_RegisterImportModule,
                                                    NS_RegisterWalletModule,     NS_RegisterMsgViewsModule,
                                                    NS_RegisterMailCompsModule,  NS_RegisterImapModule};

// Writes exactly what it is given: no newline, no program name.
static void PrintError(const char* aFormat, ...) {
  va_list args;
  va_start(args, aFormat);
  vfprintf(stderr, aFormat, args);
  va_end(args);
}

int main(int argc, char* argv[]) {
  TW_SetProductModules(kProductModules, sizeof(kProductModules) / sizeof(kProductModules[0]));
  nsILocalFile* appini = nullptr;
  nsresult rv = XRE_GetBinaryPath(argv[0], &appini);
  if (NS_FAILED(rv)) {
    PrintError("Couldn't calculate the application directory.");
    return 255;
  }
  appini->SetNativeLeafName(NS_LITERAL_CSTRING("application.ini"));

  nsXREAppData* appData = nullptr;
  rv = XRE_CreateAppData(appini, &appData);
  if (NS_FAILED(rv)) {
    NS_RELEASE(appini);
    PrintError("Couldn't read application.ini");
    return 255;
  }

  int result = XRE_main(argc, argv, appData);
  XRE_FreeAppData(appData);
  NS_RELEASE(appini);
  return result;
}
