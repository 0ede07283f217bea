/*
 * Turns the manifest text into a list of actions by cutting it up in place: lines first, then the
 * keyword, then the quoted arguments. All three levels use NextToken, which writes zero bytes into
 * the text, so no strings are copied and the actions keep pointers into the buffer.
 */
#include "Manifest.h"

#include <cstring>
#include <memory>
#include <new>

#include "Actions.h"
#include "UpdaterCommon.h"

char* NextToken(const char* aDelimiters, char** aCursor) {
  if (!aCursor || !*aCursor) return nullptr;
  char* p = *aCursor;
  while (*p && strchr(aDelimiters, *p)) ++p;
  // Runs of delimiters are skipped whole, so a token is never empty.
  if (!*p) {
    *aCursor = p;
    return nullptr;
  }
  char* token = p;
  while (*p && !strchr(aDelimiters, *p)) ++p;
  if (*p) {
    *p = '\0';
    *aCursor = p + 1;
  } else {
    *aCursor = nullptr;
  }
  return token;
}

int32_t ParseQuotedArgs(char* aCursor, char** aArgs[], int aCount) {
  char* cursor = aCursor;
  for (int i = 0; i < aCount; ++i) {
    // After the first argument in "a" "b" the cursor stands on the blank; this call consumes it
    // together with the next opening quote. With "a""b" it would swallow b instead, and the
    // missing argument is a syntax error.
    if (i > 0 && !NextToken("\"", &cursor)) return UPD_ERR_SYNTAX;
    char* arg = NextToken("\"", &cursor);
    if (!arg) return UPD_ERR_SYNTAX;
    // Nothing vouches for the archive: keep it inside the installation.
    if (!IsConfinedPath(arg)) return UPD_ERR_SYNTAX;
    *aArgs[i] = arg;
  }
  return UPD_OK;
}

namespace {

// Keywords are case-sensitive. Sets *aStatus to 5 for an unknown keyword
// and to 1 when the action cannot be allocated.
Action* CreateAction(const char* aKeyword, int32_t* aStatus) {
  Action* action;
  if (strcmp(aKeyword, "add") == 0) {
    action = new (std::nothrow) AddFile();
  } else if (strcmp(aKeyword, "remove") == 0) {
    action = new (std::nothrow) RemoveFile();
  } else if (strcmp(aKeyword, "patch") == 0) {
    action = new (std::nothrow) PatchFile();
  } else if (strcmp(aKeyword, "add-if") == 0) {
    action = new (std::nothrow) AddIfFile();
  } else if (strcmp(aKeyword, "patch-if") == 0) {
    action = new (std::nothrow) PatchIfFile();
  } else {
    *aStatus = UPD_ERR_SYNTAX;
    return nullptr;
  }
  *aStatus = action ? UPD_OK : UPD_ERR_MEMORY;
  return action;
}

}  // namespace

int32_t ParseManifest(char* aText, ActionList* aList) {
  char* cursor = aText;
  while (char* line = NextToken("\r\n", &cursor)) {
    if (line[0] == '#') continue;
    char* lineCursor = line;
    char* keyword = NextToken(" \t", &lineCursor);
    // A line of only blanks or tabs ends up here and is an error, unlike an empty line.
    if (!keyword) return UPD_ERR_SYNTAX;
    int32_t status;
    // Owns the action until Append takes it over, so a failed Parse frees it. Actions appended
    // earlier stay with the list.
    std::unique_ptr<Action> action(CreateAction(keyword, &status));
    if (!action) return status;
    status = action->Parse(lineCursor);
    if (status != UPD_OK) return status;
    aList->Append(action.release());
  }
  return UPD_OK;
}
