/*
 * Holds one server's junk-mail settings, keeps its junk folder flagged and writes the junk log.
 * Initialize fills the members from the server's values and ends in UpdateJunkFolderState, which
 * works out the folder's URI, unflags the former folder and has the new one made, with this object
 * as the URL listener. The setters merely store, so a changed target reaches the folders at the
 * next Initialize. LogJunkHit builds its text and passes it to LogJunkString, which writes to the
 * stream that GetLogStream opens on demand. A few getters answer from application-wide preferences
 * instead of members.
 */
#include "nsSpamSettings.h"

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDateTimeFormat.h"
#include "nsIFileStreams.h"
#include "nsIMsgDBHdr.h"
#include "nsIStringBundle.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// Written once, at the start of an empty log. The declared charset matches the UTF-8 that
// LogJunkHit produces.
const char kLogHead[] = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>";
// A single bit (1 << 30) of the folder flags, set by FlagJunkFolder and cleared by
// UpdateJunkFolderState when the junk folder changes.
const uint32_t kJunkFlag = 0x40000000;

// The log module is created on first use, so loading the library runs no initialiser for it.
PRLogModuleInfo* SpamLog() {
  static PRLogModuleInfo* sModule = PR_NewLogModule("MsgSpam");
  return sModule;
}

// A missing preference service and a preference without a value both read as false, so the
// features asked about here are off unless switched on.
PRBool GlobalBool(const char* aName) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool value = PR_FALSE;
  if (!prefs || NS_FAILED(prefs->GetBoolPref(aName, &value))) return PR_FALSE;
  return value;
}

}  // namespace

// Only works out the path; the log file is not created until GetLogStream needs it. If the profile
// directory cannot be had, mLogFile stays null and GetLogStream fails.
nsSpamSettings::nsSpamSettings() {
  nsCOMPtr<nsIFile> file;
  if (NS_SUCCEEDED(NS_GetSpecialDirectory(NS_APP_USER_PROFILE_50_DIR, getter_AddRefs(file))) &&
      NS_SUCCEEDED(file->AppendNative(NS_LITERAL_CSTRING("junklog.html"))))
    mLogFile = do_QueryInterface(file);
}

// Closes whichever stream is current, including one handed in through SetLogStream.
nsSpamSettings::~nsSpamSettings() {
  if (mLogStream) mLogStream->Close();
}

NS_IMPL_ISUPPORTS(nsSpamSettings, nsISpamSettings, nsIUrlListener)

#define TW_SPAM_INT(_name, _member)                                           \
  NS_IMETHODIMP nsSpamSettings::Get##_name(int32_t* aValue) {                 \
    NS_ENSURE_ARG_POINTER(aValue);                                            \
    *aValue = _member;                                                        \
    return NS_OK;                                                             \
  }                                                                           \
  NS_IMETHODIMP nsSpamSettings::Set##_name(int32_t aValue) {                  \
    _member = aValue;                                                         \
    return NS_OK;                                                             \
  }
#define TW_SPAM_BOOL(_name, _member)                                          \
  NS_IMETHODIMP nsSpamSettings::Get##_name(PRBool* aValue) {                  \
    NS_ENSURE_ARG_POINTER(aValue);                                            \
    *aValue = _member;                                                        \
    return NS_OK;                                                             \
  }                                                                           \
  NS_IMETHODIMP nsSpamSettings::Set##_name(PRBool aValue) {                   \
    _member = aValue;                                                         \
    return NS_OK;                                                             \
  }
#define TW_SPAM_STRING(_name, _member)                                        \
  NS_IMETHODIMP nsSpamSettings::Get##_name(nsACString& aValue) {              \
    aValue = _member;                                                         \
    return NS_OK;                                                             \
  }                                                                           \
  NS_IMETHODIMP nsSpamSettings::Set##_name(const nsACString& aValue) {        \
    _member = aValue;                                                         \
    return NS_OK;                                                             \
  }

