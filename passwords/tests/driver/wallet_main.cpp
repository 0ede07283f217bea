// wallet: a test driver over the wallet, its pages and its files, on a
// given profile. See kUsage.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver_fields.h"
#include "nsCOMPtr.h"
#include "nsHeadlessPrompter.h"
#include "nsIDOMHTMLDocument.h"
#include "nsIDOMHTMLFormElement.h"
#include "nsIDocShell.h"
#include "nsIDocumentLoader.h"
#include "nsIWalletService.h"
#include "nsIWalletViewers.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"
#include "nsWalletModule.h"
#include "nsWalletTables.h"
#include "nsWalletUtils.h"
#include "nsXPCOMInit.h"

namespace {

// Loads HTML pages in a headless platform, lets the wallet capture or fill their forms, and prints
// the outcome as tab-separated lines. main reads the options, starts the platform and gives the
// prompter its standing answers, then Run carries out one command. Helpers throw Failure when a
// step cannot go on, and main turns that into a message and status 1, while wrong usage gives 2.
// Dialogs gather in the prompter's log until it is taken, so the place of each TakeLog or
// PrintDialogs call decides which dialogs a command reports.
const char kUsage[] =
    "usage: wallet --profile DIR [--answer yes|no|never] [--pick N] [--message-pane] COMMAND\n"
    "       wallet --help\n"
    "COMMAND:\n"
    "  load URL PAGE                 fill<TAB>FORM<TAB>NAME<TAB>VALUE per field the load changed\n"
    "  submit URL PAGE FORM VALUES   sets form FORM's fields and submits it\n"
    "  capture URL PAGE VALUES       sets the named fields of every form; status<TAB>N\n"
    "  prefill URL PAGE [--quick] [--accept]\n"
    "                                fill lines, or item<TAB>GROUP<TAB>SCHEMA<TAB>VALUE per pending value\n"
    "  sites                         nocapture<TAB>URL and nopreview<TAB>URL in URL.tbl order\n"
    "PAGE is an HTML file loaded under URL; VALUES a UTF-8 file of name=value lines (values escaped\n"
    "as mbox-summary escapes). Each command first prints dialog<TAB>KIND<TAB>KEY per dialog shown.\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Caught in main alone, which prints reason after "wallet: ".
struct Failure {
  std::string reason;
};

std::string Out(const nsAString& aText) { return Field(NS_ConvertUTF16toUTF8(aText).c_str()); }

bool ReadFile(const std::string& aPath, std::string& aOut) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  aOut = all.str();
  return true;
}

// Splits each line at its first "=", so "q=a=b" sets field q to "a=b". Only the value is
// unescaped; the name is taken as written. One bad line rejects the whole file, so a form is never
// set from half of it.
std::vector<std::pair<nsString, nsString>> ReadValues(const std::string& aPath) {
  std::string text;
  if (!ReadFile(aPath, text)) throw Failure{"cannot read " + aPath};
  std::vector<std::pair<nsString, nsString>> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) throw Failure{"a values line without \"=\""};
    std::string value;
    // Unescaping comes after the split, so an escape in the value cannot move the boundary between
    // name and value.
    if (!Unfield(line.substr(eq + 1), value)) throw Failure{"a value with a bad escape"};
    // The value is passed with its length, so a NUL inside it does not cut it short.
    values.emplace_back(NS_ConvertUTF8toUTF16(line.substr(0, eq).c_str()),
                        NS_ConvertUTF8toUTF16(nsCString(value.data(), value.size())));
  }
  return values;
}

// The wallet.properties key whose text a dialog showed.
std::string KeyOf(const nsString& aText) {
  // A dialog is recognised by comparing its text with the localized text of each key. The match is
  // exact, so a text with anything added or substituted is not found. Should two keys share a
  // text, the earlier one is reported.
  static const char* const kKeys[] = {"Caveat",
                                      "Captured",
                                      "NotCaptured",
                                      "UnableToCapture",
                                      "noPrefills",
                                      "WantToSavePasswordEncrypted?",
                                      "WantToSavePasswordObscured?",
                                      "WantToCaptureForm?",
                                      "SelectUser",
                                      "SelectUserWhosePasswordIsBeingChanged",
                                      "NotConverted"};
  for (const char* key : kKeys)
    if (Wallet_Localize(key) == aText) return key;
  // No match is not an error: the dialog line is still printed, with an empty KEY.
  return "";
}

