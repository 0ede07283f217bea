/*
 * Holds the program's arguments as a list that handlers search and consume. Init must fill it
 * first; TW_RunCommandLineHandlers then passes the one object to the registered handlers in turn.
 * The two HandleFlag methods find an argument through FindFlag and take it out through
 * RemoveArguments, so what one handler consumes is gone for the next. An index is therefore good
 * only until the next removal.
 */
#include "nsCommandLine.h"

#include <algorithm>
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsILocalFile.h"
#include "nsISupportsPrimitives.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(CmdLineLog, "CommandLine")

NS_IMPL_ISUPPORTS(nsCommandLine, nsICommandLine)

namespace {
// Folds ASCII letters only: 'A' (65) becomes 'a' (97), while an accented letter must match exactly
// even when case is ignored.
char16_t Lower(char16_t c) { return c >= 'A' && c <= 'Z' ? char16_t(c + 32) : c; }

// "-flag" or "--flag" against the bare name.
bool MatchesFlag(const nsString& aArg, const nsAString& aFlag, bool aCaseSensitive) {
  size_t start = 0;
  if (aArg.size() >= 2 && aArg[0] == '-' && aArg[1] == '-') start = 2;
  else if (!aArg.empty() && aArg[0] == '-') start = 1;
  else return false;
  // start never exceeds the argument's length, so this cannot wrap. "--Foo" against "foo" gives 5
  // - 2 = 3 and goes on to the letters; "--foo=1" gives 5 and fails.
  if (aArg.size() - start != aFlag.size()) return false;
  for (size_t i = 0; i < aFlag.size(); i++) {
    char16_t a = aArg[start + i], b = aFlag[i];
    if (aCaseSensitive ? a != b : Lower(a) != Lower(b)) return false;
  }
  return true;
}

// A lone "-" is not a flag, so HandleFlagWithParam accepts it as a value.
bool IsFlag(const nsString& aArg) { return aArg.size() > 1 && aArg[0] == '-'; }
}  // namespace