TW_SPAM_INT(Level, mLevel)
TW_SPAM_BOOL(MoveOnSpam, mMoveOnSpam)
TW_SPAM_INT(MoveTargetMode, mMoveTargetMode)
TW_SPAM_STRING(ActionTargetAccount, mActionTargetAccount)
TW_SPAM_STRING(ActionTargetFolder, mActionTargetFolder)
TW_SPAM_BOOL(Purge, mPurge)
TW_SPAM_INT(PurgeInterval, mPurgeInterval)
TW_SPAM_BOOL(UseWhiteList, mUseWhiteList)
TW_SPAM_STRING(WhiteListAbURI, mWhiteListAbURI)
TW_SPAM_BOOL(UseServerFilter, mUseServerFilter)
TW_SPAM_INT(ServerFilterTrustFlags, mServerFilterTrustFlags)

NS_IMETHODIMP nsSpamSettings::GetServerFilterName(nsACString& aValue) {
  aValue = mServerFilterName;
  return NS_OK;
}

// Drops the cached file along with the old name; otherwise GetServerFilterFile would go on
// returning the file of the previous filter.
NS_IMETHODIMP nsSpamSettings::SetServerFilterName(const nsACString& aValue) {
  mServerFilterName = aValue;
  mServerFilterFile = nullptr;
  return NS_OK;
}

// Read from a global preference at each call, so the answer is the same for all servers and
// follows changes at once. Clone and Initialize have nothing to copy for it.
NS_IMETHODIMP nsSpamSettings::GetMarkAsReadOnSpam(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = GlobalBool("mail.spam.markAsReadOnSpam");
  return NS_OK;
}

NS_IMETHODIMP nsSpamSettings::GetManualMark(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = GlobalBool("mail.spam.manualMark");
  return NS_OK;
}

NS_IMETHODIMP nsSpamSettings::GetManualMarkMode(int32_t* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // The value is set to 0 explicitly because a failed GetIntPref need not have written to it.
  if (!prefs || NS_FAILED(prefs->GetIntPref("mail.spam.manualMarkMode", aValue))) *aValue = 0;
  return NS_OK;
}

NS_IMETHODIMP nsSpamSettings::GetLoggingEnabled(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = GlobalBool("mail.spam.logging.enabled");
  return NS_OK;
}

// Accepts 1 to 255 bytes without a leading dot, control characters or path separators. "filter1"
// passes, "../x" fails on its first character and "a/b" on the slash. The loop uses unsigned char
// so that UTF-8 bytes from 0x80 up pass; as signed values they would be below 0x20 and be refused.
bool nsSpamSettings::IsLeafName(const nsACString& aName) {
  if (aName.IsEmpty() || aName.First() == '.' || aName.Length() > 255) return false;
  for (unsigned char c : aName)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return false;
  return true;
}

