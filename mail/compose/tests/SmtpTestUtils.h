// Fakes around one SMTP delivery: a server with settings in memory, a
// sender, prompts that record what they were asked, and a runner that
// sends a message to a loopback port and waits for the URL to stop.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIAuthPrompt.h"
#include "nsILocalFile.h"
#include "nsIMsgIdentity.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsISmtpServer.h"
#include "nsISmtpUrl.h"
#include "nsMemory.h"
#include "nsIUrlListener.h"
#include "nsMimeCodecModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"
#include "nsSmtpProtocol.h"
#include "nsSmtpUrl.h"
#include "nsTestEventLoop.h"
#include "tw_testing.h"

namespace smtptest {
namespace {

// Returns a heap copy that the caller frees, as XPCOM string getters do. With aNullWhenEmpty an
// empty text becomes a null pointer instead of "".
inline char* Dup(const nsCString& aText, bool aNullWhenEmpty = false) {
  return aNullWhenEmpty && aText.IsEmpty() ? nullptr : NS_strdup(aText.get());
}

// Tests set the public fields directly before a run and read the counters and writes after it. The
// destructor is private, so an instance has to live on the heap and be held by a counted
// reference.
class FakeServer final : public nsISmtpServer {
 public:
  NS_DECL_ISUPPORTS
  nsCString user = nsCString("user"), password = nsCString("secret"), hello = nsCString("client.test");
  PRInt32 authMethod = 1, trySSL = 0;
  PRBool useSecAuth = PR_FALSE, trySecAuth = PR_FALSE;
  // forgotten counts the ForgetPassword calls. prompted counts both kinds of prompt, but not the
  // calls that a stored password answers.
  int forgotten = 0, prompted = 0;
  std::vector<nsCString> promptAnswers;  // one per prompt; none left: cancel
  std::vector<std::string> writes;        // "useSecAuth=1" ...

  NS_IMETHOD GetKey(char** a) override { *a = NS_strdup("smtp1"); return NS_OK; }
  NS_IMETHOD SetKey(const char*) override { return NS_OK; }
  NS_IMETHOD GetDescription(char** a) override { *a = nullptr; return NS_OK; }
  NS_IMETHOD SetDescription(const char*) override { return NS_OK; }
  NS_IMETHOD GetHostname(char** a) override { *a = NS_strdup("127.0.0.1"); return NS_OK; }
  NS_IMETHOD SetHostname(const char*) override { return NS_OK; }
  // The peer listens on a port known only at run time, which Send::Run puts in the URL's spec; the
  // server itself reports 0.
  NS_IMETHOD GetPort(PRInt32* a) override { *a = 0; return NS_OK; }
  NS_IMETHOD SetPort(PRInt32) override { return NS_OK; }
  NS_IMETHOD GetUsername(char** a) override { *a = Dup(user); return NS_OK; }
  NS_IMETHOD SetUsername(const char* a) override { user.Assign(a); return NS_OK; }
  NS_IMETHOD GetPassword(char** a) override { *a = Dup(password); return NS_OK; }
  NS_IMETHOD SetPassword(const char* a) override { password.Assign(a); return NS_OK; }
  NS_IMETHOD GetDisplayname(char** a) override { *a = NS_strdup("127.0.0.1"); return NS_OK; }
  NS_IMETHOD GetAuthMethod(PRInt32* a) override { *a = authMethod; return NS_OK; }
  NS_IMETHOD SetAuthMethod(PRInt32 a) override { authMethod = a; return NS_OK; }
  NS_IMETHOD GetUseSecAuth(PRBool* a) override { *a = useSecAuth; return NS_OK; }
  // Logs every call in order, even one that repeats the current value. A test that assigns the
  // field directly leaves no entry, so writes holds only what came through the interface.
  NS_IMETHOD SetUseSecAuth(PRBool a) override {
    useSecAuth = a;
    writes.push_back(std::string("useSecAuth=") + (a ? "1" : "0"));
    return NS_OK;
  }
  NS_IMETHOD GetTrySecAuth(PRBool* a) override { *a = trySecAuth; return NS_OK; }
  NS_IMETHOD SetTrySecAuth(PRBool a) override {
    trySecAuth = a;
    writes.push_back(std::string("trySecAuth=") + (a ? "1" : "0"));
    return NS_OK;
  }
  NS_IMETHOD GetTrySSL(PRInt32* a) override { *a = trySSL; return NS_OK; }
  NS_IMETHOD SetTrySSL(PRInt32 a) override { trySSL = a; return NS_OK; }
  // An empty hello is reported as null, so a test can choose between a configured argument and
  // none.
  NS_IMETHOD GetHelloArgument(char** a) override { *a = Dup(hello, true); return NS_OK; }
  NS_IMETHOD GetServerURI(char** a) override { *a = NS_strdup("smtp://user@127.0.0.1"); return NS_OK; }
  // A stored password is returned before the dialog is looked at, so a null dialog is an error
  // only when a prompt is needed. Each prompt takes one answer and stores it. With no password and
  // the answers "a" and "b", the first call prompts and gives "a", and so does the second without
  // prompting. After ForgetPassword the next call gives "b", with prompted at 2. After another,
  // the result is null with NS_OK, which stands for cancel.
  NS_IMETHOD GetPasswordWithUI(const PRUnichar*, const PRUnichar*, nsIAuthPrompt* aDialog, char** aPassword) override {
    if (!password.IsEmpty()) return GetPassword(aPassword);
    if (!aDialog) return NS_ERROR_NULL_POINTER;
    prompted++;
    *aPassword = nullptr;
    if (promptAnswers.empty()) return NS_OK;
    password = promptAnswers.front();
    promptAnswers.erase(promptAnswers.begin());
    return GetPassword(aPassword);
  }
  // Does not use promptAnswers: each call is counted and ends as a cancel, with both results null
  // and NS_OK.
  NS_IMETHOD GetUsernamePasswordWithUI(const PRUnichar*, const PRUnichar*, nsIAuthPrompt*, char** aUser,
                                       char** aPassword) override {
    *aUser = *aPassword = nullptr;
    prompted++;
    return NS_OK;
  }
  // Emptying the password is what makes the next GetPasswordWithUI prompt again instead of handing
  // back the refused one.
  NS_IMETHOD ForgetPassword() override {
    forgotten++;
    password.Truncate();
    return NS_OK;
  }
  NS_IMETHOD ClearAllValues() override { return NS_OK; }

