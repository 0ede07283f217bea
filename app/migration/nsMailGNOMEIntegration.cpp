#include "nsMailGNOMEIntegration.h"

#include <glib.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMigrationLog.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS(nsMailGNOMEIntegration, nsIShellService)

namespace {

const char* const kMailSchemes[] = {"mailto", nullptr};
const char* const kNewsSchemes[] = {"news", "snews", "nntp", nullptr};
const char* const kFeedSchemes[] = {"feed", nullptr};

struct AppKind {
  uint16_t mFlag;
  const char* const* mSchemes;
};
const AppKind kKinds[] = {{nsIShellService::MAIL, kMailSchemes},
                          {nsIShellService::NEWS, kNewsSchemes},
                          {nsIShellService::RSS, kFeedSchemes}};

// The desktop entry's quoting: an argument holding a reserved character
// goes in double quotes, with '"', '`', '$' and '\' escaped; a shell reads
// it back the same way. A plain path stays as it is, as other desktop
// tools expect.
std::string QuoteExecArgument(const std::string& aArg) {
  if (!aArg.empty() && aArg.find_first_of(" \t\n\"'\\><~|&;$*?#()`%=") == std::string::npos) return aArg;
  std::string out = "\"";
  for (char c : aArg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

const char kURLFieldCode[] = "%u";

}  // namespace

std::string nsMailGNOMEIntegration::HandlerCommand(const std::string& aAppPath) {
  return QuoteExecArgument(aAppPath) + " " + kURLFieldCode;
}

nsresult nsMailGNOMEIntegration::Init() {
  mGConf = do_GetService(NS_GCONFSERVICE_CONTRACTID);
  if (!mGConf) return NS_ERROR_NOT_AVAILABLE;
  mUseLocaleFilenames = getenv("G_BROKEN_FILENAMES") != nullptr;
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory(NS_XPCOM_CURRENT_PROCESS_DIR, getter_AddRefs(dir));
  NS_ENSURE_SUCCESS(rv, rv);
  rv = dir->AppendNative(nsCString("tarnwick"));
  NS_ENSURE_SUCCESS(rv, rv);
  nsCString path;
  rv = dir->GetNativePath(path);
  NS_ENSURE_SUCCESS(rv, rv);
  mAppPath = std::string(path);
  return NS_OK;
}

bool nsMailGNOMEIntegration::CheckHandlerMatchesAppName(const std::string& aProgram) const {
  std::string name = aProgram;
  if (mUseLocaleFilenames) {
    gchar* native = g_filename_from_utf8(aProgram.c_str(), -1, nullptr, nullptr, nullptr);
    if (!native) return false;
    name = native;
    g_free(native);
  }
  gchar* found = g_find_program_in_path(name.c_str());
  if (!found) return false;
  bool same = mAppPath == found;
  g_free(found);
  return same;
}

bool nsMailGNOMEIntegration::CheckSchemes(const char* const* aSchemes) {
  for (const char* const* scheme = aSchemes; *scheme; scheme++) {
    PRBool enabled = PR_FALSE;
    nsCString command;
    // A scheme nobody handles does not take the status away.
    if (NS_FAILED(mGConf->GetAppForProtocol(nsCString(*scheme), &enabled, command))) continue;
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(command.c_str(), &argc, &argv, nullptr)) return false;
    // Ours is exactly the program and the URL as one argument.
    bool ours = argc == 2 && CheckHandlerMatchesAppName(argv[0]) && !strcmp(argv[1], kURLFieldCode);
    g_strfreev(argv);
    if (!ours || !enabled) return false;
  }
  return true;
}

NS_IMETHODIMP nsMailGNOMEIntegration::IsDefaultClient(PRBool aStartupCheck, uint16_t aApps, PRBool* aIsDefault) {
  NS_ENSURE_ARG_POINTER(aIsDefault);
  bool isDefault = true;
  for (const auto& kind : kKinds)
    if (aApps & kind.mFlag) isDefault = CheckSchemes(kind.mSchemes) && isDefault;
  *aIsDefault = isDefault;
  if (aStartupCheck) mStartupCheckDone = true;
  return NS_OK;
}

NS_IMETHODIMP nsMailGNOMEIntegration::SetDefaultClient(PRBool, uint16_t aApps) {
  nsCString command(HandlerCommand(mAppPath));
  nsresult result = NS_OK;
  for (const auto& kind : kKinds) {
    if (!(aApps & kind.mFlag)) continue;
    nsresult rv = NS_OK;
    for (const char* const* scheme = kind.mSchemes; *scheme && NS_SUCCEEDED(rv); scheme++)
      rv = mGConf->SetAppForProtocol(nsCString(*scheme), command);
    result |= rv;
  }
  return result;
}

NS_IMETHODIMP nsMailGNOMEIntegration::GetShouldCheckDefaultClient(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mStartupCheckDone) {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return prefs->GetBoolPref("mail.shell.checkDefaultClient", aResult);
}

NS_IMETHODIMP nsMailGNOMEIntegration::SetShouldCheckDefaultClient(PRBool aValue) {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  return prefs->SetBoolPref("mail.shell.checkDefaultClient", aValue);
}
