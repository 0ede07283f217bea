// Charset names: preferred (MIME) names, the ICU converter behind each,
// and the per-charset data the converter manager reports.
#pragma once
#include "nsStringAPI.h"

namespace tw_intl {

// The preferred name of a charset or alias; false when no converter
// knows it. Extra converters registered by category are their own
// preferred name.
bool GetPreferredCharsetName(const nsACString& aName, nsACString& aPreferred);
// The ICU converter name for a preferred name, for decoding or encoding.
nsCString IcuDecoderName(const nsACString& aPreferred);
nsCString IcuEncoderName(const nsACString& aPreferred);
// Language group ("x-western" ...) of a preferred name.
const char* LangGroupOf(const nsACString& aPreferred);
// True when a character may take more than one byte.
bool IsMultibyteCharset(const nsACString& aPreferred);
// "Western (ISO-8859-1)".
nsCString TitleOf(const nsACString& aPreferred);

}  // namespace tw_intl
