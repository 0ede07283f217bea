// The messenger of a window over a real local folder: navigation history
// and its pairs, removed messages leaving the history, attachment names
// kept inside the chosen folder, and attachments deleted by filing a new
// message before the original goes.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFilePicker.h"
#include "nsITransactionManager.h"
#include "nsMsgTxn.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsScopedContract.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIFolderListener.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIDocShellDocument.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsIMessenger.h"
#include "nsIMsgAccount.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgWindowCommands.h"
#include "nsIStreamConverter.h"
#include "nsIMIMEService.h"
#include "nsITransfer.h"
#include "nsNetUtil.h"
#include "nsIURI.h"
#include "nsIMsgMailSession.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsMimeCodecModule.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// The included stubs give bodies to the interface's methods, so a subclass overrides just those
// the test needs and can still be instantiated. This class declares no reference counting. The
// concrete subclass must add NS_DECL_ISUPPORTS with a matching NS_IMPL_ISUPPORTS, and the other
// stub classes here follow the same split.
class StubDOMWindow : public nsIDOMWindow {
 public:
#include "nsIDOMWindow_stubs.inc"
};

// The DOM window handed to the messenger in SetUp. Its one real answer is the docshell, which is
// the fixture window's root docshell, so what the messenger reaches through this window belongs to
// the fixture.
class PaneWindow final : public StubDOMWindow {
 public:
  // The private destructor leaves Release as the way to destroy the object. It has to live on the
  // heap behind an nsCOMPtr or nsRefPtr, never on the stack or under delete.
  NS_DECL_ISUPPORTS
  explicit PaneWindow(nsIDocShell* aShell) : mShell(aShell) {}
  // Hands out a reference the caller must release, as XPCOM getters do. A null shell gives a null
  // result with NS_OK, so success alone does not prove there is a docshell.
  NS_IMETHOD GetDocShell(nsIDocShell** aShell) override {
    NS_IF_ADDREF(*aShell = mShell);
    return NS_OK;
  }

 private:
  ~PaneWindow() = default;
  nsCOMPtr<nsIDocShell> mShell;
};
NS_IMPL_ISUPPORTS(PaneWindow, nsIDOMWindow)

// A message transaction of a given type that counts its undos and redos.
class CountingTxn final : public nsMsgTxn {
 public:
  // The type set here is what the messenger must report back: the undo test passes 7 and expects 7
  // from both the undo and the redo type getters.
  explicit CountingTxn(uint32_t aType) {
    Init();
    SetTransactionType(aType);
  }
  // Counts without calling the base class, so no folder or message is needed. Returning NS_OK
  // matters: the transaction manager moves a transaction to the redo stack when its undo succeeds,
  // and the test goes on to redo it.
  NS_IMETHOD UndoTransaction() override {
    undone++;
    return NS_OK;
  }
  NS_IMETHOD RedoTransaction() override {
    redone++;
    return NS_OK;
  }
  // Public so that a test holding its own reference can read the counts after the transaction
  // manager has run the transaction.
  int undone = 0, redone = 0;

 private:
  ~CountingTxn() override = default;
};

class StubFilePicker : public nsIFilePicker {
 public:
#include "nsIFilePicker_stubs.inc"
};

// A file chooser that answers the next path of its script (cancel when
// none is left).
class ScriptedPicker final : public StubFilePicker {
 public:
  NS_DECL_ISUPPORTS
  static std::vector<std::string>& Script() {
    // The script is static because the factory in SetUp makes a new picker for each request and a
    // test has no handle on that instance. It lives as long as the process, so SetUp clears it.
    // Otherwise a path left over from one test would answer a chooser in the next.
    static std::vector<std::string> paths;
    return paths;
  }
  NS_IMETHOD Init(nsIDOMWindow*, const nsAString&, int16_t) override { return NS_OK; }
  NS_IMETHOD AppendFilter(const nsAString&, const nsAString&) override { return NS_OK; }
  NS_IMETHOD SetDefaultString(const nsAString& aName) override {
    // Keeps the file name the messenger proposes, in UTF-8 and in call order.
    // SaveAsWritesTheMessageAndRemembersTheFolder reads it to check that a message with the
    // subject "plain" is offered as "plain.eml".
    Offered().push_back(NS_ConvertUTF16toUTF8(aName).get());
    return NS_OK;
  }
  static std::vector<std::string>& Offered() {
    static std::vector<std::string> names;
    return names;
  }
  NS_IMETHOD SetDisplayDirectory(nsILocalFile*) override { return NS_OK; }
  // Takes one path off the front per call, so a script of one entry accepts the first chooser and
  // cancels the second. Cancelling is reported through aReturn and the method still succeeds,
  // because a user closing the dialog is not an error.
  NS_IMETHOD Show(int16_t* aReturn) override {
    if (Script().empty()) {
      *aReturn = returnCancel;
      return NS_OK;
    }
    mPath = Script().front();
    Script().erase(Script().begin());
    *aReturn = returnOK;
    return NS_OK;
  }
  // Builds a new file object from the path that the last accepted Show stored, so Show has to come
  // first. The path need not exist yet: several tests choose the name of a file that is about to
  // be written.
  NS_IMETHOD GetFile(nsILocalFile** aFile) override {
    return NS_NewNativeLocalFile(nsCString(mPath.c_str()), PR_TRUE, aFile);
  }

 private:
  ~ScriptedPicker() = default;
  std::string mPath;
};
NS_IMPL_ISUPPORTS(ScriptedPicker, nsIFilePicker)

class StubCommands : public nsIMsgWindowCommands {
 public:
#include "nsIMsgWindowCommands_stubs.inc"
};

// The window's front end: the messages it is asked to select.
class RecordingCommands final : public StubCommands {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SelectMessage(const nsACString& aURI) override {
    // Appends in call order and keeps duplicates. Tests compare the whole vector with a single
    // URI, so selecting the right message twice would fail as surely as selecting the wrong one.
    selected.push_back(nsCString(aURI).get());
    return NS_OK;
  }
  std::vector<std::string> selected;

 private:
  ~RecordingCommands() = default;
};
NS_IMPL_ISUPPORTS(RecordingCommands, nsIMsgWindowCommands)

// A stand-in BinHex decoder: what it hands on is the text turned lower
// case, so a test sees that the save went through it.
class LowerCaseConverter final : public nsIStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Convert(nsIInputStream*, const char*, const char*, nsISupports*, nsIInputStream**) override {
    // The synchronous form is refused. A save that used it would get an error instead of
    // lower-case text, so the decoder test also shows that data goes through the streaming form.
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // Converts nothing yet; it just remembers where the output goes. It must be called before the
  // first stream notification, since the three request methods below forward to mListener without
  // testing it.
  NS_IMETHOD AsyncConvertData(const char*, const char*, nsIStreamListener* aListener, nsISupports*) override {
    mListener = aListener;
    return NS_OK;
  }
  NS_IMETHOD OnStartRequest(nsIRequest* aRequest, nsISupports* aContext) override {
    return mListener->OnStartRequest(aRequest, aContext);
  }
  // Reads the chunk into memory, lowers it and passes on a new stream holding the result.
  // Lower-casing keeps the byte count, so aOffset is still right for the output: the 22 bytes of
  // "FIRST-ATTACHMENT-BYTES" leave as 22 bytes. A converter that changed the length would have to
  // keep an output offset of its own.
  NS_IMETHOD OnDataAvailable(nsIRequest* aRequest, nsISupports* aContext, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    nsCString text;
    nsresult rv = NS_ReadInputStreamToString(aStream, text, aCount);
    if (NS_FAILED(rv)) return rv;
    text.ToLowerCase();
    nsCOMPtr<nsIInputStream> lower;
    NS_NewCStringInputStream(getter_AddRefs(lower), text);
    return mListener->OnDataAvailable(aRequest, aContext, lower, aOffset, text.Length());
  }
  // Passes the final status on unchanged, so the listener behind the converter sees a failed load
  // as a failure.
  NS_IMETHOD OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) override {
    return mListener->OnStopRequest(aRequest, aContext, aStatus);
  }

 private:
  ~LowerCaseConverter() = default;
  nsCOMPtr<nsIStreamListener> mListener;
};
NS_IMPL_ISUPPORTS(LowerCaseConverter, nsIStreamConverter, nsIStreamListener, nsIRequestObserver)

