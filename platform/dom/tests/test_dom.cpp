// Pages as the wallet sees them: forms and fields compared with html5lib's
// reading of the same page, labels, frames, submission and the loader.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "nsCOMPtr.h"
#include "nsDOMDocument.h"
#include "nsICategoryManager.h"
#include "nsIDOMWindow.h"
#include "nsIDocShellDocument.h"
#include "nsIDocumentLoader.h"
#include "nsIFormSubmitObserver.h"
#include "nsIInterfaceRequestor.h"
#include "nsIObserverService.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

namespace {

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string RunCommand(const std::string& aCommand) {
  std::string out;
  FILE* p = popen(aCommand.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

bool HaveHtml5lib() { return RunCommand("/usr/bin/python3 -c 'import html5lib; print(1)' 2>/dev/null") == "1\n"; }

#define TW_NEED_HTML5LIB()                                                        \
  if (!HaveHtml5lib()) {                                                          \
    if (getenv("CI") && !strcmp(getenv("CI"), "true")) FAIL() << "no html5lib";   \
    GTEST_SKIP() << "needs the Debian package python3-html5lib";                  \
  }

std::string Esc(const nsAString& aText) {
  std::string out;
  for (char c : std::string(NS_ConvertUTF16toUTF8(aText))) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

nsString Collapse(const nsAString& aText) {
  nsString out;
  bool space = false;
  for (PRUnichar c : aText) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

nsRefPtr<nsDOMDocument> Parse(const std::string& aHTML, const char* aURL = "http://example.com/") {
  nsRefPtr<nsDOMDocument> doc = new nsDOMDocument(nsCString(aURL));
  EXPECT_EQ(NS_OK, doc->Parse(NS_ConvertUTF8toUTF16(nsCString(aHTML.data(), aHTML.size()))));
  return doc;
}

// The same listing the html5lib peer prints.
std::string Listing(nsIDOMHTMLDocument* aDoc) {
  std::string out;
  uint32_t forms = 0;
  aDoc->GetFormCount(&forms);
  for (uint32_t f = 0; f < forms; f++) {
    out += "form\t" + std::to_string(f) + "\n";
    nsCOMPtr<nsIDOMHTMLFormElement> form;
    aDoc->GetFormAt(f, getter_AddRefs(form));
    uint32_t count = 0;
    form->GetElementCount(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsISupports> element;
      form->GetElementAt(i, getter_AddRefs(element));
      nsString label;
      aDoc->GetTextBefore(element, 1 << 20, label);
      label = Collapse(label);
      if (nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(element)) {
        nsString type, name, value;
        input->GetType(type);
        input->GetName(name);
        input->GetValue(value);
        out += "input\t" + Esc(type) + "\t" + Esc(name) + "\t" + Esc(value) + "\t" + Esc(label) + "\n";
      } else if (nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(element)) {
        nsString name;
        select->GetName(name);
        out += "select\t" + Esc(name) + "\t" + Esc(label) + "\n";
        uint32_t length = 0;
        select->GetLength(&length);
        for (uint32_t o = 0; o < length; o++) {
          nsString value, text;
          select->GetOptionValue(o, value);
          select->GetOptionText(o, text);
          out += "option\t" + Esc(value) + "\t" + Esc(text) + "\n";
        }
      } else {
        out += "other\n";
      }
    }
  }
  return out;
}

TEST(DOMDocument, FormsFieldsAndLabelsAsHtml5libReadsThem) {
  TW_NEED_HTML5LIB();
  for (const char* page : {"forms.html"}) {
    SCOPED_TRACE(page);
    std::string path = std::string(TW_TEST_DATA) + "/" + page;
    std::string expected = RunCommand("/usr/bin/python3 " + std::string(TW_TEST_DATA) + "/forms_peer.py " + path);
    ASSERT_FALSE(expected.empty());
    nsRefPtr<nsDOMDocument> doc = Parse(ReadFile(path));
    EXPECT_EQ(expected, Listing(doc));
  }
}

TEST(DOMDocument, TypedValuesAndChosenOptionsStayWithTheTree) {
  nsRefPtr<nsDOMDocument> doc = Parse(
      "<form><input name=a value=start><select name=s><option>x<option selected>y<option>z</select></form>");
  nsCOMPtr<nsIDOMHTMLFormElement> form;
  ASSERT_EQ(NS_OK, doc->GetFormAt(0, getter_AddRefs(form)));
  {
    nsCOMPtr<nsISupports> a;
    form->GetElementAt(0, getter_AddRefs(a));
    nsCOMPtr<nsIDOMHTMLInputElement> input = do_QueryInterface(a);
    ASSERT_TRUE(input);
    input->SetValue(nsString(u"typed"));
    nsCOMPtr<nsISupports> s;
    form->GetElementAt(1, getter_AddRefs(s));
    nsCOMPtr<nsIDOMHTMLSelectElement> select = do_QueryInterface(s);
    ASSERT_TRUE(select);
    int32_t index = -9;
    select->GetSelectedIndex(&index);
    EXPECT_EQ(1, index);
    EXPECT_EQ(NS_ERROR_INVALID_ARG, select->SetSelectedIndex(3));
    EXPECT_EQ(NS_OK, select->SetSelectedIndex(2));
    // An input is not a select, nor a form.
    nsCOMPtr<nsIDOMHTMLSelectElement> notSelect = do_QueryInterface(a);
    nsCOMPtr<nsIDOMHTMLFormElement> notForm = do_QueryInterface(a);
    EXPECT_FALSE(notSelect);
    EXPECT_FALSE(notForm);
  }
  // The element objects went; the page keeps what was typed and chosen.
  nsCOMPtr<nsISupports> a, s;
  form->GetElementAt(0, getter_AddRefs(a));
  form->GetElementAt(1, getter_AddRefs(s));
  nsString value;
  nsCOMPtr<nsIDOMHTMLInputElement>(do_QueryInterface(a))->GetValue(value);
  EXPECT_EQ(nsString(u"typed"), value);
  int32_t index = -9;
  nsCOMPtr<nsIDOMHTMLSelectElement>(do_QueryInterface(s))->GetSelectedIndex(&index);
  EXPECT_EQ(2, index);
  // One object per element while held: the same identity.
  nsCOMPtr<nsISupports> again;
  form->GetElementAt(0, getter_AddRefs(again));
  nsCOMPtr<nsISupports> id1 = do_QueryInterface(a), id2 = do_QueryInterface(again);
  EXPECT_EQ(id1.get(), id2.get());
}

TEST(DOMDocument, LabelsAreBoundedAndStopAtThePreviousField) {
  std::string big(10 << 20, 'x');
  nsRefPtr<nsDOMDocument> doc =
      Parse("<form>" + big + " Street <input name=a><select name=s><option>Opt</select>Town<input name=b></form>");
  nsCOMPtr<nsIDOMHTMLFormElement> form;
  doc->GetFormAt(0, getter_AddRefs(form));
  nsCOMPtr<nsISupports> a, b;
  form->GetElementAt(0, getter_AddRefs(a));
  form->GetElementAt(2, getter_AddRefs(b));
  nsString label;
  ASSERT_EQ(NS_OK, doc->GetTextBefore(a, 64, label));
  EXPECT_EQ(64u, label.size());
  EXPECT_EQ(nsString(u" Street "), label.substr(label.size() - 8));
  ASSERT_EQ(NS_OK, doc->GetTextBefore(b, 64, label));
  EXPECT_EQ(nsString(u"Town"), label);  // not the option's text
  // Another page's element is no element of this one.
  nsRefPtr<nsDOMDocument> other = Parse("<form><input></form>");
  EXPECT_EQ(NS_ERROR_INVALID_ARG, other->GetTextBefore(a, 64, label));
}

TEST(DOMDocument, FramesAreDocumentsOfTheirOwnToABoundedDepth) {
  std::string page = "<form><input name=inner></form>";
  for (int i = 0; i < 100; i++) {
    std::string quoted;
    for (char c : page) quoted += c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    page = "<iframe srcdoc=\"" + quoted + "\"></iframe>";
    if (quoted.size() > (4 << 20)) break;
  }
  nsRefPtr<nsDOMDocument> doc = Parse(page);
  uint32_t depth = 0;
  nsCOMPtr<nsIDOMHTMLDocument> at = doc.get();
  for (;;) {
    uint32_t frames = 0;
    at->GetFrameCount(&frames);
    if (!frames) break;
    nsCOMPtr<nsIDOMHTMLDocument> next;
    at->GetFrameAt(0, getter_AddRefs(next));
    at = next;
    depth++;
  }
  EXPECT_GT(depth, 0u);
  EXPECT_LT(depth, 20u);
}

TEST(DOMDocument, ManyFormsAndFieldsAreListedInLinearTime) {
  std::string page;
  for (int i = 0; i < 10000; i++) page += "<form><input name=f" + std::to_string(i) + "></form>";
  page += "<form>";
  for (int i = 0; i < 100000; i++) page += "<input name=x>";
  page += "<select>";
  for (int i = 0; i < 100000; i++) page += "<option>o";
  page += "</select>";
  nsRefPtr<nsDOMDocument> doc = Parse(page);
  uint32_t forms = 0;
  doc->GetFormCount(&forms);
  EXPECT_EQ(10001u, forms);
  nsCOMPtr<nsIDOMHTMLFormElement> last;
  doc->GetFormAt(10000, getter_AddRefs(last));
  uint32_t count = 0;
  last->GetElementCount(&count);
  EXPECT_EQ(100001u, count);
}

// Records what a form submission tells.
class SubmitWatcher final : public nsIFormSubmitObserver, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Notify(nsIDOMHTMLFormElement* aForm, nsIDOMWindow* aWindow, PRBool* aCancel) override {
    forms++;
    lastWindow = aWindow;
    lastForm = aForm;
    *aCancel = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar*) override { return NS_OK; }
  int forms = 0;
  nsCOMPtr<nsIDOMWindow> lastWindow;
  nsCOMPtr<nsIDOMHTMLFormElement> lastForm;

 private:
  ~SubmitWatcher() = default;
};
NS_IMPL_ISUPPORTS(SubmitWatcher, nsIFormSubmitObserver, nsIObserver)

class LoadWatcher final : public nsIWebProgressListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStateChange(nsIWebProgress* aProgress, nsIRequest*, uint32_t aFlags, nsresult aStatus) override {
    flags = aFlags;
    status = aStatus;
    nsCOMPtr<nsIInterfaceRequestor> requestor = do_QueryInterface(aProgress);
    void* raw = nullptr;
    if (requestor && NS_SUCCEEDED(requestor->GetInterface(NS_GET_IID(nsIDOMWindow), &raw)))
      window = dont_AddRef(static_cast<nsIDOMWindow*>(raw));
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t, int32_t, int32_t, int32_t) override {
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }
  uint32_t flags = 0;
  nsresult status = NS_OK;
  nsCOMPtr<nsIDOMWindow> window;

 private:
  ~LoadWatcher() = default;
};
NS_IMPL_ISUPPORTS(LoadWatcher, nsIWebProgressListener)

TEST(DocumentLoader, LoadsIntoTheWindowTellsListenersAndSubmitsToObservers) {
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIDOMWindow> window;
  ASSERT_EQ(NS_OK, watcher->OpenWindow(nullptr, "about:blank", "_blank", "", nullptr, getter_AddRefs(window)));
  nsCOMPtr<nsIDocShell> docShell;
  window->GetDocShell(getter_AddRefs(docShell));
  nsCOMPtr<nsIDocumentLoader> loader = do_GetService(NS_DOCUMENTLOADER_SERVICE_CONTRACTID);
  nsCOMPtr<nsIWebProgress> progress = do_QueryInterface(loader);
  ASSERT_TRUE(loader && progress);
  nsCOMPtr<LoadWatcher> heard = new LoadWatcher();
  progress->AddProgressListener(heard, nsIWebProgress::NOTIFY_STATE_ALL);
  nsCOMPtr<nsIDOMHTMLDocument> doc;
  ASSERT_EQ(NS_OK, loader->LoadDocument(docShell, nsCString("http://example.com/x"),
                                        nsString(u"<form><input name=q></form>"), NS_ERROR_FAILURE,
                                        getter_AddRefs(doc)));
  EXPECT_EQ(nsIWebProgressListener::STATE_STOP | nsIWebProgressListener::STATE_IS_DOCUMENT, heard->flags);
  EXPECT_EQ(NS_ERROR_FAILURE, heard->status);
  EXPECT_EQ(window.get(), heard->window.get());
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(docShell);
  nsCOMPtr<nsISupports> held;
  shown->GetDocument(getter_AddRefs(held));
  nsCOMPtr<nsISupports> same = do_QueryInterface(doc);
  EXPECT_EQ(same.get(), held.get());
  uint32_t appType = 9;
  shown->GetAppType(&appType);
  EXPECT_EQ(uint32_t(nsIDocShellDocument::APP_TYPE_UNKNOWN), appType);
  progress->RemoveProgressListener(heard);

  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<SubmitWatcher> submit = new SubmitWatcher();
  obs->AddObserver(submit, "earlyformsubmit", PR_FALSE);
  nsCOMPtr<nsIDOMHTMLFormElement> form;
  doc->GetFormAt(0, getter_AddRefs(form));
  EXPECT_EQ(NS_OK, form->Submit());
  EXPECT_EQ(1, submit->forms);
  EXPECT_EQ(window.get(), submit->lastWindow.get());
  EXPECT_EQ(form.get(), submit->lastForm.get());
  obs->RemoveObserver(submit, "earlyformsubmit");
  window->Close();
}

}  // namespace
