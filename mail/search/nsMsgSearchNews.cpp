/*
 * Turns search terms into one news request and the article numbers that come back into search
 * hits. ValidateTerms checks the terms and then builds the request text, which GetEncoding copies
 * out, so it has to run first. While the request runs, AddHit gathers numbers; CurrentUrlDone then
 * counts how often each one arrived and passes the accepted headers to the session. That last step
 * relies on the command count and the AND/OR mode left behind by the encoding, so the terms must
 * not change in between.
 */
#include "nsMsgSearchNews.h"

#include <algorithm>
#include <cctype>

#include "nsIDBFolderInfo.h"
#include "nsIMsgSearchValidity.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgSearchNewsModule.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ADDREF_INHERITED(nsMsgSearchNews, nsMsgSearchAdapter)
NS_IMPL_RELEASE_INHERITED(nsMsgSearchNews, nsMsgSearchAdapter)
NS_INTERFACE_MAP_BEGIN(nsMsgSearchNews)
  NS_INTERFACE_MAP_ENTRY(nsIMsgSearchServerAdapter)
NS_INTERFACE_MAP_END_INHERITING(nsMsgSearchAdapter)

namespace {

// Characters XPAT's wildmat gives a meaning of their own.
bool IsWildmat(char c) { return c == '*' || c == '?' || c == '[' || c == ']' || c == '\\'; }

// The request is cut at "/", and the news URL takes "%XX" and then "\XX"
// escapes out of each piece: write what those would change as escapes.
void AppendForRequest(const nsCString& aCommand, nsCString& aRequest) {
  // The order of the two unescaping passes decides the forms used. A backslash goes out as "\5C"
  // because "%5C" would turn into a bare backslash in the first pass and could then be read as an
  // escape in the second. A percent sign goes out as "%25", which the first pass restores and the
  // second leaves alone.
  for (const char* p = aCommand.BeginReading(); p < aCommand.EndReading(); ++p) {
    switch (*p) {
      case '/':
        aRequest.AppendLiteral("\\2F");
        break;
      case '\\':
        aRequest.AppendLiteral("\\5C");
        break;
      case '#':
        aRequest.AppendLiteral("\\23");
        break;
      case '%':
        aRequest.AppendLiteral("%25");
        break;
      default:
        aRequest.Append(*p);
    }
  }
}

}  // namespace

