#include "nsAbLDIFService.h"

#include <cstdio>
#include <cstring>

#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsIAddrDatabase.h"
#include "nsIFile.h"
#include "nsStringAPI.h"

NS_IMPL_ISUPPORTS1(nsAbLDIFService, nsIAbLDIFService)

namespace {

// A record longer than this is skipped whole.
constexpr size_t kMaxRecord = 16u << 20;
constexpr size_t kBlock = 1024;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

FILE* OpenFile(nsIFile* aFile, nsresult* aResult) {
  nsCString path;
  *aResult = aFile->GetNativePath(path);
  if (NS_FAILED(*aResult)) return nullptr;
  FILE* f = fopen(path.get(), "rb");
  if (!f) *aResult = NS_ERROR_FILE_NOT_FOUND;
  return f;
}

// A writer may fold a line inside "groupOfNames"; look for it in the
// unfolded text.
bool IsGroup(const std::string& aText) {
  if (aText.find("groupOfNames") != std::string::npos) return true;
  std::string unfolded;
  unfolded.reserve(aText.size());
  for (size_t i = 0; i < aText.size(); i++) {
    if (aText[i] == '\n' && i + 1 < aText.size() && (aText[i + 1] == ' ' || aText[i + 1] == '\t')) {
      i++;
      continue;
    }
    unfolded.push_back(aText[i]);
  }
  return unfolded.find("groupOfNames") != std::string::npos;
}

}  // namespace

NS_IMETHODIMP nsAbLDIFService::IsLDIFFile(nsIFile* aFile, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsresult rv;
  FILE* f = OpenFile(aFile, &rv);
  if (!f) return rv;
  static const char* const kNames[] = {"objectclass", "sn", "dn", "cn", "givenName", "mail"};
  uint32_t lines = 0, matches = 0, records = 0;
  bool recordMatch = false;
  std::string line;
  int c = 0;
  while (lines < 100 && c != EOF) {
    line.clear();
    while ((c = fgetc(f)) != EOF && c != '\n') {
      // Only the start of a line matters.
      if (line.size() < 64) line.push_back(char(c));
    }
    if (c == EOF && line.empty()) break;
    lines++;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      if (recordMatch) records++;
      recordMatch = false;
      continue;
    }
    if (line[0] == ' ' || line[0] == '\t') continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon > 12) continue;
    std::string name = line.substr(0, colon);
    for (const char* n : kNames)
      if (!strcasecmp(name.c_str(), n)) {
        matches++;
        recordMatch = true;
        break;
      }
  }
  fclose(f);
  if (recordMatch) records++;
  if (records > 1) matches /= records;
  *aResult = matches >= 3 ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

void nsAbLDIFService::Splitter::Complete(std::vector<Record>& aOut) {
  if (mStarted) aOut.push_back(std::move(mRecord));
  mRecord = Record();
  mStarted = false;
}

void nsAbLDIFService::Splitter::Feed(const char* aData, size_t aLength, std::vector<Record>& aOut) {
  for (size_t i = 0; i < aLength; i++, mOffset++) {
    char b = aData[i];
    if (b == '\n') {
      mLF++;
      continue;
    }
    if (b == '\r') {
      mCR++;
      continue;
    }
    bool empty = mLF >= 2 || (mLF == 0 && mCR >= 2) || (mLF >= 1 && mCR >= 3);
    if (empty) {
      Complete(aOut);
    } else if (mStarted && (mLF == 1 || mCR == 1)) {
      if (mRecord.text.size() < kMaxRecord)
        mRecord.text.push_back('\n');
      else
        mRecord.tooLong = true;
    }
    mLF = mCR = 0;
    if (!mStarted) {
      mStarted = true;
      mRecord.start = mOffset;
    }
    if (mRecord.text.size() < kMaxRecord)
      mRecord.text.push_back(b);
    else
      mRecord.tooLong = true;
    mRecord.length = mOffset + 1 - mRecord.start;
  }
}

nsAbLDIFService::Record nsAbLDIFService::Splitter::Finish() {
  Record r = std::move(mRecord);
  if (!mStarted) r = Record();
  mRecord = Record();
  mStarted = false;
  return r;
}

