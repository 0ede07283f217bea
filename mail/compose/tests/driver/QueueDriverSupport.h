// What send-later and mdn-send share: the profile's Local Folders with
// their special folders, an mbox copied over one of its folders with the
// summary rebuilt, preferences from the command line, a folder's live
// messages in key order.
#pragma once
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "DriverSupport.h"
#include "driver_fields.h"
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsINoIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"
#include "nsThreadUtils.h"
#include "nsMemory.h"
#include "nsUrlStopListener.h"

// Gives the test drivers ready-made steps for working on a profile's Local Folders.
// PrepareLocalFolders gives the identity its folder URIs and then calls MarkSpecialFolders, which
// makes the mailbox files and flags the folders. LoadFolder and MessagesByKey build on the same
// server: the first yields a folder with an open, current summary, the second reads that summary.
// RegisterModules has to succeed before the services and components these helpers use can be
// created. Results go back as nsresult, while Failed turns a code into a line on standard error
// and an exit status.
nsresult NS_RegisterComposeModule();

namespace queuedriver {

// Keeps the shared helpers this driver does not call from warning.
inline void UseSharedHelpers() {
  (void)&FileUrl;
  (void)&ReadFile;
}

// Each registration runs only while all earlier ones succeeded, so the code returned is that of
// the first module that failed.
inline nsresult RegisterModules() {
  nsresult rv = NS_RegisterMorkModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgDBModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMimeCodecModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMsgSessionModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterMailLocalModule();
  if (NS_SUCCEEDED(rv)) rv = NS_RegisterComposeModule();
  return rv;
}

// "true"/"false" boolean, an optional "-" and digits integer, else string.
inline nsresult SetPref(nsIPrefBranch* aPrefs, const std::string& aName, const std::string& aValue) {
  // Only these two exact spellings give a boolean; "True" falls through and is stored as a string.
  if (aValue == "true" || aValue == "false") return aPrefs->SetBoolPref(aName.c_str(), aValue == "true");
  size_t digits = !aValue.empty() && aValue[0] == '-' ? 1 : 0;
  // There must be at least one character after the optional sign. For "-" digits is 1 and the size
  // is 1, so it stays a string, as does the empty value. "-12" passes and is stored as the integer
  // -12, while "1.5" fails at the point and stays a string.
  bool integer = aValue.size() > digits;
  for (size_t i = digits; i < aValue.size(); ++i) integer = integer && isdigit(static_cast<unsigned char>(aValue[i]));
  if (integer) return aPrefs->SetIntPref(aName.c_str(), PRInt32(atol(aValue.c_str())));
  return aPrefs->SetCharPref(aName.c_str(), aValue.c_str());
}

// Each "N=V" as a preference, the identity's under its branch.
inline void ApplyPrefs(const std::vector<std::string>& aPrefs, const std::vector<std::string>& aIdentityPrefs,
                       nsIMsgIdentity* aIdentity) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return;
  // The split is at the first '=', so "a=b=c" sets a to "b=c". The result of SetPref is dropped,
  // so a refused preference does not stop the ones after it.
  for (const std::string& p : aPrefs) SetPref(prefs, p.substr(0, p.find('=')), p.substr(p.find('=') + 1));
  nsCString key;
  if (aIdentity) aIdentity->GetKey(key);
  for (const std::string& p : aIdentityPrefs)
    SetPref(prefs, "mail.identity." + std::string(key.get()) + "." + p.substr(0, p.find('=')),
            p.substr(p.find('=') + 1));
}

// Local Folders' special folders made and flagged as the client's
// start-up does.
inline void MarkSpecialFolders(nsIMsgAccountManager* aAM, nsIMsgIncomingServer* aLocal) {
  // The mailbox steps need both this interface and a local path. Without either one they are
  // skipped, but the account manager still sets its special folders at the end.
  nsCOMPtr<nsILocalMailIncomingServer> none = do_QueryInterface(aLocal);
  nsCOMPtr<nsILocalFile> dir;
  aLocal->GetLocalPath(getter_AddRefs(dir));
  if (none && dir) {
    none->CreateDefaultMailboxes(dir);
    nsCString dirPath;
    dir->GetNativePath(dirPath);
    for (const char* name : {"Sent", "Drafts", "Templates", "Unsent Messages"}) {
      fs::path file = fs::path(dirPath.get()) / name;
      // Only a missing file is created, as an empty mailbox; one that already holds messages is
      // left as it is.
      if (!fs::exists(file)) std::ofstream(file, std::ios::binary).flush();
    }
    nsCOMPtr<nsIMsgFolder> root;
    aLocal->GetRootFolder(getter_AddRefs(root));
    nsCOMPtr<nsISimpleEnumerator> children;
    // The children are asked for after the files exist and before the flags are set. The
    // enumerator itself is not read.
    if (root) root->GetSubFolders(getter_AddRefs(children));
    none->SetFlagsOnDefaultMailboxes();
  }
  aAM->SetSpecialFolders();
}