void PrintDialogs() {
  for (const nsPromptRecord& r : nsHeadlessPrompter::Get()->TakeLog())
    printf("dialog\t%s\t%s\n", Field(r.kind.get()).c_str(), Field(KeyOf(r.text).c_str()).c_str());
}

// The state of one form element at one moment. form is the index in AllForms order, the same
// number the submit command takes and the fill lines print.
struct Field_ {
  uint32_t form;
  nsString name;
  nsString value;  // a select's: its selected option's value
};

// Collects the forms of the page and of its frames at any depth, the page's own first. With two
// forms in the page and one in a frame, the frame's form is number 2.
std::vector<nsCOMPtr<nsIDOMHTMLFormElement>> AllForms(nsIDOMHTMLDocument* aDocument) {
  std::vector<nsCOMPtr<nsIDOMHTMLFormElement>> forms;
  std::vector<nsCOMPtr<nsIDOMHTMLDocument>> docs{nsCOMPtr<nsIDOMHTMLDocument>(aDocument)};
  // docs grows while it is walked, as frames are appended below. An index stays valid when
  // push_back moves the storage; an iterator or a range-for would not.
  for (size_t d = 0; d < docs.size(); d++) {
    uint32_t count = 0;
    docs[d]->GetFormCount(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIDOMHTMLFormElement> form;
      docs[d]->GetFormAt(i, getter_AddRefs(form));
      if (form) forms.push_back(form);
    }
    uint32_t frames = 0;
    docs[d]->GetFrameCount(&frames);
    for (uint32_t i = 0; i < frames; i++) {
      nsCOMPtr<nsIDOMHTMLDocument> frame;
      docs[d]->GetFrameAt(i, getter_AddRefs(frame));
      if (frame) docs.push_back(frame);
    }
  }
  return forms;
}

std::vector<nsCOMPtr<nsISupports>> Elements(nsIDOMHTMLFormElement* aForm) {
  std::vector<nsCOMPtr<nsISupports>> out;
  uint32_t count = 0;
  aForm->GetElementCount(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> element;
    aForm->GetElementAt(i, getter_AddRefs(element));
    if (element) out.push_back(element);
  }
  return out;
}

std::vector<Field_> Snapshot(nsIDOMHTMLDocument* aDocument) {
  std::vector<Field_> fields;
  auto forms = AllForms(aDocument);
  for (uint32_t f = 0; f < forms.size(); f++) {
    for (auto& element : Elements(forms[f])) {
      // Elements that are neither input nor select are recorded too, with empty name and value, so
      // that two snapshots of one page line up by position.
      Field_ field{f, {}, {}};
      if (nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element)) {
        input->GetName(field.name);
        input->GetValue(field.value);
      } else if (nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(element)) {
        select->GetName(field.name);
        int32_t index = -1;
        select->GetSelectedIndex(&index);
        // -1 means no option is selected; the value then stays empty.
        if (index >= 0) select->GetOptionValue(uint32_t(index), field.value);
      }
      fields.push_back(field);
    }
  }
  return fields;
}

// Pairs the fields by position alone, so both snapshots must come from the same page. If the
// counts differ, the surplus fields are not compared.
void PrintFills(const std::vector<Field_>& aBefore, const std::vector<Field_>& aAfter) {
  for (size_t i = 0; i < aAfter.size() && i < aBefore.size(); i++)
    if (aAfter[i].value != aBefore[i].value)
      printf("fill\t%u\t%s\t%s\n", aAfter[i].form, Out(aAfter[i].name).c_str(), Out(aAfter[i].value).c_str());
}

// Sets each field whose name equals a key, so several fields sharing a name all change. The values
// are applied in file order: with "a=1" before "a=2", field a ends up as 2.
void SetFields(nsIDOMHTMLFormElement* aForm, const std::vector<std::pair<nsString, nsString>>& aValues) {
  for (auto& element : Elements(aForm)) {
    nsString name;
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element);
    nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(element);
    if (input) input->GetName(name);
    else if (select) select->GetName(name);
    for (auto& [key, value] : aValues) {
      if (key != name) continue;
      if (input) input->SetValue(value);
      if (select) {
        uint32_t length = 0;
        select->GetLength(&length);
        for (uint32_t i = 0; i < length; i++) {
          nsString optionValue;
          select->GetOptionValue(i, optionValue);
          // A select changes only when one of its options has exactly this value; otherwise its
          // selection stays. The scan runs to the end, so the last of several equal options wins.
          if (optionValue == value) select->SetSelectedIndex(int32_t(i));
        }
      }
    }
  }
}

