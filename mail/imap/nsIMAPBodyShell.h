// The part tree of one message, read from its BODYSTRUCTURE, and the
// per-server cache of such trees. The parser builds a shell on the
// connection thread; the cache is shared by a server's connections and
// locked.
//
// Bounds: parts nest at most MaxDepth() deep ("mail.imap.
// mime_parts_on_demand_max_depth", 50 when unset, never above 100) and a
// shell holds at most kMaxParts parts; past either the shell is invalid
// and the message is fetched whole.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>
#include <prlock.h>
#include "nsISupports.h"

// The protocol's side of generating a message from its shell: text goes
// into the message download; a fetch of "HEADER" or "MIME" of a part, or
// of its data, goes there too.
class nsIMAPBodyShellGenerator {
 public:
  virtual ~nsIMAPBodyShellGenerator() = default;
  virtual void WriteText(std::string_view aText) = 0;
  // aSection: "HEADER" (a message's header), "MIME" (a part's header) or
  // "" (the part's data); aPartNumber "" names the whole message.
  virtual void FetchSection(const std::string& aPartNumber, const char* aSection) = 0;
  virtual bool DeathSignalReceived() { return false; }
};

class nsIMAPBodypart {
 public:
  enum class Type : uint8_t { kMessage = 0, kLeaf = 1, kMultipart = 3 };
  // A part's own answer to "inline?", which decides before the rules.
  enum class InlineOverride : uint8_t { kNone, kInline, kNotInline };

  nsIMAPBodypart(Type aType, nsIMAPBodypart* aParent) : mType(aType), mParent(aParent) {}
  Type GetType() const { return mType; }
  nsIMAPBodypart* Parent() const { return mParent; }

  std::string mPartNumber;  // "1", "1.2"; empty for a top-level multipart
  std::string mBodyType;    // upper-cased
  std::string mBodySubType;
  std::string mBoundary;
  uint32_t mOctets = 0;  // a leaf's size on the server
  InlineOverride mOverride = InlineOverride::kNone;
  // The part's data when it came with the structure: written as is
  // instead of fetched.
  std::optional<std::string> mPrefetchedData;
  std::vector<std::unique_ptr<nsIMAPBodypart>> mChildren;  // a message part has at most one

 private:
  Type mType;
  nsIMAPBodypart* mParent;
};

class nsIMAPBodyShell : public nsISupports {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  static constexpr uint32_t kMaxParts = 10000;
  static constexpr uint32_t kDefaultDepth = 50;
  static constexpr uint32_t kHardDepth = 100;
  // From the preference, read once per process.
  static uint32_t MaxDepth();
  static void SetMaxDepthForTesting(uint32_t aDepth);

  enum class ContentMode : uint8_t { kAllInline = 1, kPartsOnDemand = 2 };
  static constexpr const char* kFiller = "This body part will be downloaded on demand.";

  nsIMAPBodyShell(uint32_t aUidValidity, uint32_t aUid, const std::string& aFolderName,
                  ContentMode aMode = ContentMode::kAllInline);
  ContentMode GetContentMode() const { return mContentMode; }
  // Writes the message (aPartNumber empty) or one part through
  // aGenerator; with aCountOnly nothing is written or fetched and the
  // result is the size the writing pass would give (fetched parts at
  // their server size). Stops when the connection is told to die.
  int64_t Generate(nsIMAPBodyShellGenerator& aGenerator, const std::string& aPartNumber, bool aCountOnly);

  bool GetIsValid() const { return mIsValid; }
  void SetIsValid(bool aValid) { mIsValid = aValid; }
  bool IsBeingCached() const { return mIsCached; }
  void SetIsCached(bool aCached) { mIsCached = aCached; }
  uint32_t Uid() const { return mUid; }
  uint32_t UidValidity() const { return mUidValidity; }
  const std::string& FolderName() const { return mFolderName; }
  nsIMAPBodypart* Root() { return mRoot.get(); }
  uint32_t PartCount() const { return mPartCount; }
  // Counts a part; false past the cap (the shell is then invalid).
  bool CountPart();
  // The part numbered aPartNumber below the root, or null.
  nsIMAPBodypart* FindPart(const std::string& aPartNumber);
  // False when no part has that number.
  bool SetInlineOverride(const std::string& aPartNumber, nsIMAPBodypart::InlineOverride aOverride);
  // Data of a leaf fetched already; false for an unknown number or a
  // part that is not a leaf.
  bool SetPrefetchedData(const std::string& aPartNumber, std::string aData);

  // Visits the parts below the root, depth first, with their numbers.
  template <class F>
  void ForEachPart(F&& aVisit) const;

 private:
  ~nsIMAPBodyShell() override = default;

  std::unique_ptr<nsIMAPBodypart> mRoot;
  uint32_t mUidValidity;
  uint32_t mUid;
  std::string mFolderName;
  bool ShouldFetchInline(const nsIMAPBodypart& aPart) const;
  int64_t GeneratePart(nsIMAPBodyShellGenerator& aGenerator, const nsIMAPBodypart& aPart, bool aCountOnly);

  uint32_t mPartCount = 0;
  ContentMode mContentMode;
  std::string mGeneratingPart;  // empty: the whole message
  bool mIsValid = true;
  bool mIsCached = false;
};

template <class F>
void nsIMAPBodyShell::ForEachPart(F&& aVisit) const {
  std::vector<const nsIMAPBodypart*> stack;
  for (auto it = mRoot->mChildren.rbegin(); it != mRoot->mChildren.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const nsIMAPBodypart* part = stack.back();
    stack.pop_back();
    if (!part->mPartNumber.empty()) aVisit(*part);
    for (auto it = part->mChildren.rbegin(); it != part->mChildren.rend(); ++it) stack.push_back(it->get());
  }
}

// Twenty shells per server, the oldest ejected first. Keyed by folder,
// UID validity and UID: a UID alone names different messages in two
// folders, or in one folder after its UIDs were renumbered.
class nsIMAPBodyShellCache {
 public:
  static constexpr size_t kCapacity = 20;
  nsIMAPBodyShellCache();
  ~nsIMAPBodyShellCache();
  nsIMAPBodyShellCache(const nsIMAPBodyShellCache&) = delete;
  nsIMAPBodyShellCache& operator=(const nsIMAPBodyShellCache&) = delete;

  // False when an equal shell is cached already (nothing added).
  bool AddShellToCache(nsIMAPBodyShell* aShell);
  // A new reference (caller releases) or null.
  nsIMAPBodyShell* FindShellForUID(const std::string& aFolderName, uint32_t aUidValidity, uint32_t aUid);
  size_t Count();

 private:
  using Key = std::tuple<std::string, uint32_t, uint32_t>;
  void EjectOldest();
  PRLock* mLock;  // Protects mShells and mOrder.
  std::map<Key, nsIMAPBodyShell*> mShells;  // each holds a reference
  std::list<Key> mOrder;                    // oldest first
};
