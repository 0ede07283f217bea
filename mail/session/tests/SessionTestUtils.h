// Fakes shared by the mail session tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIDocShell.h"
#include "nsIFile.h"
#include "nsIFolderListener.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgWindow.h"
#include "nsIURI.h"

// Every operation answers NS_ERROR_NOT_IMPLEMENTED; fakes override a few.
class StubMsgFolder : public nsIMsgFolder {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgFolder_stubs.inc"
 protected:
  virtual ~StubMsgFolder() = default;
};
class StubMsgWindow : public nsIMsgWindow {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgWindow_stubs.inc"
 protected:
  virtual ~StubMsgWindow() = default;
};
class StubMessageService : public nsIMsgMessageService {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgMessageService_stubs.inc"
 protected:
  virtual ~StubMessageService() = default;
};

class FakeFolder final : public StubMsgFolder {};

class FakeMsgWindow final : public StubMsgWindow {
 public:
  NS_IMETHOD GetOpenFolder(nsIMsgFolder** aFolder) override {
    NS_IF_ADDREF(*aFolder = mOpenFolder);
    return NS_OK;
  }
  NS_IMETHOD SetOpenFolder(nsIMsgFolder* aFolder) override {
    mOpenFolder = aFolder;
    return NS_OK;
  }
  NS_IMETHOD GetRootDocShell(nsIDocShell** aDocShell) override {
    NS_IF_ADDREF(*aDocShell = mDocShell);
    return NS_OK;
  }
  NS_IMETHOD SetRootDocShell(nsIDocShell* aDocShell) override {
    mDocShell = aDocShell;
    return NS_OK;
  }
  nsCOMPtr<nsIMsgFolder> mOpenFolder;
  nsCOMPtr<nsIDocShell> mDocShell;

 private:
  ~FakeMsgWindow() = default;
};

// Records every call it gets as "<listener> <operation> <detail>" into a
// shared log, and runs an optional action inside a chosen operation.
class RecordingFolderListener final : public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER
  RecordingFolderListener(std::string aName, std::vector<std::string>* aLog) : mName(std::move(aName)), mLog(aLog) {}
  // Runs once, on the next OnItemAdded.
  std::function<void()> mOnAdded;

 private:
  ~RecordingFolderListener() = default;
  void Log(const std::string& aWhat) { mLog->push_back(mName + " " + aWhat); }
  std::string mName;
  std::vector<std::string>* mLog;
};

std::string AtomText(nsIAtom* aAtom);
nsCOMPtr<nsIURI> MakeURI(const char* aSpec);
// A fresh directory under the test profile.
std::string ScratchDir(const char* aPrefix);
nsCOMPtr<nsILocalFile> LocalFile(const std::string& aPath);
