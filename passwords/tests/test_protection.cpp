// Value protection: the obscured and the encrypted form, the master
// password, and converting the store when "wallet.crypto" changes.
#include <cstdio>
#include <cstdlib>

#include "SignonTestUtil.h"
#include "TestChannel.h"
#include "nsIAuthInformation.h"
#include "nsIAuthPrompt.h"
#include "nsPromptUtils.h"
#include "nsISecretDecoderRing.h"
#include "nsIWalletService.h"
#include "nsWalletCrypto.h"
#include "nsWalletUtils.h"

namespace {

// Joins the store fixture with the wallet service and the key's own service, so that a test can
// compare a value's protected text, the file on disk and the dialogs that came up. Dialogs take
// their answers from the headless prompter in the order they were pushed, and a dialog that finds
// none counts as cancelled. Tests rely on that to refuse the master password without scripting
// anything.
class ProtectionTest : public SignonTest {
 protected:
  void SetUp() override {
    SignonTest::SetUp();
    wallet = do_GetService(NS_WALLETSERVICE_CONTRACTID);
    sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
    ASSERT_TRUE(wallet && sdr);
  }
  void TearDown() override {
    // Comes before anything else is undone, so that no preference change from here on can start a
    // conversion.
    Wallet_ShutdownCrypto();  // stops watching "wallet.crypto"
    if (masterSet) {
      nsHeadlessPrompter* p = nsHeadlessPrompter::Get();
      // Answers the test left unused must not reach the dialogs below. The first answer pushed is
      // the current password, the second the new, empty one, which leaves the key without a master
      // password for whatever runs next.
      p->Reset();
      p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
      p->PushAnswer(nsPromptAnswer::OK().WithPassword(u""));
      EXPECT_EQ(NS_OK, sdr->ChangePassword());
    }
    SignonTest::TearDown();
  }
  // A master password, logged out: the next use of the key asks.
  void SetMasterPassword() {
    // One answer is enough here, as there is no earlier master password to ask for; TearDown needs
    // two.
    nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
    ASSERT_EQ(NS_OK, sdr->ChangePassword());
    // Set between the change and the logout, so that TearDown removes the password even when the
    // logout fails.
    masterSet = true;
    ASSERT_EQ(NS_OK, sdr->Logout());
    // Forgets the dialog this helper caused, so that a later TakeLog() holds only what the test
    // itself brought up.
    nsHeadlessPrompter::Get()->Reset();
  }
  nsCOMPtr<nsIWalletService> wallet;
  nsCOMPtr<nsISecretDecoderRing> sdr;
  bool masterSet = false;
};

TEST_F(ProtectionTest, ObscuredForm) {
  SetBool("wallet.crypto", false);
  struct Case {
    const char* stored;
    nsresult rv;
    const char16_t* value;
  };
  // The obscured form is "~" and the Base64 of the UTF-8 text: "YWJj" is "abc", and "w6Q=" is the
  // bytes C3 A4, one character. A bare "~" and an empty text both read as an empty value with
  // success, while "***" is no Base64 and fails.
  const Case cases[] = {{"~YWJj", NS_OK, u"abc"}, {"~", NS_OK, u""}, {"", NS_OK, u""}, {"~***", NS_ERROR_ILLEGAL_VALUE, u""},
                        {"~w6Q=", NS_OK, u"\u00e4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Starts out filled, so that a call which fails without clearing its result is caught as well.
    nsString value(u"left over");
    EXPECT_EQ(c.rv, wallet->Decrypt(nsCString(c.stored), value));
    EXPECT_EQ(nsString(c.value), value);
  }
  nsCString crypt;
  ASSERT_EQ(NS_OK, wallet->Encrypt(nsString(u"abc"), crypt));
  EXPECT_EQ("~YWJj", crypt);
  // An empty value still gets the mark, so it is stored as "~" and not as an empty line, which the
  // reader would drop as a password.
  ASSERT_EQ(NS_OK, wallet->Encrypt(nsString(), crypt));
  EXPECT_EQ("~", crypt);
}

TEST_F(ProtectionTest, EncryptedFormRoundTripsAndNeedsThePreference) {
  nsCString crypt;
  ASSERT_EQ(NS_OK, wallet->Encrypt(nsString(u"abc"), crypt));
  // The first character tells the two forms apart: "~" opens an obscured value and must not open
  // an encrypted one.
  EXPECT_NE('~', crypt[0]);
  nsString plain;
  ASSERT_EQ(NS_OK, wallet->Decrypt(crypt, plain));
  EXPECT_EQ(u"abc", plain);
  // Obscured mode never opens the key, and never asks for it.
  SetMasterPassword();
  SetBool("wallet.crypto", false);
  // The code is the general failure and not the cancelled password, and the log below stays empty:
  // the call gives up before the key is needed. Without the master password set above, an unwanted
  // use of the key would go unnoticed.
  EXPECT_EQ(NS_ERROR_FAILURE, wallet->Decrypt(crypt, plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_TRUE(nsHeadlessPrompter::Get()->TakeLog().empty());
}

TEST_F(ProtectionTest, AnotherProfilesKeyDoesNotDecrypt) {
  std::string other = Profile() + "-other";
  std::string pwFile = other + ".pw";
  WriteFile("hidden\n", pwFile);
  // The other profile encrypts whatever the defaults say.
  std::filesystem::create_directories(other);
  WriteFile("user_pref(\"wallet.crypto\", true);\n", other + "/prefs.js");
  // Runs the driver as a process of its own on the other profile, so the value is encrypted with
  // that profile's key and not with the one this test has open.
  std::string cmd = std::string(TW_SIGNON_DRIVER) + " --profile " + other + " add k u " + pwFile;
  ASSERT_EQ(0, system(cmd.c_str()));
  std::error_code ec;
  std::string text;
  for (auto& e : std::filesystem::directory_iterator(other, ec))
    if (e.path().extension() == ".s") text = ReadFile(e.path().string());
  size_t at = text.find("*\\=password=\\\n");
  ASSERT_NE(std::string::npos, at);
  // The marker searched for is 14 characters long with its line feed, so the value starts at at +
  // 14 and runs up to the next line feed.
  std::string crypt = text.substr(at + 14, text.find('\n', at + 14) - at - 14);
  ASSERT_FALSE(crypt.empty());
  // An obscured value needs no key, so with one the check below would say nothing about keys.
  ASSERT_NE('~', crypt[0]) << "the other profile stored the value obscured, not encrypted:\n" << text;
  nsString plain;
  // Which error comes back is left open; what counts is that the call fails and hands out no text.
  EXPECT_TRUE(NS_FAILED(wallet->Decrypt(nsCString(crypt), plain)));
  EXPECT_TRUE(plain.empty());
  std::filesystem::remove_all(other, ec);
  std::filesystem::remove(pwFile, ec);
}

TEST_F(ProtectionTest, EncryptFailsWithAnEmptyTextNeverThePlainOne) {
  // With no answer pushed, both attempts below to use the key end in a cancelled dialog.
  SetMasterPassword();
  nsCString crypt("left over");
  EXPECT_EQ(NS_ERROR_SDR_PASSWORD_CANCELLED, wallet->Encrypt(nsString(u"abc"), crypt));
  // The old content must be gone too: a caller that overlooks the error then holds neither a stale
  // text nor the plain value.
  EXPECT_TRUE(crypt.empty());
  // Nothing is stored when the value cannot be protected.
  EXPECT_TRUE(NS_FAILED(pm->AddUser(nsCString("k"), nsString(), nsString(u"abc"))));
  // The refused login must not leave an empty realm behind either.
  EXPECT_EQ(0u, Si_RealmCount());
}

TEST_F(ProtectionTest, ConversionBothWays) {
  // From here on, setting the preference converts the store before SetBool returns, which is why
  // the file can be read on the very next line.
  ASSERT_EQ(NS_OK, wallet->WatchCryptoPref(nullptr));
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"u"), nsString(u"abc")));
  EXPECT_NE(std::string::npos, ReadFile().find("~YWJj"));
  SetBool("wallet.crypto", true);
  EXPECT_TRUE(Wallet_CryptoPref());
  // Values stand on lines of their own, so a line feed followed by "~" would show any user name or
  // password still obscured.
  EXPECT_EQ(std::string::npos, ReadFile().find("\n~"));
  EXPECT_EQ("abc", Find("k"));
  SetBool("wallet.crypto", false);
  EXPECT_NE(std::string::npos, ReadFile().find("~YWJj"));
  EXPECT_EQ("abc", Find("k"));
  // Without a master password neither direction has a reason to ask, and a conversion that
  // succeeds shows no alert.
  EXPECT_TRUE(nsHeadlessPrompter::Get()->TakeLog().empty());
}

TEST_F(ProtectionTest, CancelledMasterPasswordUndoesTheConversion) {
  ASSERT_EQ(NS_OK, wallet->WatchCryptoPref(nullptr));
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("k"), nsString(u"u"), nsString(u"abc")));
  std::string before = ReadFile();
  // Set only after the login is stored in obscured form, so the conversion is the first step that
  // needs the key.
  SetMasterPassword();
  SetBool("wallet.crypto", true);  // no answer scripted: the dialog is cancelled
  // The second argument is the opposite of the expected value, so the check cannot pass by getting
  // that argument back.
  EXPECT_FALSE(Wallet_GetBoolPref("wallet.crypto", true));
  EXPECT_EQ(before, ReadFile());
  std::vector<nsPromptRecord> log = nsHeadlessPrompter::Get()->TakeLog();
  // Setting the preference back happens while it is still watched, yet it must bring up neither a
  // second password dialog nor a second alert.
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("promptPassword", log[0].kind);
  EXPECT_EQ("alert", log[1].kind);
  EXPECT_EQ(Wallet_Localize("NotConverted"), log[1].text);
  EXPECT_EQ(Wallet_Localize("CaveatTitle"), log[1].title);
  EXPECT_FALSE(log[1].text.empty());
  // Needs no answer, because the value is obscured again and is read without the key.
  EXPECT_EQ("abc", Find("k"));
}