void nsAbLDIFService::AddAttribute(nsIAddrDatabase* aDb, nsIMdbRow* aRow, const std::string& aAttr,
                                   const std::string& aValue, bool aList, bool aHome) {
  const char* v = aValue.c_str();
  const std::string& a = aAttr;
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (a == n) return true;
    return false;
  };
  if (is({"birthyear"})) aDb->AddBirthYear(aRow, v);
  else if (is({"cn", "commonname", "displayname"})) aList ? aDb->AddListName(aRow, v) : aDb->AddDisplayName(aRow, v);
  else if (is({"c", "countryname"})) aHome ? aDb->AddHomeCountry(aRow, v) : aDb->AddWorkCountry(aRow, v);
  else if (is({"cellphone", "carphone", "mobile"})) aDb->AddCellularNumber(aRow, v);
  else if (is({"custom1", "divovidcustom1"})) aDb->AddCustom1(aRow, v);
  else if (is({"custom2", "divovidcustom2"})) aDb->AddCustom2(aRow, v);
  else if (is({"custom3", "divovidcustom3"})) aDb->AddCustom3(aRow, v);
  else if (is({"custom4", "divovidcustom4"})) aDb->AddCustom4(aRow, v);
  else if (is({"company", "o"})) aDb->AddCompany(aRow, v);
  else if (is({"description"})) aList ? aDb->AddListDescription(aRow, v) : aDb->AddNotes(aRow, v);
  else if (is({"notes"})) aDb->AddNotes(aRow, v);
  else if (is({"department", "ou", "orgunit"})) aDb->AddDepartment(aRow, v);
  else if (is({"fax", "facsimiletelephonenumber"})) aDb->AddFaxNumber(aRow, v);
  else if (is({"givenname"})) aDb->AddFirstName(aRow, v);
  else if (is({"sn", "surname"})) aDb->AddLastName(aRow, v);
  else if (is({"homephone"})) aDb->AddHomePhone(aRow, v);
  else if (is({"telephonenumber"})) aDb->AddWorkPhone(aRow, v);
  else if (is({"pager", "pagerphone"})) aDb->AddPagerNumber(aRow, v);
  else if (is({"homestreet", "divovidhomestreet"})) aDb->AddHomeAddress(aRow, v);
  else if (is({"divovidhomestreet2"})) aDb->AddHomeAddress2(aRow, v);
  else if (is({"homeurl", "divovidhomeurl"})) aDb->AddWebPage2(aRow, v);
  else if (is({"workurl", "divovidworkurl"})) aDb->AddWebPage1(aRow, v);
  else if (is({"l", "locality"})) aHome ? aDb->AddHomeCity(aRow, v) : aDb->AddWorkCity(aRow, v);
  else if (is({"divovidhomelocalityname"})) aDb->AddHomeCity(aRow, v);
  else if (is({"st"})) aHome ? aDb->AddHomeState(aRow, v) : aDb->AddWorkState(aRow, v);
  else if (is({"region"})) aDb->AddWorkState(aRow, v);
  else if (is({"divovidhomestate"})) aDb->AddHomeState(aRow, v);
  else if (is({"zip", "postalcode"})) aHome ? aDb->AddHomeZipCode(aRow, v) : aDb->AddWorkZipCode(aRow, v);
  else if (is({"divovidhomepostalcode"})) aDb->AddHomeZipCode(aRow, v);
  else if (is({"divovidhomecountryname"})) aDb->AddHomeCountry(aRow, v);
  else if (is({"street"})) aDb->AddWorkAddress(aRow, v);
  else if (is({"divovidworkstreet2"})) aDb->AddWorkAddress2(aRow, v);
  else if (is({"streetaddress", "postofficebox"})) {
    bool home = aHome && a == "streetaddress";
    size_t crlf = aValue.find("\r\n");
    std::string first = aValue.substr(0, crlf);
    home ? aDb->AddHomeAddress(aRow, first.c_str()) : aDb->AddWorkAddress(aRow, first.c_str());
    if (crlf != std::string::npos) {
      std::string rest = aValue.substr(crlf + 2);
      home ? aDb->AddHomeAddress2(aRow, rest.c_str()) : aDb->AddWorkAddress2(aRow, rest.c_str());
    }
  } else if (is({"mail"})) aDb->AddPrimaryEmail(aRow, v);
  else if (is({"divovidsecondemail"})) aDb->AddSecondEmail(aRow, v);
  else if (is({"divovid_aimscreenname", "nscpaimscreenname", "nsaimid"})) aDb->AddAimScreenName(aRow, v);
  else if (is({"divovidnickname", "xdivovidnickname"})) aList ? aDb->AddListNickName(aRow, v) : aDb->AddNickName(aRow, v);
  else if (is({"divovidusehtmlmail", "xdivovidusehtmlmail"})) {
    std::string lower = Lower(aValue);
    aDb->AddPreferMailFormat(aRow, lower.find("true") != std::string::npos    ? 2
                                   : lower.find("false") != std::string::npos ? 1
                                                                              : 0);
  } else if (is({"member", "uniquemember"})) {
    if (aList) aDb->AddLdifListMember(aRow, v);
  }
}

