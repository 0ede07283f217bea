// The headless file chooser ("@zoduvid.ezu/filepicker;1"). Every Show is
// recorded and answered from one process-wide script.
//
// Test use:
//   nsHeadlessFilePicker::PushAnswer(nsIFilePicker::returnOK, u"/tmp/out.ldi");
//   ... code under test shows a picker ...
//   std::vector<nsFilePickerRecord> log = nsHeadlessFilePicker::TakeLog();
//
// With the script empty Show answers returnCancel and no file. A
// modeOpenMultiple answer may carry several paths.
#pragma once
#include <mutex>
#include <utility>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIFilePicker.h"
#include "nsILocalFile.h"

struct nsFilePickerRecord {
  nsString title;
  int16_t mode = 0;
  std::vector<std::pair<nsString, nsString>> filters;  // title, patterns
  nsString defaultString;
  nsString defaultExtension;
  int32_t filterIndex = 0;
  nsString displayDirectory;  // path, empty when none was set
  bool hasParent = false;
};

class nsHeadlessFilePicker final : public nsIFilePicker {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIDOMWindow* aParent, const nsAString& aTitle, int16_t aMode) override;
  NS_IMETHOD AppendFilters(int32_t aFilterMask) override;
  NS_IMETHOD AppendFilter(const nsAString& aTitle, const nsAString& aFilter) override;
  NS_IMETHOD GetDefaultString(nsAString& aValue) override;
  NS_IMETHOD SetDefaultString(const nsAString& aValue) override;
  NS_IMETHOD GetDefaultExtension(nsAString& aValue) override;
  NS_IMETHOD SetDefaultExtension(const nsAString& aValue) override;
  NS_IMETHOD GetFilterIndex(int32_t* aIndex) override;
  NS_IMETHOD SetFilterIndex(int32_t aIndex) override;
  NS_IMETHOD GetDisplayDirectory(nsILocalFile** aDirectory) override;
  NS_IMETHOD SetDisplayDirectory(nsILocalFile* aDirectory) override;
  NS_IMETHOD GetFile(nsILocalFile** aFile) override;
  NS_IMETHOD GetFiles(nsISimpleEnumerator** aFiles) override;
  NS_IMETHOD Show(int16_t* aReturn) override;

  static void PushAnswer(int16_t aResult, const nsAString& aPath);
  static void PushAnswer(int16_t aResult, const std::vector<nsString>& aPaths);
  static std::vector<nsFilePickerRecord> TakeLog();
  static void Reset();

 private:
  ~nsHeadlessFilePicker() override = default;
  nsFilePickerRecord mRecord;
  nsCOMPtr<nsILocalFile> mDisplayDirectory;
  std::vector<nsCOMPtr<nsILocalFile>> mFiles;
};
