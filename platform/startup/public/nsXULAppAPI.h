// The program's start-up: the application-data record read from
// "application.ini", the executable lookup and XRE_main, which runs the
// whole application and returns its exit status.
#pragma once
#include "nsILocalFile.h"

struct nsXREAppData {
  PRUint32 size;               // sizeof(nsXREAppData)
  nsILocalFile* directory;     // owning reference: the application's folder
  char* vendor;                // [App] Vendor
  char* name;                  // [App] Name (required)
  char* version;               // [App] Version
  char* buildID;               // [App] BuildID (required)
  char* ID;                    // [App] ID
  char* copyright;             // [App] Copyright
  char* profile;               // [App] Profile: the profile folder's name under $HOME
  char* minVersion;            // [Gecko] MinVersion (required)
  char* maxVersion;            // [Gecko] MaxVersion
  PRUint32 flags;              // NS_XRE_* below
};

// [XRE] EnableProfileMigrator=1: a new default profile is offered to the
// profile migrator.
#define NS_XRE_ENABLE_PROFILE_MIGRATOR (1u << 1)

// Test hook: the profile used when no -profile is given is
// $HOME/.<profile>/default, <profile> being [App] Profile or the lower-case
// name.
// The running executable from argv[0]: its real path when argv[0]
// resolves, else the first PATH entry holding it. NS_ERROR_FAILURE when
// neither works, NS_ERROR_OUT_OF_MEMORY when PATH cannot be copied.
nsresult XRE_GetBinaryPath(const char* aArgv0, nsILocalFile** aResult);
// Reads the INI file into a new record (free with XRE_FreeAppData). The
// record's directory is the INI file's folder.
nsresult XRE_CreateAppData(nsILocalFile* aINIFile, nsXREAppData** aAppData);
void XRE_FreeAppData(nsXREAppData* aAppData);
// Update check, profile, platform start, command-line handlers, event
// loop, shutdown. Returns the exit status.
int XRE_main(int argc, char* argv[], const nsXREAppData* aAppData);
