// The command line handed to the "command-line-handler" handlers. Built
// from argv without the program name. Main thread only.
#pragma once
#include <vector>
#include "nsICommandLine.h"

class nsCommandLine final : public nsICommandLine {
 public:
  NS_DECL_ISUPPORTS

  nsCommandLine() = default;
  // aArgv[0] (the program) is skipped. Arguments are taken as UTF-8.
  nsresult Init(int aArgc, const char* const* aArgv, nsIFile* aWorkingDir, PRUint32 aState);

  NS_IMETHOD GetLength(PRInt32* aLength) override;
  NS_IMETHOD GetArgument(PRInt32 aIndex, nsAString& aResult) override;
  NS_IMETHOD FindFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRInt32* aResult) override;
  NS_IMETHOD RemoveArguments(PRInt32 aStart, PRInt32 aEnd) override;
  NS_IMETHOD HandleFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRBool* aResult) override;
  NS_IMETHOD HandleFlagWithParam(const nsAString& aFlag, PRBool aCaseSensitive, nsAString& aResult) override;
  NS_IMETHOD GetState(PRUint32* aState) override;
  NS_IMETHOD GetPreventDefault(PRBool* aResult) override;
  NS_IMETHOD SetPreventDefault(PRBool aValue) override;
  NS_IMETHOD GetWorkingDirectory(nsIFile** aResult) override;
  NS_IMETHOD ResolveFile(const nsAString& aArgument, nsIFile** aResult) override;

 private:
  ~nsCommandLine() override = default;

  std::vector<nsString> mArgs;
  nsCOMPtr<nsIFile> mWorkingDir;
  PRUint32 mState = STATE_INITIAL_LAUNCH;
  PRBool mPreventDefault = PR_FALSE;
};

// Calls each handler of the category "command-line-handler", in entry-name
// order, until one sets preventDefault. A handler that fails or cannot be
// created is skipped.
nsresult TW_RunCommandLineHandlers(nsICommandLine* aCommandLine);

class nsICategoryManager;
// The entry names of a category, in the manager's order.
std::vector<nsCString> TW_CategoryEntryNames(nsICategoryManager* aCategories, const char* aCategory);
