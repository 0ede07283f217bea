// Filter lists: the filters in order, the rules file's reader and writer,
// applying filters to a new header, and the filter log.
#include <cstdlib>
#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsIFileStreams.h"
#include "nsIMsgIncomingServer.h"
#include "nsMsgFilter.h"
#include "nsMsgI18N.h"
#include "nsMsgSearchTerm.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

namespace {

struct FileAttrib {
  int32_t id;
  const char* name;
};

// The one table serves both directions: the reader looks up an id by name, the writer a name by
// id. An attribute missing here is read as None and is skipped on writing.
const FileAttrib kFileAttribs[] = {
    {nsMsgFilterFileAttrib::Version, "version"},
    {nsMsgFilterFileAttrib::Logging, "logging"},
    {nsMsgFilterFileAttrib::Name, "name"},
    {nsMsgFilterFileAttrib::Enabled, "enabled"},
    {nsMsgFilterFileAttrib::Description, "description"},
    {nsMsgFilterFileAttrib::Type, "type"},
    {nsMsgFilterFileAttrib::ScriptFile, "scriptName"},
    {nsMsgFilterFileAttrib::Action, "action"},
    {nsMsgFilterFileAttrib::ActionValue, "actionValue"},
    {nsMsgFilterFileAttrib::Condition, "condition"},
};

// Returns null for an id without a table entry, such as None. WriteAttr relies on this to write
// nothing for such an id.
const char* AttribName(int32_t aId) {
  for (const FileAttrib& a : kFileAttribs)
    if (a.id == aId) return a.name;
  return nullptr;
}

// Written at the head of each saved file, whatever version was loaded. On reading it is also the
// threshold for folder targets: a file with a lower version has them converted first. Version 6
// additionally means that names and conditions are in the file system charset, not UTF-8.
const int16_t kFileVersion = 8;
const char kLogHead[] = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>";

bool IsFileSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Text without leading digits gives 0 and trailing text is ignored, so "12abc" gives 12. Callers
// that must tell a real 0 from no number ask IsDecimal first.
int32_t ParseDecimal(const nsCString& aValue) { return int32_t(strtol(aValue.get(), nullptr, 10)); }

// Tests only for a leading number: strtol moves end past the digits it used. "12abc" passes
// because end moved by two, while "abc" fails because end stayed at the start.
bool IsDecimal(const nsCString& aValue) {
  if (aValue.IsEmpty()) return false;
  char* end = nullptr;
  strtol(aValue.get(), &end, 10);
  return end != aValue.get();
}

// A short write counts as a failure even when the stream reports success, so a rules file or log
// head cut in the middle is not taken for a complete one.
nsresult WriteAll(nsIOutputStream* aStream, const nsCString& aData) {
  uint32_t written = 0;
  nsresult rv = aStream->Write(aData.get(), aData.Length(), &written);
  if (NS_FAILED(rv)) return rv;
  return written == aData.Length() ? NS_OK : NS_ERROR_FAILURE;
}

// The reader over the whole text of a rules file.
class FilterFileReader {
 public:
  explicit FilterFileReader(const nsCString& aText) : mText(aText) {}
  bool AtEnd() const { return mPos >= mText.size(); }
  size_t Pos() const { return mPos; }
  const nsCString& Text() const { return mText; }

  // Returns false at the end of input (reading stops).
  bool ReadAttribName(int32_t* aId, size_t* aStart) {
    while (!AtEnd() && IsFileSpace(mText[mPos])) mPos++;
    *aStart = mPos;
    // With name="Work" the loop collects "name", consumes the '=' and leaves the position on the
    // opening quote, where ReadValue starts. A space also ends the name, but an '=' after that
    // space is left for ReadValue, which rejects it as a parse error.
    nsCString name;
    while (!AtEnd()) {
      char c = mText[mPos++];
      if (IsFileSpace(c) || c == '=') break;
      // Characters past the limit are consumed but not stored. A name that reaches 99 characters
      // therefore skips the lookup below and comes back as None, with the position still correctly
      // behind it.
      if (name.Length() < 99) name.Append(c);
    }
    *aId = nsMsgFilterFileAttrib::None;
    if (name.Length() < 99) {
      for (const FileAttrib& a : kFileAttribs)
        if (name.EqualsIgnoreCase(a.name)) *aId = a.id;
    }
    // A name that runs up to the end of the text has no value after it, so it is reported as the
    // end and the caller ignores the id.
    return !AtEnd();
  }

