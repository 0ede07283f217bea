// Fakes of folders, headers and databases for the search and filter tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsMemory.h"
#include "nsMsgFilterCore.h"
#include "nsMsgSearchCore.h"

class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

// A header whose fields the test sets directly.
class FakeHdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string subject, author, recipients, cc, charset, messageId;
  std::map<std::string, std::string> props;
  uint32_t flags = 0, size = 0, lines = 0, offset = 0, label = 0;
  nsMsgPriorityValue priority = nsMsgPriority::normal;
  PRTime date = 0;

  static char* Dup(const std::string& s) { return NS_strdup(s.c_str()); }
  NS_IMETHOD GetSubject(char** r) override { *r = Dup(subject); return NS_OK; }
  NS_IMETHOD GetAuthor(char** r) override { *r = Dup(author); return NS_OK; }
  NS_IMETHOD GetRecipients(char** r) override { *r = Dup(recipients); return NS_OK; }
  NS_IMETHOD GetCcList(char** r) override { *r = Dup(cc); return NS_OK; }
  NS_IMETHOD GetCharset(char** r) override { *r = Dup(charset); return NS_OK; }
  NS_IMETHOD GetMessageId(char** r) override { *r = Dup(messageId); return NS_OK; }
  NS_IMETHOD GetStringProperty(const char* n, char** r) override {
    auto it = props.find(n);
    *r = Dup(it == props.end() ? std::string() : it->second);
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* r) override { *r = flags; return NS_OK; }
  NS_IMETHOD GetMessageSize(uint32_t* r) override { *r = size; return NS_OK; }
  NS_IMETHOD GetLineCount(uint32_t* r) override { *r = lines; return NS_OK; }
  NS_IMETHOD GetMessageOffset(uint32_t* r) override { *r = offset; return NS_OK; }
  NS_IMETHOD GetLabel(uint32_t* r) override { *r = label; return NS_OK; }
  NS_IMETHOD GetPriority(nsMsgPriorityValue* r) override { *r = priority; return NS_OK; }
  NS_IMETHOD GetDate(PRTime* r) override { *r = date; return NS_OK; }
  NS_IMETHOD GetMessageKey(nsMsgKey* r) override { *r = offset; return NS_OK; }

 private:
  ~FakeHdr() override = default;
};

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

// A server with a type and a local directory.
class FakeServer final : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string type = "pop3";
  std::string localPath;
  NS_IMETHOD GetType(nsACString& r) override { r.Assign(type.c_str()); return NS_OK; }
  NS_IMETHOD GetLocalPath(nsILocalFile** r) override;

 private:
  ~FakeServer() override = default;
};

class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};

// Records the alerts it is asked to show in the list it was given.
class FakePrompt final : public PromptStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit FakePrompt(std::vector<std::string>* aAlerts) : mAlerts(aAlerts) {}
  NS_IMETHOD Alert(const PRUnichar* aTitle, const PRUnichar* aText) override {
    mAlerts->push_back(std::string(NS_ConvertUTF16toUTF8(aText)));
    return NS_OK;
  }

 private:
  ~FakePrompt() override = default;
  std::vector<std::string>* mAlerts;
};

class MsgWindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// A message window whose prompt records the alerts; without a prompt
// (hasPrompt false) it answers as a window whose docshell is gone.
class FakeWindow final : public MsgWindowStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> alerts;
  bool hasPrompt = true;
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override {
    *aPrompt = nullptr;
    if (!hasPrompt) return NS_ERROR_FAILURE;
    NS_ADDREF(*aPrompt = new FakePrompt(&alerts));
    return NS_OK;
  }
  nsIMsgWindow* AsMsgWindow() { return this; }

 private:
  ~FakeWindow() override = default;
};

// A folder with a URI, a charset and an optional mail file.
class FakeFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  std::string uri = "mailbox://nobody@Local%20Folders/Inbox";
  std::string charset;
  std::string filePath;
  NS_IMETHOD GetURI(nsACString& r) override { r.Assign(uri.c_str()); return NS_OK; }
  NS_IMETHOD GetCharset(nsACString& r) override { r.Assign(charset.c_str()); return NS_OK; }
  NS_IMETHOD GetFilePath(nsILocalFile** r) override;
  nsCOMPtr<nsIMsgIncomingServer> server;
  std::vector<nsCOMPtr<nsIMsgFolder>> children;
  bool isServer = true;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** r) override {
    NS_IF_ADDREF(*r = server);
    return server ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetIsServer(PRBool* r) override { *r = isServer; return NS_OK; }
  NS_IMETHOD GetChildWithURI(const nsACString& aUri, PRBool aDeep, PRBool aCaseInsensitive,
                             nsIMsgFolder** r) override;

 private:
  ~FakeFolder() override = default;
};

// Registers the MIME codecs, the search components and a tag service that
// knows the given keys.
void SetUpSearchComponents();
// Registers a factory whose instances come new from aMake.
void RegisterFake(const nsCID& aCID, const char* aName, const char* aContractID, std::function<nsISupports*()> aMake);
void SetValidTags(const std::vector<std::string>& aKeys);
// Sets (or, with null, clears) "mailnews.customHeaders".
void SetCustomHeaders(const char* aValue);

nsCOMPtr<nsIMsgSearchTerm> ParseTerm(const char* aText, nsresult* aRv = nullptr);
PRTime LocalTime(int aYear, int aMonth, int aDay, int aHour, int aMin, int aSec);
std::string ScratchDir(const char* aName);
std::string ReadFile(const std::string& aPath);
void WriteFile(const std::string& aPath, const std::string& aData);
