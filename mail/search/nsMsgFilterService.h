// The filter service: opens and saves rules files and hands out
// temporary lists.
#pragma once

#include "nsMsgFilterCore.h"

class nsMsgFilterService final : public nsIMsgFilterService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenFilterList(nsILocalFile* aFile, nsIMsgFolder* aRootFolder, nsIMsgWindow* aMsgWindow,
                            nsIMsgFilterList** aResult) override;
  NS_IMETHOD CloseFilterList(nsIMsgFilterList* aList) override;
  NS_IMETHOD SaveFilterList(nsIMsgFilterList* aList, nsILocalFile* aFile) override;
  NS_IMETHOD CancelFilterList(nsIMsgFilterList* aList) override;
  NS_IMETHOD GetTempFilterList(nsIMsgFolder* aFolder, nsIMsgFilterList** aResult) override;
  NS_IMETHOD ApplyFiltersToFolders(nsIMsgFilterList* aList, nsISupportsArray* aFolders,
                                   nsIMsgWindow* aMsgWindow) override;

 private:
  ~nsMsgFilterService() override = default;
  nsresult BackUpFilterFile(nsILocalFile* aFile);
};

// Shows the named text of the filter bundle through the window's prompt
// (nothing without a window).
void ThrowFilterAlert(nsIMsgWindow* aMsgWindow, const char* aName);