// An instance made by the factory starts with a null scope and no terms, so this has to come
// before the other calls. The scope is held as a plain pointer and must outlive its use here.
NS_IMETHODIMP nsMsgSearchNews::Init(nsIMsgSearchScopeTerm* aScope, nsISupportsArray* aTerms) {
  mScope = aScope;
  mSearchTerms = aTerms;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchNews::ValidateTerms() {
  nsresult rv;
  nsCOMPtr<nsIMsgSearchValidityManager> manager = do_GetService(NS_MSGSEARCHVALIDITYMANAGER_CONTRACTID, &rv);
  if (!manager) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgSearchValidityTable> table;
  rv = manager->GetTable(nsMsgSearchScope::news, getter_AddRefs(table));
  if (NS_FAILED(rv)) return rv;
  if (mSearchTerms) {
    rv = table->ValidateTerms(mSearchTerms);
    if (NS_FAILED(rv)) return rv;
  }
  // Reached only when the table accepts the terms, or when there is no term list, in which case
  // the text is just "?search".
  return Encode(mEncoding);
}

NS_IMETHODIMP nsMsgSearchNews::Search(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

// The caller gets its own copy to free. Before ValidateTerms has succeeded it is an empty string,
// not null.
NS_IMETHODIMP nsMsgSearchNews::GetEncoding(char** aEncoding) {
  if (!aEncoding) return NS_ERROR_INVALID_ARG;
  *aEncoding = NS_strdup(mEncoding.get());
  return *aEncoding ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgSearchNews::AddHit(nsMsgKey aKey) {
  mHits.push_back(aKey);
  return NS_OK;
}

// An unsupported attribute or operator, or an empty value, gives NS_OK with an empty command,
// which Encode skips. For example, Subject Contains "Re: a*" yields the pattern *[Rr][Ee]:?[Aa]\**
// in which only the outer stars are wildcards.
nsresult nsMsgSearchNews::EncodeTerm(nsIMsgSearchTerm* aTerm, nsCString& aCommand) {
  aCommand.Truncate();
  NS_ENSURE_ARG(aTerm);
  nsMsgSearchAttribValue attrib = 0;
  nsMsgSearchOpValue op = 0;
  aTerm->GetAttrib(&attrib);
  aTerm->GetOp(&op);
  const char* header = nullptr;
  if (attrib == nsMsgSearchAttrib::Subject)
    header = "SUBJECT ";
  else if (attrib == nsMsgSearchAttrib::Sender)
    header = "FROM ";
  else
    return NS_OK;
  bool leading = false, trailing = false;
  switch (op) {
    case nsMsgSearchOp::Contains:
      leading = trailing = true;
      break;
    case nsMsgSearchOp::Is:
      break;
    case nsMsgSearchOp::BeginsWith:
      trailing = true;
      break;
    case nsMsgSearchOp::EndsWith:
      leading = true;
      break;
    default:
      return NS_OK;
  }
  nsCOMPtr<nsIMsgSearchValue> value;
  nsString text;
  if (NS_FAILED(aTerm->GetValue(getter_AddRefs(value))) || !value || NS_FAILED(value->GetStr(text)) ||
      text.IsEmpty())
    return NS_OK;
  NS_ConvertUTF16toUTF8 utf8(text);
  nsCString pattern;
  if (leading) pattern.Append('*');
  for (const char* p = utf8.BeginReading(); p < utf8.EndReading(); ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    // A line break or NUL would end the command early and start another.
    if (c < 0x20 || c == 0x7F) return NS_ERROR_INVALID_ARG;
    // Wildmat compares case-sensitively, so each ASCII letter becomes a set of both its cases. The
    // range test keeps UTF-8 bytes of 0x80 and above away from isalpha, whose answer depends on
    // the locale; they are copied unchanged further down.
    if (c < 0x80 && isalpha(c)) {
      pattern.Append('[');
      pattern.Append(char(toupper(c)));
      pattern.Append(char(tolower(c)));
      pattern.Append(']');
    } else if (IsWildmat(char(c))) {
      // Matched as itself, not as a wildcard.
      pattern.Append('\\');
      pattern.Append(char(c));
    } else if (c == ' ') {
      // A blank would split the value into two patterns.
      pattern.Append('?');
    } else {
      pattern.Append(char(c));
    }
  }
  if (trailing) pattern.Append('*');
  aCommand.AssignLiteral("XPAT ");
  aCommand.Append(header);
  aCommand.AppendLiteral(" 1- ");
  aCommand.Append(pattern);
  return NS_OK;
}

nsresult nsMsgSearchNews::Encode(nsCString& aRequest) {
  aRequest.AssignLiteral("?search");
  mCommandCount = 0;
  uint32_t count = 0;
  if (mSearchTerms) mSearchTerms->Count(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgSearchTerm> term;
    mSearchTerms->QueryElementAt(i, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
    if (!term) continue;
    PRBool isAnd = PR_TRUE;
    term->GetBooleanAnd(&isAnd);
    mOrMode = !isAnd;
    nsCString command;
    nsresult rv = EncodeTerm(term, command);
    if (NS_FAILED(rv)) {
      // One unusable value voids the whole request, so no partial search is left to be sent.
      aRequest.Truncate();
      mCommandCount = 0;
      return rv;
    }
    if (command.IsEmpty()) continue;
    aRequest.Append('/');
    AppendForRequest(command, aRequest);
    ++mCommandCount;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgSearchNews::CurrentUrlDone(nsresult) {
  if (mHits.empty()) return NS_OK;
  std::vector<nsMsgKey> hits;
  // Takes the numbers out of the member, so a later run starts from an empty list.
  hits.swap(mHits);
  std::sort(hits.begin(), hits.end());
  // AND needs a number from every command sent; a term that made no
  // command cannot be met, so it leaves no hit.
  uint32_t terms = 0;
  if (mSearchTerms) mSearchTerms->Count(&terms);
  if (!mCommandCount || (!mOrMode && mCommandCount < terms)) return NS_OK;
  // The connection reports a number once per command.
  uint32_t required = mOrMode ? 1 : mCommandCount;
  std::vector<nsMsgKey> accepted;
  // Sorting has put equal numbers side by side, so the length of a run tells how many commands
  // matched that article. With two commands and the hits 5, 7, 5, the sorted list is 5, 5, 7: AND
  // accepts only 5, OR accepts 5 and 7, each once.
  for (size_t i = 0; i < hits.size();) {
    size_t j = i;
    while (j < hits.size() && hits[j] == hits[i]) ++j;
    if (j - i >= required) accepted.push_back(hits[i]);
    i = j;
  }
  if (accepted.empty() || !mScope) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder;
  mScope->GetFolder(getter_AddRefs(folder));
  nsCOMPtr<nsIMsgSearchSession> session;
  mScope->GetSearchSession(getter_AddRefs(session));
  if (!folder || !session) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_FAILED(folder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) || !db) return NS_OK;
  for (nsMsgKey key : accepted) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    // A number for which the group's database yields no header is passed over, and the rest are
    // still reported.
    if (NS_SUCCEEDED(db->GetMsgHdrForKey(key, getter_AddRefs(hdr))) && hdr) session->AddSearchHit(hdr, folder);
  }
  return NS_OK;
}

// --------------------------------------------------------- registration

namespace {

// Uses the constructor without arguments, which is why Init exists to supply scope and terms
// afterwards.
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSearchNews)

const nsModuleComponentInfo kComponents[] = {
    {"News Search Adapter", NS_MSGSEARCHNEWS_CID, NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "5",
     nsMsgSearchNewsConstructor, nullptr, nullptr},
};

const nsModuleInfo kModule = {"nsMsgSearchNewsModule", kComponents, NS_MODULE_COUNT(kComponents), nullptr};

}  // namespace

nsresult NS_RegisterMsgSearchNewsModule() { return NS_RegisterStaticModule(kModule); }
