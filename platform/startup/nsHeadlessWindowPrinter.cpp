/*
 * Prints windows as they open and closes them. TW_StartHeadlessWindowPrinter registers an observer
 * with the window watcher; on each opened window Observe reads its properties, turns the arguments
 * into text with Describe, escapes every part with Field and writes the line. The observer handed
 * back by the start call must go to TW_StopHeadlessWindowPrinter to end the notifications.
 */
#include "nsHeadlessWindowPrinter.h"

#include <cstdio>
#include <string>

#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIDOMWindow.h"
#include "nsIObserver.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsServiceManagerUtils.h"

namespace {

// Printable ASCII as it is; backslash, tab, line ends and every other byte
// escaped (the form of the drivers' tab-separated listings).
std::string Field(const std::string& aValue) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // Bytes are taken as unsigned so that c >> 4 stays within 0 to 15 as an index into kHex. A UTF-8
  // "é" is two bytes and comes out as "\xc3\xa9".
  for (unsigned char c : aValue) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c >= 0x20 && c <= 0x7e) {
          out += char(c);
        } else {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        }
    }
  }
  return out;
}

// The first holder type that matches decides the text. The result is not escaped, so callers pass
// it through Field.
std::string Describe(nsISupports* aValue) {
  if (!aValue) return "null";
  if (nsCOMPtr<nsISupportsString> text = do_QueryInterface(aValue)) {
    nsString data;
    text->GetData(data);
    return std::string(NS_ConvertUTF16toUTF8(data));
  }
  if (nsCOMPtr<nsISupportsCString> text = do_QueryInterface(aValue)) {
    nsCString data;
    text->GetData(data);
    return std::string(data);
  }
  if (nsCOMPtr<nsISupportsPRBool> flag = do_QueryInterface(aValue)) {
    PRBool data = PR_FALSE;
    flag->GetData(&data);
    return data ? "true" : "false";
  }
  if (nsCOMPtr<nsISupportsPRInt32> number = do_QueryInterface(aValue)) {
    PRInt32 data = 0;
    number->GetData(&data);
    return std::to_string(data);
  }
  // Asked for apart from the signed holder, so that 4294967295 is not printed as -1.
  if (nsCOMPtr<nsISupportsPRUint32> number = do_QueryInterface(aValue)) {
    PRUint32 data = 0;
    number->GetData(&data);
    return std::to_string(data);
  }
  return "object";
}

class nsHeadlessWindowPrinter final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar*) override {
    // The watcher also reports "domwindowclosed", which must not print a second line.
    if (strcmp(aTopic, "domwindowopened") != 0) return NS_OK;
    nsCOMPtr<nsIDOMWindow> window = do_QueryInterface(aSubject);
    if (!window) return NS_OK;
    nsCString url, features;
    nsString name;
    window->GetURL(url);
    window->GetName(name);
    window->GetFeatures(features);
    std::string line = "window\t" + Field(url) + "\t" + Field(std::string(NS_ConvertUTF16toUTF8(name))) + "\t" +
                       Field(features);
    nsCOMPtr<nsISupports> arguments;
    window->GetArguments(getter_AddRefs(arguments));
    // No arguments, or an empty array, add no field. The tabs are joined on outside Field, which
    // would escape them, so a raw tab in the line is always a separator.
    if (nsCOMPtr<nsISupportsArray> list = do_QueryInterface(arguments)) {
      uint32_t count = 0;
      list->Count(&count);
      for (uint32_t i = 0; i < count; i++) {
        nsCOMPtr<nsISupports> element;
        list->GetElementAt(i, getter_AddRefs(element));
        line += "\t" + Field(Describe(element));
      }
    } else if (nsCOMPtr<nsIArray> array = do_QueryInterface(arguments)) {
      uint32_t count = 0;
      array->GetLength(&count);
      for (uint32_t i = 0; i < count; i++) {
        nsCOMPtr<nsISupports> element;
        array->QueryElementAt(i, NS_GET_IID(nsISupports), getter_AddRefs(element));
        line += "\t" + Field(Describe(element));
      }
    } else if (arguments) {
      line += "\t" + Field(Describe(arguments));
    }
    line += "\n";
    // Standard output to a pipe is buffered, so without the flush a reader would not see the line
    // at once.
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
    window->Close();
    return NS_OK;
  }

 private:
  ~nsHeadlessWindowPrinter() = default;
};
NS_IMPL_ISUPPORTS(nsHeadlessWindowPrinter, nsIObserver)

}  // namespace

nsresult TW_StartHeadlessWindowPrinter(nsIObserver** aPrinter) {
  *aPrinter = nullptr;
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  NS_ENSURE_SUCCESS(rv, rv);
  // A new object starts with no references. Holding one here keeps an add and release during
  // registration from destroying it.
  nsCOMPtr<nsIObserver> printer = new nsHeadlessWindowPrinter();
  rv = watcher->RegisterNotification(printer);
  NS_ENSURE_SUCCESS(rv, rv);
  printer.forget(aPrinter);
  return NS_OK;
}

// Accepts null. The caller's own reference is not released here.
void TW_StopHeadlessWindowPrinter(nsIObserver* aPrinter) {
  if (!aPrinter) return;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  if (watcher) watcher->UnregisterNotification(aPrinter);
}