TEST_F(ProtectionTest, CancelledMasterPasswordKeepsTheEncryptedStoreReadable) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("a"), nsString(u"u"), nsString(u"one")));
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("b"), nsString(u"v"), nsString(u"two")));
  ASSERT_EQ(NS_OK, wallet->WatchCryptoPref(nullptr));
  std::string before = ReadFile();
  SetMasterPassword();
  // Going back to the obscured form means decrypting each value first, here a user name and a
  // password for two logins. The first cancelled dialog has to end the whole conversion, or the
  // user would be asked again for the next value.
  SetBool("wallet.crypto", false);  // no answer scripted: the dialog is cancelled
  EXPECT_TRUE(Wallet_GetBoolPref("wallet.crypto", false));
  EXPECT_EQ(before, ReadFile());
  std::vector<nsPromptRecord> log = nsHeadlessPrompter::Get()->TakeLog();
  ASSERT_EQ(2u, log.size());  // asked once, then told
  EXPECT_EQ("promptPassword", log[0].kind);
  EXPECT_EQ("alert", log[1].kind);
  EXPECT_EQ(Wallet_Localize("NotConverted"), log[1].text);
  // One answer serves both lookups, since the key stays logged in after the first.
  nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  EXPECT_EQ("one", Find("a"));
  EXPECT_EQ("two", Find("b"));
}

