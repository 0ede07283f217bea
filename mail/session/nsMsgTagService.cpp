#include "nsMsgTagService.h"

#include <algorithm>
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsMsgModifiedUTF7.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {
// Set only while version-1 keys are lower-cased: the old keys are read and
// deleted as stored.
bool gMigratingKeys = false;
}  // namespace

NS_IMPL_ISUPPORTS(nsMsgTag, nsIMsgTag)

NS_IMETHODIMP nsMsgTag::GetKey(nsACString& aKey) {
  aKey = mKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgTag::GetTag(nsAString& aTag) {
  aTag = mTag;
  return NS_OK;
}
NS_IMETHODIMP nsMsgTag::GetColor(nsACString& aColor) {
  aColor = mColor;
  return NS_OK;
}
NS_IMETHODIMP nsMsgTag::GetOrdinal(nsACString& aOrdinal) {
  aOrdinal = mOrdinal;
  return NS_OK;
}

nsMsgTagService::nsMsgTagService() = default;

NS_IMPL_ISUPPORTS(nsMsgTagService, nsIMsgTagService)

nsresult nsMsgTagService::Init() {
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = prefs->GetBranch("mailnews.tags.", getter_AddRefs(mTagPrefs));
  if (NS_FAILED(rv)) return rv;
  MigrateLabelsToTags();
  return RefreshKeyCache();
}

nsCString nsMsgTagService::PrefName(const nsACString& aKey, const char* aSuffix, bool aLowerCase) {
  nsCString name(aKey);
  if (aLowerCase) name.ToLowerCase();
  name.Append(aSuffix);
  return name;
}

NS_IMETHODIMP nsMsgTagService::GetTagForKey(const nsACString& aKey, nsAString& aTag) {
  return MsgGetUnicharPref(mTagPrefs, PrefName(aKey, ".tag", !gMigratingKeys).get(), aTag);
}

NS_IMETHODIMP nsMsgTagService::SetTagForKey(const nsACString& aKey, const nsAString& aTag) {
  nsCString name = PrefName(aKey, ".tag", true);
  if (aTag.IsEmpty()) return mTagPrefs->ClearUserPref(name.get());
  return MsgSetUnicharPref(mTagPrefs, name.get(), aTag);
}

NS_IMETHODIMP nsMsgTagService::GetColorForKey(const nsACString& aKey, nsACString& aColor) {
  nsCString value;
  if (NS_SUCCEEDED(MsgGetCharPref(mTagPrefs, PrefName(aKey, ".color", !gMigratingKeys).get(), value))) aColor = value;
  return NS_OK;
}

NS_IMETHODIMP nsMsgTagService::SetColorForKey(const nsACString& aKey, const nsACString& aColor) {
  nsCString name = PrefName(aKey, ".color", true);
  if (aColor.IsEmpty()) return mTagPrefs->ClearUserPref(name.get());
  return mTagPrefs->SetCharPref(name.get(), nsCString(aColor).get());
}

NS_IMETHODIMP nsMsgTagService::GetOrdinalForKey(const nsACString& aKey, nsACString& aOrdinal) {
  return MsgGetCharPref(mTagPrefs, PrefName(aKey, ".ordinal", !gMigratingKeys).get(), aOrdinal);
}

NS_IMETHODIMP nsMsgTagService::SetOrdinalForKey(const nsACString& aKey, const nsACString& aOrdinal) {
  nsCString name = PrefName(aKey, ".ordinal", true);
  if (aOrdinal.IsEmpty()) return mTagPrefs->ClearUserPref(name.get());
  return mTagPrefs->SetCharPref(name.get(), nsCString(aOrdinal).get());
}

NS_IMETHODIMP nsMsgTagService::AddTagForKey(const nsACString& aKey, const nsAString& aTag, const nsACString& aColor,
                                            const nsACString& aOrdinal) {
  nsresult rv = MsgSetUnicharPref(mTagPrefs, PrefName(aKey, ".tag", true).get(), aTag);
  if (NS_FAILED(rv)) return rv;
  rv = SetColorForKey(aKey, aColor);
  if (NS_FAILED(rv)) return rv;
  rv = RefreshKeyCache();
  if (NS_FAILED(rv)) return rv;
  return SetOrdinalForKey(aKey, aOrdinal);
}

NS_IMETHODIMP nsMsgTagService::AddTag(const nsAString& aTag, const nsACString& aColor, const nsACString& aOrdinal) {
  nsString transformed(aTag);
  for (auto& c : transformed)
    if (c < 128 && strchr(" ()/{%*<>\\\"", char(c))) c = '_';
  nsCString key;
  nsresult rv = CopyUTF16toMUTF7(transformed, key);
  if (NS_FAILED(rv)) return rv;
  key.ToLowerCase();
  for (uint32_t tries = 0;; ++tries) {
    nsString existing;
    if (NS_FAILED(GetTagForKey(key, existing)) || existing.IsEmpty() || existing == aTag) break;
    // A name shared by hundreds of keys is an attack on the loop, not a tag.
    if (tries >= kMaxKeySuffixes) return NS_ERROR_FAILURE;
    key.Append('A');
  }
  return AddTagForKey(key, aTag, aColor, aOrdinal);
}

NS_IMETHODIMP nsMsgTagService::GetKeyForTag(const nsAString& aTag, nsACString& aKey) {
  aKey.Truncate();
  uint32_t count = 0;
  char** names = nullptr;
  nsresult rv = mTagPrefs->GetChildList("", &count, &names);
  if (NS_FAILED(rv)) return rv;
  for (uint32_t i = count; i-- > 0;) {
    nsCString name(names[i]);
    if (aKey.IsEmpty() && name.size() > 4 && name.ends_with(".tag")) {
      nsString value;
      if (NS_SUCCEEDED(MsgGetUnicharPref(mTagPrefs, name.get(), value)) && value == aTag) {
        aKey.Assign(name.substr(0, name.size() - 4));
        aKey.ToLowerCase();
      }
    }
  }
  for (uint32_t i = 0; i < count; ++i) NS_Free(names[i]);
  NS_Free(names);
  return NS_OK;
}

NS_IMETHODIMP nsMsgTagService::GetTopKey(const nsACString& aKeyList, nsACString& aKey) {
  aKey.Truncate();
  nsCString best, bestSort;
  size_t start = 0;
  while (start <= aKeyList.Length()) {
    size_t space = aKeyList.find(' ', start);
    if (space == nsCString::npos) space = aKeyList.Length();
    nsCString key(aKeyList.substr(start, space - start));
    start = space + 1;
    if (key.IsEmpty()) continue;
    nsString name;
    if (NS_FAILED(GetTagForKey(key, name)) || name.IsEmpty()) continue;
    nsCString sort;
    if (NS_FAILED(GetOrdinalForKey(key, sort)) || sort.IsEmpty()) sort = key;
    if (best.IsEmpty() || sort < bestSort) {
      best = key;
      bestSort = sort;
    }
  }
  aKey = best;
  return NS_OK;
}

NS_IMETHODIMP nsMsgTagService::DeleteKey(const nsACString& aKey) {
  nsCString branch(aKey);
  if (!gMigratingKeys) branch.ToLowerCase();
  branch.Append('.');
  nsresult rv = mTagPrefs->DeleteBranch(branch.get());
  if (NS_FAILED(rv)) return rv;
  return RefreshKeyCache();
}

nsresult nsMsgTagService::CollectTags(std::vector<nsCOMPtr<nsMsgTag>>& aTags) {
  uint32_t count = 0;
  char** names = nullptr;
  nsresult rv = mTagPrefs->GetChildList("", &count, &names);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsCString> sorted;
  for (uint32_t i = 0; i < count; ++i) {
    sorted.emplace_back(names[i]);
    NS_Free(names[i]);
  }
  NS_Free(names);
  std::sort(sorted.begin(), sorted.end());
  nsCString previous;
  bool havePrevious = false;
  for (size_t i = sorted.size(); i-- > 0;) {
    const nsCString& name = sorted[i];
    int32_t dot = name.RFindChar('.');
    if (dot < 0) continue;
    nsCString key(name.substr(0, dot));
    if (havePrevious && key == previous) continue;
    previous = key;
    havePrevious = true;
    nsString tag;
    if (key.IsEmpty() || NS_FAILED(GetTagForKey(key, tag))) continue;
    nsCString color, ordinal;
    GetColorForKey(key, color);
    if (NS_FAILED(GetOrdinalForKey(key, ordinal))) ordinal.Truncate();
    aTags.push_back(new nsMsgTag(key, tag, color, ordinal));
  }
  std::stable_sort(aTags.begin(), aTags.end(), [](const nsCOMPtr<nsMsgTag>& a, const nsCOMPtr<nsMsgTag>& b) {
    const nsCString& sa = a->mOrdinal.IsEmpty() ? a->mKey : a->mOrdinal;
    const nsCString& sb = b->mOrdinal.IsEmpty() ? b->mKey : b->mOrdinal;
    return sa < sb;
  });
  return NS_OK;
}

NS_IMETHODIMP nsMsgTagService::GetAllTags(uint32_t* aCount, nsIMsgTag*** aTags) {
  NS_ENSURE_ARG_POINTER(aCount);
  NS_ENSURE_ARG_POINTER(aTags);
  std::vector<nsCOMPtr<nsMsgTag>> tags;
  nsresult rv = CollectTags(tags);
  if (NS_FAILED(rv)) return rv;
  nsIMsgTag** array = static_cast<nsIMsgTag**>(NS_Alloc(sizeof(nsIMsgTag*) * (tags.size() ? tags.size() : 1)));
  if (!array) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < tags.size(); ++i) NS_ADDREF(array[i] = tags[i]);
  *aCount = uint32_t(tags.size());
  *aTags = array;
  return NS_OK;
}

