// The news-message URI functions and the article keys they carry.
#pragma once

#include <string_view>

#include "MailNewsTypes.h"
#include "nsStringAPI.h"

class nsIFile;
class nsILocalFile;

// A decimal key of at most ten digits below nsMsgKey_None.
bool ParseNewsKey(std::string_view aText, nsMsgKey& aKey);
// news://host/group to news-message://host/group.
nsresult MakeNewsMessageURI(const nsACString& aNewsUri, nsACString& aMessageUri);
// news-message://host/group#key to news://host/group and the key, which
// ends at the first "?" or "&".
nsresult SplitNewsMessageURI(const char* aMessageUri, nsACString& aBaseUri, nsMsgKey* aKey);

// The directory a file preference pair names (else the directory key
// aDirKey), made for this user alone (0700) when missing; both preferences
// are written back when they were missing or the directory was made.
nsresult GetNewsDirectoryPref(const char* aRelPref, const char* aAbsPref, const char* aDirKey, nsILocalFile** aDir);

// aText as the whole new content of aFile, replacing it at once (a failure
// leaves the old file), mode 0600 whatever the old file's was.
nsresult WriteNewsFileWhole(nsIFile* aFile, const nsACString& aText);
