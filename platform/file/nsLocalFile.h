// The POSIX implementation of nsILocalFile. Holds an absolute path; every
// query goes to the file system (nothing is cached).
#pragma once
#include <string_view>
#include "nsILocalFile.h"
#include "nsThreadSpares.h"

// Lives on the heap under a reference count: the destructor is private, so neither a local
// variable nor an outside delete compiles. Two queries in a row may disagree when something else
// changes the file system in between.
class nsLocalFile final : public nsILocalFile {
 public:
  NS_DECL_ISUPPORTS

  nsLocalFile() = default;
  // A constructor has no result to report with, so a bad path shows up only later. An empty aPath
  // leaves the same state as the default constructor.
  explicit nsLocalFile(const nsACString& aPath) : mPath(aPath) {}
  // A file of aPath as it stands (not checked), one the thread kept from
  // before when it has one: files are cloned and dropped all the time.
  static nsLocalFile* Make(std::string_view aPath);

  // nsIFile
  NS_IMETHOD Append(const nsAString& aNode) override;
  // The Native methods take or give narrow strings, the kind mPath holds; their nsAString twins
  // deal in UTF-16 and so need a conversion on the way.
  NS_IMETHOD AppendNative(const nsACString& aNode) override;
  NS_IMETHOD Normalize() override;
  NS_IMETHOD Create(uint32_t aType, uint32_t aPermissions) override;
  NS_IMETHOD GetLeafName(nsAString& aLeafName) override;
  NS_IMETHOD SetLeafName(const nsAString& aLeafName) override;
  NS_IMETHOD GetNativeLeafName(nsACString& aLeafName) override;
  NS_IMETHOD SetNativeLeafName(const nsACString& aLeafName) override;
  NS_IMETHOD CopyTo(nsIFile* aNewParentDir, const nsAString& aNewName) override;
  NS_IMETHOD CopyToNative(nsIFile* aNewParentDir, const nsACString& aNewName) override;
  NS_IMETHOD MoveTo(nsIFile* aNewParentDir, const nsAString& aNewName) override;
  NS_IMETHOD MoveToNative(nsIFile* aNewParentDir, const nsACString& aNewName) override;
  NS_IMETHOD Remove(PRBool aRecursive) override;
  NS_IMETHOD GetPermissions(uint32_t* aPermissions) override;
  NS_IMETHOD SetPermissions(uint32_t aPermissions) override;
  NS_IMETHOD GetPermissionsOfLink(uint32_t* aPermissions) override;
  NS_IMETHOD SetPermissionsOfLink(uint32_t aPermissions) override;
  NS_IMETHOD GetLastModifiedTime(PRInt64* aTime) override;
  NS_IMETHOD SetLastModifiedTime(PRInt64 aTime) override;
  NS_IMETHOD GetLastModifiedTimeOfLink(PRInt64* aTime) override;
  NS_IMETHOD SetLastModifiedTimeOfLink(PRInt64 aTime) override;
  NS_IMETHOD GetFileSize(PRInt64* aSize) override;
  NS_IMETHOD SetFileSize(PRInt64 aSize) override;
  NS_IMETHOD GetFileSizeOfLink(PRInt64* aSize) override;
  NS_IMETHOD GetTarget(nsAString& aTarget) override;
  NS_IMETHOD GetNativeTarget(nsACString& aTarget) override;
  NS_IMETHOD GetPath(nsAString& aPath) override;
  NS_IMETHOD GetNativePath(nsACString& aPath) override;
  // The answer goes to aResult while the return value tells whether the question could be
  // answered, so a caller has to look at both.
  NS_IMETHOD Exists(PRBool* aResult) override;
  NS_IMETHOD IsWritable(PRBool* aResult) override;
  NS_IMETHOD IsReadable(PRBool* aResult) override;
  NS_IMETHOD IsExecutable(PRBool* aResult) override;
  NS_IMETHOD IsHidden(PRBool* aResult) override;
  NS_IMETHOD IsDirectory(PRBool* aResult) override;
  NS_IMETHOD IsFile(PRBool* aResult) override;
  NS_IMETHOD IsSymlink(PRBool* aResult) override;
  NS_IMETHOD IsSpecial(PRBool* aResult) override;
  NS_IMETHOD CreateUnique(uint32_t aType, uint32_t aPermissions) override;
  // By the XPCOM rule for interface out parameters the caller receives a reference of its own and
  // must release it; the same goes for GetParent and GetDirectoryEntries.
  NS_IMETHOD Clone(nsIFile** aResult) override;
  NS_IMETHOD Equals(nsIFile* aOther, PRBool* aResult) override;
  NS_IMETHOD Contains(nsIFile* aOther, PRBool aRecursive, PRBool* aResult) override;
  NS_IMETHOD GetParent(nsIFile** aParent) override;
  NS_IMETHOD GetDirectoryEntries(nsISimpleEnumerator** aEntries) override;

  // nsILocalFile
  NS_IMETHOD InitWithPath(const nsAString& aPath) override;
  NS_IMETHOD InitWithNativePath(const nsACString& aPath) override;
  NS_IMETHOD InitWithFile(nsILocalFile* aFile) override;
  NS_IMETHOD GetFollowLinks(PRBool* aFollow) override;
  NS_IMETHOD SetFollowLinks(PRBool aFollow) override;
  NS_IMETHOD OpenNSPRFileDesc(PRInt32 aFlags, PRInt32 aMode, PRFileDesc** aResult) override;
  NS_IMETHOD OpenANSIFileDesc(const char* aMode, FILE** aResult) override;
  NS_IMETHOD GetDiskSpaceAvailable(PRInt64* aSpace) override;
  NS_IMETHOD AppendRelativePath(const nsAString& aRelativePath) override;
  NS_IMETHOD AppendRelativeNativePath(const nsACString& aRelativePath) override;
  NS_IMETHOD GetPersistentDescriptor(nsACString& aDescriptor) override;
  NS_IMETHOD SetPersistentDescriptor(const nsACString& aDescriptor) override;
  NS_IMETHOD Reveal() override;
  NS_IMETHOD Launch() override;
  NS_IMETHOD GetRelativeDescriptor(nsILocalFile* aFromFile, nsACString& aResult) override;
  NS_IMETHOD SetRelativeDescriptor(nsILocalFile* aFromFile, const nsACString& aRelativeDesc) override;

 private:
  ~nsLocalFile() override = default;
  // Static, so that its address can be a template argument of Spares, and a member, so that it can
  // reach the private destructor.
  static void Destroy(nsLocalFile* aFile) { delete aFile; }
  using Spares = tw::ThreadSpares<nsLocalFile, 32, &nsLocalFile::Destroy>;
  void Recycle();
  // An empty mPath is the sole mark of an uninitialised file: a default-constructed one gives
  // NS_ERROR_NOT_INITIALIZED, one holding "/tmp" gives NS_OK whether or not /tmp exists.
  nsresult CheckInitialized() const { return mPath.IsEmpty() ? NS_ERROR_NOT_INITIALIZED : NS_OK; }
  nsresult TargetPath(nsIFile* aNewParentDir, const nsACString& aNewName, nsCString& aTarget);
  nsresult CreateOne(uint32_t aType, uint32_t aPermissions);

  nsCString mPath;
  // This initialiser runs at construction only. An object reused through Make is not constructed
  // again, so a flag changed in its earlier use has to be put back explicitly.
  PRBool mFollowLinks = PR_TRUE;
};