class StubTransfer : public nsITransfer {
 public:
#include "nsITransfer_stubs.inc"
#include "nsIWebProgressListener_stubs.inc"
};

// A download manager's entry: what it was told about one save.
struct TransferLog {
  std::string target, name, mimeType;
  bool timed = false;
  std::vector<std::pair<int32_t, int32_t>> progress;
  std::vector<nsresult> stops;
};
// The log is held apart from the transfer objects because the messenger creates and releases those
// itself, perhaps before the test looks. It is shared by the whole process, so a test that counts
// entries clears it first.
std::vector<TransferLog>& Transfers() {
  static std::vector<TransferLog> log;
  return log;
}

// Writes what it is told into its own entry of the shared log. Init must come before the progress
// and state calls, because it creates the entry that they index.
class RecordingTransfer final : public StubTransfer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIURI*, nsIURI* aTarget, const nsAString& aName, nsIMIMEInfo* aInfo, PRTime aStart, nsILocalFile*,
                  nsIRequest*) override {
    Transfers().emplace_back();
    // An index is kept rather than a pointer, because a later Init may grow the vector and move
    // its elements. The first Init after a clear makes the size 1 and the index 0. The reference
    // taken on the next line is used only inside this call, where nothing more is appended.
    mIndex = Transfers().size() - 1;
    TransferLog& t = Transfers().back();
    nsCString spec, type;
    // The target and the MIME info may be null. The log then holds an empty string, which a test
    // comparing exact values reports as a mismatch instead of crashing.
    if (aTarget) aTarget->GetSpec(spec);
    if (aInfo) aInfo->GetMIMEType(type);
    t.target = spec.get();
    t.name = NS_ConvertUTF16toUTF8(aName).get();
    t.mimeType = type.get();
    t.timed = aStart > 0;
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t aCur, int32_t aMax, int32_t, int32_t) override {
    // Records the first pair of numbers, the progress of the request itself, and drops the second
    // pair, which is the overall total.
    Transfers()[mIndex].progress.push_back({aCur, aMax});
    return NS_OK;
  }
  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest*, uint32_t aFlags, nsresult aStatus) override {
    // Other state changes, such as the start, are ignored. Storing every stop with its status lets
    // a test require exactly one end and a successful one.
    if (aFlags & STATE_STOP) Transfers()[mIndex].stops.push_back(aStatus);
    return NS_OK;
  }

 private:
  ~RecordingTransfer() = default;
  size_t mIndex = 0;
};
NS_IMPL_ISUPPORTS(RecordingTransfer, nsITransfer, nsIWebProgressListener)

const char kWithAttachments[] =
    "From a@example.org Thu Jan  1 10:00:00 2026\n"
    "From: A <a@example.org>\n"
    "Subject: with two files\n"
    "Message-ID: <files@example.org>\n"
    "Date: Thu, 1 Jan 2026 10:00:00 +0000\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"QQ\"\n"
    "\n"
    "--QQ\n"
    "Content-Type: text/plain\n"
    "\n"
    "keep this text\n"
    "--QQ\n"
    "Content-Type: application/pdf; name=\"one.pdf\"\n"
    "Content-Disposition: attachment; filename=\"one.pdf\"\n"
    "\n"
    "FIRST-ATTACHMENT-BYTES\n"
    "--QQ\n"
    "Content-Type: image/png; name=\"two.png\"\n"
    "Content-Disposition: attachment; filename=\"two.png\"\n"
    "\n"
    "SECOND-ATTACHMENT-BYTES\n"
    "--QQ--\n"
    "\n"
    "From b@example.org Thu Jan  1 11:00:00 2026\n"
    "From: B <b@example.org>\n"
    "Subject: plain\n"
    "Message-ID: <plain@example.org>\n"
    "\n"
    "just text\n";

// Builds a MIME part number: Part("1", "2") gives "1.2". In the message above, 1.1 is the text,
// 1.2 is one.pdf and 1.3 is two.png.
std::string Part(const char* a, const char* b) { return std::string(a) + "." + b; }

// What a Python script prints about the message file aPath (sys.argv[1]),
// read by the email package as m.
std::string PythonReads(const std::string& aStatements, const std::string& aPath) {
  // The statements land inside a double-quoted shell argument, so they must use single quotes and
  // avoid characters the shell expands there, and aPath must contain no spaces. Loops have to be
  // written as list comprehensions, because Python does not accept a for statement after a
  // semicolon on the same line.
  std::string py = "python3 -c \"import email,sys;m=email.message_from_binary_file(open(sys.argv[1],'rb'));" +
                   aStatements + "\" " + aPath;
  FILE* pipe = popen(py.c_str(), "r");
  if (!pipe) return "(no python3)";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof buf, pipe)) out += buf;
  // A script that raises or an interpreter that cannot be run ends with a nonzero status. The
  // added marker makes the caller's exact comparison fail even if the expected text was printed
  // before the error.
  if (pclose(pipe) != 0) out += "(failed)";
  return out;
}

// Lists the entries of the temporary directory whose names begin with "nsmail"; rfind with
// position 0 tests just the start of the name. Tests use it to check that a removal cleaned up
// after itself, on success and on failure. A directory that cannot be found or opened also yields
// an empty list.
std::vector<std::string> TmpLeftovers() {
  std::vector<std::string> found;
  nsCOMPtr<nsIFile> tmp;
  if (NS_FAILED(NS_GetSpecialDirectory("TmpD", getter_AddRefs(tmp)))) return found;
  nsCString path;
  tmp->GetNativePath(path);
  DIR* d = opendir(path.get());
  if (!d) return found;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind("nsmail", 0) == 0) found.push_back(e->d_name);
  closedir(d);
  return found;
}

