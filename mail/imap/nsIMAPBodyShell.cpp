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

nsIMAPBodyShell::nsIMAPBodyShell(uint32_t aUidValidity, uint32_t aUid, const std::string& aFolderName,
                                 ContentMode aMode)
    : mRoot(std::make_unique<nsIMAPBodypart>(nsIMAPBodypart::Type::kMessage, nullptr)),
      mUidValidity(aUidValidity),
      mUid(aUid),
      mFolderName(aFolderName),
      mContentMode(aMode) {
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

nsIMAPBodypart* nsIMAPBodyShell::FindPart(const std::string& aPartNumber) {
  nsIMAPBodypart* found = nullptr;
  ForEachPart([&](const nsIMAPBodypart& aPart) {
    if (!found && aPart.mPartNumber == aPartNumber) found = const_cast<nsIMAPBodypart*>(&aPart);
  });
  return found;
}

bool nsIMAPBodyShell::SetInlineOverride(const std::string& aPartNumber, nsIMAPBodypart::InlineOverride aOverride) {
  nsIMAPBodypart* part = FindPart(aPartNumber);
  if (!part) return false;
  part->mOverride = aOverride;
  return true;
}

bool nsIMAPBodyShell::SetPrefetchedData(const std::string& aPartNumber, std::string aData) {
  nsIMAPBodypart* part = FindPart(aPartNumber);
  if (!part || part->GetType() != nsIMAPBodypart::Type::kLeaf) return false;
  part->mPrefetchedData = std::move(aData);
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

namespace {
bool EndsInOne(const std::string& aNumber) { return !aNumber.empty() && aNumber.back() == '1' &&
                                                   (aNumber.size() == 1 || aNumber[aNumber.size() - 2] == '.'); }
}  // namespace

bool nsIMAPBodyShell::ShouldFetchInline(const nsIMAPBodypart& aPart) const {
  using Type = nsIMAPBodypart::Type;
  const nsIMAPBodypart* parent = aPart.Parent();
  const nsIMAPBodypart* grand = parent ? parent->Parent() : nullptr;
  if (!mGeneratingPart.empty()) {
    if (aPart.GetType() == Type::kMultipart) return true;
    if (aPart.mPartNumber == mGeneratingPart) return true;
    if (parent && parent->GetType() == Type::kMessage && parent->mPartNumber == mGeneratingPart) return true;
    if (parent && parent->GetType() == Type::kMultipart && grand && grand->GetType() == Type::kMessage &&
        grand->mPartNumber == mGeneratingPart && aPart.mBodyType == "TEXT" && EndsInOne(aPart.mPartNumber)) {
      return true;
    }
    return parent && parent->mBodySubType == "APPLEDOUBLE" && parent->mPartNumber == mGeneratingPart;
  }
  if (aPart.mOverride != nsIMAPBodypart::InlineOverride::kNone) {
    return aPart.mOverride == nsIMAPBodypart::InlineOverride::kInline;
  }
  if (aPart.GetType() == Type::kMultipart) {
    if (parent && parent->GetType() == Type::kMultipart && parent->mBodySubType == "ALTERNATIVE") return true;
    if (mContentMode == ContentMode::kAllInline) return true;
    if (parent && parent->GetType() == Type::kMultipart) return grand && grand->GetType() == Type::kMessage;
    return true;
  }
  if (parent && parent->GetType() == Type::kMessage) return true;
  if (mContentMode == ContentMode::kAllInline) {
    return aPart.mBodyType != "APPLICATION" || aPart.mBodySubType.rfind("X-PKCS7", 0) == 0;
  }
  if (aPart.mBodyType != "TEXT") return false;
  if (parent && parent->mBodySubType == "ALTERNATIVE") {
    // Only the last text alternative.
    const nsIMAPBodypart* last = nullptr;
    for (const auto& child : parent->mChildren) {
      if (child->mBodyType == "TEXT") last = child.get();
    }
    return last == &aPart;
  }
  if (parent && parent->mBodySubType == "MIXED" && aPart.mPartNumber == "1") return true;
  return EndsInOne(aPart.mPartNumber) && parent && parent->GetType() == Type::kMultipart && grand &&
         grand->GetType() == Type::kMessage;
}

int64_t nsIMAPBodyShell::Generate(nsIMAPBodyShellGenerator& aGenerator, const std::string& aPartNumber,
                                  bool aCountOnly) {
  if (!mIsValid) return 0;
  mGeneratingPart = aPartNumber;
  int64_t total = GeneratePart(aGenerator, *mRoot, aCountOnly);
  mGeneratingPart.clear();
  return total;
}

// The tree's depth is capped when it is read, so this recursion is too.
int64_t nsIMAPBodyShell::GeneratePart(nsIMAPBodyShellGenerator& aGenerator, const nsIMAPBodypart& aPart,
                                      bool aCountOnly) {
  using Type = nsIMAPBodypart::Type;
  if (aGenerator.DeathSignalReceived()) return 0;
  int64_t size = 0;
  auto write = [&](const std::string& aText) {
    size += int64_t(aText.size());
    if (!aCountOnly) aGenerator.WriteText(aText);
  };
  switch (aPart.GetType()) {
    case Type::kMessage:
      // GENERATE-MessageHeaders
      if (!aCountOnly) aGenerator.FetchSection(aPart.mPartNumber, "HEADER");
      for (const auto& child : aPart.mChildren) size += GeneratePart(aGenerator, *child, aCountOnly);
      break;
    case Type::kMultipart: {
      bool nested = aPart.Parent() && aPart.Parent()->GetType() != Type::kMessage;
      if (nested && !aCountOnly) aGenerator.FetchSection(aPart.mPartNumber, "MIME");
      for (const auto& child : aPart.mChildren) {
        write("\r\n--" + aPart.mBoundary + "\r\n");  // GENERATE-Boundary
        size += GeneratePart(aGenerator, *child, aCountOnly);
      }
      write("\r\n--" + aPart.mBoundary + "--\r\n");  // GENERATE-Boundary-Last
      break;
    }
    case Type::kLeaf: {
      bool inlinePart = ShouldFetchInline(aPart);
      bool partOfMessage = aPart.Parent() && aPart.Parent()->GetType() == Type::kMessage;
      if (!inlinePart) write("X-Divovid-IMAP-Part: " + aPart.mPartNumber + "\r\n");  // GENERATE-XHeader
      if (!partOfMessage && !aCountOnly) aGenerator.FetchSection(aPart.mPartNumber, "MIME");  // GENERATE-MIMEHeader
      if (inlinePart && aPart.mPrefetchedData) {
        write(*aPart.mPrefetchedData);  // GENERATE-Part-Prefetched
      } else if (inlinePart) {
        // GENERATE-Part-Inline
        if (aCountOnly) {
          size += aPart.mOctets;
        } else {
          aGenerator.FetchSection(aPart.mPartNumber, "");
        }
      } else {
        write(std::string(kFiller) + "\r\n");  // GENERATE-Filling
      }
      break;
    }
  }
  return size;
}