// Load returns this only after a successful load. Closing the window is left to the command that
// asked for the page.
struct Page {
  nsCOMPtr<nsIDOMWindow> window;
  nsCOMPtr<nsIDOMHTMLDocument> document;
};

Page Load(const std::string& aUrl, const std::string& aFile, bool aMessagePane) {
  std::string html;
  if (!ReadFile(aFile, html)) throw Failure{"cannot read " + aFile};
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  Page page;
  // Both the result and the pointer are checked, because the window is used right away.
  if (!watcher || NS_FAILED(watcher->OpenWindow(nullptr, aUrl.c_str(), "_blank", "", nullptr,
                                                getter_AddRefs(page.window))) || !page.window)
    throw Failure{"no window"};
  nsCOMPtr<nsIDocShell> docShell;
  page.window->GetDocShell(getter_AddRefs(docShell));
  // Loads the page into the child docshell named "messagepane" instead of the window's own. If
  // there is no such child, docShell becomes null and the check below throws.
  if (aMessagePane) {
    nsCOMPtr<nsIDocShellTreeNode> tree = do_QueryInterface(docShell);
    nsCOMPtr<nsIDocShell> pane;
    if (tree) tree->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(pane));
    docShell = pane;
  }
  nsCOMPtr<nsIDocumentLoader> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
  if (!docShell || !loader) throw Failure{"no docshell"};
  // The content comes from the local file, and aUrl only says which address the page appears to
  // have. The length is passed so that a NUL in the file does not end the page early.
  if (NS_FAILED(loader->LoadDocument(docShell, nsCString(aUrl), NS_ConvertUTF8toUTF16(nsCString(html.data(), html.size())),
                                     NS_OK, getter_AddRefs(page.document))))
    throw Failure{"the page did not load"};
  return page;
}