// Answers NS_OK with a null file when the name is not a leaf name or no directory holds the file,
// so callers must test the pointer. Only a hit is cached; after a miss the next call searches
// again.
NS_IMETHODIMP nsSpamSettings::GetServerFilterFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  if (!mServerFilterFile && IsLeafName(mServerFilterName)) {
    nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
    nsCOMPtr<nsISimpleEnumerator> dirs;
    if (dirService)
      dirService->Get("ISPDL", NS_GET_IID(nsISimpleEnumerator), getter_AddRefs(dirs));
    PRBool more = PR_FALSE;
    // The first directory that holds the file wins, so the order of the enumerator decides between
    // files of the same name.
    while (dirs && NS_SUCCEEDED(dirs->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(dirs->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsIFile> dir = do_QueryInterface(item);
      nsCOMPtr<nsIFile> file;
      // AppendNative changes the object it is called on, so the leaf is appended to a copy and the
      // enumerated directory object stays as it was.
      if (!dir || NS_FAILED(dir->Clone(getter_AddRefs(file)))) continue;
      // For the name "filter1" this looks for "filter1.sfd".
      nsCString leaf(mServerFilterName);
      leaf.AppendLiteral(".sfd");
      file->AppendNative(leaf);
      PRBool exists = PR_FALSE;
      file->Exists(&exists);
      if (exists) {
        mServerFilterFile = do_QueryInterface(file);
        break;
      }
    }
  }
  NS_IF_ADDREF(*aFile = mServerFilterFile);
  return NS_OK;
}

// In folder mode the stored folder URI is returned as it stands, even when empty. In the other
// modes the account URI gets "/Junk" appended: account X gives X/Junk. An empty result with NS_OK
// means that no junk folder is configured, and UpdateJunkFolderState relies on that.
NS_IMETHODIMP nsSpamSettings::GetSpamFolderURI(nsACString& aURI) {
  aURI.Truncate();
  if (mMoveTargetMode == MOVE_TARGET_MODE_FOLDER) {
    aURI = mActionTargetFolder;
    return NS_OK;
  }
  if (mActionTargetAccount.IsEmpty()) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIRDFResource> resource;
  rv = rdf->GetResource(mActionTargetAccount, getter_AddRefs(resource));
  if (NS_FAILED(rv)) return rv;
  // The RDF service hands out a resource for any URI, so success above proves little. The query
  // for nsIMsgFolder tells whether the account URI stands for a folder.
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
  if (!folder) return NS_ERROR_UNEXPECTED;
  aURI = mActionTargetAccount;
  aURI.AppendLiteral("/Junk");
  return NS_OK;
}

// Runs in a fixed order: compute the URI, unflag the former folder, remember the new URI, then
// make and flag the folder. A failure to compute the URI leaves flags and state untouched.
nsresult nsSpamSettings::UpdateJunkFolderState() {
  nsCString uri;
  nsresult rv = GetSpamFolderURI(uri);
  if (NS_FAILED(rv)) return rv;
  // Moving from folder A to folder B clears the flag on A, so that the two do not both carry it.
  // This happens even when moving spam is switched off. An unchanged URI skips the step.
  if (!mCurrentJunkFolderURI.IsEmpty() && mCurrentJunkFolderURI != uri) {
    nsCOMPtr<nsIMsgFolder> old;
    if (NS_SUCCEEDED(GetExistingFolder(mCurrentJunkFolderURI, getter_AddRefs(old))) && old) old->ClearFlag(kJunkFlag);
  }
  // Must be stored before the folder is requested: OnStopRunningUrl may run inside that call, and
  // FlagJunkFolder reads the URI from this member.
  mCurrentJunkFolderURI = uri;
  // With moving off or no target there is nothing to create, but the former folder has already
  // lost its flag.
  if (!mMoveOnSpam || uri.IsEmpty()) return NS_OK;
  // Local folders are made at once, IMAP ones when their URL ends: either
  // way OnStopRunningUrl flags the new folder; one already there is
  // flagged here.
  rv = GetOrCreateFolder(uri, this);
  if (NS_FAILED(rv)) {
    PR_LOG(SpamLog(), PR_LOG_ALWAYS, ("(%p) junk folder %s not made: 0x%08x", this, uri.get(), unsigned(rv)));
    return rv;
  }
  FlagJunkFolder();
  return NS_OK;
}

// May run twice for one update, from the listener and from UpdateJunkFolderState. That does no
// harm, since setting the same bit again changes nothing. A folder that is not found is passed
// over silently.
void nsSpamSettings::FlagJunkFolder() {
  if (mCurrentJunkFolderURI.IsEmpty()) return;
  nsCOMPtr<nsIMsgFolder> folder;
  if (NS_SUCCEEDED(GetExistingFolder(mCurrentJunkFolderURI, getter_AddRefs(folder))) && folder)
    folder->SetFlag(kJunkFlag);
}

NS_IMETHODIMP nsSpamSettings::OnStartRunningUrl(nsIURI*) { return NS_OK; }

// A failed creation leaves the folder unflagged and is still answered with NS_OK.
NS_IMETHODIMP nsSpamSettings::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  if (NS_FAILED(aExitCode)) {
    // Made at once (no URL), the failure is also returned and logged above.
    if (aUrl)
      PR_LOG(SpamLog(), PR_LOG_ALWAYS,
             ("(%p) junk folder %s not made: 0x%08x", this, mCurrentJunkFolderURI.get(), unsigned(aExitCode)));
    return NS_OK;
  }
  FlagJunkFolder();
  return NS_OK;
}

