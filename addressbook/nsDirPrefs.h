// The registry of configured books: one record per "ldap_2.servers.<id>"
// preference branch, loaded on first use, written back on change and kept
// in step with changes made elsewhere through a preference observer.
#pragma once

#include <vector>
#include "nsStringAPI.h"

struct DirServerRecord {
  nsCString prefId;
  int32_t position = 1;
  nsCString description;  // UTF-8
  nsCString fileName;
  int32_t dirType = 0;
  nsCString uri;
  bool isSaving = false;
};

#define DIR_POS_APPEND int32_t(0x80000000)
#define DIR_POS_DELETE int32_t(0x80000001)

std::vector<DirServerRecord*>* GetDirServerList();
nsresult LoadDirServerList();
DirServerRecord* FindDirServer(const nsACString& aPrefId);
bool ContainsDirServer(DirServerRecord* aRecord);
nsresult AddNewDirServer(const nsAString& aName, const nsACString& aFileName, const nsACString& aURI,
                         int32_t aDirType, const nsACString& aPrefId, DirServerRecord** aRecord);
nsresult DeleteDirServer(DirServerRecord* aRecord);
void SetDirServerPosition(std::vector<DirServerRecord*>* aList, DirServerRecord* aRecord, int32_t aPosition);
void SaveDirServerPrefs(DirServerRecord* aRecord);
void ReadDirServerPrefs(DirServerRecord* aRecord);
void SetDirServerFileName(DirServerRecord* aRecord);
nsresult SaveDirPrefFile();
nsresult ShutDownDirServers();
// Frees the list without saving (the module going away at shutdown).
void ReleaseDirServers();
// Leaf names only: never a path out of the profile.
bool IsProfileLeafName(const nsACString& aName);
class nsILocalFile;
// The file aName in the profile directory; a name that is not a leaf:
// NS_ERROR_FILE_ACCESS_DENIED.
nsresult GetProfileLeafFile(const nsACString& aName, nsILocalFile** aFile);
// The replica file of an LDAP directory's record: kept when it is a leaf
// name that no other book uses (nor "abook.mab" or "history.mab"); else
// derived anew, a unique "ldap.mab" on a clash, and saved to the record and
// its "filename" preference. Gives the name in aName.
nsresult EnsureReplicaFileName(const nsACString& aPrefId, nsACString& aName);
