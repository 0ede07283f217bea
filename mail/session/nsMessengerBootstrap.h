// The mail window's way in: the "-mail" and "-options" command line, a
// message URI or a message file as a bare argument, and the window
// service that opens a folder or a message.
#pragma once
#include "nsICommandLine.h"
#include "nsIMessengerWindowService.h"

class nsMessengerBootstrap final : public nsICommandLineHandler, public nsIMessengerWindowService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Handle(nsICommandLine* aCommandLine) override;
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) override;
  NS_IMETHOD OpenMessengerWindowWithUri(const char* aWindowType, const char* aFolderURI, nsMsgKey aMessageKey) override;

  nsMessengerBootstrap() = default;

  // An argument longer than this is not taken for a URI or a file.
  static constexpr size_t kMaxArgumentBytes = 64 * 1024;

 private:
  ~nsMessengerBootstrap() = default;
  nsresult OpenMessageURI(const nsCString& aURI);
  nsresult OpenMessageFile(nsICommandLine* aCommandLine, const nsString& aArgument);
  nsresult OpenMainWindow(const nsString& aArgument);
};

// The category entries of the program's command-line handlers.
nsresult NS_RegisterMailCommandLineHandlers();
