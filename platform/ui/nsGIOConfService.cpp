/*
 * Looks up and sets the desktop's default application for a URL scheme. Both directions check the
 * scheme first and then turn it into a GIO content type, so "mailto" becomes
 * "x-scheme-handler/mailto". GIO objects obtained here are released before returning.
 */
#include "nsGIOConfService.h"

#include <gio/gio.h>

#include <string>

#include "nsLog.h"

TW_LAZY_LOG_MODULE(GIOLog, "GIO")

NS_IMPL_ISUPPORTS(nsGIOConfService, nsIGConfService)

namespace {

// A URL scheme as RFC 3986 has it; anything else never reaches GIO.
bool IsScheme(const nsACString& aScheme) {
  // The casts keep bytes above 127 from reaching the ctype functions as negative values, which is
  // undefined. "svn+ssh" passes; "3com" fails on its first character, and so do an empty scheme
  // and one of 65 characters.
  if (aScheme.empty() || aScheme.size() > 64 || !isalpha((unsigned char)aScheme[0])) return false;
  for (char c : aScheme)
    if (!isalnum((unsigned char)c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::string ContentType(const nsACString& aScheme) { return "x-scheme-handler/" + std::string(aScheme); }

}  // namespace

// aEnabled is true only for a default handler. If there is none, the first recommended application
// supplies the command while aEnabled stays false; with neither, the call fails.
NS_IMETHODIMP nsGIOConfService::GetAppForProtocol(const nsACString& aScheme, PRBool* aEnabled,
                                                  nsACString& aCommand) {
  NS_ENSURE_ARG_POINTER(aEnabled);
  *aEnabled = PR_FALSE;
  aCommand.clear();
  if (!IsScheme(aScheme)) return NS_ERROR_INVALID_ARG;
  std::string type = ContentType(aScheme);
  GAppInfo* info = g_app_info_get_default_for_type(type.c_str(), FALSE);
  if (info) {
    *aEnabled = PR_TRUE;
  } else {
    GList* handlers = g_app_info_get_recommended_for_type(type.c_str());
    // Takes its own reference, because freeing the list below drops the one the list holds.
    if (handlers) info = G_APP_INFO(g_object_ref(handlers->data));
    g_list_free_full(handlers, g_object_unref);
  }
  if (!info) return NS_ERROR_FAILURE;
  const char* command = g_app_info_get_commandline(info);
  // The command line belongs to info, so it is copied before the unref. An application without one
  // gives an empty command and NS_OK.
  if (command) aCommand.assign(command);
  g_object_unref(info);
  return NS_OK;
}

NS_IMETHODIMP nsGIOConfService::SetAppForProtocol(const nsACString& aScheme, const nsACString& aCommand) {
  // An embedded NUL would cut the command short at c_str() below.
  if (!IsScheme(aScheme) || aCommand.empty() || aCommand.find('\0') != nsCString::npos ||
      aCommand.find('\n') != nsCString::npos)
    return NS_ERROR_INVALID_ARG;
  // GIO adds the field code itself: a trailing one says which.
  std::string command(aCommand);
  GAppInfoCreateFlags flags = G_APP_INFO_CREATE_NONE;
  // "app %u" becomes "app" with URI support, and "app %f" becomes "app" without it. The size test
  // keeps a command that is nothing but the field code from being cut to an empty string.
  if (command.size() > 3 && command.compare(command.size() - 3, 3, " %u") == 0) {
    command.resize(command.size() - 3);
    flags = G_APP_INFO_CREATE_SUPPORTS_URIS;
  } else if (command.size() > 3 && command.compare(command.size() - 3, 3, " %f") == 0) {
    command.resize(command.size() - 3);
  }
  GError* error = nullptr;
  GAppInfo* info = g_app_info_create_from_commandline(command.c_str(), "Tarnwick", flags, &error);
  if (!info) {
    PR_LOG(GIOLog(), PR_LOG_ERROR, ("no desktop entry: %s", error ? error->message : "?"));
    g_clear_error(&error);
    return NS_ERROR_FAILURE;
  }
  std::string type = ContentType(aScheme);
  gboolean done = g_app_info_set_as_default_for_type(info, type.c_str(), &error);
  if (!done) {
    PR_LOG(GIOLog(), PR_LOG_ERROR, ("%s not set: %s", type.c_str(), error ? error->message : "?"));
    g_clear_error(&error);
  }
  // Reached on success and failure alike, so info is released either way.
  g_object_unref(info);
  return done ? NS_OK : NS_ERROR_FAILURE;
}