TEST_F(ProtectionTest, FailedSaveUndoesTheConversion) {
  ASSERT_EQ(NS_OK, wallet->WatchCryptoPref(nullptr));
  SetBool("wallet.crypto", false);
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("a"), nsString(u"u"), nsString(u"one")));
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("b"), nsString(u"v"), nsString(u"two")));
  std::string before = ReadFile();
  {
    // Encrypting works here, as no master password is set; the new file then cannot grow past 16
    // bytes, so it is the save that fails, after the values in memory were converted.
    FileSizeLimit limit(16);
    ASSERT_TRUE(limit.IsSet());
    SetBool("wallet.crypto", true);
  }
  EXPECT_FALSE(Wallet_GetBoolPref("wallet.crypto", true));
  EXPECT_EQ(before, ReadFile());
  std::vector<nsPromptRecord> log = nsHeadlessPrompter::Get()->TakeLog();
  // The alert is the only dialog, as the key opens without asking.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(Wallet_Localize("NotConverted"), log[0].text);
  // Every value is back in the form the preference reads.
  EXPECT_EQ("one", Find("a"));
  EXPECT_EQ("two", Find("b"));
  // A change elsewhere in the store writes all of it again, which shows the form the values have
  // in memory: "b25l" is the Base64 of "one".
  ASSERT_EQ(NS_OK, pm->AddReject(nsCString("r")));
  EXPECT_NE(std::string::npos, ReadFile().find("\n~b25l\n"));
}