// Sets up an Inbox with two messages, a messenger bound to a window, and a scripted file chooser.
// keys[0] is the multipart message with two attachments and keys[1] the plain one. A key is also
// the byte offset of its message in the mbox file, which is why tests can cut a message out with
// substr(key).
class MessengerTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    // Registration happens once per process, however many tests use the fixture. The flag is set
    // before the check, so a failed registration stops the first test and is not tried again by
    // later ones.
    static bool mime = false;
    if (!mime) {
      mime = true;
      ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    }
    static const nsCID kPickerCID = {0x6f1c0a52, 0x3b7e, 0x4d19, {0x8a, 0x44, 0x12, 0x9e, 0x7b, 0x30, 0xc5, 0x61}};
    // Makes a fresh picker for every request. QueryInterface gives the caller its own reference,
    // and the local pointer then drops the one it held, so the picker lives exactly as long as its
    // user needs it.
    nsCOMPtr<nsIFactory> factory = new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<nsIFilePicker> made = new ScriptedPicker();
      return made->QueryInterface(aIID, aResult);
    });
    // Held in a member rather than a local, so that the replacement chooser is still in place when
    // the test body runs.
    picker = std::make_unique<tw::ScopedContract>(kPickerCID, NS_FILEPICKER_CONTRACTID, factory);
    ScriptedPicker::Script().clear();
    ScriptedPicker::Offered().clear();
    LocalFolderTest::SetUp();
    MakeDir();
    // The mbox has to be on disk before Discover looks for the folder, and the directory has to
    // exist before the mbox can be written.
    WriteFile(dir + "/Inbox", kWithAttachments);
    inbox = Discover("Inbox");
    ASSERT_TRUE(inbox);
    db = Ready(inbox);
    ASSERT_TRUE(db);
    keys = Keys(db);
    // Tests index keys[0] and keys[1] freely, so anything other than two messages must stop here.
    // A fatal failure in SetUp makes the framework skip the test body.
    ASSERT_EQ(2u, keys.size());
    nsCOMPtr<nsIDocShell> shell;
    window->GetRootDocShell(getter_AddRefs(shell));
    dom = new PaneWindow(shell);
    // The real message window, its prompts those of the pane's docshell.
    msgWindow = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
    ASSERT_TRUE(msgWindow);
    // The same docshell serves the DOM window and the message window, which brings the messenger's
    // questions and alerts to the fixture's window, where tests read them. It is set before
    // SetWindow so the messenger receives a window that is already complete.
    msgWindow->SetRootDocShell(shell);
    messenger = do_CreateInstance(NS_MESSENGER_CONTRACTID);
    ASSERT_TRUE(messenger);
    ASSERT_EQ(NS_OK, messenger->SetWindow(dom, msgWindow));
  }
  // The framework runs this even when SetUp stopped early, hence the null tests. The messenger and
  // the message window let go of window and folder first, before the base class takes down what
  // they refer to.
  void TearDown() override {
    if (messenger) messenger->SetWindow(nullptr, nullptr);
    if (msgWindow) msgWindow->SetOpenFolder(nullptr);
    LocalFolderTest::TearDown();
  }
  // Returns a std::string copy, because the buffer belongs to the local nsCString. The result is a
  // "mailbox-message:" URI, a form the IMAP fixture relies on when it swaps the scheme.
  std::string Uri(nsMsgKey aKey) {
    nsCString uri;
    inbox->GenerateMessageURI(aKey, uri);
    return uri.get();
  }
  // The URL the display gives an attachment: the message's mailbox URL
  // with its part.
  std::string AttachmentUrl(nsMsgKey aKey, const std::string& aPart) {
    nsCOMPtr<nsIMsgMessageService> service;
    // Uses EXPECT because ASSERT can only be used in functions returning void. The null tests
    // below let the function go on after a failure and return an unusable URL instead of crashing.
    EXPECT_EQ(NS_OK, messenger->MessageServiceFromURI(nsCString(Uri(aKey).c_str()), getter_AddRefs(service)));
    nsCOMPtr<nsIURI> url;
    if (service) service->GetUrlForUri(Uri(aKey).c_str(), getter_AddRefs(url), nullptr);
    nsCString spec;
    if (url) url->GetSpec(spec);
    return std::string(spec.get()) + "&part=" + aPart;
  }
  // Returns the history as the messenger lists it: flat, with each message URI followed by its
  // folder URI. The count is of strings, not pairs, so two visited messages give four entries.
  std::vector<std::string> History() {
    int32_t pos = 0;
    uint32_t count = 0;
    char** strings = nullptr;
    messenger->GetNavigateHistory(&pos, &count, &strings);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < count; i++) {
      out.push_back(strings[i]);
      // The caller owns both the strings and the array that holds them, so each string is freed
      // after it is copied and the array last.
      NS_Free(strings[i]);
    }
    NS_Free(strings);
    return out;
  }
  // Runs a removal of the listed parts of the first message and waits for
  // the folder to settle.
  void Remove(const std::vector<std::string>& aParts, const std::vector<const char*>& aTypes) {
    std::string uri = Uri(keys[0]);
    std::vector<std::string> urls;
    for (const auto& p : aParts) urls.push_back(uri + "?part=" + p);
    // Pointers are taken in a second pass, after urls has its final size. Growing the vector can
    // move the strings, and a short string keeps its characters inside itself, so pointers taken
    // during the first loop could dangle.
    std::vector<const char*> u, n, m;
    for (const auto& s : urls) u.push_back(s.c_str());
    for (size_t i = 0; i < urls.size(); i++) {
      // Every part is passed under the name "one.pdf", even two.png. The removal test still finds
      // "Deleted: two.png" in the filed message, so the placeholder's name is taken from the
      // message and not from this argument.
      n.push_back("one.pdf");
      m.push_back(uri.c_str());
    }
    // The first flag chooses deletion over saving the files first; the second skips the
    // confirmation question. The status goes into a member because this helper returns nothing,
    // and tests check it afterwards. aTypes needs at least as many entries as aParts.
    result = messenger->DetachAllAttachments(uint32_t(urls.size()), const_cast<const char**>(aTypes.data()),
                                             u.data(), n.data(), m.data(), PR_FALSE, PR_TRUE);
    // The work finishes asynchronously, so this waits for a change in the folder or for an alert,
    // whichever comes first.
    SpinUntil([&] { return Keys(db) != keys || !window->Alerts().empty(); }, 20000);
    // The condition never holds, so this simply keeps events running for a while longer. It is
    // needed because the keys already change when the new message is added, at which point the
    // folder can still hold three messages and the original is yet to go.
    SpinUntil([] { return false; }, 200);
  }

  std::unique_ptr<tw::ScopedContract> picker;
  nsCOMPtr<nsIMsgFolder> inbox;
  nsCOMPtr<nsIMsgDatabase> db;
  // The keys as SetUp found them, and the baseline that waits compare with. A test that removes
  // attachments a second time must refresh them, since Remove acts on keys[0].
  std::vector<nsMsgKey> keys;
  nsCOMPtr<nsIDOMWindow> dom;
  nsCOMPtr<nsIMsgWindow> msgWindow;
  nsCOMPtr<nsIMessenger> messenger;
  nsresult result = NS_OK;
};

TEST_F(MessengerTest, HistoryPairsAndPositions) {
  // The start value 7 is neither expected answer, so a getter that succeeds without writing its
  // result is caught.
  int32_t pos = 7;
  ASSERT_EQ(NS_OK, messenger->GetNavigatePos(&pos));
  EXPECT_EQ(-1, pos);  // empty: -2 / 2
  // A history pair takes its folder URI from the window's open folder, so the folder has to be set
  // before the first load.
  msgWindow->SetOpenFolder(inbox);
  nsCString folderUri;
  inbox->GetURI(folderUri);
  ASSERT_EQ(NS_OK, messenger->LoadURL(nullptr, nsCString(Uri(keys[0]).c_str())));
  ASSERT_EQ(NS_OK, messenger->LoadURL(nullptr, nsCString(Uri(keys[0]).c_str())));  // the same again: no new pair
  // The space in front and the line break behind are trimmed before the URI is stored: the history
  // below holds the bare URI.
  ASSERT_EQ(NS_OK, messenger->LoadURL(nullptr, nsCString((" " + Uri(keys[1]) + "\r\n").c_str())));
  EXPECT_EQ((std::vector<std::string>{Uri(keys[0]), folderUri.get(), Uri(keys[1]), folderUri.get()}), History());
  messenger->GetNavigatePos(&pos);
  // The position counts pairs: four strings are two pairs, and the current one is at index 1.
  EXPECT_EQ(1, pos);
  nsCString got;
  // The argument is relative to the current position. From 1, an offset of -1 reads pair 0, while
  // 1 and -2 lead to pairs 2 and -1, which do not exist and fail.
  EXPECT_EQ(NS_OK, messenger->GetMsgUriAtNavigatePos(-1, got));
  EXPECT_EQ(Uri(keys[0]), got.get());
  EXPECT_EQ(NS_OK, messenger->GetFolderUriAtNavigatePos(0, got));
  EXPECT_EQ(folderUri, got);
  EXPECT_EQ(NS_ERROR_FAILURE, messenger->GetMsgUriAtNavigatePos(1, got));
  EXPECT_EQ(NS_ERROR_FAILURE, messenger->GetMsgUriAtNavigatePos(-2, got));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, messenger->SetNavigatePos(2));  // at the number of pairs
  EXPECT_EQ(NS_OK, messenger->SetNavigatePos(0));
  messenger->GetNavigatePos(&pos);
  EXPECT_EQ(0, pos);
  // Nothing is left of this URL once its whitespace is trimmed, and an empty URL is an error
  // rather than a visit.
  EXPECT_EQ(NS_ERROR_FAILURE, messenger->LoadURL(nullptr, NS_LITERAL_CSTRING(" \r\n")));
}

