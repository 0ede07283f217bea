// The file chooser. Headless: Show answers from the script of
// nsHeadlessFilePicker (see there); with no script it answers returnCancel.
#pragma once
#include "nsStringAPI.h"
#include "nsISimpleEnumerator.h"

#define NS_IFILEPICKER_IID {0xbbe1730c, 0x5726, 0x475d, {0x87, 0x4c, 0x35, 0x01, 0x5b, 0x54, 0x5d, 0x6a}}
#define NS_FILEPICKER_CONTRACTID "@zoduvid.ezu/filepicker;1"

class nsIDOMWindow;
class nsILocalFile;

class nsIFilePicker : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFILEPICKER_IID)
  enum : int16_t { modeOpen = 0, modeSave = 1, modeGetFolder = 2, modeOpenMultiple = 3 };
  enum : int16_t { returnOK = 0, returnCancel = 1, returnReplace = 2 };
  enum : int32_t {
    filterAll = 0x01,
    filterHTML = 0x02,
    filterText = 0x04,
    filterImages = 0x08,
    filterXML = 0x10,
    filterXUL = 0x20,
    filterApps = 0x40
  };
  NS_IMETHOD Init(nsIDOMWindow* aParent, const nsAString& aTitle, int16_t aMode) = 0;
  NS_IMETHOD AppendFilters(int32_t aFilterMask) = 0;
  // aFilter: patterns separated by "; ", e.g. "*.ldi; *.ldif".
  NS_IMETHOD AppendFilter(const nsAString& aTitle, const nsAString& aFilter) = 0;
  NS_IMETHOD GetDefaultString(nsAString& aValue) = 0;
  NS_IMETHOD SetDefaultString(const nsAString& aValue) = 0;
  NS_IMETHOD GetDefaultExtension(nsAString& aValue) = 0;
  NS_IMETHOD SetDefaultExtension(const nsAString& aValue) = 0;
  NS_IMETHOD GetFilterIndex(int32_t* aIndex) = 0;
  NS_IMETHOD SetFilterIndex(int32_t aIndex) = 0;
  NS_IMETHOD GetDisplayDirectory(nsILocalFile** aDirectory) = 0;
  NS_IMETHOD SetDisplayDirectory(nsILocalFile* aDirectory) = 0;
  // The chosen file; null before Show or after a cancel.
  NS_IMETHOD GetFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD GetFiles(nsISimpleEnumerator** aFiles) = 0;
  NS_IMETHOD Show(int16_t* aReturn) = 0;
};
