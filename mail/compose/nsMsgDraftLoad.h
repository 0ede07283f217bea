// Reopens a stored message in a compose window through the MIME draft
// rebuild: drafts and forwards inline (output type 6), templates (7).
#pragma once
#include <string>

#include "nscore.h"

class nsIMsgIdentity;

nsresult MsgLoadDraftOrTemplate(const std::string& aMessageURI, int32_t aOutputType, nsIMsgIdentity* aIdentity,
                                bool aForwardInline);