TEST_F(MessengerTest, UndoAndRedoThroughTheWindowsTransactions) {
  nsCOMPtr<nsITransactionManager> txns;
  ASSERT_EQ(NS_OK, messenger->GetTransactionManager(getter_AddRefs(txns)));
  ASSERT_TRUE(txns);
  // Starts true, and the type below starts at 9, so the expected false and 0 must really have been
  // written by the messenger for an empty undo stack.
  PRBool can = PR_TRUE;
  EXPECT_EQ(NS_OK, messenger->CanUndo(&can));
  EXPECT_FALSE(can);
  uint32_t type = 9;
  EXPECT_EQ(NS_OK, messenger->GetUndoTransactionType(&type));
  EXPECT_EQ(0u, type);
  // The test's own reference keeps the transaction alive, so its counters can be read whatever the
  // manager does with its stacks.
  nsRefPtr<CountingTxn> txn = new CountingTxn(7);
  ASSERT_EQ(NS_OK, txns->DoTransaction(txn));
  EXPECT_EQ(NS_OK, messenger->CanUndo(&can));
  EXPECT_TRUE(can);
  EXPECT_EQ(NS_OK, messenger->GetUndoTransactionType(&type));
  EXPECT_EQ(7u, type);
  EXPECT_EQ(NS_OK, messenger->Undo(msgWindow));
  EXPECT_EQ(1, txn->undone);
  EXPECT_EQ(NS_OK, messenger->CanRedo(&can));
  EXPECT_TRUE(can);
  EXPECT_EQ(NS_OK, messenger->GetRedoTransactionType(&type));
  EXPECT_EQ(7u, type);
  EXPECT_EQ(NS_OK, messenger->Redo(msgWindow));
  EXPECT_EQ(1, txn->redone);
  // Without a window there is nothing to ask.
  nsCOMPtr<nsIMessenger> bare = do_CreateInstance(NS_MESSENGER_CONTRACTID);
  // Asking a messenger that has no window fails even with a null result pointer, whereas Undo in
  // the same state does nothing and reports success. Callers can therefore send Undo without
  // asking first.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, bare->CanUndo(&can));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, bare->CanUndo(nullptr));
  EXPECT_EQ(NS_OK, bare->Undo(nullptr));
}

TEST_F(MessengerTest, RemovedMessageLeavesHistoryPositionStays) {
  msgWindow->SetOpenFolder(inbox);
  messenger->LoadURL(nullptr, nsCString(Uri(keys[0]).c_str()));
  messenger->LoadURL(nullptr, nsCString(Uri(keys[1]).c_str()));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, inbox->GetMessageHeader(keys[0], getter_AddRefs(hdr)));
  nsCOMPtr<nsIMutableArray> gone;
  NS_NewArray(getter_AddRefs(gone));
  gone->AppendElement(hdr, PR_FALSE);
  // Deletes directly from the folder, not through the messenger, so the history can only change if
  // the messenger hears of the removal. No events are run before the checks, so the history must
  // be updated by the time this call returns.
  ASSERT_EQ(NS_OK, inbox->DeleteMessages(gone, nullptr, PR_TRUE, PR_FALSE, nullptr, PR_FALSE));
  nsCString folderUri;
  inbox->GetURI(folderUri);
  EXPECT_EQ((std::vector<std::string>{Uri(keys[1]), folderUri.get()}), History());
  nsCString current;
  // Offset 0 must still name the message that was current, although its pair moved from index 1 to
  // index 0 when the first pair went.
  EXPECT_EQ(NS_OK, messenger->GetMsgUriAtNavigatePos(0, current));
  EXPECT_EQ(Uri(keys[1]), current.get());
}

