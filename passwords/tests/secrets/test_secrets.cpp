// No password reaches the logs (every NSPR log module on), observer data,
// recorded prompts or the driver's listing.
#include <prlog.h>

#include <cstdlib>

#include "../SignonTestUtil.h"
#include "../TestChannel.h"
#include "nsBase64.h"
#include "nsIAuthInformation.h"
#include "nsIIOService.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIWalletService.h"
#include "nsIWindowWatcher.h"

namespace {

// The process id keeps test processes that run side by side apart. The driver's log and listing
// are this path plus ".driver" and ".list".
std::string LogPath() { return "/tmp/tw-signon-secrets-" + std::to_string(getpid()) + ".log"; }

// Before NSPR starts: every module at its most verbose, into a file.
const bool kLogging = [] {
  // NSPR reads these variables when its logging is set up, so they are set while the program's
  // static objects are built. The final 1 replaces a value inherited from the caller.
  setenv("NSPR_LOG_MODULES", "all:5", 1);
  setenv("NSPR_LOG_FILE", LogPath().c_str(), 1);
  return true;
}();

// One password for each way in, so that a failure names the route that leaked: encrypted save,
// plain save, typed prompt, HTTP login and broadcast, in that order.
const char16_t* const kSecrets[] = {u"Zq7pw-one", u"Zq7pw-two", u"Zq7pw-three", u"Zq7pw-four", u"Zq7pw-five"};

class EveryTopic final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) override {
    // Each notification becomes one "topic=data" line. The test below relies on this form to find
    // and cut out a single entry.
    seen += aTopic;
    seen += "=";
    if (aData) seen += NS_ConvertUTF16toUTF8(aData);
    seen += "\n";
    return NS_OK;
  }
  std::string seen;

 private:
  ~EveryTopic() = default;
};
NS_IMPL_ISUPPORTS(EveryTopic, nsIObserver)

void ExpectNoSecret(const std::string& aWhere, const std::string& aText) {
  for (const char16_t* secret : kSecrets) {
    nsCString utf8 = NS_ConvertUTF16toUTF8(secret), b64;
    NS_Base64Encode(utf8, b64);
    // Dropping the last group of four keeps only characters that later bytes cannot change.
    // "Zq7pw-three" is 11 bytes and encodes to 16 characters; the 12 that stay cover its first 9
    // bytes.
    b64.resize(b64.size() - 4);  // the padded tail varies with the position
    EXPECT_EQ(std::string::npos, aText.find(utf8)) << aWhere << " holds " << utf8;
    EXPECT_EQ(std::string::npos, aText.find(b64)) << aWhere << " holds the Base64 of " << utf8;
  }
}

