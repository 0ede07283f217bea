// The HTML display over arbitrary HTML (or whole messages), in every
// display mode, remote content blocked or allowed: every page must pass
// the independent checker, and what the sanitizer wrote must be stable.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_common.h"
#include "mimebridge.h"
#include "mimehtmlsvc.h"
#include "mimemsg.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"
#include "../support/HtmlSafetyChecker.h"
#include "../support/DisplayRun.h"

namespace {

int Collect(const char* buf, int32_t size, void* closure) {
  static_cast<std::string*>(static_cast<MimeDisplayStreamData*>(closure)->pluginObj2)->append(buf, size);
  return 0;
}

// The shipped display list, as the program reads it.
void LoadDisplayList(nsIPrefBranch* prefs) {
  std::string list;
  if (!ReadShippedStringPref(TW_SOURCE_DIR "/defaults/pref/mailnews-mime.js", kMimeDisplayAllowedTagsPref, list))
    abort();
  prefs->SetCharPref(kMimeDisplayAllowedTagsPref, list.c_str());
}

void Fail(const char* what, const std::string& page) {
  fprintf(stderr, "%s\n%s\n", what, page.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  FuzzStartPlatform();
  if (aSize < 2) return 0;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  static bool loaded = (LoadDisplayList(prefs), true);
  (void)loaded;
  int htmlAs = aData[0] % 5;
  bool remote = (aData[0] / 5) % 2;
  bool whole = (aData[0] / 10) % 2;  // the input is a whole message
  size_t slice = 1 + aData[1] % 97;
  std::string body(reinterpret_cast<const char*>(aData + 2), aSize - 2);
  std::string msg = whole ? body : "MIME-Version: 1.0\nContent-Type: text/html\n\n" + body;
  prefs->SetIntPref("mailnews.display.html_as", htmlAs);
  prefs->SetBoolPref("mailnews.message_display.disable_remote_image", !remote);

  std::string page;
  MimeDisplayStreamData msd{};
  msd.pluginObj2 = &page;
  {
    MimeDisplayOptions opt;
    SetUpBodyDisplay(opt, prefs, Collect, &msd, "mailbox:///fuzz?number=1");
    MimeObject* root = NewMessageRoot(opt);
    FeedMimeMessage(root, msg, slice);
    mime_free(root);
  }
  std::vector<std::string> problems = CheckSafeHtml(page, remote);
  if (!problems.empty()) Fail(Joined(problems).c_str(), page);

  if (!whole && (htmlAs == 0 || htmlAs == 3)) {
    // One part written through the sanitizer: doing it again changes nothing.
    std::string inside = page;
    if (inside.compare(0, 27, "<div class=\"divo-text-html\"") == 0) inside.erase(0, inside.find('>') + 1);
    if (inside.compare(0, 11, "<BASE HREF=") == 0) inside.erase(0, inside.find('>') + 1);
    if (inside.size() >= 6 && inside.compare(inside.size() - 6, 6, "</div>") == 0) inside.erase(inside.size() - 6);
    nsString allowed, again;
    char* list = nullptr;
    if (htmlAs == 0 && NS_SUCCEEDED(prefs->GetCharPref(kMimeDisplayAllowedTagsPref, &list)) && list) {
      allowed.AssignASCII(list);
      free(list);
    }
    if (NS_FAILED(HTMLSanitize(NS_ConvertUTF8toUTF16(nsCString(inside)), again, remote ? 2 : 3, allowed))) abort();
    if (std::string(NS_ConvertUTF16toUTF8(again).get()) != inside) Fail("sanitizing again changed the page", page);
  }
  return 0;
}
