// Datasource tests over real local folders: a recording RDF observer, a
// window whose prompt answers as told, and helpers that read a
// datasource's answers as text.
#pragma once
#include "view_test_fixture.h"

#include "nsIPrompt.h"
#include "nsIRDFDataSource.h"
#include "nsIRDFService.h"
#include "nsISupportsArray.h"
#include "rdf_node_text.h"

namespace viewtest {

class RecordingObserver final : public nsIRDFObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIRDFOBSERVER
  // "assert|unassert|change SOURCE FRAGMENT VALUE".
  std::vector<std::string> events;
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }

 private:
  ~RecordingObserver() = default;
};

class StubPrompt : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

class AnsweringPrompt final : public StubPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Confirm(const PRUnichar* aTitle, const PRUnichar* aText, PRBool* aResult) override {
    asked.push_back(aText ? NS_ConvertUTF16toUTF8(nsString(aText)).get() : "");
    titled = titled || aTitle;
    *aResult = answer;
    return NS_OK;
  }
  PRBool answer = PR_TRUE;
  bool titled = false;
  std::vector<std::string> asked;

 private:
  ~AnsweringPrompt() = default;
};

class PromptWindow final : public StubWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override {
    NS_IF_ADDREF(*aPrompt = prompt);
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    *aFeedback = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStopped(PRBool* aStopped) override {
    *aStopped = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetRootDocShell(nsIDocShell** aShell) override {
    *aShell = nullptr;
    return NS_OK;
  }
  nsCOMPtr<AnsweringPrompt> prompt = new AnsweringPrompt();

 private:
  ~PromptWindow() = default;
};

std::vector<std::string> EnumText(nsISimpleEnumerator* aEnum);

class FolderDSTest : public ViewTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  nsCOMPtr<nsIRDFResource> Res(const std::string& aURI);
  nsCOMPtr<nsIRDFResource> Prop(const char* aFragment) { return Res(std::string("/NC-rdf") + aFragment); }
  nsCOMPtr<nsIRDFLiteral> Literal(const char* aText);
  // GetTarget as text; "-" for no value.
  std::string Target(nsIRDFDataSource* aDS, nsIMsgFolder* aFolder, const char* aFragment);
  std::string Target(nsIMsgFolder* aFolder, const char* aFragment) { return Target(ds, aFolder, aFragment); }
  // A folder file at a path under the server ("a/b": a.sbd/b), its summary built.
  // All files are written before the server is first asked for folders.
  nsCOMPtr<nsIMsgFolder> MakePath(const std::string& aPath, const std::vector<Msg>& aMsgs);
  std::vector<nsCOMPtr<nsIMsgFolder>> MakePaths(const std::vector<std::pair<std::string, std::vector<Msg>>>& aFolders);
  nsCOMPtr<nsIMsgFolder> FindChild(nsIMsgFolder* aParent, const std::string& aName);
  nsresult Do(const char* aCmd, nsIMsgFolder* aSource, std::initializer_list<nsISupports*> aArgs);

  nsCOMPtr<nsIRDFService> rdf;
  nsCOMPtr<nsIRDFDataSource> ds;
  nsCOMPtr<RecordingObserver> observer;
  std::vector<nsCOMPtr<nsIMsgDatabase>> dbs;
};

}  // namespace viewtest
