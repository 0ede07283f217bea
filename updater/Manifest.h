// The manifest "update.manifest": one action per line, a keyword and its
// arguments in double quotes, "#" comments, empty lines ignored.
#pragma once

#include <cstdint>

class ActionList;

// Tokenizer over a writable text. Skips delimiters, returns the token and
// overwrites the delimiter that ends it with a zero byte. *aCursor moves past
// it; it becomes null when the text ends inside the token. Returns null (and
// leaves the cursor at the end) when only delimiters remain, or when
// *aCursor is null.
char* NextToken(const char* aDelimiters, char** aCursor);

// Reads aCount quoted arguments from the text after a keyword. Between two
// arguments there must be a separator token. Every argument must be a
// confined path (relative, no ".." component). Status code.
int32_t ParseQuotedArgs(char* aCursor, char** aArgs[], int aCount);

// Parses the whole manifest text (modified in place; the actions point into
// it, so it must outlive the list). The first error stops parsing.
int32_t ParseManifest(char* aText, ActionList* aList);