TEST_F(MessengerTest, SaveAllKeepsFilesInsideTheFolder) {
  std::string out = dir + "-saved";
  mkdir(out.c_str(), 0700);
  mkdir((out + "/sub").c_str(), 0700);
  // The chosen folder is a subfolder on purpose: if "../escaped.pdf" were followed, the file would
  // land in the parent directory, where the test can look for it.
  ScriptedPicker::Script() = {out + "/sub"};
  std::string uri = Uri(keys[0]);
  std::string url1 = AttachmentUrl(keys[0], Part("1", "2")), url2 = AttachmentUrl(keys[0], Part("1", "3"));
  const char* types[] = {"application/pdf", "image/png", "image/png"};
  const char* urls[] = {url1.c_str(), url2.c_str(), url2.c_str()};
  const char* names[] = {"../escaped.pdf", "two.png", ".."};
  const char* uris[] = {uri.c_str(), uri.c_str(), uri.c_str()};
  // An existing file under the second attachment's name forces the replace question. Its contents
  // differ from the attachment, so an overwrite would show.
  WriteFile(out + "/sub/two.png", "KEEP ME");
  window->prompt->confirmAnswer = PR_FALSE;  // do not replace two.png
  // The ".." one is refused; the others are saved.
  EXPECT_EQ(NS_ERROR_FILE_UNRECOGNIZED_PATH, messenger->SaveAllAttachments(3, types, urls, names, uris));
  // The call has returned its error for the ".." entry, yet the first file may still be being
  // written, so the test waits for its bytes and not just for the file.
  SpinUntil([&] { return ReadFile(out + "/sub/escaped.pdf").find("FIRST") != std::string::npos; }, 20000);
  EXPECT_FALSE(Exists(out + "/escaped.pdf"));
  EXPECT_EQ("FIRST-ATTACHMENT-BYTES", ReadFile(out + "/sub/escaped.pdf"));  // the part, decoded
  EXPECT_EQ("KEEP ME", ReadFile(out + "/sub/two.png"));
  // One question in total: the first attachment meets no existing file, and the refused name is
  // not asked about.
  ASSERT_EQ(1u, window->prompt->questions.size());
  EXPECT_EQ("fileExists", window->prompt->questions[0]);  // no bundle text here: its key
  EXPECT_EQ(std::vector<std::string>{"saveAttachmentFailed"}, window->Alerts());
  // Compares the full listing, so an extra file, such as a copy of two.png under another name,
  // would fail the test too. Names beginning with a dot are left out, and a folder that cannot be
  // opened gives an empty set.
  EXPECT_EQ((std::set<std::string>{"escaped.pdf", "two.png"}), [&] {
    std::set<std::string> names;
    DIR* d = opendir((out + "/sub").c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
      if (e->d_name[0] != '.') names.insert(e->d_name);
    if (d) closedir(d);
    return names;
  }());
}

TEST_F(MessengerTest, DeleteFilesNewMessageThenDropsOriginal) {
  std::string before = ReadFile(dir + "/Inbox");
  const std::vector<const char*> types = {"application/pdf", "image/png"};
  // The parts are listed in reverse order. The expected text below still has one.pdf before
  // two.png, so placeholders follow the order of the message and not that of the request.
  Remove({Part("1", "3"), Part("1", "2")}, types);
  ASSERT_EQ(NS_OK, result);
  // The streamed text is evaluated only when the expectation fails, which is when the list has at
  // least one entry, so indexing it is valid.
  EXPECT_TRUE(window->Alerts().empty()) << window->Alerts()[0];
  std::vector<nsMsgKey> now = Keys(db);
  ASSERT_EQ(2u, now.size());
  EXPECT_EQ(keys[1], now[0]);  // the plain message untouched
  EXPECT_GT(now[1], keys[1]);  // the new one filed at the end
  nsCOMPtr<nsIMsgDBHdr> old;
  EXPECT_TRUE(NS_FAILED(inbox->GetMessageHeader(keys[0], getter_AddRefs(old))) || !old);
  // The filed message, read back by a MIME reader: two placeholders, the
  // text kept, no attachment bytes.
  std::string mbox = ReadFile(dir + "/Inbox");
  std::string filed = mbox.substr(now[1]);
  // The key points at the mbox "From " separator line, which is not a message header, so
  // everything up to the first newline is dropped before the message is parsed.
  WriteFile(dir + "-filed.eml", filed.substr(filed.find('\n') + 1));
  std::string parsed = PythonReads(
      "print(m['Subject']);[print(p.get_content_type(),p.get_filename()) for p in m.walk()]", dir + "-filed.eml");
  // The walk prints the container first and then its three parts, so the structure must have
  // survived: each removed part leaves a placeholder of its own in the same position.
  EXPECT_EQ("with two files\nmultipart/mixed None\ntext/plain None\ntext/x-divo-deleted Deleted: one.pdf\n"
            "text/x-divo-deleted Deleted: two.png\n",
            parsed);
  // The searched text is common to both attachments' contents, so one search covers both.
  EXPECT_EQ(std::string::npos, filed.find("ATTACHMENT-BYTES"));
  EXPECT_TRUE(TmpLeftovers().empty());
}

TEST_F(MessengerTest, AWindowsMessagePaneShowsAndFollowsThePluginsPreference) {
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  ASSERT_TRUE(watcher);
  nsCOMPtr<nsIDOMWindow> real;
  ASSERT_EQ(NS_OK, watcher->OpenWindow(nullptr, "chrome://messenger/content/", "messenger-pane", "chrome", nullptr,
                                       getter_AddRefs(real)));
  nsCOMPtr<nsIDocShell> root, pane;
  real->GetDocShell(getter_AddRefs(root));
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(root);
  ASSERT_TRUE(node);
  // The preference has to act on this child docshell, not on the window's root, so the test finds
  // the pane by name and reads its state directly.
  node->FindChildWithName(NS_LITERAL_STRING("messagepane"), getter_AddRefs(pane));
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(pane);
  nsCOMPtr<nsIWebNavigation> nav = do_QueryInterface(pane);
  ASSERT_TRUE(shown && nav);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool allow = PR_TRUE;
  nsCOMPtr<nsIMessenger> own = do_CreateInstance(NS_MESSENGER_CONTRACTID);
  ASSERT_EQ(NS_OK, own->SetWindow(real, msgWindow));
  shown->GetAllowPlugins(&allow);
  EXPECT_FALSE(allow) << "off unless the user allows them";
  // The values alternate, starting opposite to the initial off state, so every step is a real
  // change of the preference and has to reach the pane through the messenger.
  const PRBool steps[] = {PR_TRUE, PR_FALSE, PR_TRUE};
  for (PRBool step : steps) {
    prefs->SetBoolPref("mailnews.message_display.allow.plugins", step);
    shown->GetAllowPlugins(&allow);
    EXPECT_EQ(step, allow);
  }
  // A URL no message service shows loads into the pane itself.
  const nsCString page("data:text/html,<p>page</p>");
  ASSERT_EQ(NS_OK, own->OpenURL(page));
  nsCString current;
  nav->GetCurrentURI(current);
  EXPECT_EQ(page, current);
  own->SetWindow(nullptr, nullptr);
  prefs->SetBoolPref("mailnews.message_display.allow.plugins", PR_FALSE);
  // Sets the pane opposite to the preference after the messenger has let go. The preference then
  // goes on and off again: a messenger still following it would leave the pane at false, so a
  // final true shows that it stopped. The preference ends at false, as it must for later tests.
  shown->SetAllowPlugins(PR_TRUE);
  prefs->SetBoolPref("mailnews.message_display.allow.plugins", PR_TRUE);
  prefs->SetBoolPref("mailnews.message_display.allow.plugins", PR_FALSE);
  shown->GetAllowPlugins(&allow);
  EXPECT_TRUE(allow) << "a messenger let go of its window leaves the pane alone";
  real->Close();
}

TEST_F(MessengerTest, TheWindowShowingTheFolderSelectsTheNewMessage) {
  const std::vector<const char*> types = {"application/pdf"};
  nsRefPtr<RecordingCommands> commands = new RecordingCommands();
  msgWindow->SetWindowCommands(commands);
  // Another folder open (the account's root): nothing to select.
  nsCOMPtr<nsIMsgFolder> other;
  // The parent is a valid folder that is not the one being changed, so the removal goes through
  // while the window shows something else.
  inbox->GetParent(getter_AddRefs(other));
  ASSERT_TRUE(other);
  msgWindow->SetOpenFolder(other);
  Remove({Part("1", "3")}, types);
  ASSERT_EQ(NS_OK, result);
  EXPECT_TRUE(commands->selected.empty());
  // The folder open: the message that replaced the original is selected.
  keys = Keys(db);
  ASSERT_EQ(2u, keys.size());
  // Remove works on keys[0], so the newly filed message is moved to the front. It still has its
  // pdf at 1.2, because the first removal replaced only 1.3.
  std::sort(keys.begin(), keys.end(), [&](nsMsgKey a, nsMsgKey b) { return a > b; });  // the filed one first
  msgWindow->SetOpenFolder(inbox);
  Remove({Part("1", "2")}, types);
  ASSERT_EQ(NS_OK, result);
  std::vector<nsMsgKey> now = Keys(db);
  ASSERT_EQ(2u, now.size());
  // One entry in total: the second removal selected its new message, and the first one, made while
  // another folder was open, added nothing.
  EXPECT_EQ(std::vector<std::string>{Uri(now[1])}, commands->selected);
  // The message window outlives this test body's local pointer, so the recorder is taken out of it
  // explicitly.
  msgWindow->SetWindowCommands(nullptr);
}

// Messages under "imap-message:" through the local store: what the
// messenger does for an IMAP folder, with a folder that reports its update.
class StubMessageService : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};

// Answers for "imap-message:" URIs by renaming them and handing the call to the real mailbox
// service. The messenger thus takes its IMAP path while the message itself comes from the local
// mbox. Streaming and header lookup are forwarded; the remaining methods are the stubs.
class ImapNamedService final : public StubMessageService {
 public:
  NS_DECL_ISUPPORTS
  static std::string Local(const char* aUri) {
    std::string uri(aUri);
    // The prefix "imap-message:" is 13 characters long, so "imap-message:X" becomes
    // "mailbox-message:X". A URI with another scheme passes through unchanged.
    if (uri.starts_with("imap-message:")) uri = "mailbox-message:" + uri.substr(13);
    return uri;
  }
  nsCOMPtr<nsIMsgMessageService> Mailbox() {
    return do_GetService(NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "mailbox-message");
  }
  NS_IMETHOD StreamMessage(const char* aUri, nsISupports* aConsumer, nsIMsgWindow* aWindow, nsIUrlListener* aListener,
                           PRBool aConvert, const char* aHeader, nsIURI** aURL) override {
    // The temporary string made by Local lasts until the end of this statement, so its pointer is
    // valid for the whole of the forwarded call.
    return Mailbox()->StreamMessage(Local(aUri).c_str(), aConsumer, aWindow, aListener, aConvert, aHeader, aURL);
  }
  NS_IMETHOD MessageURIToMsgHdr(const char* aUri, nsIMsgDBHdr** aHdr) override {
    return Mailbox()->MessageURIToMsgHdr(Local(aUri).c_str(), aHdr);
  }

