// The program's arguments as handlers see them. A flag is an argument
// written "-name" or "--name"; FindFlag and HandleFlag take the bare name.
// Handlers remove what they consume so later handlers do not act on it.
#pragma once
#include "nsIFile.h"
#include "nsStringAPI.h"

#define NS_ICOMMANDLINE_IID {0x0a0eed12, 0x39dc, 0x4c15, {0x94, 0x16, 0xd1, 0x4c, 0x64, 0x64, 0x8b, 0x5c}}
#define NS_ICOMMANDLINEHANDLER_IID {0x76b69ea3, 0xb2ea, 0x466c, {0x92, 0x62, 0xc9, 0x2f, 0xfa, 0xd1, 0x04, 0xbd}}
#define NS_COMMANDLINE_CID {0xf08f6b8e, 0x3eac, 0x4df7, {0xb0, 0xf6, 0x03, 0xe2, 0x8b, 0xd4, 0xae, 0x34}}
#define NS_COMMANDLINE_CONTRACTID "@zoduvid.ezu/toolkit/command-line;1"
#define NS_COMMANDLINE_HANDLER_CATEGORY "command-line-handler"

class nsICommandLine : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOMMANDLINE_IID)

  enum : PRUint32 { STATE_INITIAL_LAUNCH = 0, STATE_REMOTE_AUTO = 1, STATE_REMOTE_EXPLICIT = 2 };

  NS_IMETHOD GetLength(PRInt32* aLength) = 0;
  // NS_ERROR_INVALID_ARG outside 0 .. length-1.
  NS_IMETHOD GetArgument(PRInt32 aIndex, nsAString& aResult) = 0;
  // Index of the flag, or -1.
  NS_IMETHOD FindFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRInt32* aResult) = 0;
  // Removes the arguments aStart .. aEnd inclusive.
  NS_IMETHOD RemoveArguments(PRInt32 aStart, PRInt32 aEnd) = 0;
  // Whether the flag was present; every occurrence is removed.
  NS_IMETHOD HandleFlag(const nsAString& aFlag, PRBool aCaseSensitive, PRBool* aResult) = 0;
  // The argument after the flag (both removed); empty when the flag is
  // absent. NS_ERROR_INVALID_ARG when the flag is last or followed by a flag.
  NS_IMETHOD HandleFlagWithParam(const nsAString& aFlag, PRBool aCaseSensitive, nsAString& aResult) = 0;
  NS_IMETHOD GetState(PRUint32* aState) = 0;
  // Set by a handler that did the launch's work (no default window).
  NS_IMETHOD GetPreventDefault(PRBool* aResult) = 0;
  NS_IMETHOD SetPreventDefault(PRBool aValue) = 0;
  // The folder the program was started in.
  NS_IMETHOD GetWorkingDirectory(nsIFile** aResult) = 0;
  // An argument as a file: absolute, or relative to the working directory.
  NS_IMETHOD ResolveFile(const nsAString& aArgument, nsIFile** aResult) = 0;
};

class nsICommandLineHandler : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICOMMANDLINEHANDLER_IID)
  NS_IMETHOD Handle(nsICommandLine* aCommandLine) = 0;
  // Lines of "  -flag   text\n" for --help.
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) = 0;
};