NS_IMETHODIMP nsMsgTagService::IsValidKey(const nsACString& aKey, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsCString key(aKey);
  key.ToLowerCase();
  *aResult = std::find(mKeys.begin(), mKeys.end(), key) != mKeys.end();
  return NS_OK;
}

nsresult nsMsgTagService::RefreshKeyCache() {
  std::vector<nsCOMPtr<nsMsgTag>> tags;
  nsresult rv = CollectTags(tags);
  if (NS_FAILED(rv)) return rv;
  mKeys.clear();
  for (auto& tag : tags) mKeys.push_back(tag->mKey);
  return NS_OK;
}

nsresult nsMsgTagService::MigrateLabelsToTags() {
  int32_t version = 0;
  if (NS_FAILED(mTagPrefs->GetIntPref("version", &version))) version = 0;
  if (version >= 2) return NS_OK;
  if (version == 1) {
    gMigratingKeys = true;
    std::vector<nsCOMPtr<nsMsgTag>> tags;
    CollectTags(tags);
    for (auto& tag : tags) {
      DeleteKey(tag->mKey);
      nsCString lower(tag->mKey);
      lower.ToLowerCase();
      gMigratingKeys = false;
      AddTagForKey(lower, tag->mTag, tag->mColor, tag->mOrdinal);
      gMigratingKeys = true;
    }
    gMigratingKeys = false;
    return mTagPrefs->SetIntPref("version", 2);
  }
  nsCOMPtr<nsIPrefBranch> root = do_GetService(NS_PREFSERVICE_CONTRACTID);
  for (int n = 1; n <= 5; ++n) {
    nsCString descPref("mailnews.labels.description."), colorPref("mailnews.labels.color.");
    descPref.AppendInt(n);
    colorPref.AppendInt(n);
    nsString description;
    nsCString color;
    nsresult rv = GetLocalizedUnicharPrefWithDefault(root, descPref.get(), nsString(), description);
    if (NS_FAILED(rv) || description.IsEmpty()) return NS_ERROR_FAILURE;
    rv = MsgGetCharPref(root, colorPref.get(), color);
    if (NS_FAILED(rv)) return rv;
    nsCString key("$label");
    key.AppendInt(n);
    rv = AddTagForKey(key, description, color, nsCString());
    if (NS_FAILED(rv)) return rv;
  }
  return mTagPrefs->SetIntPref("version", 2);
}
