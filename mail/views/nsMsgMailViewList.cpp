/*
 * Keeps the user's saved mail views, each a name plus search terms, and stores them as filters in
 * one filter list file. Constructing the list runs Load, which seeds the file from the defaults
 * directory if the profile has none, then turns each filter into a view in mViews. Callers then
 * read, add and remove views in memory. Nothing reaches disk until Save, which rebuilds the filter
 * list from mViews and so needs the list that Load opened.
 */
#include "nsMsgMailViewList.h"

#include <algorithm>
#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgMailSession.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchCore.h"
#include "nsServiceManagerUtils.h"

namespace {

// The same leaf name is used in the profile directory and in the defaults directory it is seeded
// from.
const char kMailViewsFile[] = "mailViews.dat";
const char kMailViewsBundle[] = "chrome://messenger/locale/mailviews.properties";

// Pairs the name stored in the file with the string bundle key for its translated label. The name
// must match the stored text byte for byte, or GetPrettyName shows it untranslated.
struct DefaultView {
  const char* name;
  const char* key;
};
const DefaultView kDefaultViews[] = {{"People I Know", "mailViewPeopleIKnow"},
                                     {"Recent Mail", "mailViewRecentMail"},
                                     {"Last 5 Days", "mailViewLastFiveDays"},
                                     {"Not Junk", "mailViewNotJunk"},
                                     {"Has Attachments", "mailViewHasAttachments"}};

}  // namespace

// ---- one view ----

NS_IMPL_ISUPPORTS(nsMsgMailView, nsIMsgMailView)

nsMsgMailView::nsMsgMailView() { NS_NewISupportsArray(getter_AddRefs(mTerms)); }