 private:
  ~ImapNamedService() = default;
};
NS_IMPL_ISUPPORTS(ImapNamedService, nsIMsgMessageService)

class StubFolderListener : public nsIFolderListener {
 public:
#include "nsIFolderListener_stubs.inc"
};

// Notes, at the folder's "FolderLoaded", which messages it holds.
class LoadWatcher final : public StubFolderListener {
 public:
  NS_DECL_ISUPPORTS
  explicit LoadWatcher(nsIMsgDatabase* aDb) : mDb(aDb) {}
  NS_IMETHOD OnItemEvent(nsIMsgFolder*, nsIAtom* aEvent) override {
    nsCString name;
    aEvent->ToUTF8String(name);
    // Copies the keys at the moment of the event. The order of filing and deleting can only be
    // seen here, because by the time the test looks the original is already gone.
    if (name == "FolderLoaded") atLoad.push_back(Keys(mDb));
    return NS_OK;
  }
  std::vector<std::vector<nsMsgKey>> atLoad;

 private:
  ~LoadWatcher() = default;
  nsCOMPtr<nsIMsgDatabase> mDb;
};
NS_IMPL_ISUPPORTS(LoadWatcher, nsIFolderListener)

class ImapMessengerTest : public MessengerTest {
 protected:
  // Removes the first attachment of the first message, named as an IMAP
  // message, and waits for the folder to settle.
  void DetachAsImap() {
    static const nsCID kServiceCID = {0x2b8e51c4, 0x90d2, 0x4f6e, {0xa1, 0x37, 0x5c, 0x08, 0xe4, 0x6d, 0x19, 0x7b}};
    nsCOMPtr<nsIMsgMessageService> imap = new ImapNamedService();
    // A local, so the IMAP name is answered by this service for the length of this function only.
    // The lambda keeps its own reference to the one service and returns that same object for every
    // request, unlike the picker's factory.
    tw::ScopedContract service(kServiceCID, NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "imap-message",
                               new tw::TestFactory([imap](nsISupports*, REFNSIID aIID, void** aResult) {
                                 return imap->QueryInterface(aIID, aResult);
                               }));
    watcher = new LoadWatcher(db);
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    ASSERT_EQ(NS_OK, session->AddFolderListener(watcher, nsIFolderListenerMask::event));
    commands = new RecordingCommands();
    msgWindow->SetWindowCommands(commands);
    // The folder must be the open one for the new message to be selected, so an empty selection in
    // a test means that the step was not reached.
    msgWindow->SetOpenFolder(inbox);
    std::string uri = Uri(keys[0]);
    ASSERT_TRUE(uri.starts_with("mailbox-message:"));
    // The 16 characters of "mailbox-message:" are cut off and the new scheme put in front. The
    // check above guards this: with another scheme the cut would fall in the wrong place.
    uri = "imap-message:" + uri.substr(16);
    std::string url = uri + "?part=" + Part("1", "2");
    const char* types[] = {"application/pdf"};
    const char* urls[] = {url.c_str()};
    const char* names[] = {"one.pdf"};
    const char* uris[] = {uri.c_str()};
    EXPECT_EQ(NS_OK, messenger->DetachAllAttachments(1, types, urls, names, uris, PR_FALSE, PR_TRUE));
    // The same two waits as in Remove: first for a change or an alert, then a little longer for
    // the steps that follow.
    SpinUntil([&] { return Keys(db) != keys || !window->Alerts().empty(); }, 20000);
    SpinUntil([] { return false; }, 200);
    // The session is shared beyond this test, so the listener is withdrawn here. The members still
    // hold both recorders for the test to read.
    session->RemoveFolderListener(watcher);
    msgWindow->SetWindowCommands(nullptr);
  }
  nsRefPtr<LoadWatcher> watcher;
  nsRefPtr<RecordingCommands> commands;
};

TEST_F(ImapMessengerTest, AnImapMessageGoesAfterTheFolderUpdate) {
  DetachAsImap();
  EXPECT_TRUE(window->Alerts().empty()) << window->Alerts()[0];
  // When the update reported, the new message was there and the original
  // still was; after it the original is gone and the new one selected.
  ASSERT_FALSE(watcher->atLoad.empty());
  const std::vector<nsMsgKey>& atLoad = watcher->atLoad[0];
  ASSERT_EQ(3u, atLoad.size());
  // The first two keys at the update are the original ones in their order, which leaves atLoad[2]
  // as the new message. Below, the same key must be the one that remains and the one selected.
  EXPECT_EQ(keys, std::vector<nsMsgKey>(atLoad.begin(), atLoad.begin() + 2));
  std::vector<nsMsgKey> now = Keys(db);
  ASSERT_EQ(2u, now.size());
  EXPECT_EQ(keys[1], now[0]);
  EXPECT_EQ(atLoad[2], now[1]);
  EXPECT_EQ(std::vector<std::string>{Uri(now[1])}, commands->selected);
  EXPECT_NE(std::string::npos, ReadFile(dir + "/Inbox").find("Deleted: one.pdf"));
  EXPECT_TRUE(TmpLeftovers().empty());
}

// The folder cannot update (its store locked behind a password no one
// gave): the new message is filed, the failure is shown, and nothing
// deletes the original or selects the new one.
TEST_F(ImapMessengerTest, AnUpdateThatCannotStartIsReported) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  ASSERT_TRUE(prefs && accounts);
  // Local folders are guarded by the default account's password.
  nsCOMPtr<nsIMsgAccount> account;
  ASSERT_EQ(NS_OK, accounts->CreateAccount(getter_AddRefs(account)));
  // Uses the fixture's own server, so the password guard applies to the folder under test.
  account->SetIncomingServer(server);
  accounts->SetDefaultAccount(account);
  prefs->SetBoolPref("mail.password_protect_local_cache", PR_TRUE);
  accounts->SetUserNeedsToAuthenticate(PR_TRUE);
  DetachAsImap();
  // All shared state is put back before the first assertion, because a failing ASSERT leaves the
  // function at once and would pass a locked cache on to later tests. The account gives up the
  // server before it is removed, so the fixture's server is no longer tied to it.
  prefs->ClearUserPref("mail.password_protect_local_cache");
  accounts->SetUserNeedsToAuthenticate(PR_FALSE);
  accounts->SetDefaultAccount(nullptr);
  account->SetIncomingServer(nullptr);
  accounts->RemoveAccount(account);
  ASSERT_FALSE(window->Alerts().empty());
  EXPECT_EQ("deleteAttachmentFailure", window->Alerts().back());
  // No load event means the update never ran, and the deletion and the selection, which wait for
  // it, did not follow.
  EXPECT_TRUE(watcher->atLoad.empty());
  EXPECT_TRUE(commands->selected.empty());
  // Both in the folder's file: the original with its bytes, the new one.
  std::string mbox = ReadFile(dir + "/Inbox");
  EXPECT_NE(std::string::npos, mbox.find("FIRST-ATTACHMENT-BYTES"));
  EXPECT_NE(std::string::npos, mbox.find("Deleted: one.pdf"));
  EXPECT_TRUE(TmpLeftovers().empty());
}

