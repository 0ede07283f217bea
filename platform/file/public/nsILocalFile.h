// A file object that can be initialised from a path and opened.
#pragma once
#include <cstdio>
#include <prio.h>
#include "nsIFile.h"

#define NS_ILOCALFILE_IID {0x4cf11a6d, 0x6571, 0x4fe9, {0xb7, 0xde, 0xb6, 0xd4, 0x5c, 0x9d, 0x2d, 0x50}}
#define NS_LOCAL_FILE_CONTRACTID "@zoduvid.ezu/file/local;1"
#define NS_LOCAL_FILE_CID {0x80d580e5, 0x0ee0, 0x43c7, {0x97, 0xba, 0xc7, 0x8f, 0x15, 0xd2, 0x4f, 0xdf}}

class nsILocalFile : public nsIFile {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ILOCALFILE_IID)

  // The path must be absolute (NS_ERROR_FILE_UNRECOGNIZED_PATH otherwise);
  // trailing slashes are dropped.
  NS_IMETHOD InitWithPath(const nsAString& aPath) = 0;
  NS_IMETHOD InitWithNativePath(const nsACString& aPath) = 0;
  NS_IMETHOD InitWithFile(nsILocalFile* aFile) = 0;

  NS_IMETHOD GetFollowLinks(PRBool* aFollow) = 0;
  NS_IMETHOD SetFollowLinks(PRBool aFollow) = 0;

  // PR_Open flags and mode; the caller closes the descriptor.
  NS_IMETHOD OpenNSPRFileDesc(PRInt32 aFlags, PRInt32 aMode, PRFileDesc** aResult) = 0;
  NS_IMETHOD OpenANSIFileDesc(const char* aMode, FILE** aResult) = 0;

  // Bytes free for an unprivileged user on the file system of the path.
  NS_IMETHOD GetDiskSpaceAvailable(PRInt64* aSpace) = 0;

  // Relative path of several components ("a/b/c"); ".." and absolute
  // paths are refused with NS_ERROR_FILE_UNRECOGNIZED_PATH.
  NS_IMETHOD AppendRelativePath(const nsAString& aRelativePath) = 0;
  NS_IMETHOD AppendRelativeNativePath(const nsACString& aRelativePath) = 0;

  // The absolute native path; stored in preferences and caches.
  NS_IMETHOD GetPersistentDescriptor(nsACString& aDescriptor) = 0;
  NS_IMETHOD SetPersistentDescriptor(const nsACString& aDescriptor) = 0;

  NS_IMETHOD Reveal() = 0;  // not implemented
  NS_IMETHOD Launch() = 0;  // not implemented

  // "a/b", "../x/y": this file's path relative to aFromFile (a directory).
  NS_IMETHOD GetRelativeDescriptor(nsILocalFile* aFromFile, nsACString& aResult) = 0;
  // The reverse: this object becomes aFromFile + aRelativeDesc.
  NS_IMETHOD SetRelativeDescriptor(nsILocalFile* aFromFile, const nsACString& aRelativeDesc) = 0;
};

nsresult NS_NewLocalFile(const nsAString& aPath, PRBool aFollowLinks, nsILocalFile** aResult);
// An empty path gives an uninitialised object that InitWith* fills in.
nsresult NS_NewNativeLocalFile(const nsACString& aPath, PRBool aFollowLinks, nsILocalFile** aResult);
