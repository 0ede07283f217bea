// The tag service over "mailnews.tags."; migrates the five old labels
// once and keeps the list of known keys.
#pragma once

#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgTagService.h"
#include "nsIPrefBranch.h"

#define NS_MSGTAGSERVICE_CID {0xa2e95f4f, 0xda72, 0x4a41, {0x9b, 0xf2, 0x35, 0x75, 0x47, 0x0b, 0x6c, 0x8c}}

class nsMsgTag final : public nsIMsgTag {
 public:
  NS_DECL_ISUPPORTS
  nsMsgTag(const nsACString& aKey, const nsAString& aTag, const nsACString& aColor, const nsACString& aOrdinal)
      : mTag(aTag), mKey(aKey), mColor(aColor), mOrdinal(aOrdinal) {}
  NS_IMETHOD GetKey(nsACString& aKey) override;
  NS_IMETHOD GetTag(nsAString& aTag) override;
  NS_IMETHOD GetColor(nsACString& aColor) override;
  NS_IMETHOD GetOrdinal(nsACString& aOrdinal) override;

  nsString mTag;
  nsCString mKey, mColor, mOrdinal;

 private:
  ~nsMsgTag() = default;
};

class nsMsgTagService final : public nsIMsgTagService {
 public:
  nsMsgTagService();
  NS_DECL_ISUPPORTS
  nsresult Init();
  NS_IMETHOD AddTag(const nsAString& aTag, const nsACString& aColor, const nsACString& aOrdinal) override;
  NS_IMETHOD AddTagForKey(const nsACString& aKey, const nsAString& aTag, const nsACString& aColor,
                          const nsACString& aOrdinal) override;
  NS_IMETHOD GetKeyForTag(const nsAString& aTag, nsACString& aKey) override;
  NS_IMETHOD GetTopKey(const nsACString& aKeyList, nsACString& aKey) override;
  NS_IMETHOD GetTagForKey(const nsACString& aKey, nsAString& aTag) override;
  NS_IMETHOD SetTagForKey(const nsACString& aKey, const nsAString& aTag) override;
  NS_IMETHOD GetColorForKey(const nsACString& aKey, nsACString& aColor) override;
  NS_IMETHOD SetColorForKey(const nsACString& aKey, const nsACString& aColor) override;
  NS_IMETHOD GetOrdinalForKey(const nsACString& aKey, nsACString& aOrdinal) override;
  NS_IMETHOD SetOrdinalForKey(const nsACString& aKey, const nsACString& aOrdinal) override;
  NS_IMETHOD DeleteKey(const nsACString& aKey) override;
  NS_IMETHOD GetAllTags(uint32_t* aCount, nsIMsgTag*** aTags) override;
  NS_IMETHOD IsValidKey(const nsACString& aKey, PRBool* aResult) override;

  // How many "A"s a derived key may grow before AddTag gives up.
  static const uint32_t kMaxKeySuffixes = 100;

 private:
  ~nsMsgTagService() = default;
  nsresult CollectTags(std::vector<nsCOMPtr<nsMsgTag>>& aTags);
  nsresult RefreshKeyCache();
  nsresult MigrateLabelsToTags();
  nsCString PrefName(const nsACString& aKey, const char* aSuffix, bool aLowerCase);

  nsCOMPtr<nsIPrefBranch> mTagPrefs;
  std::vector<nsCString> mKeys;
};
