/*
 * Stands in for a file dialog by replaying queued answers. Callers configure a picker, which
 * collects its settings in mRecord; Show then logs a copy of that record, takes the oldest queued
 * answer and turns its paths into files for GetFile and GetFiles. The queue and the log are shared
 * by all pickers under one mutex, while the settings and chosen files belong to the single picker.
 */
#include "nsHeadlessFilePicker.h"

namespace {
// One scripted reply to a Show call: the code to return and the paths to offer as chosen.
struct Answer {
  int16_t result;
  std::vector<nsString> paths;
};
struct Script {
  std::mutex lock;  // Protects answers and log.
  std::vector<Answer> answers;
  std::vector<nsFilePickerRecord> log;
};
// Built on first use, which C++ guarantees happens once even with several threads, so it doesn't
// depend on the initialization order of other statics.
Script& TheScript() {
  static Script sScript;
  return sScript;
}
}  // namespace

NS_IMPL_ISUPPORTS(nsHeadlessFilePicker, nsIFilePicker)

void nsHeadlessFilePicker::PushAnswer(int16_t aResult, const nsAString& aPath) {
  PushAnswer(aResult, std::vector<nsString>{aPath});
}

void nsHeadlessFilePicker::PushAnswer(int16_t aResult, const std::vector<nsString>& aPaths) {
  Script& s = TheScript();
  std::lock_guard<std::mutex> guard(s.lock);
  s.answers.push_back(Answer{aResult, aPaths});
}

// Empties the log as it returns it, so a second call yields only what was shown in between. Unused
// answers stay queued.
std::vector<nsFilePickerRecord> nsHeadlessFilePicker::TakeLog() {
  Script& s = TheScript();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<nsFilePickerRecord> log;
  log.swap(s.log);
  return log;
}

// Clears the shared queue and log; existing pickers keep their own settings and files.
void nsHeadlessFilePicker::Reset() {
  Script& s = TheScript();
  std::lock_guard<std::mutex> guard(s.lock);
  s.answers.clear();
  s.log.clear();
}

NS_IMETHODIMP nsHeadlessFilePicker::Init(nsIDOMWindow* aParent, const nsAString& aTitle, int16_t aMode) {
  // A mode outside the range is refused before the record is touched.
  if (aMode < modeOpen || aMode > modeOpenMultiple) return NS_ERROR_INVALID_ARG;
  mRecord.title = aTitle;
  mRecord.mode = aMode;
  // Only the presence of a parent is noted; no reference to the window is kept.
  mRecord.hasParent = aParent != nullptr;
  return NS_OK;
}

// Adds filters in table order, after those already present. A mask of filterImages | filterHTML
// adds "HTML Files" first, then "Image Files"; bits not in the table are ignored.
NS_IMETHODIMP nsHeadlessFilePicker::AppendFilters(int32_t aFilterMask) {
  static const struct {
    int32_t bit;
    const char16_t* title;
    const char16_t* patterns;
  } kStandard[] = {
      {filterAll, u"All Files", u"*"},
      {filterHTML, u"HTML Files", u"*.html; *.htm; *.shtml; *.xhtml"},
      {filterText, u"Text Files", u"*.txt; *.text"},
      {filterImages, u"Image Files", u"*.jpg; *.jpeg; *.gif; *.png; *.bmp; *.ico"},
      {filterXML, u"XML Files", u"*.xml"},
      {filterXUL, u"XUL Files", u"*.xul"},
      {filterApps, u"Applications", u"*"},
  };
  for (const auto& f : kStandard)
    if (aFilterMask & f.bit) mRecord.filters.emplace_back(nsString(f.title), nsString(f.patterns));
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessFilePicker::AppendFilter(const nsAString& aTitle, const nsAString& aFilter) {
  mRecord.filters.emplace_back(aTitle, aFilter);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessFilePicker::GetDefaultString(nsAString& aValue) {
  aValue = mRecord.defaultString;
  return NS_OK;
}
NS_IMETHODIMP nsHeadlessFilePicker::SetDefaultString(const nsAString& aValue) {
  mRecord.defaultString = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsHeadlessFilePicker::GetDefaultExtension(nsAString& aValue) {
  aValue = mRecord.defaultExtension;
  return NS_OK;
}
NS_IMETHODIMP nsHeadlessFilePicker::SetDefaultExtension(const nsAString& aValue) {
  mRecord.defaultExtension = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsHeadlessFilePicker::GetFilterIndex(int32_t* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = mRecord.filterIndex;
  return NS_OK;
}
NS_IMETHODIMP nsHeadlessFilePicker::SetFilterIndex(int32_t aIndex) {
  mRecord.filterIndex = aIndex;
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessFilePicker::GetDisplayDirectory(nsILocalFile** aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  NS_IF_ADDREF(*aDirectory = mDisplayDirectory);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessFilePicker::SetDisplayDirectory(nsILocalFile* aDirectory) {
  mDisplayDirectory = aDirectory;
  // Truncated first so that a null directory doesn't leave the previous path in the record.
  mRecord.displayDirectory.Truncate();
  if (aDirectory) aDirectory->GetPath(mRecord.displayDirectory);
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessFilePicker::GetFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  // Null with NS_OK means nothing was chosen. After a multiple selection this is the first file.
  if (!mFiles.empty()) NS_ADDREF(*aFile = mFiles.front());
  return NS_OK;
}

// Enumerates a separate list built from the current choice, so a later Show doesn't alter it. With
// no files the list is empty.
NS_IMETHODIMP nsHeadlessFilePicker::GetFiles(nsISimpleEnumerator** aFiles) {
  NS_ENSURE_ARG_POINTER(aFiles);
  std::vector<nsCOMPtr<nsISupports>> items;
  for (auto& file : mFiles) items.emplace_back(file.get());
  return NS_NewArrayEnumerator(aFiles, items);
}

NS_IMETHODIMP nsHeadlessFilePicker::Show(int16_t* aReturn) {
  NS_ENSURE_ARG_POINTER(aReturn);
  // Files from an earlier Show must not survive a cancel or a failure in this one.
  mFiles.clear();
  // Used when the queue is empty: an unscripted Show behaves as if the user cancelled.
  Answer answer{returnCancel, {}};
  {
    Script& s = TheScript();
    std::lock_guard<std::mutex> guard(s.lock);
    // Logged before the answer is looked at, so cancelled and unscripted calls appear too. It is a
    // copy, which later setters don't change.
    s.log.push_back(mRecord);
    if (!s.answers.empty()) {
      answer = std::move(s.answers.front());
      // Answers are used in the order they were pushed, one for each Show.
      s.answers.erase(s.answers.begin());
    }
  }
  *aReturn = answer.result;
  if (answer.result == returnCancel) return NS_OK;
  for (const nsString& path : answer.paths) {
    if (path.IsEmpty()) continue;
    nsCOMPtr<nsILocalFile> file;
    nsresult rv = NS_NewLocalFile(path, PR_FALSE, getter_AddRefs(file));
    // The result code and any files added before the failing path stay in place.
    if (NS_FAILED(rv)) return rv;
    mFiles.push_back(file);
    // For the paths "", "/a", "/b", a single-file mode skips the empty one and stops after "/a",
    // while modeOpenMultiple keeps "/a" and "/b".
    if (mRecord.mode != modeOpenMultiple) break;
  }
  return NS_OK;
}
