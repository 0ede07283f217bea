// The status-bar biff and the new-mail alert, told of biff changes by the
// mail session as a folder would tell it.
#include "nsIAtom.h"
#include "nsIMsgMailSession.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStatusBarBiffManager.h"
#include "nsISupportsPrimitives.h"
#include "nsMailModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "periphery_fakes.h"

using namespace periphery;

namespace {

const nsCID kSoundCID = {0x1d0b3c61, 0x4ad1, 0x4a2b, {0x9e, 0x41, 0x5c, 0x70, 0x2f, 0x8b, 0x11, 0x01}};
const nsCID kWatcherCID = {0x1d0b3c61, 0x4ad1, 0x4a2b, {0x9e, 0x41, 0x5c, 0x70, 0x2f, 0x8b, 0x11, 0x02}};

// Keeps one entry for each notification, so comparing with the expected list catches a missing or
// repeated notification as well as a wrong state.
class BiffRecorder final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char*, const PRUnichar*) override {
    // The state is read back from the subject, so a notification that does not carry the manager
    // there is recorded as -1 and fails the comparison.
    nsCOMPtr<nsIStatusBarBiffManager> manager = do_QueryInterface(aSubject);
    int32_t state = -1;
    if (manager) manager->GetBiffState(&state);
    states.push_back(state);
    return NS_OK;
  }
  std::vector<int32_t> states;

 private:
  ~BiffRecorder() = default;
};
NS_IMPL_ISUPPORTS(BiffRecorder, nsIObserver)

class BiffTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  }
  void SetUp() override {
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    // Preferences live in a service the tests share, so these are set again before each test. The
    // sound URL is not, since type 0 does not use it.
    prefs->SetBoolPref("mail.biff.play_sound", PR_TRUE);
    prefs->SetIntPref("mail.biff.play_sound.type", 0);
    prefs->SetBoolPref("mail.biff.show_alert", PR_TRUE);
    observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    recorder = new BiffRecorder();
    // PR_FALSE asks for a strong reference, so the recorder stays registered, and alive, until
    // TearDown removes it.
    observers->AddObserver(recorder, "mail:biff-state-changed", PR_FALSE);
    session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
    broadcast = do_QueryInterface(session);
    ASSERT_TRUE(broadcast);
    biffState = do_GetAtom("BiffState");
  }
  void TearDown() override { observers->RemoveObserver(recorder, "mail:biff-state-changed"); }

  // A folder's biff state changes as the session hears it.
  void Change(nsIMsgFolder* aFolder, int32_t aOld, int32_t aNew, const char* aProperty = "BiffState") {
    // Atoms are unique per name, so the default gives the same atom as biffState, while a step can
    // pass another name to show that it is ignored.
    nsCOMPtr<nsIAtom> atom = do_GetAtom(aProperty);
    broadcast->OnItemIntPropertyChanged(aFolder, atom, aOld, aNew);
  }

  // The fakes are members, so they are in place before SetUp asks for any service, and being
  // declared first they are destroyed after the pointers below.
  ScopedFake<RecordingSound> sound{NS_SOUND_CONTRACTID, kSoundCID};
  ScopedFake<RecordingWindowWatcher> watcher{NS_WINDOWWATCHER_CONTRACTID, kWatcherCID};
  nsCOMPtr<nsIPrefBranch> prefs;
  nsCOMPtr<nsIObserverService> observers;
  nsCOMPtr<BiffRecorder> recorder;
  nsCOMPtr<nsIMsgMailSession> session;
  nsCOMPtr<nsIFolderListener> broadcast;
  nsCOMPtr<nsIAtom> biffState;
};

TEST_F(BiffTest, OneStateForTheApplicationWithItsSound) {
  nsCOMPtr<nsIStatusBarBiffManager> manager = do_CreateInstance(NS_STATUSBARBIFFMANAGER_CONTRACTID);
  ASSERT_TRUE(manager);
  int32_t state = -1;
  ASSERT_EQ(NS_OK, manager->GetBiffState(&state));
  // Neither 0 (new mail) nor 1 (no mail), so the first real state counts as a change.
  EXPECT_EQ(2, state);
  nsCOMPtr<nsIMsgFolder> folder = new NewMailFolder(1);
  struct Step {
    int32_t from, to;
    const char* property;
    std::vector<int32_t> told;
    std::vector<std::string> sounds;
  };
  // The steps build on each other. The second repeats 0 with an old value of 1 and is still
  // ignored, so the comparison is with the manager's own state and not with the old value passed
  // in.
  const Step steps[] = {
      {1, 0, "BiffState", {0}, {"system:_divo_mailbeep"}},
      {1, 0, "BiffState", {}, {}},  // the same state again: nothing
      {0, 1, "BiffState", {1}, {}},  // no mail: told, no sound
      {1, 0, "TotalMessages", {}, {}},
      {1, 2, "BiffState", {2}, {}},
  };
  for (const Step& s : steps) {
    recorder->states.clear();
    sound.object->played.clear();
    Change(folder, s.from, s.to, s.property);
    EXPECT_EQ(s.told, recorder->states) << s.from << "->" << s.to << " " << s.property;
    EXPECT_EQ(s.sounds, sound.object->played) << s.from << "->" << s.to;
  }
}