  // Reads one quoted value and leaves the position behind its closing quote. Only a missing
  // opening quote is an error; text that ends before or inside the value gives an empty value and
  // success.
  nsresult ReadValue(nsCString& aValue) {
    aValue.Truncate();
    while (!AtEnd() && IsFileSpace(mText[mPos])) mPos++;
    if (AtEnd()) return NS_OK;
    if (mText[mPos] != '"') return NS_MSG_FILTER_PARSE_ERROR;
    mPos++;
    size_t start = mPos;
    nsCString value;
    while (true) {
      if (AtEnd()) {
        aValue.Truncate();  // cut by the end of the file
        return NS_OK;
      }
      char c = mText[mPos++];
      // A line end closes the value like a quote does, so a missing closing quote costs at most
      // the rest of its own line and the next attribute is still found.
      if (c == '"' || c == '\n' || c == '\r') break;
      if (c == '\\' && !AtEnd()) {
        char next = mText[mPos];
        if (next == '"') {
          value.Append('"');
          mPos++;
          continue;
        }
        // The character after a backslash pair is taken as it is, even a quote. The file text \\"
        // therefore yields \" and the value goes on, where a plain quote would have ended it.
        // EscapeFilterValue depends on this rule.
        if (next == '\\') {
          value.Append('\\');
          mPos++;
          if (!AtEnd()) value.Append(mText[mPos++]);
          continue;
        }
      }
      // A backslash before any other character is ordinary text, so C:\mail keeps its backslash
      // without being doubled in the file.
      value.Append(c);
    }
    (void)start;
    aValue = value;
    return NS_OK;
  }

 private:
  // A reference, not a copy: the text must outlive the reader and stay unchanged, since positions
  // are also used by the caller to cut raw slices out of it.
  const nsCString& mText;
  size_t mPos = 0;
};

}  // namespace

// Appends to aOut without clearing it, which lets WriteAttr build its line in one string. A lone
// quote becomes \" and the value \" becomes \\", which the reader turns back into \". Line ends
// become spaces and are not restored on reading.
void EscapeFilterValue(const nsACString& aValue, nsACString& aOut) {
  // The reader takes a backslash pair and the character after it
  // literally, and ends a value at a line end: write what it reads back.
  const size_t n = aValue.size();
  for (size_t i = 0; i < n; i++) {
    char c = aValue[i];
    if (c == '\\' && i + 1 < n && (aValue[i + 1] == '\\' || aValue[i + 1] == '"')) {
      aOut.Append("\\\\");
      aOut.Append(aValue[++i]);
    } else if (c == '\\' && i + 1 == n) {
      aOut.Append("\\ ");  // a final backslash would swallow the closing quote
    } else if (c == '"') {
      aOut.Append("\\\"");
    } else if (c == '\r' || c == '\n') {
      aOut.Append(' ');
    } else {
      aOut.Append(c);
    }
  }
}

NS_IMPL_ISUPPORTS(nsMsgFilterList, nsIMsgFilterList)

nsMsgFilterList::~nsMsgFilterList() {
  // Filters are reference counted and can outlive the list, so their pointer back to it is cleared
  // before the list goes away.
  for (auto& f : mFilters) static_cast<nsMsgFilter*>(f.get())->SetOwner(nullptr);
  if (mLogStream) mLogStream->Close();
}

