// What the compose test drivers share: the identity they send as, the
// Local Folders server, file URLs and a progress that asks nothing.
#pragma once
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include "QuietPrompts.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgSend.h"
#include "nsXPCOMInit.h"

namespace fs = std::filesystem;

namespace {

// The progress of the send: no window or dialog, every question answered
// no.
class Progress final : public nsIMsgProgress {
 public:
  // The object is reference counted; with the private destructor below it can live only on the
  // heap and goes away with its last reference.
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest*, uint32_t, nsresult) override { return NS_OK; }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t, int32_t, int32_t, int32_t) override {
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }
  // Reports success although no dialog opens, so a caller that checks the result carries on.
  NS_IMETHOD OpenProgressDialog(nsIDOMWindow*, nsIMsgWindow*, const char*, PRBool, nsISupports*) override {
    return NS_OK;
  }
  NS_IMETHOD CloseProgressDialog(PRBool) override { return NS_OK; }
  NS_IMETHOD RegisterListener(nsIWebProgressListener*) override { return NS_OK; }
  NS_IMETHOD UnregisterListener(nsIWebProgressListener*) override { return NS_OK; }
  // The answer stays no, even after SetProcessCanceledByUser, which ignores its value.
  NS_IMETHOD GetProcessCanceledByUser(PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD SetProcessCanceledByUser(PRBool) override { return NS_OK; }
  NS_IMETHOD GetPrompter(nsIPrompt** a) override {
    // The caller receives a reference of its own and has to release it; the prompts object itself
    // is shared by all callers.
    NS_ADDREF(*a = static_cast<nsIPrompt*>(mPrompts.get()));
    return NS_OK;
  }
  // Succeeds with a null window, as there is none in a test driver.
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** a) override {
    *a = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetMsgWindow(nsIMsgWindow*) override { return NS_OK; }

 private:
  ~Progress() = default;
  nsRefPtr<QuietPrompts> mPrompts = new QuietPrompts();
};
NS_IMPL_ISUPPORTS(Progress, nsIMsgProgress)

nsresult LocalFoldersServer(nsIMsgAccountManager* aAM, nsIMsgIncomingServer** aServer) {
  // Success alone is not enough, as the call may leave the pointer null. The local account is
  // created only when no server was found, so repeated runs on one profile keep the same one.
  if (NS_SUCCEEDED(aAM->GetLocalFoldersServer(aServer)) && *aServer) return NS_OK;
  nsresult rv = aAM->CreateLocalMailAccount();
  if (NS_FAILED(rv)) return rv;
  return aAM->GetLocalFoldersServer(aServer);
}

// The identity with this address, else a new one on Local Folders.
nsresult IdentityFor(nsIMsgAccountManager* aAM, const std::string& aEmail, nsIMsgIdentity** aIdentity) {
  nsCOMPtr<nsIArray> all;
  uint32_t count = 0;
  // If the list cannot be read, count stays 0 and the code goes on to create an identity.
  if (NS_SUCCEEDED(aAM->GetAllIdentities(getter_AddRefs(all))) && all) all->GetLength(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgIdentity> identity;
    all->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity));
    nsCString email;
    if (identity && NS_SUCCEEDED(identity->GetEmail(email)) && email.EqualsIgnoreCase(aEmail.c_str())) {
      // Passes the reference on to the caller without a further AddRef.
      identity.forget(aIdentity);
      return NS_OK;
    }
  }
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = LocalFoldersServer(aAM, getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  rv = aAM->FindAccountForServer(server, getter_AddRefs(account));
  // A null account with a success code would look like success to the caller, so it is turned into
  // a failure.
  if (NS_FAILED(rv) || !account) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgIdentity> identity;
  rv = aAM->CreateIdentity(getter_AddRefs(identity));
  if (NS_FAILED(rv)) return rv;
  identity->SetEmail(nsCString(aEmail.c_str()));
  rv = account->AddIdentity(identity);
  if (NS_FAILED(rv)) return rv;
  // The out parameter is set only now, so every earlier return leaves it untouched.
  identity.forget(aIdentity);
  return NS_OK;
}

// "file://" + the absolute path with the bytes a URL cannot hold escaped.
std::string FileUrl(const std::string& aPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Bytes are taken as unsigned: isalnum must not get a negative value, and the shifts below need
  // 0 to 255 to index the digits.
  for (unsigned char c : fs::absolute(aPath).string()) {
    if (isalnum(c) || strchr("/-._~", c)) {
      out += char(c);
    } else {
      // A space (0x20) becomes %20, and the two UTF-8 bytes C3 A4 become %C3%A4. The percent sign
      // is escaped as well, so an existing %20 in a name turns into %2520.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// False means only that the file could not be opened; an empty file gives true and an empty
// string.
bool ReadFile(const std::string& aPath, std::string& aText) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return false;
  // A regular file goes straight into a string of its size; whatever was
  // added since its size was read follows.
  std::error_code ec;
  // Something other than a regular file, such as a pipe, has no usable size and counts as 0, so it
  // is read through the stream below.
  uintmax_t size = fs::is_regular_file(aPath, ec) ? fs::file_size(aPath, ec) : 0;
  if (!ec && size) {
    aText.resize(size_t(size));
    in.read(aText.data(), std::streamsize(size));
    // Cuts the string to what was really read, in case the file became shorter in between. The
    // stream is then in a failed state and there is nothing more to fetch.
    aText.resize(size_t(in.gcount()));
    if (!in) return true;
  } else {
    aText.clear();
  }
  std::stringstream ss;
  ss << in.rdbuf();
  aText += ss.str();
  return true;
}

// Starts the platform on aProfile (made 0700 when missing), runs aWork and
// shuts the platform down; 2 when it cannot start.
inline int RunOnPlatform(const char* aName, const std::string& aProfile, const std::function<int()>& aWork) {
  // mkdir creates only the last directory, so the parent must exist already.
  if (!fs::exists(aProfile) && mkdir(aProfile.c_str(), 0700) != 0) {
    fprintf(stderr, "%s: profile: %s\n", aName, strerror(errno));
    return 2;
  }
  nsPlatformInitOptions options;
  options.mProfileDir = fs::absolute(aProfile).string().c_str();
  std::error_code ec;
  // The program's own directory is found through /proc; if that fails, mAppDir keeps its default
  // and start-up goes on.
  auto exe = fs::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string().c_str();
  nsresult rv = TW_InitPlatform(options);
  if (NS_FAILED(rv)) {
    fprintf(stderr, "%s: platform start-up failed: 0x%08x\n", aName, unsigned(rv));
    return 2;
  }
  // The platform is up only while aWork runs, so the objects it obtains have to be released before
  // it returns. Its result becomes the exit status.
  int status = aWork();
  TW_ShutdownPlatform();
  return status;
}

}  // namespace