TEST_F(MessengerTest, ASaveOfKnownLengthShowsItsProgress) {
  // Differs from the picker's CID in its last byte. The two must differ because both factories are
  // registered during this test.
  static const nsCID kTransferCID = {0x6f1c0a52, 0x3b7e, 0x4d19, {0x8a, 0x44, 0x12, 0x9e, 0x7b, 0x30, 0xc5, 0x63}};
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
    nsCOMPtr<nsITransfer> made = new RecordingTransfer();
    return made->QueryInterface(aIID, aResult);
  });
  tw::ScopedContract transfers(kTransferCID, NS_TRANSFER_CONTRACTID, factory);
  Transfers().clear();
  std::string out = dir + "-progress";
  mkdir(out.c_str(), 0700);
  std::string path = out + "/one.pdf";
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
  // Names the target file directly, so no chooser is involved. NS_OK means the save was started;
  // its outcome arrives later through events.
  ASSERT_EQ(NS_OK, messenger->SaveAttachmentToFile(file, nsCString(AttachmentUrl(keys[0], Part("1", "2")).c_str()),
                                                   nsCString(Uri(keys[0]).c_str()), nsCString("application/pdf"),
                                                   nullptr));
  ASSERT_TRUE(SpinUntil([&] { return Exists(path); }, 20000));
  // The file can exist before the transfer has been told of the end, so events run a little longer
  // before the log is read.
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ("FIRST-ATTACHMENT-BYTES", ReadFile(path));
  // The message's channel tells its length: the save is shown, typed by
  // the MIME service, with the bytes as they came and its end.
  ASSERT_EQ(1u, Transfers().size());
  const TransferLog& t = Transfers()[0];
  EXPECT_EQ("file://" + path, t.target);
  EXPECT_EQ("one.pdf", t.name);
  EXPECT_EQ("application/pdf", t.mimeType);
  EXPECT_TRUE(t.timed);
  ASSERT_FALSE(t.progress.empty());
  // The last progress report must equal the decoded size, 22 bytes, and not the size of the whole
  // message the part was taken from.
  EXPECT_EQ(int32_t(std::string("FIRST-ATTACHMENT-BYTES").size()), t.progress.back().first);
  // Comparing the whole list demands a single end notice as well as a successful one.
  EXPECT_EQ(std::vector<nsresult>{NS_OK}, t.stops);
}

TEST_F(MessengerTest, ABinHexAttachmentIsSavedThroughItsDecoder) {
  static const nsCID kDecoderCID = {0x6f1c0a52, 0x3b7e, 0x4d19, {0x8a, 0x44, 0x12, 0x9e, 0x7b, 0x30, 0xc5, 0x62}};
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
    nsCOMPtr<nsIStreamConverter> made = new LowerCaseConverter();
    return made->QueryInterface(aIID, aResult);
  });
  std::string out = dir + "-binhex";
  mkdir(out.c_str(), 0700);
  std::string uri = Uri(keys[0]);
  // One attachment is saved three times with different declared types and decoders. The middle
  // case keeps the replacement decoder registered but declares a pdf, so unchanged upper-case
  // bytes show that the type decides whether data is decoded.
  struct Case {
    const char* name;
    const char* type;
    bool standIn;
    const char* bytes;  // null: the save fails
  } cases[] = {
      {"through the decoder", "application/mac-binhex40", true, "first-attachment-bytes"},
      {"another type", "application/pdf", true, "FIRST-ATTACHMENT-BYTES"},
      // The platform's own decoder finds no BinHex file in these bytes.
      {"not BinHex at all", "application/mac-binhex40", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, so a replacement made for one case ends with it and the last case
    // meets the platform's decoder.
    std::unique_ptr<tw::ScopedContract> decoder;
    if (c.standIn)
      decoder = std::make_unique<tw::ScopedContract>(
          kDecoderCID, "@zoduvid.ezu/streamconv;1?from=application/mac-binhex40&to=*/*", factory);
    // The first three letters of the case names differ, giving thr.hqx, ano.hqx and not.hqx, so no
    // case finds a file left by another.
    std::string path = out + "/" + std::string(c.name).substr(0, 3) + ".hqx";
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
    // Alerts pile up over the whole test, so the failing case waits for the count to grow rather
    // than for the list to be non-empty.
    size_t alerts = window->Alerts().size();
    ASSERT_EQ(NS_OK, messenger->SaveAttachmentToFile(file, nsCString(AttachmentUrl(keys[0], Part("1", "2")).c_str()),
                                                     nsCString(uri.c_str()), nsCString(c.type), nullptr));
    if (c.bytes) {
      ASSERT_TRUE(SpinUntil([&] { return Exists(path); }, 20000));
      EXPECT_EQ(c.bytes, ReadFile(path));
    } else {
      // The call itself returned NS_OK for this case too, so the alert is what tells the user, and
      // the test, that decoding failed.
      ASSERT_TRUE(SpinUntil([&] { return window->Alerts().size() > alerts; }, 20000));
      EXPECT_EQ("saveAttachmentFailed", window->Alerts().back());
      EXPECT_FALSE(Exists(path)) << "nothing half-decoded is left";
    }
  }
}

TEST_F(MessengerTest, DetachSavesFilesFirstThenReferencesThem) {
  std::string out = dir + "-detached";
  mkdir(out.c_str(), 0700);
  // One answer for two files: the folder must be asked for once. A second chooser would find the
  // script empty and count as cancelled.
  ScriptedPicker::Script() = {out};
  std::string uri = Uri(keys[0]);
  std::string url1 = AttachmentUrl(keys[0], Part("1", "2")), url2 = AttachmentUrl(keys[0], Part("1", "3"));
  const char* types[] = {"application/pdf", "image/png"};
  const char* urls[] = {url1.c_str(), url2.c_str()};
  // The first name holds characters that could act as separators where file names are joined into
  // a list or a URL. The second tries to leave the chosen folder and must be reduced to two.png.
  const char* names[] = {"one,&del=1.pdf", "../two.png"};
  const char* uris[] = {uri.c_str(), uri.c_str()};
  // With the first flag true the files are written before the parts are replaced. The message may
  // lose its bytes only once they are on disk.
  ASSERT_EQ(NS_OK, messenger->DetachAllAttachments(2, types, urls, names, uris, PR_TRUE, PR_TRUE));
  ASSERT_TRUE(SpinUntil([&] { return Keys(db) != keys || !window->Alerts().empty(); }, 20000));
  EXPECT_TRUE(window->Alerts().empty());
  EXPECT_EQ("FIRST-ATTACHMENT-BYTES", ReadFile(out + "/one,&del=1.pdf"));
  EXPECT_EQ("SECOND-ATTACHMENT-BYTES", ReadFile(out + "/two.png"));
  std::vector<nsMsgKey> now = Keys(db);
  ASSERT_EQ(2u, now.size());
  std::string filed = ReadFile(dir + "/Inbox").substr(now[1]);
  EXPECT_EQ(std::string::npos, filed.find("ATTACHMENT-BYTES"));
  // Each part names its own file: the "," and "&" in the first name do
  // not split it or start another option.
  WriteFile(dir + "-filed.eml", filed.substr(filed.find('\n') + 1));
  std::string parsed = PythonReads(
      "[print(p['X-Divovid-External-Attachment-URL']) for p in m.walk() if p['X-Divovid-External-Attachment-URL']]",
      dir + "-filed.eml");
  // The comma is written as %2C and the ampersand as %26 while the equals sign stays, so the whole
  // name comes back as one URL. Each line pairs a part with its own file, in message order.
  EXPECT_EQ("file://" + out + "/one%2C%26del=1.pdf\nfile://" + out + "/two.png\n", parsed);
}

