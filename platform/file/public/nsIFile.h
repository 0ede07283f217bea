// A path in the file system and the operations on what it names. Paths
// are native (UTF-8 on this platform); the UTF-16 forms convert. An
// object only holds a path: nothing is opened until an operation asks.
// Failures come back as NS_ERROR_FILE_* codes mapped from errno.
#pragma once
#include "nsISimpleEnumerator.h"
#include "nsStringAPI.h"

#define NS_IFILE_IID {0x5804245a, 0x2ca5, 0x42f1, {0x85, 0xcb, 0xe8, 0x1f, 0x40, 0x86, 0x97, 0x07}}
#define NS_IDIRECTORYENUMERATOR_IID {0x56ec730a, 0x086b, 0x4459, {0x81, 0x92, 0xcf, 0x75, 0x50, 0xb2, 0x5a, 0x68}}

class nsIFile : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFILE_IID)

  enum : uint32_t { NORMAL_FILE_TYPE = 0, DIRECTORY_TYPE = 1 };

  // One path component; "..", "." , "" and names holding '/' are refused
  // with NS_ERROR_FILE_UNRECOGNIZED_PATH.
  NS_IMETHOD Append(const nsAString& aNode) = 0;
  NS_IMETHOD AppendNative(const nsACString& aNode) = 0;
  // Makes the path absolute and canonical (symbolic links resolved) when
  // it exists; otherwise removes "." and ".." lexically.
  NS_IMETHOD Normalize() = 0;
  // Creates the file or directory and any missing parent directories.
  // NS_ERROR_FILE_ALREADY_EXISTS when something is there already.
  NS_IMETHOD Create(uint32_t aType, uint32_t aPermissions) = 0;

  NS_IMETHOD GetLeafName(nsAString& aLeafName) = 0;
  NS_IMETHOD SetLeafName(const nsAString& aLeafName) = 0;
  NS_IMETHOD GetNativeLeafName(nsACString& aLeafName) = 0;
  NS_IMETHOD SetNativeLeafName(const nsACString& aLeafName) = 0;

  // Copy into aNewParentDir (null: the same folder) under aNewName (empty:
  // the same leaf name). Directories are copied recursively.
  NS_IMETHOD CopyTo(nsIFile* aNewParentDir, const nsAString& aNewName) = 0;
  NS_IMETHOD CopyToNative(nsIFile* aNewParentDir, const nsACString& aNewName) = 0;
  // Rename; across file systems a copy followed by removal. On success
  // this object names the new location.
  NS_IMETHOD MoveTo(nsIFile* aNewParentDir, const nsAString& aNewName) = 0;
  NS_IMETHOD MoveToNative(nsIFile* aNewParentDir, const nsACString& aNewName) = 0;

  // A non-empty directory needs aRecursive (else NS_ERROR_FILE_DIR_NOT_EMPTY).
  NS_IMETHOD Remove(PRBool aRecursive) = 0;

  NS_IMETHOD GetPermissions(uint32_t* aPermissions) = 0;
  NS_IMETHOD SetPermissions(uint32_t aPermissions) = 0;
  NS_IMETHOD GetPermissionsOfLink(uint32_t* aPermissions) = 0;
  NS_IMETHOD SetPermissionsOfLink(uint32_t aPermissions) = 0;

  // Milliseconds since the epoch.
  NS_IMETHOD GetLastModifiedTime(PRInt64* aTime) = 0;
  NS_IMETHOD SetLastModifiedTime(PRInt64 aTime) = 0;
  NS_IMETHOD GetLastModifiedTimeOfLink(PRInt64* aTime) = 0;
  NS_IMETHOD SetLastModifiedTimeOfLink(PRInt64 aTime) = 0;

  // Setting truncates or extends the file.
  NS_IMETHOD GetFileSize(PRInt64* aSize) = 0;
  NS_IMETHOD SetFileSize(PRInt64 aSize) = 0;
  NS_IMETHOD GetFileSizeOfLink(PRInt64* aSize) = 0;

  // The target a symbolic link points to (the path itself otherwise).
  NS_IMETHOD GetTarget(nsAString& aTarget) = 0;
  NS_IMETHOD GetNativeTarget(nsACString& aTarget) = 0;
  NS_IMETHOD GetPath(nsAString& aPath) = 0;
  NS_IMETHOD GetNativePath(nsACString& aPath) = 0;

  NS_IMETHOD Exists(PRBool* aResult) = 0;
  NS_IMETHOD IsWritable(PRBool* aResult) = 0;
  NS_IMETHOD IsReadable(PRBool* aResult) = 0;
  NS_IMETHOD IsExecutable(PRBool* aResult) = 0;
  NS_IMETHOD IsHidden(PRBool* aResult) = 0;
  NS_IMETHOD IsDirectory(PRBool* aResult) = 0;
  NS_IMETHOD IsFile(PRBool* aResult) = 0;
  NS_IMETHOD IsSymlink(PRBool* aResult) = 0;
  NS_IMETHOD IsSpecial(PRBool* aResult) = 0;

  // Creates a new file beside this path: the name itself when free, else
  // "stem-1.ext", "stem-2.ext" ...; this object then names what was made.
  NS_IMETHOD CreateUnique(uint32_t aType, uint32_t aPermissions) = 0;

  NS_IMETHOD Clone(nsIFile** aResult) = 0;
  NS_IMETHOD Equals(nsIFile* aOther, PRBool* aResult) = 0;
  // Whether aOther lies below this directory, at any depth (aRecursive
  // is accepted for callers' sake).
  NS_IMETHOD Contains(nsIFile* aOther, PRBool aRecursive, PRBool* aResult) = 0;
  // Null (NS_OK) for the root.
  NS_IMETHOD GetParent(nsIFile** aParent) = 0;
  // Entries as nsIFile, without "." and ".."; the enumerator is also an
  // nsIDirectoryEnumerator.
  NS_IMETHOD GetDirectoryEntries(nsISimpleEnumerator** aEntries) = 0;
};

class nsIDirectoryEnumerator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDIRECTORYENUMERATOR_IID)
  // Null once every entry was returned.
  NS_IMETHOD GetNextFile(nsIFile** aResult) = 0;
  NS_IMETHOD Close() = 0;
};
