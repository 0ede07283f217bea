/*
 * Implements the category manager as a table from category names to lists of entry and value
 * pairs, and describes it to the component manager in a component record. Each method checks its
 * pointers, then holds mLock while it touches the table. Enumerators work on copies of the names,
 * so a caller may change the table while walking one.
 */
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>
#include "nsICategoryManager.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsXPCOMModules.h"

namespace {
class nsCategoryManager final : public nsICategoryManager {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD GetCategoryEntry(const char* aCategory, const char* aEntry, char** aResult) override {
    NS_ENSURE_ARG(aCategory && aEntry && aResult);
    *aResult = nullptr;
    std::lock_guard<std::mutex> guard(mLock);
    auto c = mCategories.find(std::string_view(aCategory));
    if (c == mCategories.end()) return NS_ERROR_NOT_AVAILABLE;
    for (auto& e : c->second)
      if (e.first == aEntry) {
        *aResult = NS_strdup(e.second.c_str());
        return NS_OK;
      }
    return NS_ERROR_NOT_AVAILABLE;
  }

  // An existing entry is changed only with aReplace; otherwise the call fails, yet still hands its
  // value back through aOldValue as a copy. A null aValue is stored as an empty string.
  NS_IMETHOD AddCategoryEntry(const char* aCategory, const char* aEntry, const char* aValue, PRBool aPersist,
                              PRBool aReplace, char** aOldValue) override {
    NS_ENSURE_ARG(aCategory && aEntry);
    if (aOldValue) *aOldValue = nullptr;
    std::lock_guard<std::mutex> guard(mLock);
    // Creates the category on first use.
    auto& list = mCategories[aCategory];
    for (auto& e : list) {
      if (e.first == aEntry) {
        if (aOldValue) *aOldValue = NS_strdup(e.second.c_str());
        if (!aReplace) return NS_ERROR_INVALID_ARG;
        e.second = aValue ? aValue : "";
        return NS_OK;
      }
    }
    // Entries are listed in the order they were added; a replaced value keeps its place.
    list.emplace_back(aEntry, aValue ? aValue : "");
    return NS_OK;
  }

  NS_IMETHOD DeleteCategoryEntry(const char* aCategory, const char* aEntry, PRBool aPersist) override {
    NS_ENSURE_ARG(aCategory && aEntry);
    std::lock_guard<std::mutex> guard(mLock);
    auto c = mCategories.find(aCategory);
    if (c == mCategories.end()) return NS_OK;
    for (auto e = c->second.begin(); e != c->second.end(); ++e)
      if (e->first == aEntry) {
        // Erasing invalidates the iterator, so the loop must stop here. The category stays even
        // when its last entry goes, and EnumerateCategories still lists it.
        c->second.erase(e);
        break;
      }
    return NS_OK;
  }

  NS_IMETHOD DeleteCategory(const char* aCategory) override {
    NS_ENSURE_ARG(aCategory);
    std::lock_guard<std::mutex> guard(mLock);
    mCategories.erase(aCategory);
    return NS_OK;
  }

  NS_IMETHOD EnumerateCategory(const char* aCategory, nsISimpleEnumerator** aResult) override {
    NS_ENSURE_ARG(aCategory && aResult);
    // Filled under the lock, while the enumerator is made after it. An unknown category gives an
    // empty enumerator, not an error.
    std::vector<nsCOMPtr<nsISupports>> items;
    {
      std::lock_guard<std::mutex> guard(mLock);
      auto c = mCategories.find(std::string_view(aCategory));
      if (c != mCategories.end()) {
        items.reserve(c->second.size());
        for (auto& e : c->second) {
          nsCOMPtr<nsISupportsCString> s = NS_NewSupportsCString(e.first);
          items.push_back(s.get());
        }
      }
    }
    return NS_NewArrayEnumerator(aResult, items);
  }

  NS_IMETHOD EnumerateCategories(nsISimpleEnumerator** aResult) override {
    NS_ENSURE_ARG(aResult);
    std::vector<nsCOMPtr<nsISupports>> items;
    {
      std::lock_guard<std::mutex> guard(mLock);
      // The map is sorted, so categories come out by name, unlike the entries within one.
      for (auto& c : mCategories) {
        nsCOMPtr<nsISupportsCString> s = NS_NewSupportsCString(nsCString(c.first));
        items.push_back(s.get());
      }
    }
    return NS_NewArrayEnumerator(aResult, items);
  }

 private:
  ~nsCategoryManager() override = default;
  std::mutex mLock;  // Protects mCategories.
  // Looked up from the caller's C string without copying it.
  std::map<std::string, std::vector<std::pair<nsCString, std::string>>, std::less<>> mCategories;
};

NS_IMPL_ISUPPORTS(nsCategoryManager, nsICategoryManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsCategoryManager)
}  // namespace

const nsModuleComponentInfo kCategoryManagerComponent = {
    "Category Manager", {0x16d222a6, 0x1dd2, 0x11b2, {0xb6, 0x93, 0xf3, 0x8b, 0x02, 0xc0, 0x21, 0xb2}},
    NS_CATEGORYMANAGER_CONTRACTID, nsCategoryManagerConstructor, nullptr, nullptr};