// Values are applied one by one, not as a unit. If a read fails, the settings before it are
// already replaced, the later ones keep their old values and the junk folder is not updated.
NS_IMETHODIMP nsSpamSettings::Initialize(nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  int32_t i;
  PRBool b;
  nsCString s;
  nsresult rv;
// Has to be a macro: _setter is pasted in after the getter has run, so SetLevel(i) sees the
// freshly read i. A function would evaluate that argument before the read. It also allows i, b and
// s to be reused for each setting.
#define TW_READ(_getter, _pref, _value, _setter) \
  rv = aServer->_getter(_pref, _value);          \
  if (NS_FAILED(rv)) return rv;                  \
  rv = _setter;                                  \
  if (NS_FAILED(rv)) return rv;
  TW_READ(GetIntValue, "spamLevel", &i, SetLevel(i))
  TW_READ(GetBoolValue, "moveOnSpam", &b, SetMoveOnSpam(b))
  TW_READ(GetIntValue, "moveTargetMode", &i, SetMoveTargetMode(i))
  TW_READ(GetCharValue, "spamActionTargetAccount", s, SetActionTargetAccount(s))
  TW_READ(GetCharValue, "spamActionTargetFolder", s, SetActionTargetFolder(s))
  TW_READ(GetBoolValue, "useWhiteList", &b, SetUseWhiteList(b))
  TW_READ(GetCharValue, "whiteListAbURI", s, SetWhiteListAbURI(s))
  TW_READ(GetBoolValue, "purgeSpam", &b, SetPurge(b))
  TW_READ(GetIntValue, "purgeSpamInterval", &i, SetPurgeInterval(i))
  TW_READ(GetBoolValue, "useServerFilter", &b, SetUseServerFilter(b))
#undef TW_READ
  if (NS_SUCCEEDED(aServer->GetCharValue("serverFilterName", s))) SetServerFilterName(s);
  // Failure here ends Initialize, whereas a failed read of the filter name just above merely keeps
  // the former name.
  rv = aServer->GetIntValue("serverFilterTrustFlags", &i);
  if (NS_FAILED(rv)) return rv;
  SetServerFilterTrustFlags(i);
  // Comes last because it depends on the target mode, both targets and the move setting read
  // above.
  return UpdateJunkFolderState();
}

// Copies the stored settings through the other object's interface. The current junk folder URI and
// the log stream are not taken over, and UpdateJunkFolderState is not called, so no folder is
// created or flagged.
NS_IMETHODIMP nsSpamSettings::Clone(nsISpamSettings* aOther) {
  NS_ENSURE_ARG_POINTER(aOther);
  aOther->GetLevel(&mLevel);
  aOther->GetMoveOnSpam(&mMoveOnSpam);
  aOther->GetMoveTargetMode(&mMoveTargetMode);
  aOther->GetActionTargetAccount(mActionTargetAccount);
  aOther->GetActionTargetFolder(mActionTargetFolder);
  aOther->GetPurge(&mPurge);
  aOther->GetPurgeInterval(&mPurgeInterval);
  aOther->GetUseWhiteList(&mUseWhiteList);
  aOther->GetWhiteListAbURI(mWhiteListAbURI);
  aOther->GetUseServerFilter(&mUseServerFilter);
  // Goes through a local and the setter, not straight into the member, so that the cached filter
  // file is dropped as well.
  nsCString name;
  aOther->GetServerFilterName(name);
  SetServerFilterName(name);
  aOther->GetServerFilterTrustFlags(&mServerFilterTrustFlags);
  return NS_OK;
}

// The junk log.

NS_IMETHODIMP nsSpamSettings::GetLogStream(nsIOutputStream** aStream) {
  // Opens the log on first use and then returns the same stream to each caller. Since it is
  // shared, a caller should release it but not close it.
  NS_ENSURE_ARG_POINTER(aStream);
  if (!mLogStream) {
    if (!mLogFile) return NS_ERROR_FAILURE;
    nsresult rv;
    nsCOMPtr<nsIFileOutputStream> stream = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    // Appended to, never rewritten: write, create, append.
    rv = stream->Init(mLogFile, 0x02 | 0x08 | 0x10, 0600, 0);
    if (NS_FAILED(rv)) return rv;
    // A newly created file has size 0 and gets the head first; a log with content is continued
    // without a second head.
    PRInt64 size = 0;
    mLogFile->GetFileSize(&size);
    if (size == 0) {
      uint32_t written = 0;
      rv = stream->Write(kLogHead, sizeof(kLogHead) - 1, &written);
      if (NS_FAILED(rv)) return rv;
    }
    // Cached only once the head is written, so a failure before this point makes the next call
    // start afresh.
    mLogStream = stream;
  }
  NS_ADDREF(*aStream = mLogStream);
  return NS_OK;
}