nsresult nsCommandLine::Init(int aArgc, const char* const* aArgv, nsIFile* aWorkingDir, PRUint32 aState) {
  mArgs.clear();
  // A null entry becomes an empty argument rather than being dropped, so mArgs[i - 1] always
  // stands for aArgv[i].
  for (int i = 1; i < aArgc; i++) mArgs.push_back(NS_ConvertUTF8toUTF16(aArgv[i] ? aArgv[i] : ""));
  mWorkingDir = aWorkingDir;
  mState = aState;
  mPreventDefault = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::GetLength(PRInt32* aLength) {
  NS_ENSURE_ARG_POINTER(aLength);
  *aLength = PRInt32(mArgs.size());
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::GetArgument(PRInt32 aIndex, nsAString& aResult) {
  if (aIndex < 0 || size_t(aIndex) >= mArgs.size()) return NS_ERROR_INVALID_ARG;
  aResult = mArgs[size_t(aIndex)];
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::FindFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRInt32* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = -1;
  for (size_t i = 0; i < mArgs.size(); i++) {
    if (MatchesFlag(mArgs[i], aFlag, aCaseSensitive)) {
      *aResult = PRInt32(i);
      break;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::RemoveArguments(PRInt32 aStart, PRInt32 aEnd) {
  if (aStart < 0 || aEnd < aStart || size_t(aEnd) >= mArgs.size()) return NS_ERROR_INVALID_ARG;
  // aEnd is inclusive but erase takes an exclusive end, hence the + 1: a call with 1 and 2 removes
  // two arguments.
  mArgs.erase(mArgs.begin() + aStart, mArgs.begin() + aEnd + 1);
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::HandleFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  for (;;) {
    PRInt32 found;
    // Each removal moves the later arguments down, so the search starts afresh. Every pass drops
    // one argument, which ends the loop once all repeats are consumed.
    FindFlag(aFlag, aCaseSensitive, &found);
    if (found < 0) break;
    RemoveArguments(found, found);
    *aResult = PR_TRUE;
  }
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::HandleFlagWithParam(const nsAString& aFlag, PRBool aCaseSensitive, nsAString& aResult) {
  aResult.clear();
  PRInt32 found;
  FindFlag(aFlag, aCaseSensitive, &found);
  if (found < 0) {
    // A void string with NS_OK means the flag is absent, as opposed to the error for a flag
    // without a value.
    aResult.SetIsVoid(true);
    return NS_OK;
  }
  size_t next = size_t(found) + 1;
  // On this error the flag stays in the list; "-5" is refused as a value too. With "-width 300 x",
  // found is 0 and next is 1, and removing both leaves "x".
  if (next >= mArgs.size() || IsFlag(mArgs[next])) return NS_ERROR_INVALID_ARG;
  aResult = mArgs[next];
  RemoveArguments(found, PRInt32(next));
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::GetState(PRUint32* aState) {
  NS_ENSURE_ARG_POINTER(aState);
  *aState = mState;
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::GetPreventDefault(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mPreventDefault;
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::SetPreventDefault(PRBool aValue) {
  mPreventDefault = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsCommandLine::GetWorkingDirectory(nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!mWorkingDir) return NS_ERROR_NOT_INITIALIZED;
  // The caller gets a clone, so changing it does not move the directory ResolveFile works from.
  return mWorkingDir->Clone(aResult);
}

NS_IMETHODIMP nsCommandLine::ResolveFile(const nsAString& aArgument, nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  NS_ConvertUTF16toUTF8 arg(aArgument);
  nsCOMPtr<nsILocalFile> file;
  nsresult rv;
  if (!arg.empty() && arg[0] == '/') {
    rv = NS_NewNativeLocalFile(arg, PR_TRUE, getter_AddRefs(file));
  } else {
    if (!mWorkingDir) return NS_ERROR_NOT_INITIALIZED;
    nsCString base;
    mWorkingDir->GetNativePath(base);
    // From "/home/u", "docs/a.txt" becomes "/home/u/docs/a.txt"; an empty argument gives the
    // directory itself.
    rv = NS_NewNativeLocalFile(nsCString(base + "/" + arg), PR_TRUE, getter_AddRefs(file));
  }
  NS_ENSURE_SUCCESS(rv, rv);
  file->Normalize();
  file.forget(aResult);
  return NS_OK;
}

std::vector<nsCString> TW_CategoryEntryNames(nsICategoryManager* aCategories, const char* aCategory) {
  std::vector<nsCString> names;
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (NS_FAILED(aCategories->EnumerateCategory(aCategory, getter_AddRefs(entries))) || !entries) return names;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsISupportsCString> name = do_QueryInterface(item);
    nsCString entry;
    if (name && NS_SUCCEEDED(name->GetData(entry))) names.push_back(entry);
  }
  return names;
}

nsresult TW_RunCommandLineHandlers(nsICommandLine* aCommandLine) {
  NS_ENSURE_ARG_POINTER(aCommandLine);
  nsresult rv;
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  std::vector<nsCString> names = TW_CategoryEntryNames(catman, NS_COMMANDLINE_HANDLER_CATEGORY);
  // The order is by text, not by number: "b-10" runs before "b-9".
  std::sort(names.begin(), names.end());
  for (auto& entry : names) {
    nsCString contract;
    if (NS_FAILED(catman->GetCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, entry.get(), getter_Copies(contract))))
      continue;
    nsCOMPtr<nsICommandLineHandler> handler = do_GetService(contract.get(), &rv);
    if (!handler) {
      PR_LOG(CmdLineLog(), PR_LOG_WARNING, ("no handler %s (%s): 0x%08x", entry.get(), contract.get(), rv));
      continue;
    }
    rv = handler->Handle(aCommandLine);
    PR_LOG(CmdLineLog(), PR_LOG_DEBUG, ("handler %s: 0x%08x", entry.get(), rv));
    PRBool prevent = PR_FALSE;
    // Read after each handler that ran, even one that failed, so a failing handler can still end
    // the run. Handler results are only logged and do not reach the caller.
    aCommandLine->GetPreventDefault(&prevent);
    if (prevent) break;
  }
  return NS_OK;
}
