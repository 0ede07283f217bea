// The process-wide store of saved logins (per realm key, users made of
// named fields whose values stay protected) and never-save hosts, kept in
// memory and in the profile's signon file.
#pragma once

#include <string_view>
#include <memory>
#include <vector>

#include "nsIPrompt.h"
#include "nsStringAPI.h"

struct SignonField {
  nsString name;
  nsString value;  // protected form
  bool isPassword = false;
};

struct SignonUser {
  SignonUser();
  uint64_t id;  // unique in the process: finds the user again after the lock was let go
  std::vector<SignonField> fields;
};

struct SignonRealm {
  nsCString key;  // UTF-8
  std::vector<std::unique_ptr<SignonUser>> users;  // most recently used first
  SignonUser* chosen = nullptr;
};

#define SIGNON_USERNAME_FIELD u"\\=username=\\"
#define SIGNON_PASSWORD_FIELD u"\\=password=\\"

// The re-entrant signon lock over the named monitor "signon-lock".
void Si_LockSignons();
void Si_UnlockSignons();
class SignonAutoLock {
 public:
  SignonAutoLock() { Si_LockSignons(); }
  ~SignonAutoLock() { Si_UnlockSignons(); }
  SignonAutoLock(const SignonAutoLock&) = delete;
  SignonAutoLock& operator=(const SignonAutoLock&) = delete;
};

nsresult Si_LoadSignons();
nsresult Si_SaveSignons(const char16_t* aName, bool aNotify);
bool Si_RememberSignons();

// The realm stored under exactly aKey (one trailing "/" of aKey dropped).
SignonRealm* Si_FindRealm(const nsACString& aKey);
// The index of the realm stored under exactly aKey (nothing dropped), or -1.
int32_t Si_RealmIndexOf(const nsACString& aKey);

// Keys, hosts and field names that would break the file's lines are
// refused with NS_ERROR_INVALID_ARG.
bool Si_IsValidKey(const nsACString& aKey);
// aPlain, when given, holds the fields' values in the clear (saves
// decrypting what the caller just protected).
nsresult Si_PutSignonUser(const nsACString& aKey, std::vector<SignonField>&& aFields, bool aSave,
                          const std::vector<nsString>* aPlain = nullptr);
// Removes the first user whose name field decrypts to aUser (or, with
// aFirst, the realm's first user). Returns whether one went; the save's
// result goes to *aSaveResult when given.
bool Si_RemoveSignonUser(const nsACString& aKey, const nsAString& aUser, bool aSave, bool aNotify, bool aFirst,
                         nsresult* aSaveResult = nullptr);
nsresult Si_StoreLogin(const nsACString& aKey, const nsAString& aUser, const nsAString& aPassword);
bool Si_FetchLogin(nsIPrompt* aPrompt, const nsACString& aKey, bool aPickFirst, nsAString& aUser,
                   nsAString& aPassword);

// A login's stored user and password in the clear; neither is handed out
// when one does not decrypt.
nsresult Si_DecryptLogin(const nsAString& aStoredUser, const nsAString& aStoredPassword, nsAString& aUser,
                         nsAString& aPassword);

// For a change made to a realm's users in place, under the lock.
void Si_MoveUserToFront(SignonRealm* aRealm, SignonUser* aUser);
void Si_MarkChanged();
uint32_t Si_RealmCount();
uint32_t Si_UserCount(uint32_t aRealm);
nsresult Si_GetLoginAt(uint32_t aRealm, uint32_t aUser, bool aDecrypt, nsACString& aHost, nsAString& aUserValue,
                       nsAString& aPasswordValue);

nsresult Si_AddRejectHost(const nsACString& aHost, bool aSave);
bool Si_RemoveRejectHost(const nsACString& aHost);
bool Si_IsRejectedHost(const nsACString& aHost);
uint32_t Si_RejectCount();
bool Si_GetRejectAt(uint32_t aIndex, nsACString& aHost);

bool Si_RealmHasValue(const nsACString& aKey, const nsAString& aValue);
nsresult Si_ReencryptSignons();
void Si_ClearSignons();
// Every saved login goes (the never-save hosts stay); the store is marked changed.
void Si_RemoveAllUsers();
void Si_DeleteSignonFile();
// Forgets the store in memory; the next use reads the file again.
void Si_Unload();
// The store from a signon file's text as the file is read (failure for
// one that is not a signon file, leaving the store empty), and the store
// as the file is written; for tests and the fuzz target.
nsresult Si_ReadSignonText(std::string_view aText);
void Si_SignonText(nsCString& aOut);

// The user-selection dialog of a realm with several users.
SignonUser* Si_SelectUser(nsIPrompt* aPrompt, const nsACString& aKey, const nsACString* aSecondKey,
                          bool aPickFirst, const nsAString& aFieldName, int32_t aFormNumber);
bool Si_ShowSelectUserDialog(const nsString& aText, nsIPrompt* aPrompt, const std::vector<nsString>& aNames,
                             int32_t* aPosition, int32_t aFormNumber);
void Si_ForgetSelectedForm();
bool Si_SelectDialogOpen();