int Run(const std::vector<std::string>& aArgs, bool aMessagePane) {
  // Made before any page loads, as at start-up: it hears every load.
  nsCOMPtr<nsIWalletService> wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
  if (!wallet) throw Failure{"no wallet service"};
  const std::string& command = aArgs[0];
  // The counts include the command word, so "load URL PAGE" is 3. A known command with the wrong
  // count matches no branch and ends in Usage.
  if (command == "load" && aArgs.size() == 3) {
    // A snapshot needs the page before the wallet filled it: the page is
    // parsed twice, once unheard.
    std::string html;
    if (!ReadFile(aArgs[2], html)) throw Failure{"cannot read " + aArgs[2]};
    // The wallet is listening during this load, so its fields may already be filled when Load
    // returns.
    Page page = Load(aArgs[1], aArgs[2], aMessagePane);
    nsCOMPtr<nsIDOMHTMLDocument> pristine;
    {
      nsCOMPtr<nsIWebProgress> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
      nsCOMPtr<nsIWebProgressListener> listener = do_QueryInterface(wallet);
      // The same service sends the load notifications. With the wallet's listener taken off, the
      // second copy keeps the values written in the HTML.
      loader->RemoveProgressListener(listener);
      Page copy = Load(aArgs[1], aArgs[2], aMessagePane);
      // This reference keeps the document available for the snapshot after its window is closed.
      pristine = copy.document;
      copy.window->Close();
      // Puts the listener back so that the wallet hears later loads again.
      loader->AddProgressListener(listener, nsIWebProgress::NOTIFY_STATE_ALL);
    }
    PrintDialogs();
    // The untouched copy is the "before" side. A field that is empty there and "bob" in the heard
    // page prints as a fill of "bob".
    PrintFills(Snapshot(pristine), Snapshot(page.document));
    page.window->Close();
    return 0;
  }
  if (command == "submit" && aArgs.size() == 5) {
    Page page = Load(aArgs[1], aArgs[2], aMessagePane);
    auto values = ReadValues(aArgs[4]);
    char* end = nullptr;
    unsigned long index = strtoul(aArgs[3].c_str(), &end, 10);
    auto forms = AllForms(page.document);
    // Refuses an empty argument, trailing characters and an index past the last form. With two
    // forms only 0 and 1 pass; "1x" stops at the x, and "-1" wraps round to a huge number that
    // fails the range check.
    if (!*aArgs[3].c_str() || *end || index >= forms.size()) throw Failure{"no such form"};
    nsHeadlessPrompter::Get()->TakeLog();  // the load's dialogs are not the submission's
    SetFields(forms[index], values);
    forms[index]->Submit();
    PrintDialogs();
    page.window->Close();
    return 0;
  }
  if (command == "capture" && aArgs.size() == 4) {
    Page page = Load(aArgs[1], aArgs[2], aMessagePane);
    auto values = ReadValues(aArgs[3]);
    nsHeadlessPrompter::Get()->TakeLog();
    // Unlike submit, this sets the values in all forms, those in frames included, because the
    // capture request is made for the whole window.
    for (auto& form : AllForms(page.document)) SetFields(form, values);
    uint32_t status = 0;
    nsresult rv = wallet->RequestToCapture(page.window, &status);
    // Printed before the result is checked, so a failed capture still reports the dialogs it
    // showed.
    PrintDialogs();
    if (NS_FAILED(rv)) throw Failure{"capture failed"};
    printf("status\t%u\n", status);
    page.window->Close();
    return 0;
  }
  if (command == "prefill" && aArgs.size() >= 3) {
    bool quick = false, accept = false;
    for (size_t i = 3; i < aArgs.size(); i++) {
      // The two options may come in either order. Anything else ends the command before a page is
      // opened.
      if (aArgs[i] == "--quick") quick = true;
      else if (aArgs[i] == "--accept") accept = true;
      else return Usage();
    }
    Page page = Load(aArgs[1], aArgs[2], aMessagePane);
    nsHeadlessPrompter::Get()->TakeLog();
    // Taken after the load, so fields the wallet filled while loading do not count as this
    // command's fills.
    auto before = Snapshot(page.document);
    nsresult rv = wallet->Prefill(quick, page.window);
    // A failure result is not treated as an error of the command. There is no pending list to
    // print, so the fields that did change are shown and the status is 0.
    if (NS_FAILED(rv)) {
      PrintDialogs();
      PrintFills(before, Snapshot(page.document));
      page.window->Close();
      return 0;
    }
    nsString list;
    wallet->GetPrefillList(page.window, list);
    PrintDialogs();
    // BREAK count BREAK schema BREAK value ..., then BREAK and the page.
    std::vector<nsString> pieces;
    size_t at = 0;
    while (at < list.size()) {
      // The list begins with a separator, so each piece starts one past at. Writing / for U+0001,
      // "/2/name/Bob/0/name/Rob/URL" gives seven pieces: two triples and the page's URL.
      size_t next = list.find(PRUnichar(1), at + 1);
      pieces.push_back(list.substr(at + 1, next == nsString::npos ? nsString::npos : next - at - 1));
      if (next == nsString::npos) break;
      at = next;
    }
    int32_t group = -1;
    nsString answer(u"|fillins|");
    // Takes whole triples only. With the seven pieces above, i is 0 and 3; at 6 the bound fails,
    // which leaves the URL out of the items.
    for (size_t i = 0; i + 3 <= pieces.size(); i += 3) {
      // A count other than "0" opens a new group, and "0" marks a further value for the group
      // before it. In the example Bob and Rob both print as group 0.
      bool first = pieces[i] != u"0";
      if (first) group++;
      printf("item\t%d\t%s\t%s\n", group, Out(pieces[i + 1]).c_str(), Out(pieces[i + 2]).c_str());
      // Only the first value of each group goes into the answer, so --accept takes Bob and passes
      // over Rob.
      if (first) {
        nsString value = pieces[i + 2];
        nsString escaped;
        for (PRUnichar c : value) {
          // "|" separates the parts of the answer and "^" marks an escape, so both are replaced
          // inside a value. Going character by character keeps a new "^" from being escaped again:
          // "a|b^c" becomes "a^2b^1c".
          if (c == '^') escaped.append(u"^1");
          else if (c == '|') escaped.append(u"^2");
          else escaped.push_back(c);
        }
        answer.append(pieces[i + 1] + u"#*%$" + escaped + u"|");
      }
    }
    if (accept) {
      // The last piece is the page's URL. The example's full answer is
      // "|fillins|name#*%$Bob|url|URL".
      if (!pieces.empty()) answer.append(u"url|" + pieces.back());
      nsCOMPtr<nsIWalletPreview> preview = do_CreateInstance(NS_WALLETPREVIEW_CONTRACTID);
      if (!preview) throw Failure{"no preview bridge"};
      nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
      nsCOMPtr<nsIDOMWindow> dialog;
      // SetValue closes the window it is given before it hands the answer on. A separate dialog
      // window is opened for that, so the page itself stays open for the snapshot.
      watcher->OpenWindow(page.window, "chrome://communicator/content/wallet/WalletPreview.xul", "_blank", "",
                          nullptr, getter_AddRefs(dialog));
      if (NS_FAILED(preview->SetValue(answer.get(), dialog))) throw Failure{"the preview result was refused"};
      PrintFills(before, Snapshot(page.document));
    }
    page.window->Close();
    return 0;
  }
  if (command == "sites" && aArgs.size() == 1) {
    PrintDialogs();
    for (const WalletElement& e : Wallet_Urls()) {
      // item2 is read as two flags, the first for nocapture and the second for nopreview. "yn"
      // prints one line and "yy" prints two; an entry of any other length is skipped.
      if (e.item2.size() != 2) continue;
      if (e.item2[0] == 'y') printf("nocapture\t%s\n", Field(e.item1.c_str()).c_str());
      if (e.item2[1] == 'y') printf("nopreview\t%s\n", Field(e.item1.c_str()).c_str());
    }
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 4 || strcmp(argv[1], "--profile")) return Usage();
  std::string profile = argv[2];
  std::string answer = "no";
  int32_t pick = 0;
  bool messagePane = false;
  int i = 3;
  // Options end at the first argument that does not start with "--", which is the command. An
  // --answer or --pick with nothing after it fails its own test and falls through to Usage.
  for (; i < argc && !strncmp(argv[i], "--", 2); i++) {
    std::string option = argv[i];
    if (option == "--answer" && i + 1 < argc) {
      answer = argv[++i];
      if (answer != "yes" && answer != "no" && answer != "never") return Usage();
    } else if (option == "--pick" && i + 1 < argc) {
      char* end = nullptr;
      long n = strtol(argv[++i], &end, 10);
      // Rejects an empty argument, trailing characters and numbers outside 0 to 1000000, so the
      // cast below cannot overflow.
      if (!*argv[i] || *end || n < 0 || n > 1000000) return Usage();
      pick = int32_t(n);
    } else if (option == "--message-pane") {
      messagePane = true;
    } else {
      return Usage();
    }
  }
  // Run reads aArgs[0] without a check, so a missing command has to stop here.
  if (i >= argc) return Usage();
  std::vector<std::string> args(argv + i, argv + argc);
  std::error_code ec;
  // Only the last directory of the path is made, open to its owner alone.
  if (!std::filesystem::exists(profile, ec) && mkdir(profile.c_str(), 0700) != 0) {
    fprintf(stderr, "wallet: cannot make the profile directory\n");
    return 1;
  }
  profile = std::filesystem::absolute(profile, ec).string();
  static const TWModuleRegistrar kModules[] = {NS_RegisterWalletModule};
  TW_SetProductModules(kModules, 1);
  nsPlatformInitOptions options;
  options.mProfileDir = profile;
  char self[4096];
  // The executable's real directory is preferred, since argv[0] may hold a bare name without a
  // path. One byte is kept free because readlink does not terminate its result.
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  options.mAppDir = std::filesystem::path(argv[0]).parent_path().string();
  if (n > 0) {
    self[n] = 0;
    options.mAppDir = std::filesystem::path(self).parent_path().string();
  }
  if (NS_FAILED(TW_InitPlatform(options))) {
    fprintf(stderr, "wallet: the platform did not start\n");
    return 1;
  }
  nsHeadlessPrompter* prompter = nsHeadlessPrompter::Get();
  // Buttons are numbered yes 0, no 1, never 2. These answers are set before Run, so they are in
  // place when the first page load raises a dialog.
  prompter->SetStandingAnswer("confirmEx", nsPromptAnswer::Button(answer == "yes" ? 0 : answer == "no" ? 1 : 2));
  prompter->SetStandingAnswer("select", nsPromptAnswer::Selected(pick));
  // This dialog has only two outcomes, so "never" counts as Cancel, just as "no" does.
  prompter->SetStandingAnswer("confirm", answer == "yes" ? nsPromptAnswer::OK() : nsPromptAnswer::Cancel());
  int result;
  try {
    // By the time a Failure is caught, Run has unwound and let go of its windows and services, so
    // shutdown follows the same path as after success.
    result = Run(args, messagePane);
  } catch (const Failure& f) {
    // stdout is buffered. Flushing it first keeps the lines already printed ahead of the error
    // when both streams go to one place.
    fflush(stdout);
    fprintf(stderr, "wallet: %s\n", f.reason.c_str());
    result = 1;
  }
  fflush(stdout);
  TW_ShutdownPlatform();
  return result;
}