TEST_F(ProtectionTest, UndecryptableLoginIsNotFoundByThePrompts) {
  ASSERT_EQ(NS_OK, pm->AddUser(nsCString("https://h.example"), nsString(u"u"), nsString(u"pw")));
  SetMasterPassword();
  nsCOMPtr<nsIPromptFactory> factory = do_GetService(NS_PASSWORDMANAGER_AUTHPROMPTFACTORY_CONTRACTID);
  ASSERT_TRUE(factory);
  nsCOMPtr<nsIAuthPrompt2> auth2;
  ASSERT_EQ(NS_OK, factory->GetPrompt(nullptr, NS_GET_IID(nsIAuthPrompt2), getter_AddRefs(auth2)));
  nsCOMPtr<nsIChannel> channel = new TestChannel("https://h.example/x", false);
  nsCOMPtr<nsIAuthInformation> info = NS_NewAuthInformation(
      nsIAuthInformation::AUTH_HOST | nsIAuthInformation::ONLY_PASSWORD, nsString(u"r"), nsCString("basic"));
  nsHeadlessPrompter* p = nsHeadlessPrompter::Get();
  // The order matters: the stored login is looked up before the login dialog opens, so the master
  // password dialog takes the first answer.
  p->PushAnswer(nsPromptAnswer::Cancel());  // the master password
  p->PushAnswer(nsPromptAnswer::Cancel());  // the login dialog
  PRBool accepted = PR_TRUE;
  // Cancelling is no error. The call succeeds and the answer is in accepted, which starts out true
  // so that a call that never sets it is noticed.
  ASSERT_EQ(NS_OK, auth2->PromptAuth(channel, 0, info, &accepted));
  EXPECT_FALSE(accepted);  // never an accepted empty password
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(2u, log.size());
  EXPECT_EQ("promptPassword", log[0].kind);
  EXPECT_EQ("promptAuth", log[1].kind);
  EXPECT_FALSE(log[1].checkValue);
  nsString user, password;
  PRBool have = PR_TRUE;
  ASSERT_EQ(NS_OK, wallet->HaveData(nullptr, nsCString("https://h.example"), nsString(), &have));
  EXPECT_FALSE(have);
  EXPECT_FALSE(Si_FetchLogin(nullptr, nsCString("https://h.example"), true, user, password));
  EXPECT_TRUE(user.empty() && password.empty());
  // Drops the records of the password dialogs that the two lookups above may have caused.
  p->TakeLog();
  // The login is still there for the master password.
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  // The same call as before, now with an answer, succeeds: the failed attempts removed nothing.
  ASSERT_TRUE(Si_FetchLogin(nullptr, nsCString("https://h.example"), true, user, password));
  EXPECT_EQ(u"u", user);
  EXPECT_EQ(u"pw", password);
}

TEST_F(ProtectionTest, ObscuredValuesAreEncryptedOnceAtLoad) {
  WriteFile("#2c\n.\nk\n\\=username=\\\n~dQ==\n*\\=password=\\\n~YWJj\n.\n");
  // The file was written by hand with obscured values while encryption is on; this lookup loads
  // it, and the converted file is already on disk when it returns.
  EXPECT_EQ("abc", Find("k", u"u"));
  std::string file = ReadFile();
  EXPECT_EQ(std::string::npos, file.find("\n~"));
  // Only values are protected; the key stays a plain line.
  EXPECT_NE(std::string::npos, file.find("\nk\n"));
}

TEST_F(ProtectionTest, MasterPasswordOperationsOfTheWalletService) {
  PRBool ok = PR_FALSE;
  nsHeadlessPrompter::Get()->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  ASSERT_EQ(NS_OK, wallet->ChangeMasterPassword(&ok));
  EXPECT_TRUE(ok);
  // Set by hand because SetMasterPassword() was not used; without it TearDown would leave the
  // password in place.
  masterSet = true;
  ASSERT_EQ(NS_OK, wallet->LogoutMasterPassword(&ok));
  EXPECT_TRUE(ok);
  nsCString crypt;
  // Nothing is scripted, so the cancelled dialog proves that the logout took effect.
  EXPECT_EQ(NS_ERROR_SDR_PASSWORD_CANCELLED, wallet->Encrypt(nsString(u"x"), crypt));
  // Cancelled: ChangeMasterPassword answers false.
  ASSERT_EQ(NS_OK, wallet->ChangeMasterPassword(&ok));
  EXPECT_FALSE(ok);
}

TEST_F(ProtectionTest, ExpiringTheMasterPasswordLogsOut) {
  nsCString crypt;
  // Encrypted before the master password exists; setting one must not make older values
  // unreadable.
  ASSERT_EQ(NS_OK, wallet->Encrypt(nsString(u"abc"), crypt));
  SetMasterPassword();
  nsHeadlessPrompter* p = nsHeadlessPrompter::Get();
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  nsString plain;
  ASSERT_EQ(NS_OK, wallet->Decrypt(crypt, plain));
  ASSERT_EQ(NS_OK, wallet->Decrypt(crypt, plain));  // logged in: not asked again
  EXPECT_EQ(1u, p->TakeLog().size());
  // Ends the login that the answer above opened. The next use of the key asks again, finds no
  // answer and fails, which leaves one new record in the log.
  SetBool("signon.expireMasterPassword", true);
  EXPECT_EQ(NS_ERROR_SDR_PASSWORD_CANCELLED, wallet->Decrypt(crypt, plain));
  EXPECT_EQ(1u, p->TakeLog().size());
}

}  // namespace
