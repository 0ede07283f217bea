// A folder whose last message was cut off (a crash while it was written)
// gets the next message on a line of its own: a POP3 delivery into the
// Inbox and a copy of a message file (the Sent copy's way in) write a line
// feed first when the file does not end with one, at every offset of the
// cut.
#include "nsIMsgCopyService.h"
#include "nsIPop3IncomingServer.h"
#include "nsILocalFile.h"
#include "nsIPrefBranch.h"
#include "nsMemory.h"
#include "nsIPrefService.h"
#include "nsScriptedServer.h"
#include "pop3_account_fixture.h"

using namespace lftest;

namespace {

// The last message of kThreeMessages starts here.
size_t LastMessageStart() { return EnvelopeOffsets(kThreeMessages).back(); }

// What a cut folder must read after one message was added: the cut bytes,
// a line feed when they did not end with one, then the new message.
void ExpectAppendedOnAFreshLine(const std::string& aCut, const std::string& aNow, const std::string& aMessageId,
                                nsIMsgDatabase* aDb) {
  ASSERT_GT(aNow.size(), aCut.size());
  ASSERT_EQ(0, aNow.compare(0, aCut.size(), aCut)) << "the bytes before stay as they were";
  size_t envelope = aCut.size() + (aCut.back() == '\n' ? 0 : 1);
  EXPECT_EQ('\n', aNow[envelope - 1]);
  EXPECT_EQ(0, aNow.compare(envelope, 5, "From ")) << aNow.substr(aCut.size() > 20 ? aCut.size() - 20 : 0, 60);
  // The summary's new key is the new envelope's offset.
  ASSERT_TRUE(aDb);
  std::vector<nsMsgKey> keys = Keys(aDb);
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(nsMsgKey(envelope), keys.back());
  nsCOMPtr<nsIMsgDBHdr> hdr;
  aDb->GetMsgHdrForKey(keys.back(), getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  char* id = nullptr;
  hdr->GetMessageId(&id);
  EXPECT_EQ(aMessageId, id ? id : "");
  if (id) NS_Free(id);
}

class FreshLineCopy : public LocalFolderTest {};

class FreshLinePop3 : public Pop3AccountTest {
 protected:
  void SetUp() override {
    SetUpAccount("pop-fresh");
    if (HasFatalFailure()) return;
    MakeDir();
    WriteFile(dir + "/Inbox", "");
    inbox = Discover("Inbox");
    ASSERT_TRUE(inbox);
    inbox->SetFlag(0x1000);
    server->SetRealHostName(NS_LITERAL_CSTRING("127.0.0.1"));
    server->SetPassword(NS_LITERAL_CSTRING("pw"));
    nsCOMPtr<nsIPop3IncomingServer> pop = do_QueryInterface(server);
    ASSERT_TRUE(pop);
    pop->SetAuthLogin(PR_FALSE);
  }
  void TearDown() override {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->ClearUserPref("mailnews.downloadToTempFile");
    LocalFolderTest::TearDown();
  }
  nsCOMPtr<nsIMsgFolder> inbox;
};

}  // namespace

TEST_F(FreshLinePop3, DeliveryIntoAnInboxCutAtEveryOffsetOfItsLastMessage) {
  const std::string full = kThreeMessages;
  const std::string message = "Subject: new\r\nMessage-ID: <new@x>\r\n\r\nnew body\r\n";
  const std::string path = dir + "/Inbox";
  for (bool tempFile : {false, true}) {
    SCOPED_TRACE(tempFile ? "through the temporary file" : "straight into the Inbox");
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    prefs->SetBoolPref("mailnews.downloadToTempFile", tempFile);
    // Every offset straight into the Inbox; through the temporary file, whose
    // copy appends by the same rule, the line starts and a few within.
    std::vector<size_t> cuts;
    for (size_t cut = LastMessageStart(); cut <= full.size(); ++cut)
      if (!tempFile || full[cut - 1] == '\n' || cut == LastMessageStart() + 1 || cut == full.size() - 1 ||
          cut == (LastMessageStart() + full.size()) / 2)
        cuts.push_back(cut);
    for (size_t cut : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      inbox->ForceDBClosed();
      WriteFile(path, full.substr(0, cut));
      std::remove((path + ".msf").c_str());
      ASSERT_TRUE(Ready(inbox));
      ScriptedServer srv({"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 1 60",
                          "C: LIST", "S: +OK\r\n1 60\r\n.", "C: UIDL", "S: +OK\r\n1 U1\r\n.", "C: RETR 1",
                          "S: +OK\r\n" + message + ".", "C: DELE 1", "S: +OK", "C: QUIT", "S: +OK"});
      server->SetPort(srv.Port());
      nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
      ASSERT_EQ(NS_OK, server->GetNewMessages(inbox, nullptr, listener));
      ASSERT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 30000));
      srv.Wait();
      EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
      ASSERT_EQ(NS_OK, listener->status);
      ExpectAppendedOnAFreshLine(full.substr(0, cut), ReadFile(path), "new@x", Ready(inbox));
      if (HasFailure()) return;
      // Read anew from the file alone, the new message is there too.
      inbox->ForceDBClosed();
      std::remove((path + ".msf").c_str());
      ExpectAppendedOnAFreshLine(full.substr(0, cut), ReadFile(path), "new@x", Ready(inbox));
      if (HasFailure()) return;
    }
  }
}

TEST_F(FreshLineCopy, FileCopyIntoAFolderCutAtEveryOffsetOfItsLastMessage) {
  const std::string full = kThreeMessages;
  const std::string message = "From - Thu Jan 01 12:00:00 2026\nSubject: sent\nMessage-ID: <sent@x>\n\nsent body\n";
  MakeDir();
  const std::string path = dir + "/Sent", file = dir + "/message.eml";
  WriteFile(path, "");
  WriteFile(file, message);
  nsCOMPtr<nsIMsgFolder> sent = Discover("Sent");
  ASSERT_TRUE(sent);
  nsCOMPtr<nsILocalFile> messageFile;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(file.c_str()), PR_TRUE, getter_AddRefs(messageFile)));
  for (size_t cut = LastMessageStart(); cut <= full.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    sent->ForceDBClosed();
    WriteFile(path, full.substr(0, cut));
    std::remove((path + ".msf").c_str());
    ASSERT_TRUE(Ready(sent));
    ASSERT_EQ(NS_OK, sent->CopyFileMessage(messageFile, nullptr, PR_FALSE, 0, nullptr, nullptr));
    ExpectAppendedOnAFreshLine(full.substr(0, cut), ReadFile(path), "sent@x", Ready(sent));
    if (HasFailure()) return;
    sent->ForceDBClosed();
    std::remove((path + ".msf").c_str());
    ExpectAppendedOnAFreshLine(full.substr(0, cut), ReadFile(path), "sent@x", Ready(sent));
    if (HasFailure()) return;
  }
}