TEST_F(BiffTest, TheChosenSoundOrTheDefault) {
  // Only the file's existence matters here, since the fake sound records the URL it is given; any
  // file sure to be in the source tree would do.
  std::string existing = std::string(TW_SOURCE_DIR) + "/README.md";
  struct Case {
    const char* name;
    bool play;
    int32_t type;
    std::string url;
    std::vector<std::string> sounds;
  };
  const Case cases[] = {
      {"sound off", false, 1, "file://" + existing, {}},
      {"a file that exists", true, 1, "file://" + existing, {"url:file://" + existing}},
      {"a missing file", true, 1, "file:///nonexistent/new-mail.wav", {"system:_divo_mailbeep"}},
      {"a system sound name", true, 1, "bell", {"system:bell"}},
      {"an empty URL", true, 1, "", {"system:_divo_mailbeep"}},
      {"the system type", true, 0, "bell", {"system:_divo_mailbeep"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new manager starts at state 2, so the change to 0 counts in each case; one kept from the
    // case before would already be at 0 and play nothing.
    nsCOMPtr<nsIStatusBarBiffManager> manager = do_CreateInstance(NS_STATUSBARBIFFMANAGER_CONTRACTID);
    prefs->SetBoolPref("mail.biff.play_sound", c.play);
    prefs->SetIntPref("mail.biff.play_sound.type", c.type);
    prefs->SetCharPref("mail.biff.play_sound.url", c.url.c_str());
    sound.object->played.clear();
    nsCOMPtr<nsIMsgFolder> folder = new NewMailFolder(1);
    nsCOMPtr<nsIFolderListener> listener = do_QueryInterface(manager);
    // Told directly and not through the session, so no other listener can add to the recorded
    // sounds.
    listener->OnItemIntPropertyChanged(folder, biffState, 1, 0);
    EXPECT_EQ(c.sounds, sound.object->played);
  }
}

// Gives an empty string when the arguments are no array or the element is no string, so a wrong
// argument shows up as a failed comparison and not as a crash.
std::string ArgText(nsISupports* aArgs, uint32_t aIndex) {
  nsCOMPtr<nsIArray> array = do_QueryInterface(aArgs);
  nsCOMPtr<nsISupportsString> text;
  if (array) array->QueryElementAt(aIndex, NS_GET_IID(nsISupportsString), getter_AddRefs(text));
  nsString value;
  if (text) text->GetData(value);
  return NS_ConvertUTF16toUTF8(value).get();
}

TEST_F(BiffTest, OneAlertAtATimeUntilItEndsOrCloses) {
  nsCOMPtr<nsIObserver> alert = do_CreateInstance(NS_MESSENGEROSINTEGRATION_CONTRACTID);
  ASSERT_TRUE(alert);
  nsCOMPtr<nsIFolderListener> listener = do_QueryInterface(alert);
  nsCOMPtr<nsIMsgFolder> one = new NewMailFolder(1);
  nsCOMPtr<nsIMsgFolder> three = new NewMailFolder(3);
  // A reference to the fake's own list, so the sizes checked below grow with each window opened.
  auto& opened = watcher.object->opened;

  listener->OnItemIntPropertyChanged(one, biffState, 1, 0);
  ASSERT_EQ(1u, opened.size());
  EXPECT_EQ(NS_NEWMAILALERT_URL, opened[0].url);
  EXPECT_EQ("_blank", opened[0].name);
  EXPECT_EQ("chrome,dialog=yes,titlebar=no,popup=yes", opened[0].features);
  EXPECT_EQ("has 1 new message", ArgText(opened[0].arguments, 0));
  // Argument 0 is the text and argument 1 the folder itself, compared by identity.
  nsCOMPtr<nsIArray> args = do_QueryInterface(opened[0].arguments);
  nsCOMPtr<nsIMsgFolder> argFolder;
  args->QueryElementAt(1, NS_GET_IID(nsIMsgFolder), getter_AddRefs(argFolder));
  EXPECT_EQ(one.get(), argFolder.get());

  // While it shows, no second alert; other states open none.
  listener->OnItemIntPropertyChanged(three, biffState, 1, 0);
  listener->OnItemIntPropertyChanged(three, biffState, 0, 1);
  EXPECT_EQ(1u, opened.size());
  alert->Observe(nullptr, "alertfinished", nullptr);
  listener->OnItemIntPropertyChanged(three, biffState, 1, 0);
  ASSERT_EQ(2u, opened.size());
  EXPECT_EQ("has 3 new messages", ArgText(opened[1].arguments, 0));

  // Closing the window ends the alert too, so the next mail shows.
  watcher.object->Close(opened[1].window);
  listener->OnItemIntPropertyChanged(one, biffState, 1, 0);
  EXPECT_EQ(3u, opened.size());

  // Switched off, or a window that would not open: nothing stays showing.
  watcher.object->Close(opened[2].window);
  prefs->SetBoolPref("mail.biff.show_alert", PR_FALSE);
  listener->OnItemIntPropertyChanged(one, biffState, 1, 0);
  EXPECT_EQ(3u, opened.size());
  prefs->SetBoolPref("mail.biff.show_alert", PR_TRUE);
  // The last of the two changes after this must open window 4. Had the failed opening left the
  // alert marked as showing, that change would be dropped, as the one for three messages was
  // above.
  watcher.object->fail = true;
  listener->OnItemIntPropertyChanged(one, biffState, 1, 0);
  watcher.object->fail = false;
  listener->OnItemIntPropertyChanged(one, biffState, 1, 0);
  EXPECT_EQ(4u, opened.size());
}

}  // namespace