TEST_F(SignonTest, NoPasswordInLogsObserverDataPromptsOrListing) {
  ASSERT_TRUE(kLogging);
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<EveryTopic> all = new EveryTopic();
  // The topic "*" subscribes to every notification, so this must come before the first save.
  obs->AddObserver(all, "*", PR_FALSE);
  nsCOMPtr<nsIWalletService> wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
  ASSERT_EQ(NS_OK, wallet->WatchCryptoPref(nullptr));
  nsHeadlessPrompter* p = nsHeadlessPrompter::Get();

  // The manager, both protections, the conversion.
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("imap://a@h"), nsString(), nsString(kSecrets[0])));
  // The second login is saved with encryption off and must still be found after the preference is
  // turned back on, so both stored forms and the change between them run under full logging.
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("imap://b@h"), nsString(u"b"), nsString(kSecrets[1])));
  EXPECT_EQ(NS_ConvertUTF16toUTF8(kSecrets[1]), Find("imap://b@h"));
  SetBool("wallet.crypto", true);
  EXPECT_EQ(NS_ConvertUTF16toUTF8(kSecrets[1]), Find("imap://b@h"));
  List();

  // The prompts: typed, saved, handed out again.
  nsCOMPtr<nsIWindowWatcher> ww = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIAuthPrompt> auth;
  ASSERT_EQ(NS_OK, ww->GetNewAuthPrompter(nullptr, getter_AddRefs(auth)));
  PRUnichar* value = nullptr;
  PRBool accepted = PR_FALSE;
  // The ticked box with save mode 2 stores the typed password. The next call has no answer queued
  // and must get its password from the store.
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(nsString(kSecrets[2])).WithCheck(true));
  ASSERT_EQ(NS_OK, auth->PromptPassword(u"T", u"Text", u"pop3://c@h", 2, &value, &accepted));
  NS_Free(value);
  value = nullptr;
  ASSERT_EQ(NS_OK, auth->PromptPassword(u"T", u"Text", u"pop3://c@h", 2, &value, &accepted));
  EXPECT_EQ(nsString(kSecrets[2]), nsString(value));
  NS_Free(value);
  PRUnichar* user = nullptr;
  PRUnichar* password = nullptr;
  // No user or password is given in the answer, so accepting the dialog hands back the pre-filled
  // login of b@h.
  p->PushAnswer(nsPromptAnswer::OK().WithCheck(true));
  ASSERT_EQ(NS_OK, auth->PromptUsernameAndPassword(u"T", u"Text", u"imap://b@h", 2, &user, &password, &accepted));
  NS_Free(user);
  NS_Free(password);
  nsCOMPtr<nsIPromptFactory> factory = do_GetService(NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID);
  nsCOMPtr<nsIAuthPrompt2> auth2;
  ASSERT_EQ(NS_OK, factory->GetPrompt(nullptr, NS_GET_IID(nsIAuthPrompt2), getter_AddRefs(auth2)));
  nsCOMPtr<nsIChannel> channel = new TestChannel("http://h.example:8080/", true);
  nsCOMPtr<nsIAuthInformation> info = NS_NewAuthInformation(1, nsString(u"r"), nsCString("basic"));
  p->PushAnswer(nsPromptAnswer::OK().WithUser(u"w").WithPassword(nsString(kSecrets[3])).WithCheck(true));
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));
  // A bare OK the second time accepts what the store filled in, so the saved HTTP password travels
  // through the prompter as well.
  p->PushAnswer(nsPromptAnswer::OK());
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));

  // A broadcast password.
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  io->NewURI(nsCString("imap://d@h"), nullptr, nullptr, getter_AddRefs(uri));
  obs->NotifyObservers(uri, "login-succeeded", kSecrets[4]);
  obs->RemoveObserver(all, "*");
  // Only the broadcast itself carries it, and nothing kept it.
  size_t at = all->seen.find("login-succeeded=");
  ASSERT_NE(std::string::npos, at);
  // Cuts from the topic up to, but not including, its line feed. Only this first entry goes; the
  // same password under another topic would still be caught.
  all->seen.erase(at, all->seen.find('\n', at) - at);
  ExpectNoSecret("observer data", all->seen);
  // Shows that the observer really heard the store's changes. Without it an empty record would
  // pass the check above.
  EXPECT_NE(std::string::npos, all->seen.find("signonChanged=signons"));

  std::string prompts;
  for (const nsPromptRecord& r : p->TakeLog()) {
    for (const nsString* s : {&r.title, &r.text, &r.realm, &r.checkMessage, &r.defaultValue})
      prompts += NS_ConvertUTF16toUTF8(*s) + "\n";
    for (const nsString& c : r.choices) prompts += NS_ConvertUTF16toUTF8(c) + "\n";
  }
  // An empty text holds no secret either, so the check below means something only if prompts were
  // recorded.
  EXPECT_FALSE(prompts.empty());
  ExpectNoSecret("recorded prompts", prompts);
  ExpectNoSecret("signon file", ReadFile());

  // The driver on this profile's file: its listing and its own log.
  Si_Unload();
  std::string driverLog = LogPath() + ".driver";
  std::string listing = LogPath() + ".list";
  // The child inherits NSPR_LOG_MODULES and so logs just as much, but the changed NSPR_LOG_FILE
  // keeps its output out of this process's log.
  std::string cmd = "NSPR_LOG_FILE=" + driverLog + " " + TW_SIGNON_DRIVER + " --profile " + Profile() +
                    " list > " + listing;
  ASSERT_EQ(0, system(cmd.c_str()));
  std::string listed = ReadFile(listing);
  // The listing gives realm, tab and user on a line. Finding two known logins proves that the
  // driver read this profile before its output is searched for passwords.
  EXPECT_NE(std::string::npos, listed.find("imap://b@h\tb\n"));
  EXPECT_NE(std::string::npos, listed.find("h.example:8080 (r)\tw\n"));
  ExpectNoSecret("driver listing", listed);
  ExpectNoSecret("driver log", ReadFile(driverLog));

  EXPECT_EQ(NS_ConvertUTF16toUTF8(kSecrets[0]), Find("imap://a@h"));  // read again, logged
  // NSPR may still hold log lines in its buffer, and the file is read back straight after this.
  PR_LogFlush();
  std::string log = ReadFile(LogPath());
  EXPECT_NE(std::string::npos, log.find("signon file read"));  // the store's module did log
  ExpectNoSecret("log", log);
  std::filesystem::remove(LogPath());
  std::filesystem::remove(driverLog);
  std::filesystem::remove(listing);
}

}  // namespace