// Takes over the given stream in place of the current one, which is closed. Passing null closes
// the log, and the next GetLogStream opens the file again.
NS_IMETHODIMP nsSpamSettings::SetLogStream(nsIOutputStream* aStream) {
  if (mLogStream) mLogStream->Close();
  mLogStream = aStream;
  return NS_OK;
}

// Writes one paragraph per call. With logging off it returns NS_OK before the file is opened, so
// no log file appears.
NS_IMETHODIMP nsSpamSettings::LogJunkString(const char* aString) {
  NS_ENSURE_ARG_POINTER(aString);
  PRBool enabled = PR_FALSE;
  GetLoggingEnabled(&enabled);
  if (!enabled) return NS_OK;
  nsCOMPtr<nsIOutputStream> stream;
  nsresult rv = GetLogStream(getter_AddRefs(stream));
  if (NS_FAILED(rv)) return rv;
  // Authors and subjects come from the messages, so markup in them must show as text: "<b>" goes
  // into the log as "&lt;b&gt;".
  char* escaped = MsgEscapeHTML(aString);
  if (!escaped) return NS_ERROR_OUT_OF_MEMORY;
  std::string text = "<p>\n";
  text += escaped;
  text += "</p>\n";
  NS_Free(escaped);
  uint32_t written = 0;
  rv = stream->Write(text.data(), uint32_t(text.size()), &written);
  // The stream stays open between entries; flushing lets the entry reach the file without waiting
  // for a close.
  if (NS_SUCCEEDED(rv)) rv = stream->Flush();
  return rv;
}

// Checks the preference itself, although LogJunkString does so again, to spare the formatting and
// the bundle lookup when logging is off.
NS_IMETHODIMP nsSpamSettings::LogJunkHit(nsIMsgDBHdr* aHdr, PRBool aMoved) {
  NS_ENSURE_ARG_POINTER(aHdr);
  PRBool enabled = PR_FALSE;
  GetLoggingEnabled(&enabled);
  if (!enabled) return NS_OK;

  PRTime date = 0;
  aHdr->GetDate(&date);
  nsString dateText;
  nsCOMPtr<nsIDateTimeFormat> formatter = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  // Without a formatter the date stays empty and the entry is still written.
  if (formatter) formatter->FormatPRTime(nullptr, kDateFormatShort, kTimeFormatSeconds, date, dateText);
  // The header decodes its own fields, with its charset.
  nsString authorText, subjectText;
  aHdr->GetDecodedAuthor(authorText);
  aHdr->GetDecodedSubject(subjectText);

  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (!bundles) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIStringBundle> bundle;
  rv = bundles->CreateBundle("chrome://messenger/locale/filter.properties", getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;

  // The order author, subject, date has to fit the placeholders of the localized string. The array
  // only borrows the buffers, so the three strings must outlive the call.
  const PRUnichar* detectParams[] = {authorText.get(), subjectText.get(), dateText.get()};
  PRUnichar* detect = nullptr;
  rv = bundle->FormatStringFromName(u"junkLogDetectStr", detectParams, 3, &detect);
  if (NS_FAILED(rv)) return rv;
  nsString entry;
  // Adopt takes ownership of the buffer, so it must not be freed here, unlike the move text below,
  // which is copied and then freed.
  entry.Adopt(detect);
  entry.AppendLiteral("\n");
  if (aMoved) {
    nsCString messageId, junkUri;
    aHdr->GetMessageId(getter_Copies(messageId));
    GetSpamFolderURI(junkUri);
    // Named variables keep the converted text alive; pointers taken from temporaries would dangle
    // by the time the string is formatted.
    NS_ConvertUTF8toUTF16 id(messageId), uri(junkUri);
    const PRUnichar* moveParams[] = {id.get(), uri.get()};
    PRUnichar* move = nullptr;
    rv = bundle->FormatStringFromName(u"logMoveStr", moveParams, 2, &move);
    if (NS_FAILED(rv)) return rv;
    entry.Append(move);
    NS_Free(move);
    entry.AppendLiteral("\n");
  }
  return LogJunkString(NS_ConvertUTF16toUTF8(entry).get());
}
