// The news-message URI functions and the article keys they carry.
#pragma once

#include <string_view>

#include "MailNewsTypes.h"
#include "nsStringAPI.h"

// A decimal key of at most ten digits below nsMsgKey_None.
bool ParseNewsKey(std::string_view aText, nsMsgKey& aKey);
// news://host/group to news-message://host/group.
nsresult MakeNewsMessageURI(const nsACString& aNewsUri, nsACString& aMessageUri);
// news-message://host/group#key to news://host/group and the key, which
// ends at the first "?" or "&".
nsresult SplitNewsMessageURI(const char* aMessageUri, nsACString& aBaseUri, nsMsgKey* aKey);