 private:
  ~FakeServer() = default;
};
// This defines the reference counting and QueryInterface members outside the class, in a header.
// The unnamed namespace gives each source file that includes it a copy of its own, so two such
// files can be linked together.
NS_IMPL_ISUPPORTS(FakeServer, nsISmtpServer)

class StubIdentity : public nsIMsgIdentity {
 public:
#include "nsIMsgIdentity_stubs.inc"
};

// An identity with an address and no server of its own.
class FakeSender final : public StubIdentity {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeSender(const char* aEmail) : email(aEmail) {}
  nsCString email;
  NS_IMETHOD GetEmail(nsACString& a) override {
    a = email;
    return NS_OK;
  }
  NS_IMETHOD GetSmtpServerKey(nsACString& a) override {
    a.Truncate();
    return NS_OK;
  }
 private:
  ~FakeSender() = default;
};
NS_IMPL_ISUPPORTS(FakeSender, nsIMsgIdentity)

class RecordingPrompt final : public nsIPrompt {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> alerts;
  // Keeps the text as UTF-8, so tests can compare it with plain literals, and drops the title.
  NS_IMETHOD Alert(const PRUnichar*, const PRUnichar* aText) override {
    alerts.push_back(NS_ConvertUTF16toUTF8(aText));
    return NS_OK;
  }
  // Alert is the one dialog that succeeds. The others return an error and leave their output
  // arguments unwritten, so code that asks a question gets a failure and not a made-up answer.
  NS_IMETHOD AlertCheck(const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar*, PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ConfirmCheck(const PRUnichar*, const PRUnichar*, const PRUnichar*, PRBool*, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD ConfirmEx(const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, const PRUnichar*,
                       const PRUnichar*, const PRUnichar*, PRBool*, int32_t*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, PRUnichar**, const PRUnichar*, PRBool*, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptPassword(const PRUnichar*, const PRUnichar*, PRUnichar**, const PRUnichar*, PRBool*,
                            PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, PRUnichar**, PRUnichar**,
                                       const PRUnichar*, PRBool*, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD Select(const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar**, int32_t*, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
 private:
  ~RecordingPrompt() = default;
};
NS_IMPL_ISUPPORTS(RecordingPrompt, nsIPrompt)

// Only its presence matters to the fake server.
class NullAuthPrompt final : public nsIAuthPrompt {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Prompt(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, const PRUnichar*, PRUnichar**,
                    PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptUsernameAndPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t,
                                       PRUnichar**, PRUnichar**, PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD PromptPassword(const PRUnichar*, const PRUnichar*, const PRUnichar*, uint32_t, PRUnichar**,
                            PRBool*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
 private:
  ~NullAuthPrompt() = default;
};
NS_IMPL_ISUPPORTS(NullAuthPrompt, nsIAuthPrompt)

class StopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  bool started = false, stopped = false;
  // NS_OK is also the value before any stop, so it means success only once stopped is true.
  nsresult exitCode = NS_OK;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override {
    started = true;
    return NS_OK;
  }
  // Setting stopped ends the wait in Send::Run, and exitCode is what Send::Shown maps later.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aExitCode) override {
    stopped = true;
    exitCode = aExitCode;
    return NS_OK;
  }
 private:
  ~StopListener() = default;
};
NS_IMPL_ISUPPORTS(StopListener, nsIUrlListener)

inline void SetIntPref(const char* aName, int aValue) {
  // The preference service is shared by the whole process, so a value set here lasts into later
  // tests until ClearPref is called.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetIntPref(aName, aValue);
}
inline void SetBoolPref(const char* aName, bool aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetBoolPref(aName, aValue);
}
inline void ClearPref(const char* aName) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Removes the user's value only, so a default value, if there is one, shows again.
  prefs->ClearUserPref(aName);
}

inline nsCOMPtr<nsILocalFile> WriteMessage(const std::string& aName, const std::string& aContent) {
  std::string path = std::string(TW_TestProfileDir()) + "/" + aName;
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // the file object is handed out. An earlier file of the same name is overwritten.
  std::ofstream(path, std::ios::binary) << aContent;
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
  return file;
}

// The URL's listeners live in the session's listener manager, which the
// URL takes when it is made.
inline nsresult RegisterSession() {
  // The static makes registration run once in the process; later calls return the first result.
  static nsresult session = NS_RegisterMsgSessionModule();
  return session;
}

// Holds one delivery: change the fields, call Run, then read server, prompt, listener and
// loadResult.
struct Send {
  // Has to stay above url. Members are initialised in the order they are declared, and the URL
  // takes the listener manager in its constructor. Run checks the stored result, since an
  // initialiser cannot fail a test.
  nsresult sessionRegistered = RegisterSession();
  nsRefPtr<FakeServer> server = new FakeServer();
  nsRefPtr<RecordingPrompt> prompt = new RecordingPrompt();
  nsRefPtr<StopListener> listener = new StopListener();
  nsRefPtr<nsSmtpUrl> url = new nsSmtpUrl();
  std::string from = "sender@example.org";
  std::string recipients = "rcpt@example.net";
  std::string message = "Subject: hi\r\n\r\nbody\r\n";
  bool requestDSN = false;
  // When false, the URL gets no auth prompt at all, which lets a test reach the case of a null
  // dialog.
  bool authPrompt = true;
  nsresult loadResult = NS_OK;
  nsRefPtr<nsSmtpProtocol> protocol;

  // Starts the delivery to 127.0.0.1:aPort and waits for the URL to stop.
  bool Run(uint16_t aPort, uint32_t aTimeoutMs = 15000) {
    static nsresult codecs = NS_RegisterMimeCodecModule();
    EXPECT_EQ(NS_OK, codecs);
    EXPECT_EQ(NS_OK, sessionRegistered);
    nsCString spec("smtp://127.0.0.1:");
    spec.AppendInt(uint32_t(aPort));
    url->SetSpec(spec);
    url->SetRecipients(recipients.c_str());
    // The file name is fixed, so each Run in the same profile directory overwrites the message of
    // the one before.
    url->SetMessageFile(WriteMessage("smtp-test-message.eml", message));
    url->SetRequestDsn(requestDSN);
    nsCOMPtr<nsIMsgIdentity> sender = new FakeSender(from.c_str());
    url->SetSenderIdentity(sender);
    url->SetPrompt(prompt);
    if (authPrompt) {
      nsCOMPtr<nsIAuthPrompt> ap = new NullAuthPrompt();
      url->SetAuthPrompt(ap);
    }
    url->SetSmtpServer(server);
    // Registered before LoadUrl, so that a stop reported while the load is still starting is not
    // lost.
    url->RegisterListener(listener);
    protocol = new nsSmtpProtocol(static_cast<nsIMsgMailNewsUrl*>(url.get()));
    loadResult = protocol->LoadUrl(static_cast<nsIMsgMailNewsUrl*>(url.get()), nullptr);
    // A load that fails at once may never report a stop, so there is nothing to wait for. True
    // therefore means only that the wait did not time out; callers look at loadResult and
    // listener->exitCode for the outcome.
    if (NS_FAILED(loadResult)) return true;
    return SpinUntil([&] { return listener->stopped; }, aTimeoutMs);
  }
  // The code the user is told about.
  nsresult Shown() {
    nsresult code = NS_OK;
    nsString text;
    // Uses the exit code the listener recorded, so it has a meaning only after the URL has
    // stopped. The message text is thrown away.
    SmtpMapSendError(static_cast<nsISmtpUrl*>(url.get()), listener->exitCode, nsCString("127.0.0.1"), &code, text);
    return code;
  }
};

}  // namespace
}  // namespace smtptest