// Local Folders with Sent, Drafts, Templates, Unsent Messages and Trash
// flagged as the client's start-up does; the identity files there unless
// it has folders of its own.
inline nsresult PrepareLocalFolders(nsIMsgAccountManager* aAM, nsIMsgIdentity* aIdentity,
                                    nsIMsgIncomingServer** aLocal) {
  nsCOMPtr<nsIMsgIncomingServer> local;
  nsresult rv = LocalFoldersServer(aAM, getter_AddRefs(local));
  if (NS_FAILED(rv)) return rv;
  nsCString localURI;
  local->GetServerURI(localURI);
  nsCString value;
  aIdentity->GetFccFolder(value);
  // A folder the identity already has is kept; only an empty value is replaced. This comes before
  // MarkSpecialFolders, so the account manager sees the final URIs when it sets the special
  // folders.
  if (value.IsEmpty()) aIdentity->SetFccFolder(nsCString((std::string(localURI.get()) + "/Sent").c_str()));
  aIdentity->GetDraftFolder(value);
  if (value.IsEmpty()) aIdentity->SetDraftFolder(nsCString((std::string(localURI.get()) + "/Drafts").c_str()));
  MarkSpecialFolders(aAM, local);
  // Hands the reference to the caller, who then owns it; on the failure return above, aLocal is
  // not written.
  local.forget(aLocal);
  return NS_OK;
}

// The Local Folders folder aName; with aMbox, that file copied over it
// first and its summary rebuilt.
inline nsresult LoadFolder(nsIMsgIncomingServer* aLocal, const std::string& aName, const std::string& aMbox,
                           nsIMsgFolder** aFolder) {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = aLocal->GetRootFolder(getter_AddRefs(root));
  // A call that succeeds but yields no root is turned into a failure, so callers never get NS_OK
  // without a folder.
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString rootURI;
  aLocal->GetServerURI(rootURI);
  nsCOMPtr<nsILocalFile> dir;
  aLocal->GetLocalPath(getter_AddRefs(dir));
  if (!dir) return NS_ERROR_FAILURE;
  nsCString dirPath;
  dir->GetNativePath(dirPath);
  fs::path target = fs::path(dirPath.get()) / aName;
  std::error_code ec;
  if (!aMbox.empty()) {
    fs::copy_file(aMbox, target, fs::copy_options::overwrite_existing, ec);
    // Whatever stopped the copy is reported as a missing file. The error of the removal below is
    // ignored, since a folder without an earlier summary has no .msf to remove.
    if (ec) return NS_ERROR_FILE_NOT_FOUND;
    fs::remove(fs::path(target.string() + ".msf"), ec);
  } else if (!fs::exists(target)) {
    std::ofstream(target, std::ios::binary).flush();
  }
  nsCString escaped;
  // The URI takes the escaped name, while the path on disk and AddSubfolder take the plain one.
  MsgEscapeString(nsCString(aName.c_str()), 0, escaped);
  nsCString uri = rootURI;
  uri.Append("/");
  uri.Append(escaped);
  nsCOMPtr<nsIMsgFolder> folder;
  GetExistingFolder(uri, getter_AddRefs(folder));
  if (!folder) {
    root->AddSubfolder(NS_ConvertUTF8toUTF16(nsCString(aName.c_str())), getter_AddRefs(folder));
    if (!folder) return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
  if (!local) return NS_ERROR_NO_INTERFACE;
  // A database still open would describe the mailbox that was just overwritten, so it is closed
  // before the reparse. Without aMbox the contents did not change and it may stay open.
  if (!aMbox.empty()) folder->ForceDBClosed();
  nsCOMPtr<nsUrlStopListener> listener = new nsUrlStopListener();
  nsCOMPtr<nsIMsgDatabase> db;
  rv = local->GetDatabaseWithReparse(listener, nullptr, getter_AddRefs(db));
  // This code means the summary is being rebuilt and the listener will hear the outcome. Events
  // must be processed until then, or the parse could not finish. Afterwards the database is opened
  // without asking for another parse.
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    while (!listener->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
    if (NS_FAILED(listener->mStatus)) return listener->mStatus;
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  folder.forget(aFolder);
  return NS_OK;
}

// The folder's messages in key order.
inline nsresult MessagesByKey(nsIMsgFolder* aFolder, std::vector<nsCOMPtr<nsIMsgDBHdr>>& aOut) {
  // Appends to aOut without clearing it. Keys whose header cannot be fetched are left out, so
  // positions in aOut need not match positions in the key list.
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsMsgKeyArray keys;
  rv = db->ListAllKeys(&keys);
  if (NS_FAILED(rv)) return rv;
  std::sort(keys.begin(), keys.end());
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_SUCCEEDED(db->GetMsgHdrForKey(key, getter_AddRefs(hdr))) && hdr) aOut.push_back(hdr);
  }
  return NS_OK;
}

// Fields are written as given, so a caller must escape tabs and newlines itself. The flush puts
// each line out before the driver goes on.
inline void PrintLine(const std::vector<std::string>& aFields) {
  std::string line;
  for (size_t i = 0; i < aFields.size(); ++i) line += (i ? "\t" : "") + aFields[i];
  line += '\n';
  fwrite(line.data(), 1, line.size(), stdout);
  fflush(stdout);
}

// Prints the code with the text SmtpFormatError finds for it and returns 1, so that a driver can
// write "return Failed(...)". NS_ERROR_FAILURE, for instance, shows as 0x80004005.
inline int Failed(const char* aName, nsresult aCode) {
  nsString text;
  SmtpFormatError(aCode, nsCString(), nsCString(), text);
  fprintf(stderr, "%s: 0x%08x %s\n", aName, unsigned(aCode), NS_ConvertUTF16toUTF8(text).get());
  return 1;
}

}  // namespace queuedriver