TEST_F(MessengerTest, FailedSaveDetachesNothing) {
  // The chosen folder is gone: no file can be written, so no part may be
  // replaced by a reference to one.
  ScriptedPicker::Script() = {dir + "-missing"};
  std::string uri = Uri(keys[0]);
  std::string url1 = AttachmentUrl(keys[0], Part("1", "2"));
  const char* types[] = {"application/pdf"};
  const char* urls[] = {url1.c_str()};
  const char* names[] = {"one.pdf"};
  const char* uris[] = {uri.c_str()};
  // The status is left unchecked, since the rule under test is what happens to the message: the
  // waits below give a wrong removal time to show itself before the keys and the bytes are
  // compared.
  messenger->DetachAllAttachments(1, types, urls, names, uris, PR_TRUE, PR_TRUE);
  SpinUntil([&] { return !window->Alerts().empty(); }, 20000);
  SpinUntil([] { return false; }, 300);
  EXPECT_EQ(keys, Keys(db));
  EXPECT_NE(std::string::npos, ReadFile(dir + "/Inbox").find("FIRST-ATTACHMENT-BYTES"));
}

TEST_F(MessengerTest, SaveAsWritesTheMessageAndRemembersTheFolder) {
  std::string out = dir + "-msgs";
  mkdir(out.c_str(), 0700);
  ScriptedPicker::Script() = {out + "/copy.eml"};
  // The three saves in this test make the same call, and only the chosen path differs. The
  // extension therefore selects the form: .eml gives the message source, .html a page and .txt
  // plain text.
  ASSERT_EQ(NS_OK, messenger->SaveAs(nsCString(Uri(keys[1]).c_str()), PR_TRUE, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return Exists(out + "/copy.eml"); }, 20000));
  std::string saved = ReadFile(out + "/copy.eml");
  // Checked before the later saves, each of which may add another offered name to the list.
  EXPECT_EQ(std::vector<std::string>{"plain.eml"}, ScriptedPicker::Offered());  // named by the subject
  EXPECT_NE(std::string::npos, saved.find("Subject: plain\n"));
  EXPECT_NE(std::string::npos, saved.find("just text"));
  EXPECT_EQ(std::string::npos, saved.find("with two files"));
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  nsCOMPtr<nsILocalFile> remembered;
  // What is remembered is the folder that holds the saved file, not the file itself, so the next
  // chooser can start there.
  ASSERT_EQ(NS_OK, prefs->GetComplexValue("messenger.save.dir", NS_GET_IID(nsILocalFile), getter_AddRefs(remembered)));
  nsCString path;
  remembered->GetNativePath(path);
  EXPECT_EQ(out, path.get());
  // As a page: the MIME converter's rendering.
  ScriptedPicker::Script() = {out + "/page.html"};
  ASSERT_EQ(NS_OK, messenger->SaveAs(nsCString(Uri(keys[1]).c_str()), PR_TRUE, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return Exists(out + "/page.html"); }, 20000));
  std::string page = ReadFile(out + "/page.html");
  EXPECT_NE(std::string::npos, page.find("<html")) << page;
  EXPECT_NE(std::string::npos, page.find("just text")) << page;
  // The raw header line must be absent, which tells a rendered page from message source saved
  // under an .html name.
  EXPECT_EQ(std::string::npos, page.find("Message-ID: <plain")) << page;
  // As text: the page, its markup gone.
  ScriptedPicker::Script() = {out + "/note.txt"};
  ASSERT_EQ(NS_OK, messenger->SaveAs(nsCString(Uri(keys[1]).c_str()), PR_TRUE, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return Exists(out + "/note.txt"); }, 20000));
  std::string text = ReadFile(out + "/note.txt");
  EXPECT_NE(std::string::npos, text.find("just text")) << text;
  EXPECT_NE(std::string::npos, text.find("plain")) << text;
  EXPECT_NE(std::string::npos, text.find("B <b@example.org>")) << text;
  // The tags are searched without their closing bracket, so one that carries attributes is found
  // as well.
  for (const char* tag : {"<html", "<table", "<div", "<br"}) EXPECT_EQ(std::string::npos, text.find(tag)) << text;
  // A cancelled chooser saves nothing and is no failure.
  EXPECT_EQ(NS_OK, messenger->SaveAs(nsCString(Uri(keys[1]).c_str()), PR_TRUE, nullptr, nullptr));
}

TEST_F(MessengerTest, FailedCopyKeepsOriginal) {
  // The folder busy with another operation: the copy of the new message
  // fails, and the message with its attachments must stay.
  nsCOMPtr<nsISupports> holder = do_QueryInterface(window);
  // The folder admits one operation at a time, and holding its semaphore makes the filing of the
  // new message fail. The same holder has to release it afterwards.
  ASSERT_EQ(NS_OK, inbox->AcquireSemaphore(holder));
  const std::vector<const char*> types = {"application/pdf"};
  Remove({Part("1", "2")}, types);
  // Released before the assertions, so a failing one cannot leave the folder locked for the
  // teardown.
  inbox->ReleaseSemaphore(holder);
  EXPECT_EQ(keys, Keys(db));
  ASSERT_FALSE(window->Alerts().empty());
  EXPECT_EQ("deleteAttachmentFailure", window->Alerts().back());
  EXPECT_NE(std::string::npos, ReadFile(dir + "/Inbox").find("FIRST-ATTACHMENT-BYTES"));
  EXPECT_TRUE(TmpLeftovers().empty());
}

TEST_F(MessengerTest, RefusedRemovalsChangeNothing) {
  std::string before = ReadFile(dir + "/Inbox");
  // Already deleted.
  Remove({Part("1", "2")}, {"text/x-divo-deleted"});
  // A part that is already a placeholder is recognised by its declared type, and the request is
  // refused as an invalid argument.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, result);
  // Refused confirmation.
  std::string uri = Uri(keys[0]);
  std::string url = uri + "?part=" + Part("1", "2");
  const char* t[] = {"application/pdf"};
  const char* u[] = {url.c_str()};
  const char* n[] = {"one.pdf"};
  const char* m[] = {uri.c_str()};
  window->prompt->confirmAnswer = PR_FALSE;
  // The last flag is now false, so the user is asked. Declining is a normal outcome: the call
  // returns NS_OK and changes nothing.
  EXPECT_EQ(NS_OK, messenger->DetachAllAttachments(1, t, u, n, m, PR_FALSE, PR_FALSE));
  ASSERT_EQ(1u, window->prompt->questions.size());
  EXPECT_EQ("deleteAttachments", window->prompt->questions[0]);
  // Two messages in one call.
  std::string other = Uri(keys[1]);
  const char* t2[] = {"application/pdf", "application/pdf"};
  const char* u2[] = {url.c_str(), other.c_str()};
  const char* n2[] = {"one.pdf", "x"};
  const char* m2[] = {uri.c_str(), other.c_str()};
  // One call may only concern one message, because the result is a single new message replacing a
  // single original. The arrays name two, so the whole request is refused rather than carried out
  // for the first.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, messenger->DetachAllAttachments(2, t2, u2, n2, m2, PR_FALSE, PR_TRUE));
  // A count of zero is refused as well, even though the arrays passed with it are valid.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, messenger->DetachAllAttachments(0, t2, u2, n2, m2, PR_FALSE, PR_TRUE));
  // Gives any removal that was wrongly started time to act, so that the comparisons of keys and
  // file contents mean something.
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(keys, Keys(db));
  EXPECT_EQ(before, ReadFile(dir + "/Inbox"));
}

}  // namespace
