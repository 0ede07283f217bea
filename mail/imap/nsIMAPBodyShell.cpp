#include "nsIMAPBodyShell.h"

#include <atomic>
#include "nsAutoLock.h"
#include "nsCOMPtr.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsIMAPBodyShell, nsISupports)

static std::atomic<uint32_t> sMaxDepth{0};

uint32_t nsIMAPBodyShell::MaxDepth() {
  uint32_t depth = sMaxDepth.load();
  if (depth) return depth;
  depth = kDefaultDepth;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  int32_t value = 0;
  if (prefs && NS_SUCCEEDED(prefs->GetIntPref("mail.imap.mime_parts_on_demand_max_depth", &value)) && value > 0) {
    depth = uint32_t(value) > kHardDepth ? kHardDepth : uint32_t(value);
  }
  sMaxDepth.store(depth);
  return depth;
}

void nsIMAPBodyShell::SetMaxDepthForTesting(uint32_t aDepth) { sMaxDepth.store(aDepth); }

nsIMAPBodyShell::nsIMAPBodyShell(uint32_t aUidValidity, uint32_t aUid, const std::string& aFolderName)
    : mRoot(std::make_unique<nsIMAPBodypart>(nsIMAPBodypart::Type::kMessage, nullptr)),
      mUidValidity(aUidValidity),
      mUid(aUid),
      mFolderName(aFolderName) {
  mRoot->mBodyType = "MESSAGE";
  mRoot->mBodySubType = "RFC822";
}

bool nsIMAPBodyShell::CountPart() {
  if (mPartCount >= kMaxParts) {
    mIsValid = false;
    return false;
  }
  ++mPartCount;
  return true;
}

nsIMAPBodyShellCache::nsIMAPBodyShellCache() : mLock(nsAutoLock::NewLock("nsIMAPBodyShellCache")) {}

nsIMAPBodyShellCache::~nsIMAPBodyShellCache() {
  for (auto& entry : mShells) entry.second->Release();
  nsAutoLock::DestroyLock(mLock);
}

bool nsIMAPBodyShellCache::AddShellToCache(nsIMAPBodyShell* aShell) {
  if (!aShell || !aShell->GetIsValid()) return false;
  nsAutoLock guard(mLock);
  Key key{aShell->FolderName(), aShell->UidValidity(), aShell->Uid()};
  auto found = mShells.find(key);
  if (found != mShells.end()) {
    if (found->second == aShell) return false;
    found->second->SetIsCached(false);
    found->second->Release();
    mShells.erase(found);
    mOrder.remove(key);
  }
  aShell->AddRef();
  aShell->SetIsCached(true);
  mShells.emplace(key, aShell);
  mOrder.push_back(key);
  while (mOrder.size() > kCapacity) EjectOldest();
  return true;
}

void nsIMAPBodyShellCache::EjectOldest() {
  Key key = mOrder.front();
  mOrder.pop_front();
  auto found = mShells.find(key);
  if (found == mShells.end()) return;
  found->second->SetIsCached(false);
  found->second->Release();
  mShells.erase(found);
}

nsIMAPBodyShell* nsIMAPBodyShellCache::FindShellForUID(const std::string& aFolderName, uint32_t aUidValidity,
                                                       uint32_t aUid) {
  nsAutoLock guard(mLock);
  auto found = mShells.find(Key{aFolderName, aUidValidity, aUid});
  if (found == mShells.end()) return nullptr;
  found->second->AddRef();
  return found->second;
}

size_t nsIMAPBodyShellCache::Count() {
  nsAutoLock guard(mLock);
  return mShells.size();
}
