// Character references: the HTML 4 named set, the legacy names that may
// omit their semicolon, and numeric references with the usual repairs.
#pragma once
#include <string_view>
#include "nsStringAPI.h"

// Decodes the reference starting at aText[aPos] (which is '&'). On success
// appends the characters to aOut, sets aPos past the reference and returns
// true; otherwise leaves both alone. In attribute values a reference
// without semicolon followed by a letter, digit or '=' is left as text.
bool NS_DecodeHTMLReference(std::u16string_view aText, size_t& aPos, bool aInAttribute, nsString& aOut);

// The whole text with its references decoded.
void NS_DecodeHTMLReferences(std::u16string_view aText, bool aInAttribute, nsString& aOut);

// Appends a code point as UTF-16.
void NS_AppendCodePoint(uint32_t aCodePoint, nsString& aOut);