// Returns the stored, untranslated name as a new copy that the caller must release with NS_Free,
// as Save does.
NS_IMETHODIMP nsMsgMailView::GetMailViewName(PRUnichar** aName) {
  NS_ENSURE_ARG_POINTER(aName);
  *aName = NS_strdup(mName.get());
  return *aName ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgMailView::SetMailViewName(const PRUnichar* aName) {
  // A null name is stored as an empty one.
  mName = aName ? nsString(aName) : nsString();
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailView::GetPrettyName(PRUnichar** aName) {
  NS_ENSURE_ARG_POINTER(aName);
  *aName = nullptr;
  // The bundle is fetched on the first call and kept in mBundle for later ones.
  if (!mBundle) {
    nsresult rv;
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
    if (!bundles) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    bundles->CreateBundle(kMailViewsBundle, getter_AddRefs(mBundle));
  }
  // The result of CreateBundle is not looked at, so this null check is what catches its failure.
  if (!mBundle) return NS_ERROR_FAILURE;
  // Exact ASCII names only: a name differing in case is the user's own.
  const NS_ConvertUTF16toUTF8 name(mName);
  // A stored "Last 5 Days" is looked up as mailViewLastFiveDays; a name outside the table falls
  // through and is returned as it is.
  for (const DefaultView& view : kDefaultViews) {
    if (name != view.name) continue;
    return mBundle->GetStringFromName(NS_ConvertUTF8toUTF16(view.key).get(), aName);
  }
  *aName = NS_strdup(mName.get());
  return *aName ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgMailView::GetSearchTerms(nsISupportsArray** aTerms) {
  NS_ENSURE_ARG_POINTER(aTerms);
  // Hands out the view's own array with a reference added, not a copy, so changes the caller makes
  // to it change the view.
  NS_IF_ADDREF(*aTerms = mTerms);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailView::SetSearchTerms(nsISupportsArray* aTerms) {
  // Shares the caller's array. After a null is set, AppendTerm fails until another array is
  // supplied.
  mTerms = aTerms;
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailView::AppendTerm(nsIMsgSearchTerm* aTerm) {
  NS_ENSURE_ARG_POINTER(aTerm);
  if (!mTerms) return NS_ERROR_FAILURE;
  return mTerms->AppendElement(aTerm);
}

// The new term belongs to the caller and is not part of the view until passed to AppendTerm.
NS_IMETHODIMP nsMsgMailView::CreateTerm(nsIMsgSearchTerm** aTerm) {
  NS_ENSURE_ARG_POINTER(aTerm);
  nsresult rv;
  nsCOMPtr<nsIMsgSearchTerm> term = do_CreateInstance(NS_MSGSEARCHTERM_CONTRACTID, &rv);
  if (!term) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  term.forget(aTerm);
  return NS_OK;
}

// ---- the list ----

NS_IMPL_ISUPPORTS(nsMsgMailViewList, nsIMsgMailViewList)

nsMsgMailViewList::nsMsgMailViewList() { Load(); }

nsresult nsMsgMailViewList::Load() {
  nsCOMPtr<nsIFile> profile;
  nsresult rv = NS_GetSpecialDirectory(NS_APP_USER_PROFILE_50_DIR, getter_AddRefs(profile));
  if (NS_FAILED(rv) || !profile) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIFile> file;
  // AppendNative changes the object it is called on, so the file name goes on a clone; profile
  // must stay the bare directory to serve as the copy target below.
  rv = profile->Clone(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  file->AppendNative(nsCString(kMailViewsFile));
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (!exists) {
    // First use: start from the shipped views.
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    nsCOMPtr<nsIFile> defaults;
    if (session) session->GetDataFilesDir("messenger", getter_AddRefs(defaults));
    if (defaults) {
      defaults->AppendNative(nsCString(kMailViewsFile));
      PRBool haveDefault = PR_FALSE;
      defaults->Exists(&haveDefault);
      if (haveDefault) defaults->CopyToNative(profile, nsCString());
    }
  }
  nsCOMPtr<nsILocalFile> local = do_QueryInterface(file);
  nsCOMPtr<nsIMsgFilterService> filters = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID, &rv);
  // If only the query for local fails, rv still holds success from the service lookup, hence the
  // fallback error code.
  if (!filters || !local) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  rv = filters->OpenFilterList(local, nullptr, nullptr, getter_AddRefs(mFilterList));
  if (NS_FAILED(rv) || !mFilterList) {
    mFilterList = nullptr;
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  // Set only once the filter list is open. Until then the count reads 0, and GetMailViewAt and
  // AddMailView fail.
  mHaveViews = true;
  uint32_t count = 0;
  mFilterList->GetFilterCount(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgFilter> filter;
    mFilterList->GetFilterAt(i, getter_AddRefs(filter));
    // Null filters are skipped, so a view's index can be lower than its filter's.
    if (!filter) continue;
    nsCOMPtr<nsIMsgMailView> view;
    rv = CreateMailView(getter_AddRefs(view));
    if (NS_FAILED(rv)) return rv;
    nsString name;
    filter->GetFilterName(name);
    view->SetMailViewName(name.get());
    nsCOMPtr<nsISupportsArray> terms;
    filter->GetSearchTerms(getter_AddRefs(terms));
    view->SetSearchTerms(terms);
    mViews.push_back(view);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailViewList::GetMailViewCount(uint32_t* aCount) {
  NS_ENSURE_ARG_POINTER(aCount);
  *aCount = mHaveViews ? uint32_t(mViews.size()) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailViewList::GetMailViewAt(uint32_t aIndex, nsIMsgMailView** aView) {
  NS_ENSURE_ARG_POINTER(aView);
  *aView = nullptr;
  // With three views, indexes 0 to 2 are valid and 3 fails, leaving the out pointer null.
  if (!mHaveViews || aIndex >= mViews.size()) return NS_ERROR_FAILURE;
  NS_IF_ADDREF(*aView = mViews[aIndex]);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailViewList::AddMailView(nsIMsgMailView* aView) {
  NS_ENSURE_ARG_POINTER(aView);
  if (!mHaveViews) return NS_ERROR_FAILURE;
  mViews.emplace_back(aView);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailViewList::RemoveMailView(nsIMsgMailView* aView) {
  // Matches by pointer, not by name or terms, and removes the first match only. A view that isn't
  // in the list still yields NS_OK.
  auto it = std::find(mViews.begin(), mViews.end(), aView);
  if (it != mViews.end()) mViews.erase(it);
  return NS_OK;
}

// Creates an empty view holding one reference for the caller; it joins the list only through
// AddMailView.
NS_IMETHODIMP nsMsgMailViewList::CreateMailView(nsIMsgMailView** aView) {
  NS_ENSURE_ARG_POINTER(aView);
  NS_ADDREF(*aView = new nsMsgMailView());
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailViewList::Save() {
  if (!mFilterList) return NS_ERROR_FAILURE;
  uint32_t count = 0;
  // The old filters are removed from the last to the first, so the indexes still to come don't
  // shift: a count of 3 removes 2, 1, then 0.
  mFilterList->GetFilterCount(&count);
  while (count-- > 0) mFilterList->RemoveFilterAt(count);
  for (uint32_t i = 0; i < mViews.size(); i++) {
    nsIMsgMailView* view = mViews[i];
    if (!view) continue;
    PRUnichar* name = nullptr;
    // The raw name is saved, not the pretty one: a translated label in the file would no longer
    // match kDefaultViews on the next load.
    view->GetMailViewName(&name);
    nsCOMPtr<nsIMsgFilter> filter;
    nsresult rv = mFilterList->CreateFilter(nsString(name ? name : u""), getter_AddRefs(filter));
    // Released before the check below, so that skipping a view doesn't leak its name.
    NS_Free(name);
    if (NS_FAILED(rv) || !filter) continue;
    nsCOMPtr<nsISupportsArray> terms;
    view->GetSearchTerms(getter_AddRefs(terms));
    filter->SetSearchTerms(terms);
    mFilterList->InsertFilterAt(i, filter);
  }
  return mFilterList->SaveToDefaultFile();
}