NS_IMETHODIMP nsMsgFilterList::GetFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG(aFolder);
  NS_IF_ADDREF(*aFolder = mFolder);
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::SetFolder(nsIMsgFolder* aFolder) {
  mFolder = aFolder;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::GetVersion(int16_t* aVersion) {
  NS_ENSURE_ARG_POINTER(aVersion);
  *aVersion = mFileVersion;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::GetShouldDownloadAllHeaders(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::GetFilterCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = uint32_t(mFilters.size());
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::GetFilterAt(uint32_t aIndex, nsIMsgFilter** aFilter) {
  NS_ENSURE_ARG_POINTER(aFilter);
  if (aIndex >= mFilters.size()) return NS_ERROR_ILLEGAL_VALUE;
  NS_ADDREF(*aFilter = mFilters[aIndex]);
  return NS_OK;
}
// A missing name is not an error: the result is NS_OK with a null filter, so callers must test the
// pointer. The comparison is case sensitive, and among filters with the same name the first in
// list order is returned.
NS_IMETHODIMP nsMsgFilterList::GetFilterNamed(const nsAString& aName, nsIMsgFilter** aFilter) {
  NS_ENSURE_ARG_POINTER(aFilter);
  *aFilter = nullptr;
  for (auto& f : mFilters) {
    nsString name;
    f->GetFilterName(name);
    if (name == aName) {
      NS_ADDREF(*aFilter = f);
      break;
    }
  }
  return NS_OK;
}
// The list reads and writes its filters' fields directly: only filters of
// this module can be held.
static bool IsOwnFilter(nsIMsgFilter* aFilter) {
  void* impl = nullptr;
  if (NS_FAILED(aFilter->QueryInterface(NS_GET_IID(nsMsgFilter), &impl))) return false;
  // A successful QueryInterface adds a reference; it is given back at once because only the answer
  // is wanted.
  static_cast<nsMsgFilter*>(impl)->Release();
  return true;
}

NS_IMETHODIMP nsMsgFilterList::SetFilterAt(uint32_t aIndex, nsIMsgFilter* aFilter) {
  NS_ENSURE_ARG_POINTER(aFilter);
  NS_ENSURE_TRUE(IsOwnFilter(aFilter), NS_ERROR_INVALID_ARG);
  if (aIndex >= mFilters.size()) return NS_ERROR_ILLEGAL_VALUE;
  mFilters[aIndex] = aFilter;
  // Another filter can bring other custom headers, so the list cached by GetArbitraryHeaders no
  // longer holds.
  InvalidateHeaders();
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::RemoveFilter(nsIMsgFilter* aFilter) {
  for (size_t i = 0; i < mFilters.size(); i++)
    if (mFilters[i] == aFilter) return RemoveFilterAt(uint32_t(i));
  // Removing a filter that is not in the list succeeds silently, whereas MoveFilter reports an
  // error for the same case.
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::RemoveFilterAt(uint32_t aIndex) {
  if (aIndex >= mFilters.size()) return NS_ERROR_ILLEGAL_VALUE;
  mFilters.erase(mFilters.begin() + aIndex);
  InvalidateHeaders();
  return NS_OK;
}
// Swaps the filter with its neighbour. Moving the first one up or the last one down succeeds and
// changes nothing. The filters themselves stay the same, so the custom header cache is kept.
NS_IMETHODIMP nsMsgFilterList::MoveFilterAt(uint32_t aIndex, nsMsgFilterMotionValue aMotion) {
  if (aIndex >= mFilters.size()) return NS_ERROR_ILLEGAL_VALUE;
  if (aMotion == nsMsgFilterMotion::up) {
    if (aIndex == 0) return NS_OK;
    std::swap(mFilters[aIndex], mFilters[aIndex - 1]);
  } else if (aMotion == nsMsgFilterMotion::down) {
    if (aIndex + 1 >= mFilters.size()) return NS_OK;
    std::swap(mFilters[aIndex], mFilters[aIndex + 1]);
  } else {
    return NS_ERROR_ILLEGAL_VALUE;
  }
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::MoveFilter(nsIMsgFilter* aFilter, nsMsgFilterMotionValue aMotion) {
  for (size_t i = 0; i < mFilters.size(); i++)
    if (mFilters[i] == aFilter) return MoveFilterAt(uint32_t(i), aMotion);
  return NS_ERROR_ILLEGAL_VALUE;
}
NS_IMETHODIMP nsMsgFilterList::InsertFilterAt(uint32_t aIndex, nsIMsgFilter* aFilter) {
  NS_ENSURE_ARG_POINTER(aFilter);
  NS_ENSURE_TRUE(IsOwnFilter(aFilter), NS_ERROR_INVALID_ARG);
  if (!mTemporaryList) static_cast<nsMsgFilter*>(aFilter)->SetOwner(this);
  // An index past the end appends: with three filters, index 10 becomes 3. This differs from
  // SetFilterAt and RemoveFilterAt, which reject such an index.
  if (aIndex > mFilters.size()) aIndex = uint32_t(mFilters.size());
  mFilters.insert(mFilters.begin() + aIndex, aFilter);
  InvalidateHeaders();
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::GetLoggingEnabled(PRBool* aEnabled) {
  NS_ENSURE_ARG_POINTER(aEnabled);
  *aEnabled = mLoggingEnabled;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::SetLoggingEnabled(PRBool aEnabled) {
  mLoggingEnabled = aEnabled;
  return NS_OK;
}
// Makes a filter that knows this list as its owner but does not add it to the list. The caller
// inserts it, as LoadTextFilters does when it reads a name.
NS_IMETHODIMP nsMsgFilterList::CreateFilter(const nsAString& aName, nsIMsgFilter** aFilter) {
  NS_ENSURE_ARG_POINTER(aFilter);
  nsMsgFilter* filter = new (std::nothrow) nsMsgFilter();
  if (!filter) return NS_ERROR_OUT_OF_MEMORY;
  NS_ADDREF(*aFilter = filter);
  filter->SetOwner(this);
  filter->SetFilterName(aName);
  return NS_OK;
}

// Returns the custom header names used by the filters' terms, separated by spaces. The string is
// built on first use and kept until the filters change. An empty string stands for "not built", so
// a list without custom headers is scanned on every call.
NS_IMETHODIMP nsMsgFilterList::GetArbitraryHeaders(nsACString& aHeaders) {
  if (mArbitraryHeaders.IsEmpty()) {
    for (auto& f : mFilters) {
      // Read through the array directly: GetSearchTerms would drop this cache.
      nsISupportsArray* terms = static_cast<nsMsgFilter*>(f.get())->Terms();
      uint32_t count = 0;
      if (terms) terms->Count(&count);
      for (uint32_t i = 0; i < count; i++) {
        nsCOMPtr<nsIMsgSearchTerm> term;
        terms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
        if (!term) continue;
        nsMsgSearchAttribValue attrib;
        term->GetAttrib(&attrib);
        if (!IsCustomHeaderAttrib(attrib)) continue;
        nsCString header;
        term->GetArbitraryHeader(header);
        if (header.IsEmpty() || mArbitraryHeaders.Find(header, true) != kNotFound) continue;
        if (!mArbitraryHeaders.IsEmpty()) mArbitraryHeaders.Append(' ');
        mArbitraryHeaders.Append(header);
      }
    }
  }
  aHeaders = mArbitraryHeaders;
  return NS_OK;
}

nsresult nsMsgFilterList::WriteAttr(int32_t aAttrib, const nsACString& aValue, nsIOutputStream* aStream,
                                    bool aEvenEmpty) {
  const char* name = AttribName(aAttrib);
  // An empty value leaves no line in the file unless aEvenEmpty is set. A null stream or an id
  // without a name is also skipped with success, so only a failed write reaches the caller as an
  // error.
  if ((aValue.IsEmpty() && !aEvenEmpty) || !aStream || !name) return NS_OK;
  nsCString line(name);
  line.Append("=\"");
  EscapeFilterValue(aValue, line);
  line.Append("\"\n");
  return WriteAll(aStream, line);
}

NS_IMETHODIMP nsMsgFilterList::WriteStrAttr(int32_t aAttrib, const char* aValue, nsIOutputStream* aStream) {
  if (!aValue) return NS_OK;
  return WriteAttr(aAttrib, nsCString(aValue), aStream);
}
NS_IMETHODIMP nsMsgFilterList::WriteIntAttr(int32_t aAttrib, int32_t aValue, nsIOutputStream* aStream) {
  nsCString value;
  value.AppendInt(aValue);
  return WriteStrAttr(aAttrib, value.get(), aStream);
}
NS_IMETHODIMP nsMsgFilterList::WriteWstrAttr(int32_t aAttrib, const PRUnichar* aValue, nsIOutputStream* aStream) {
  if (!aValue) return NS_OK;
  NS_ConvertUTF16toUTF8 utf8(aValue);
  return WriteStrAttr(aAttrib, utf8.get(), aStream);
}
NS_IMETHODIMP nsMsgFilterList::WriteBoolAttr(int32_t aAttrib, PRBool aValue, nsIOutputStream* aStream) {
  return WriteStrAttr(aAttrib, aValue ? "yes" : "no", aStream);
}

// Writes the version first because the reader needs it before the first filter to choose the
// charset and the folder conversion. Logging follows, also ahead of any filter, and then the
// filters in list order. The first failed write ends the save.
NS_IMETHODIMP nsMsgFilterList::SaveToFile(nsIOutputStream* aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  nsresult rv = WriteIntAttr(nsMsgFilterFileAttrib::Version, kFileVersion, aStream);
  if (NS_SUCCEEDED(rv)) rv = WriteBoolAttr(nsMsgFilterFileAttrib::Logging, mLoggingEnabled, aStream);
  if (NS_FAILED(rv)) return rv;
  for (auto& f : mFilters) {
    nsMsgFilter* filter = static_cast<nsMsgFilter*>(f.get());
    // Temporary filters live only in memory, so saving and reloading drops them.
    if (filter->mTemporary) continue;
    rv = filter->SaveToTextFile(this, aStream);
    if (NS_FAILED(rv)) return rv;
  }
  InvalidateHeaders();
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilterList::ParseCondition(nsIMsgFilter* aFilter, const char* aCondition) {
  NS_ENSURE_ARG_POINTER(aFilter);
  NS_ENSURE_ARG_POINTER(aCondition);
  return ParseConditionText(aFilter, nsCString(aCondition));
}

// Splits a condition such as OR (subject,contains,x) OR (from,is,y) into terms and appends each to
// the filter. The word before a bracket sets how that term is joined. Terms appended before a
// failure stay in the filter.
nsresult nsMsgFilterList::ParseConditionText(nsIMsgFilter* aFilter, const nsCString& text) {
  // ALL must be the whole text. It is stored as a single term that matches everything, so the
  // filter still has a term to evaluate.
  if (text == "ALL") {
    nsMsgSearchTerm* term = new (std::nothrow) nsMsgSearchTerm();
    if (!term) return NS_ERROR_OUT_OF_MEMORY;
    nsCOMPtr<nsIMsgSearchTerm> hold = term;
    term->mMatchAll = true;
    return aFilter->AppendTerm(term);
  }
  nsresult rv = NS_OK;
  size_t pos = 0;
  while (true) {
    size_t open = text.find('(', pos);
    if (open == nsCString::npos) break;
    // Only the text between the terms counts: a scan to the end would be
    // quadratic over many AND terms.
    const bool isOr = memchr(text.data() + pos, 'O', open - pos) != nullptr;
    size_t i = open + 1;
    bool quoted = false;
    size_t close = nsCString::npos;
    for (; i < text.size(); i++) {
      char c = text[i];
      // A bracket inside quotes belongs to the value: in (subject,contains,"a)b") the first quote
      // sets quoted, the bracket after a is passed over, and only the last one closes the term. An
      // escaped quote does not toggle the state.
      if (c == '"' && text[i - 1] != '\\') quoted = !quoted;
      else if (c == ')' && !quoted) {
        close = i;
        break;
      }
    }
    // Without a closing bracket parsing stops quietly: the terms before it are kept and the result
    // is success.
    if (close == nsCString::npos) break;
    nsCString termText;
    termText.reserve(close - open);
    for (size_t k = open + 1; k < close; k++) {
      // Drops only the backslash; the quote it protects is copied on the next pass. Other
      // backslashes go to the term parser untouched.
      if (text[k] == '\\' && k + 1 < close && text[k + 1] == '"') continue;
      termText.Append(text[k]);
    }
    nsMsgSearchTerm* term = new (std::nothrow) nsMsgSearchTerm();
    if (!term) return NS_ERROR_OUT_OF_MEMORY;
    nsCOMPtr<nsIMsgSearchTerm> hold = term;
    term->mBooleanAnd = !isOr;
    rv = term->ParseFromText(termText);
    if (NS_FAILED(rv)) return rv;
    aFilter->AppendTerm(term);
    pos = close + 1;
  }
  return rv;
}

// Collects the whole stream before parsing, because the parser cuts the raw text of unknown
// filters out by position and so needs it in one piece.
nsresult nsMsgFilterList::LoadTextFilters(nsIInputStream* aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  nsCString text;
  char buf[65536];
  while (true) {
    uint32_t read = 0;
    if (NS_FAILED(aStream->Read(buf, sizeof(buf), &read)) || read == 0) break;
    text.Append(buf, read);
  }
  return LoadTextFilters(text);
}

// The file is flat: a name line starts a filter, and the lines after it belong to that filter
// until the next name. Likewise an action line sets the action that the following actionValue
// fills. Filter attributes before the first name are ignored.
nsresult nsMsgFilterList::LoadTextFilters(const nsCString& aText) {
  FilterFileReader reader(aText);
  nsCOMPtr<nsIMsgFilter> current;
  nsCOMPtr<nsIMsgRuleAction> currentAction;
  size_t rawStart = 0;
  nsresult rv = NS_OK;
  // Keeps a filter with unknown content as its raw text, from its name line up to aEnd, and
  // disables it so that a half-understood rule does not run. If its name starts at 12 and the next
  // name at 80, the 68 characters from 12 are kept.
  auto closeUnparseable = [&](size_t aEnd) {
    nsMsgFilter* f = static_cast<nsMsgFilter*>(current.get());
    if (f && f->mUnparseable) {
      f->mUnparsedBuffer.Assign(aText.substr(rawStart, aEnd - rawStart));
      f->mEnabled = false;
    }
  };
  while (true) {
    int32_t attrib;
    size_t attribStart;
    if (!reader.ReadAttribName(&attrib, &attribStart)) break;
    nsCString value;
    rv = reader.ReadValue(value);
    if (NS_FAILED(rv)) break;
    nsMsgFilter* filter = static_cast<nsMsgFilter*>(current.get());
    switch (attrib) {
      case nsMsgFilterFileAttrib::None:
        if (filter) filter->mUnparseable = true;
        break;
      case nsMsgFilterFileAttrib::Version:
        // Only the file's head says how to read it; inside a filter the line
        // is kept like any other this version does not know.
        if (filter) filter->mUnparseable = true;
        else mFileVersion = int16_t(ParseDecimal(value));
        break;
      case nsMsgFilterFileAttrib::Logging:
        mLoggingEnabled = value == "yes";
        break;
      case nsMsgFilterFileAttrib::Name: {
        nsString name;
        if (mFileVersion == 6) {
          if (NS_FAILED(ConvertToUnicode(MsgI18NFileSystemCharset(), value, name))) break;
        } else {
          CopyUTF8toUTF16(value, name);
        }
        // The previous filter ends where this name begins, so it must be closed before rawStart
        // and current move on to the new one.
        closeUnparseable(attribStart);
        rawStart = attribStart;
        nsCOMPtr<nsIMsgFilter> created;
        if (NS_FAILED(CreateFilter(name, getter_AddRefs(created)))) break;
        current = created;
        // Without this reset, an actionValue placed before the new filter's first action would
        // change the last action of the previous filter.
        currentAction = nullptr;
        mFilters.push_back(created);
        break;
      }
      case nsMsgFilterFileAttrib::Enabled:
        if (filter) filter->mEnabled = value == "yes";
        break;
      case nsMsgFilterFileAttrib::Description:
        if (filter) filter->mDescription = value;
        break;
      case nsMsgFilterFileAttrib::Type:
        if (filter) filter->mType = ParseDecimal(value);
        break;
      case nsMsgFilterFileAttrib::ScriptFile:
        if (filter) filter->mScriptName = value;
        break;
      case nsMsgFilterFileAttrib::Action: {
        if (!filter) break;
        nsMsgRuleActionType type = GetActionForFilingName(value.get());
        if (type == nsMsgFilterAction::None) {
          filter->mUnparseable = true;
          break;
        }
        nsCOMPtr<nsIMsgRuleAction> action;
        filter->CreateAction(getter_AddRefs(action));
        action->SetType(type);
        filter->AppendAction(action);
        currentAction = action;
        break;
      }
      case nsMsgFilterFileAttrib::ActionValue: {
        if (!filter || !currentAction) break;
        nsMsgRuleActionType type;
        currentAction->GetType(&type);
        switch (type) {
          case nsMsgFilterAction::MoveToFolder:
          case nsMsgFilterAction::CopyToFolder:
            // Current files hold a folder URI that can be set directly. Older ones go through the
            // filter's conversion, which is told the file's version.
            if (mFileVersion >= kFileVersion) currentAction->SetTargetFolderUri(value);
            else filter->ConvertMoveOrCopyToFolderValue(currentAction, value, mFileVersion);
            break;
          case nsMsgFilterAction::ChangePriority: {
            nsMsgPriorityValue p;
            if (NS_SUCCEEDED(MsgGetPriorityFromString(value.get(), p))) currentAction->SetPriority(p);
            break;
          }
          case nsMsgFilterAction::Label:
            // A numeric label is turned into the matching tag: the action becomes AddTag with the
            // keyword made from the number. A save then writes the action as a tag, not as a
            // label.
            if (IsDecimal(value)) {
              nsCString tag;
              AppendLabelKeyword(ParseDecimal(value), tag);
              currentAction->SetType(nsMsgFilterAction::AddTag);
              currentAction->SetStrValue(tag);
            } else {
              currentAction->SetStrValue(value);  // written back as it was read
            }
            break;
          case nsMsgFilterAction::JunkScore:
            if (IsDecimal(value)) currentAction->SetJunkScore(ParseDecimal(value));
            break;
          case nsMsgFilterAction::Reply:
          case nsMsgFilterAction::Forward:
          case nsMsgFilterAction::AddTag:
            currentAction->SetStrValue(value);
            break;
          default:
            break;
        }
        break;
      }
      case nsMsgFilterFileAttrib::Condition: {
        if (!filter) break;
        nsCString condition(value);
        if (mFileVersion == 6) {
          nsString wide;
          if (NS_FAILED(ConvertToUnicode(MsgI18NFileSystemCharset(), value, wide))) break;
          CopyUTF16toUTF8(wide, condition);
        }
        rv = ParseConditionText(filter, condition);
        // A condition that the term parser rejects as invalid affects only this filter, so the
        // error is cleared and reading goes on. Other errors, such as lack of memory, stop the
        // load.
        if (rv == NS_ERROR_INVALID_ARG) {
          filter->mUnparseable = true;
          rv = NS_OK;
        }
        break;
      }
    }
    // The breaks inside the switch leave only the switch, so a remaining error has to end the loop
    // here.
    if (NS_FAILED(rv)) break;
  }
  // The last filter has no following name to close it. This also runs after an early stop, in
  // which case its raw text reaches to the end of the file.
  closeUnparseable(aText.size());
  return rv;
}

NS_IMETHODIMP nsMsgFilterList::GetDefaultFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_IF_ADDREF(*aFile = mDefaultFile);
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::SetDefaultFile(nsILocalFile* aFile) {
  mDefaultFile = aFile;
  return NS_OK;
}
NS_IMETHODIMP nsMsgFilterList::SaveToDefaultFile() {
  nsresult rv;
  nsCOMPtr<nsIMsgFilterService> service = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return service->SaveFilterList(this, mDefaultFile);
}

NS_IMETHODIMP nsMsgFilterList::ApplyFiltersToHdr(nsMsgFilterTypeType aFilterType, nsIMsgDBHdr* aMsgHdr,
                                                 nsIMsgFolder* aFolder, nsIMsgDatabase* aDb,
                                                 const char* aHeaders, uint32_t aHeaderSize,
                                                 nsIMsgFilterHitNotify* aListener, nsIMsgWindow* aMsgWindow,
                                                 nsIInputStream* aMessageStream) {
  // Every filter tests the same header: its fields are read once.
  if (!mHeaderParser) mHeaderParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (!mMimeConverter) mMimeConverter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  // New mail comes header after header: the scope and the cache (with its
  // buffers) serve them all, unless a hit's callback filters meanwhile.
  const bool nested = mApplying;
  nsCOMPtr<nsMsgSearchScopeTerm> scope;
  std::unique_ptr<nsMsgSearchHdrCache> nestedCache;
  nsMsgSearchHdrCache* cache;
  // The callback below can lead back into this method for another header. Such an inner call gets
  // its own scope and cache, because attaching the shared ones to its header would pull them from
  // under the outer loop.
  if (nested) {
    scope = new nsMsgSearchScopeTerm(nullptr, nsMsgSearchScope::offlineMail, aFolder);
    nestedCache = std::make_unique<nsMsgSearchHdrCache>(aMsgHdr, mHeaderParser, mMimeConverter);
    cache = nestedCache.get();
  } else {
    if (!mHdrScope) mHdrScope = new nsMsgSearchScopeTerm(nullptr, nsMsgSearchScope::offlineMail, aFolder);
    else mHdrScope->Reuse(aFolder);
    scope = mHdrScope;
    if (!mHdrCache) mHdrCache = std::make_unique<nsMsgSearchHdrCache>(aMsgHdr, mHeaderParser, mMimeConverter);
    else mHdrCache->Attach(aMsgHdr);
    cache = mHdrCache.get();
    // Must be cleared again on the way out, so nothing between here and the end may return early.
    // If it stayed set, every later call would count as nested and build its own scope and cache.
    mApplying = true;
  }
  if (aMessageStream) scope->SetInputStream(aMessageStream);
  nsresult rv = NS_OK;
  // A callback may change the list: the index is checked on every step and
  // the filter held while it runs.
  for (size_t i = 0; i < mFilters.size(); i++) {
    // Every filter of a list is this module's (made by CreateFilter).
    nsMsgFilter* filter = static_cast<nsMsgFilter*>(mFilters[i].get());
    // The type is a set of bits and one common bit is enough: a filter of type 17 runs for a
    // request of 1 or 16, but not for 2.
    if (!filter || !filter->mEnabled || !(filter->mType & aFilterType)) continue;
    PRBool matched = PR_FALSE;
    filter->MatchHdrInScope(scope, aMsgHdr, aFolder, aDb, aHeaders, aHeaderSize, &matched, cache);
    if (matched && aListener) {
      nsCOMPtr<nsIMsgFilter> hold = filter;
      PRBool applyMore = PR_TRUE;
      rv = aListener->ApplyFilterHit(filter, aMsgWindow, &applyMore);
      // The callback may have changed the header's properties, so the cache is told before the
      // next filter tests the same header.
      cache->PropertiesChanged();
      // Leaves only the loop: the scope and cache still have to be released below. The result
      // returned is that of the last callback, or NS_OK if there was none.
      if (NS_FAILED(rv) || !applyMore) break;
    }
  }
  // The caller's stream stays open; one the scope opened itself is closed.
  if (aMessageStream) scope->DropInputStream();
  else scope->SetInputStream(nullptr);
  // A nested call leaves the shared scope and cache alone, since the outer call is still using
  // them.
  if (!nested) {
    // The folder usually owns this list: holding it would make a cycle.
    mHdrScope->Reuse(nullptr);
    mHdrCache->Detach();
    mApplying = false;
  }
  return rv;
}

NS_IMETHODIMP nsMsgFilterList::MatchOrChangeFilterTarget(const nsACString& aOldUri, const nsACString& aNewUri,
                                                         PRBool aCaseInsensitive, PRBool* aFound) {
  NS_ENSURE_ARG_POINTER(aFound);
  for (auto& filter : mFilters) {
    for (int32_t i = 0;; i++) {
      nsCOMPtr<nsIMsgRuleAction> action;
      if (NS_FAILED(filter->GetActionAt(i, getter_AddRefs(action))) || !action) break;
      nsMsgRuleActionType type;
      action->GetType(&type);
      if (type != nsMsgFilterAction::MoveToFolder && type != nsMsgFilterAction::CopyToFolder) continue;
      nsCString target;
      action->GetTargetFolderUri(target);
      if (!target.IsEmpty() &&
          (aCaseInsensitive ? EqualsIgnoreCase(target, nsCString(aOldUri)) : target == aOldUri)) {
        *aFound = PR_TRUE;
        // With an empty new URI the method only searches. Otherwise each matching filter is
        // changed, and a failed change stops the walk with earlier filters already updated.
        if (!aNewUri.IsEmpty()) {
          nsresult rv = action->SetTargetFolderUri(aNewUri);
          if (NS_FAILED(rv)) return rv;
        }
      }
      break;  // only the first move or copy counts
    }
  }
  return NS_OK;
}

// The filter log.

nsresult nsMsgFilterList::GetLogFile(nsILocalFile** aFile) {
  NS_ENSURE_STATE(mFolder);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = mFolder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString type;
  server->GetType(type);
  PRBool isServer = PR_FALSE;
  mFolder->GetIsServer(&isServer);
  // Each newsgroup has its own log next to its folder file, named by adding .htm, so a file called
  // news.test logs to news.test.htm. Every other case shares one filterlog.html in the server's
  // directory.
  if (type == "nntp" && !isServer) {
    nsCOMPtr<nsILocalFile> file;
    rv = mFolder->GetFilePath(getter_AddRefs(file));
    if (NS_FAILED(rv) || !file) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    nsCString leaf;
    file->GetNativeLeafName(leaf);
    leaf.Append(".htm");
    file->SetNativeLeafName(leaf);
    file.forget(aFile);
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> dir;
  rv = server->GetLocalPath(getter_AddRefs(dir));
  if (NS_FAILED(rv) || !dir) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  dir->AppendNative(nsCString("filterlog.html"));
  dir.forget(aFile);
  return NS_OK;
}

// Opens the log on first use and keeps it for later calls. It is opened for appending, so earlier
// entries survive a restart. The caller receives its own reference.
NS_IMETHODIMP nsMsgFilterList::GetLogStream(nsIOutputStream** aStream) {
  NS_ENSURE_ARG_POINTER(aStream);
  if (!mLogStream) {
    nsCOMPtr<nsILocalFile> file;
    nsresult rv = GetLogFile(getter_AddRefs(file));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIOutputStream> stream;
    rv = NS_NewLocalFileOutputStream(getter_AddRefs(stream), file, PR_WRONLY | PR_CREATE_FILE | PR_APPEND, 0600);
    if (NS_FAILED(rv) || !stream) return NS_ERROR_FAILURE;
    PRInt64 size = 0;
    file->GetFileSize(&size);
    // The head goes only into an empty file, one just created here or by ClearLog or
    // EnsureLogFile, and so is not repeated in the middle of a log.
    if (size == 0) {
      rv = WriteAll(stream, nsCString(kLogHead));
      if (NS_FAILED(rv)) return rv;
    }
    // Stored only after the head is written: if that fails, no stream is kept and the next call
    // tries again.
    mLogStream = stream;
  }
  NS_ADDREF(*aStream = mLogStream);
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilterList::SetLogStream(nsIOutputStream* aStream) {
  if (mLogStream) {
    nsresult rv = mLogStream->Close();
    // If closing fails, the old stream stays in place and aStream is not taken over.
    if (NS_FAILED(rv)) return rv;
  }
  mLogStream = aStream;
  return NS_OK;
}

NS_IMETHODIMP nsMsgFilterList::GetLogURL(nsACString& aUrl) {
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = GetLogFile(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCString path;
  file->GetNativePath(path);
  nsCString escaped;
  MsgEscapeURL(path, 0, escaped);
  aUrl.Assign("file://");
  // Falls back to the plain path when escaping yields nothing.
  aUrl.Append(escaped.IsEmpty() ? path : escaped);
  return path.IsEmpty() ? NS_ERROR_OUT_OF_MEMORY : NS_OK;
}

// Logging is off while the file is replaced, so that FlushLogIfNecessary does not reopen it
// meanwhile. The stream is closed first because some platforms refuse to delete an open file. The
// previous setting is restored on success and failure alike.
NS_IMETHODIMP nsMsgFilterList::ClearLog() {
  const bool logging = mLoggingEnabled;
  mLoggingEnabled = false;
  SetLogStream(nullptr);
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = GetLogFile(getter_AddRefs(file));
  if (NS_SUCCEEDED(rv)) {
    // The result is not checked, since the file may simply not exist yet; Create below decides
    // whether clearing succeeded.
    file->Remove(PR_FALSE);
    rv = file->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
  }
  mLoggingEnabled = logging;
  return rv;
}

NS_IMETHODIMP nsMsgFilterList::EnsureLogFile() {
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = GetLogFile(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  // The new file is left empty, which makes GetLogStream add the head when it first opens it.
  return exists ? NS_OK : file->Create(nsIFile::NORMAL_FILE_TYPE, 0600);
}

NS_IMETHODIMP nsMsgFilterList::FlushLogIfNecessary() {
  if (!mLoggingEnabled) return NS_OK;
  nsCOMPtr<nsIOutputStream> stream;
  // Opens the log if it is not open yet, so with logging enabled a flush can create the file and
  // its head before there is any entry.
  nsresult rv = GetLogStream(getter_AddRefs(stream));
  return NS_FAILED(rv) ? rv : stream->Flush();
}