nsresult nsAbLDIFService::ImportRecord(nsIAddrDatabase* aDb, const std::string& aText, bool aList, bool aHome) {
  if (aText.empty()) return NS_OK;
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = aList ? aDb->GetNewListRow(getter_AddRefs(row)) : aDb->GetNewRow(getter_AddRefs(row));
  if (NS_FAILED(rv)) return rv;
  if (!row) return NS_ERROR_FAILURE;
  // Unfold: a line followed by one starting with white space continues
  // into it, less that one character.
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= aText.size()) {
    size_t end = aText.find('\n', pos);
    std::string line = aText.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!lines.empty() && !line.empty() && IsSpace(line[0]) && line[0] != '\n')
      lines.back().append(line, 1, std::string::npos);
    else
      lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  for (const std::string& raw : lines) {
    size_t start = 0;
    while (start < raw.size() && IsSpace(raw[start])) start++;
    size_t colon = raw.find(':', start);
    if (colon == std::string::npos) continue;
    size_t attrEnd = colon;
    while (attrEnd > start && IsSpace(raw[attrEnd - 1])) attrEnd--;
    std::string attr = Lower(raw.substr(start, attrEnd - start));
    bool b64 = colon + 1 < raw.size() && raw[colon + 1] == ':';
    size_t v = colon + (b64 ? 2 : 1);
    while (v < raw.size() && IsSpace(raw[v])) v++;
    if (v >= raw.size()) continue;
    std::string value = raw.substr(v);
    if (b64) {
      nsCString decoded;
      if (NS_FAILED(NS_Base64Decode(nsCString(value.c_str()), decoded))) continue;
      value.assign(decoded.get(), decoded.Length());
      // A value the columns cannot hold whole is left out.
      if (value.find('\0') != std::string::npos) continue;
    }
    AddAttribute(aDb, row, attr, value, aList, aHome);
  }
  rv = aDb->AddCardRowToDB(row);
  if (NS_SUCCEEDED(rv) && aList) rv = aDb->CreateABList(row);
  return rv;
}

NS_IMETHODIMP nsAbLDIFService::ImportLDIFFile(nsIAddrDatabase* aDb, nsIFile* aFile, PRBool aStoreLocAsHome,
                                              uint32_t* aProgress) {
  NS_ENSURE_ARG_POINTER(aDb);
  NS_ENSURE_ARG_POINTER(aFile);
  nsresult rv;
  FILE* f = OpenFile(aFile, &rv);
  if (!f) return rv;
  bool home = aStoreLocAsHome;
  Splitter splitter;
  std::vector<Record> done, groups;
  char block[kBlock];
  uint64_t total = 0;
  size_t n;
  rv = NS_OK;
  while ((n = fread(block, 1, sizeof block, f)) > 0) {
    total += n;
    if (aProgress) *aProgress = uint32_t(total);
    // Line ends that a block leaves open count on into the next one: "\r\r"
    // at the end of a block and "\n" at the start of the next are one line
    // end, not an empty line.
    splitter.Feed(block, n, done);
    for (Record& r : done) {
      if (r.tooLong) continue;
      if (IsGroup(r.text)) {
        r.text.clear();
        groups.push_back(std::move(r));
      } else if (NS_FAILED(rv = ImportRecord(aDb, r.text, false, home))) {
        break;
      }
    }
    done.clear();
    if (NS_FAILED(rv)) break;
  }
  if (NS_SUCCEEDED(rv) && ferror(f)) rv = NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(rv)) {
    Record last = splitter.Finish();
    if (!last.tooLong && !IsGroup(last.text))
      rv = ImportRecord(aDb, last.text, false, home);
    else if (!last.tooLong)
      groups.push_back(std::move(last));
  }
  // Lists last, so that their members are found among the cards. Each is
  // read again from the file; one that changed since is taken as it is now.
  for (size_t g = 0; NS_SUCCEEDED(rv) && g < groups.size(); g++) {
    const Record& r = groups[g];
    if (fseeko(f, off_t(r.start), SEEK_SET) != 0) continue;
    std::string bytes(size_t(r.length), '\0');
    if (fread(&bytes[0], 1, bytes.size(), f) != bytes.size()) continue;
    Splitter again(r.start);
    std::vector<Record> parts;
    again.Feed(bytes.data(), bytes.size(), parts);
    parts.push_back(again.Finish());
    for (const Record& p : parts)
      if (IsGroup(p.text)) {
        rv = ImportRecord(aDb, p.text, true, home);
        break;
      }
  }
  fclose(f);
  if (NS_FAILED(rv)) return rv;
  return aDb->Commit(kAbLargeCommit);
}
