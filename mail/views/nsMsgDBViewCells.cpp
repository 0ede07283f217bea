// What each cell shows: texts by column id, accessible values, the style
// properties of rows and cells, dates, labels and tags, and the custom
// column handlers. Columns are told apart by letters of their ids.
#include <algorithm>
#include <cstring>
#include <ctime>

#include "nsIAtom.h"
#include "nsIDateTimeFormat.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgTagService.h"
#include "nsIMsgThread.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringBundle.h"
#include "nsISupportsArray.h"
#include "nsComponentManagerUtils.h"
#include "nsMemory.h"
#include "nsMsgDBView.h"
#include "nsServiceManagerUtils.h"

namespace {

// Shared by all views of the process.
struct SharedState {
  // Counts InitSharedState calls not yet matched by ReleaseSharedState. The first call loads the
  // prefs and the last release puts every field back to the defaults written here.
  int views = 0;
  bool shortDate = true;
  // Values for nsDateFormatSelector, used by DateText only when shortDate is false.
  // InitSharedState replaces a default only with a pref value from 0 to 4.
  int32_t defaultSelector = 2, thisWeekSelector = 2, todaySelector = 0;
};
SharedState gShared;

const char* const kAtomNames[] = {"unread", "new", "read", "replied", "forwarded", "offline", "flagged",
                                  "imapdeleted", "attach", "hasUnread", "watch", "ignore", "ignoreSubthread",
                                  "hasimage", "junk", "notjunk", "dummy", "lc-white", "lc-black"};

void Append(nsISupportsArray* aProps, const char* aName) {
  nsCOMPtr<nsIAtom> atom = do_GetAtom(aName);
  if (atom) aProps->AppendElement(atom);
}

// A property that is missing and one that is empty both come back as "", so callers cannot tell
// them apart. The buffer handed out by the header is freed here.
std::string StringProperty(nsIMsgDBHdr* aHdr, const char* aName) {
  char* value = nullptr;
  aHdr->GetStringProperty(aName, &value);
  std::string result(value ? value : "");
  NS_Free(value);
  return result;
}

// Only the space character separates words, and runs of spaces yield no empty words: for "a  b"
// the second pass finds end equal to at, pushes nothing and moves on to "b".
std::vector<std::string> SplitSpaces(const std::string& aText) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < aText.size()) {
    size_t end = aText.find(' ', at);
    if (end == std::string::npos) end = aText.size();
    if (end > at) words.push_back(aText.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Tests one letter of a column id. The loop first makes sure that no earlier character is the
// terminator, so a short id is never read past its end: asking for position 6 of "to" stops at
// index 2 and gives false.
bool ColIs(const PRUnichar* aId, size_t aAt, char aLetter) {
  for (size_t i = 0; i < aAt; i++)
    if (!aId[i]) return false;
  return aId[aAt] == PRUnichar(aLetter);
}

}  // namespace

// Each call must be paired with one ReleaseSharedState. The count goes up before any early return,
// so the pairing holds even when the pref service is missing. Prefs are read for the first view
// only; a later change is picked up once all views are gone and a new one starts.
void nsMsgDBView::InitSharedState() {
  if (gShared.views++ > 0) return;
  for (const char* name : kAtomNames) {
    // Permanent atoms are never freed, so the pointer needs no owner and can be dropped. Looking
    // up the same name later in Append finds the existing atom.
    nsIAtom* atom = NS_NewPermanentAtom(name);
    (void)atom;
  }
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return;
  PRBool shortDate = PR_TRUE;
  if (NS_SUCCEEDED(prefs->GetBoolPref("mailnews.display.short_date", &shortDate))) gShared.shortDate = shortDate;
  // A pref that is missing or outside 0 to 4 leaves the default untouched, so the cast to
  // nsDateFormatSelector in DateText gets only values from that range.
  auto selector = [&](const char* aName, int32_t& aOut) {
    PRInt32 value = 0;
    if (NS_SUCCEEDED(prefs->GetIntPref(aName, &value)) && value >= 0 && value <= 4) aOut = value;
  };
  selector("mail.ui.display.dateformat.default", gShared.defaultSelector);
  selector("mail.ui.display.dateformat.thisweek", gShared.thisWeekSelector);
  selector("mail.ui.display.dateformat.today", gShared.todaySelector);
}

void nsMsgDBView::ReleaseSharedState() {
  // Replacing the whole struct also resets the prefs, so the next InitSharedState starts from the
  // defaults and not from values of an earlier session of views.
  if (--gShared.views == 0) gShared = SharedState();
}

// The pref names count from 1 and the array from 0: the description of label 3 lands in
// mLabelNames[2]. Each name is cleared first, so a missing service or pref leaves it empty and no
// old text survives a reread.
void nsMsgDBView::ReadLabels() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  for (int i = 0; i < 5; i++) {
    mLabelNames[i].Truncate();
    if (!prefs) continue;
    std::string name = "mailnews.labels.description." + std::to_string(i + 1);
    char* value = nullptr;
    if (NS_SUCCEEDED(prefs->GetCharPref(name.c_str(), &value)) && value)
      mLabelNames[i] = NS_ConvertUTF8toUTF16(value);
    NS_Free(value);
  }
}

// Looks the key up in the messenger bundle, then in the second one. If neither has it, the key
// itself becomes the text, so a missing translation shows up as a visible key and not as an empty
// cell.
void nsMsgDBView::LocalizedWord(const char* aKey, nsAString& aText) {
  // The bundles are created on first use and kept. If one could not be made, the next call tries
  // again for that one alone.
  if (!mMessengerBundle || !mOrvantaBundle) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    if (bundles) {
      if (!mMessengerBundle)
        bundles->CreateBundle("chrome://messenger/locale/messenger.properties", getter_AddRefs(mMessengerBundle));
      if (!mOrvantaBundle)
        bundles->CreateBundle("chrome://messenger/locale/orvanta-messenger.properties",
                              getter_AddRefs(mOrvantaBundle));
    }
  }
  nsString key = NS_ConvertUTF8toUTF16(aKey);
  for (nsIStringBundle* bundle : {mMessengerBundle.get(), mOrvantaBundle.get()}) {
    PRUnichar* text = nullptr;
    if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(key.get(), &text)) && text) {
      aText.Assign(text);
      NS_Free(text);
      return;
    }
  }
  aText = key;
}

// Fetched on first use and then kept by the view. The result may be null, which callers test for,
// and it carries no reference for the caller to release.
nsIMsgTagService* nsMsgDBView::TagService() {
  if (!mTagService) mTagService = do_GetService(NS_MSGTAGSERVICE_CONTRACTID);
  return mTagService;
}

// The ids and handlers sit in two vectors where the same index means the same column. Null is
// returned for a null id, an unknown column and a column registered with a null handler alike. The
// caller gets no reference of its own.
nsIMsgCustomColumnHandler* nsMsgDBView::HandlerFor(const PRUnichar* aColId) {
  if (!aColId) return nullptr;
  for (size_t i = 0; i < mCustomColumnIds.size(); i++)
    if (mCustomColumnIds[i] == aColId) return mCustomColumnHandlers[i];
  return nullptr;
}

void nsMsgDBView::SubjectText(nsIMsgDBHdr* aHdr, uint32_t aRowFlags, nsAString& aText) {
  nsString subject;
  aHdr->GetDecodedSubject(subject);
  aText.Truncate();
  // The prefix is decided by the row flags that the caller passes in from mFlags; the header is
  // asked only for the subject.
  if (aRowFlags & nsMsgMessageFlags::HasRe) aText.AssignLiteral("Re: ");
  aText.Append(subject);
}

void nsMsgDBView::SenderText(nsIMsgDBHdr* aHdr, bool aRecipients, nsAString& aText) {
  nsString decoded;
  if (aRecipients) aHdr->GetDecodedRecipients(decoded);
  else aHdr->GetDecodedAuthor(decoded);
  // The full decoded header is put in place first, so an absent parser, a failed parse or an empty
  // name still leaves something to show.
  aText = decoded;
  if (!mHeaderParser) mHeaderParser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (!mHeaderParser || decoded.IsEmpty()) return;
  nsCString utf8 = NS_ConvertUTF16toUTF8(decoded);
  char* names = nullptr;
  // Recipients can be a list and go to the call for several names, while the author goes to the
  // call for one.
  nsresult rv = aRecipients ? mHeaderParser->ExtractHeaderAddressNames("UTF-8", utf8.get(), &names)
                            : mHeaderParser->ExtractHeaderAddressName("UTF-8", utf8.get(), &names);
  if (NS_SUCCEEDED(rv) && names && *names) aText = NS_ConvertUTF8toUTF16(names);
  NS_Free(names);
}

// Shows a line count when mShowSizeInLines is set, otherwise whole kilobytes rounded down but at
// least 1: 2500 bytes give 2500 / 1024 = 2, and 300 bytes are first raised to 1024 and give 1.
void nsMsgDBView::SizeText(nsIMsgDBHdr* aHdr, nsAString& aText) {
  aText.Truncate();
  if (mShowSizeInLines) {
    uint32_t lines = 0;
    aHdr->GetLineCount(&lines);
    aText.AppendInt(lines);
    return;
  }
  uint32_t size = 0, flags = 0;
  aHdr->GetFlags(&flags);
  // For a partly downloaded message the "onlineSize" property takes precedence over the message
  // size. When it is absent or zero, the message size is used after all.
  if (flags & nsMsgMessageFlags::Partial) aHdr->GetUint32Property("onlineSize", &size);
  if (!size) aHdr->GetMessageSize(&size);
  if (size < 1024) size = 1024;
  nsString number;
  number.AppendInt(size / 1024);
  nsString pattern;
  LocalizedWord("kiloByteAbbreviation", pattern);
  // The pattern's one placeholder ("%d" or "%S") is filled here, never
  // handed to a printf: a translation cannot make us read arguments.
  size_t at = pattern.find(u"%d");
  if (at == nsString::npos) at = pattern.find(u"%S");
  if (at == nsString::npos) {
    aText = number;
    return;
  }
  // The placeholder is two characters long, hence the + 2. With "%d KB" and a size of 2, nothing
  // precedes it and " KB" follows, giving "2 KB".
  aText = pattern.substr(0, at) + number + pattern.substr(at + 2);
  if (!aText.IsEmpty() && aText.Last() == 0) aText.Truncate(aText.Length() - 1);
}

// Folds the numeric label into the keyword list so that tag lookups see both in one string: label
// 3 with keywords "work" gives "work $label3". Labels outside 1 to 5 add nothing.
void nsMsgDBView::KeywordsWithLabel(nsIMsgDBHdr* aHdr, nsCString& aKeywords) {
  aKeywords = StringProperty(aHdr, "keywords");
  uint32_t label = 0;
  aHdr->GetLabel(&label);
  if (label < 1 || label > 5) return;
  nsCString word("$label");
  word.AppendInt(label);
  nsCString lower;
  // The comparison is done on a lowercase copy because the word built above is lowercase. A stored
  // "$Label3" therefore counts as present, and aKeywords keeps its own spelling.
  ToLowerCase(aKeywords, lower);
  if (lower.Find(word.get()) != kNotFound) return;
  if (!aKeywords.IsEmpty()) aKeywords.Append(' ');
  aKeywords.Append(word);
}

// Joins the label's name and the names of the tags with spaces, label first and then the tags in
// keyword order. Keywords for which the tag service has no name are left out.
void nsMsgDBView::TagsText(nsIMsgDBHdr* aHdr, nsAString& aText) {
  aText.Truncate();
  if (!aHdr) return;
  std::string keywords = StringProperty(aHdr, "keywords");
  uint32_t label = 0;
  aHdr->GetLabel(&label);
  if (label >= 1 && label <= 5) {
    nsCString word("$label");
    word.AppendInt(label);
    nsCString lower;
    ToLowerCase(nsCString(keywords), lower);
    // The label's own name is used only if its "$label" keyword is absent. Otherwise the loop
    // below would find the same label through the tag service and show it twice.
    if (lower.Find(word.get()) == kNotFound) aText = mLabelNames[label - 1];
  }
  nsIMsgTagService* tags = TagService();
  if (!tags) return;
  for (const auto& key : SplitSpaces(keywords)) {
    nsString name;
    if (NS_FAILED(tags->GetTagForKey(nsCString(key), name)) || name.IsEmpty()) continue;
    if (!aText.IsEmpty()) aText.Append(PRUnichar(' '));
    aText.Append(name);
  }
}

// Goes from the header's account key to the account, to its incoming server and to that server's
// pretty name. If a step of that chain yields nothing, the raw key is shown; a message without a
// key gets an empty cell.
void nsMsgDBView::AccountText(nsIMsgDBHdr* aHdr, nsAString& aText) {
  aText.Truncate();
  if (!aHdr) return;
  char* key = nullptr;
  aHdr->GetAccountKey(&key);
  nsCString accountKey(key ? key : "");
  NS_Free(key);
  if (accountKey.IsEmpty()) return;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIMsgAccount> account;
  if (am) am->GetAccount(accountKey, getter_AddRefs(account));
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (account) account->GetIncomingServer(getter_AddRefs(server));
  if (server) server->GetPrettyName(aText);
  else aText = NS_ConvertUTF8toUTF16(accountKey);
}

// Stands in for the clock when it is not zero. The unit is microseconds, as with PR_Now, since
// DateText divides the result of Now by PR_USEC_PER_SEC.
int64_t nsMsgDBView::sNowForTesting = 0;

int64_t nsMsgDBView::Now() { return sNowForTesting ? sNowForTesting : PR_Now(); }

// Picks a format by how far the date lies from now, measured in local calendar days and not in
// spans of 24 hours. With short dates on, a localized strftime pattern is used; otherwise the
// platform's formatter with one of the shared selectors.
nsresult nsMsgDBView::DateText(nsIMsgDBHdr* aHdr, bool aReceived, nsAString& aText) {
  aText.Truncate();
  uint32_t seconds = 0;
  if (aReceived) aHdr->GetUint32Property("dateReceived", &seconds);
  // A missing or zero received date falls back to the message's own date, so the received column
  // is not filled with the epoch.
  if (!seconds) aHdr->GetDateInSeconds(&seconds);
  time_t when = time_t(seconds);
  time_t now = time_t(Now() / PR_USEC_PER_SEC);
  struct tm whenTm {}, nowTm {};
  localtime_r(&when, &whenTm);
  localtime_r(&now, &nowTm);
  // Gives local midnight aDays before today. mktime accepts a day of zero or below and rolls it
  // into the month before: on 3 March, six days ago sets the day to -3, which is 25 February in a
  // year without a leap day.
  auto midnightDaysAgo = [&](int aDays) {
    struct tm t = nowTm;
    t.tm_hour = 0;
    t.tm_min = 0;
    t.tm_sec = 0;
    t.tm_mday -= aDays;
    // Tells mktime to work out daylight saving for the target day, which can differ from today's.
    // Keeping today's value could move midnight by an hour.
    t.tm_isdst = -1;
    return mktime(&t);
  };
  // Calendar fields are compared, so a time later today still counts as today although it lies in
  // the future.
  bool today = whenTm.tm_year == nowTm.tm_year && whenTm.tm_mon == nowTm.tm_mon && whenTm.tm_mday == nowTm.tm_mday;
  bool past = when <= now;
  if (gShared.shortDate) {
    // Stays in force for dates before this year and also for dates after today, because the
    // narrower ranges below are tried only for the past.
    const char* key = "mailnews.listitem.dateformat.older";
    if (today) {
      key = "mailnews.listitem.dateformat.today";
    } else if (past) {
      struct tm jan1 = nowTm;
      jan1.tm_mon = 0;
      jan1.tm_mday = 1;
      jan1.tm_hour = jan1.tm_min = jan1.tm_sec = 0;
      jan1.tm_isdst = -1;
      // The ranges overlap, so the nearest one is tested first. On 3 January, a message from 30
      // December is newer than midnight of 28 December and gets the week format, although it
      // belongs to the previous year.
      if (when >= midnightDaysAgo(1)) key = "mailnews.listitem.dateformat.yesterday";
      else if (when >= midnightDaysAgo(6)) key = "mailnews.listitem.dateformat.thisweek";
      else if (when >= mktime(&jan1)) key = "mailnews.listitem.dateformat.thisyear";
    }
    nsString format;
    LocalizedWord(key, format);
    nsCString utf8 = NS_ConvertUTF16toUTF8(format);
    char buffer[160];
    size_t n = strftime(buffer, sizeof buffer, utf8.get(), &whenTm);
    // strftime returns 0 both for an empty result and when the text does not fit, and in the
    // latter case the buffer's contents are undefined. With a non-empty pattern this is treated as
    // failure, leaving aText empty.
    if (n == 0 && !utf8.IsEmpty()) return NS_ERROR_FAILURE;
    aText = NS_ConvertUTF8toUTF16(nsCString(buffer, n));
    return NS_OK;
  }
  if (!mDateFormatter) mDateFormatter = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  if (!mDateFormatter) return NS_ERROR_FAILURE;
  int32_t selector = gShared.defaultSelector;
  if (today) selector = gShared.todaySelector;
  else if (past && when >= midnightDaysAgo(6)) selector = gShared.thisWeekSelector;
  return mDateFormatter->FormatTime(nullptr, nsDateFormatSelector(selector), kTimeFormatNoSeconds, when, aText);
}

// The common entry check for row methods that need a header: on success the row is in range and
// *aHdr is not null, so callers may index mFlags without testing again.
nsresult nsMsgDBView::RowHeader(int32_t aRow, nsIMsgDBHdr** aHdr) {
  *aHdr = nullptr;
  // The sign is tested before the cast, since a negative row would turn into a large unsigned
  // index.
  if (aRow < 0 || !IsValidIndex(nsMsgViewIndex(aRow))) return NS_MSG_INVALID_DBVIEW_INDEX;
  if (NS_FAILED(GetMsgHdrForViewIndex(nsMsgViewIndex(aRow), aHdr)) || !*aHdr) {
    // After a failed lookup the cached key and header are dropped together, so the pair does not
    // outlast the failure.
    mCachedKey = nsMsgKey_None;
    mCachedHdr = nullptr;
    return NS_MSG_INVALID_DBVIEW_INDEX;
  }
  return NS_OK;
}

// Expects a row already checked and an id that is not empty, as GetCellText ensures; mFlags and
// mKeys are indexed without a test. The first letter picks the case, and a later one separates ids
// that share it. Unknown ids give empty text and success.
nsresult nsMsgDBView::CellText(nsIMsgDBHdr* aHdr, nsMsgViewIndex aRow, const PRUnichar* aId, nsAString& aText) {
  aText.Truncate();
  uint32_t rowFlags = mFlags[aRow];
  switch (char(aId[0])) {
    case 'a':
      if (ColIs(aId, 1, 'c')) AccountText(aHdr, aText);
      return NS_OK;
    case 'd':
      return DateText(aHdr, false, aText);
    case 'i':
      aText.AppendInt(mKeys[aRow]);
      return NS_OK;
    case 'j':
      aText = NS_ConvertUTF8toUTF16(StringProperty(aHdr, "junkscore"));
      return NS_OK;
    case 'p': {
      nsMsgPriorityValue priority = 0;
      aHdr->GetPriority(&priority);
      // Indexed directly by priority. Values 0 and 1 have no word, and the range test below keeps
      // them and anything above 6 from reaching the table.
      static const char* const kWords[] = {nullptr, nullptr, "priorityLowest", "priorityLow",
                                           "priorityNormal", "priorityHigh", "priorityHighest"};
      if (priority >= 2 && priority <= 6) LocalizedWord(kWords[priority], aText);
      return NS_OK;
    }
    case 'r':
      // Ids that start alike are split at the fourth letter: "recipient" has an i there and
      // "received" an e.
      if (ColIs(aId, 3, 'i')) SenderText(aHdr, true, aText);
      else if (ColIs(aId, 3, 'e')) return DateText(aHdr, true, aText);
      return NS_OK;
    case 's':
      if (ColIs(aId, 1, 'u')) {
        SubjectText(aHdr, rowFlags, aText);
      } else if (ColIs(aId, 1, 'e')) {
        SenderText(aHdr, false, aText);
      } else if (ColIs(aId, 1, 'i')) {
        SizeText(aHdr, aText);
      } else if (ColIs(aId, 1, 't')) {
        uint32_t flags = 0;
        aHdr->GetFlags(&flags);
        // The first match wins, so a message that is both replied to and read shows only
        // "replied". One with none of these flags stays blank.
        if (flags & nsMsgMessageFlags::Replied) LocalizedWord("replied", aText);
        else if (flags & nsMsgMessageFlags::Forwarded) LocalizedWord("forwarded", aText);
        else if (flags & nsMsgMessageFlags::New) LocalizedWord("new", aText);
        else if (flags & nsMsgMessageFlags::Read) LocalizedWord("read", aText);
      }
      return NS_OK;
    case 't':
      if (ColIs(aId, 1, 'o') || ColIs(aId, 1, 'a')) {
        if (ColIs(aId, 1, 'a')) {
          TagsText(aHdr, aText);
          return NS_OK;
        }
        // Counts belong to the thread as a whole, so they appear only on its top row and only in a
        // threaded view.
        if (Threaded() && (rowFlags & nsMsgViewRowFlags::ThreadTop)) {
          nsCOMPtr<nsIMsgThread> thread;
          if (NS_SUCCEEDED(GetThreadContainingIndex(aRow, getter_AddRefs(thread))) && thread) {
            uint32_t n = 0;
            thread->GetNumChildren(&n);
            aText.AppendInt(n);
          }
        }
      }
      return NS_OK;
    case 'u':
      // The seventh letter is tested: an id such as "unreadCol" has a C there and gets the count,
      // while one with a B is the kind CycleCell uses to toggle the read state.
      if (ColIs(aId, 6, 'C') && Threaded() && (rowFlags & nsMsgViewRowFlags::ThreadTop)) {
        nsCOMPtr<nsIMsgThread> thread;
        if (NS_SUCCEEDED(GetThreadContainingIndex(aRow, getter_AddRefs(thread))) && thread) {
          uint32_t n = 0;
          thread->GetNumUnreadChildren(&n);
          // A thread with nothing unread gets an empty cell and not a zero.
          if (n) aText.AppendInt(n);
        }
      }
      return NS_OK;
    default:
      return NS_OK;
  }
}

NS_IMETHODIMP nsMsgDBView::GetCellText(int32_t aRow, nsITreeColumn* aCol, nsAString& aText) {
  aText.Truncate();
  NS_ENSURE_ARG_POINTER(aCol);
  if (aRow < 0 || !IsValidIndex(nsMsgViewIndex(aRow))) return NS_MSG_INVALID_DBVIEW_INDEX;
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  if (!id || !id[0]) return NS_OK;
  // Custom columns are answered before the header is fetched and before the letters are looked at,
  // so a custom id may begin like a built-in one without being mistaken for it.
  if (nsIMsgCustomColumnHandler* handler = HandlerFor(id)) return handler->GetCellText(aRow, aCol, aText);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = RowHeader(aRow, getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  return CellText(hdr, nsMsgViewIndex(aRow), id, aText);
}

// For columns that show a state, the value is a word for that state, or empty when it is off.
// Columns whose case ends in break, and unknown ones, get their own id as the value.
NS_IMETHODIMP nsMsgDBView::GetCellValue(int32_t aRow, nsITreeColumn* aCol, nsAString& aValue) {
  aValue.Truncate();
  NS_ENSURE_ARG_POINTER(aCol);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rowRv = RowHeader(aRow, getter_AddRefs(hdr));
  if (NS_FAILED(rowRv)) return rowRv;
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  if (!id || !id[0]) return NS_OK;
  uint32_t flags = mFlags[aRow];
  switch (char(id[0])) {
    case 'a':
      if (!ColIs(id, 1, 'c')) {
        if (flags & nsMsgMessageFlags::Attachment) LocalizedWord("messageHasAttachment", aValue);
        return NS_OK;
      }
      break;
    case 'f':
      if (flags & nsMsgMessageFlags::Marked) LocalizedWord("messageHasFlag", aValue);
      return NS_OK;
    case 'j':
      if (!mIsNews && StringProperty(hdr, "junkscore") == "100") aValue.AssignLiteral("messageJunk");
      return NS_OK;
    case 't':
      if (ColIs(id, 1, 'h')) {
        // Only rows with children have a value here; a single message in a threaded view leaves it
        // empty.
        if (Threaded() && (flags & nsMsgViewRowFlags::HasChildren))
          LocalizedWord((flags & nsMsgViewRowFlags::Collapsed) ? "messageCollapsed" : "messageExpanded", aValue);
        return NS_OK;
      }
      break;
    case 'u':
      if (!(flags & nsMsgMessageFlags::Read)) LocalizedWord("messageUnread", aValue);
      return NS_OK;
    default:
      break;
  }
  aValue.Assign(id);
  return NS_OK;
}

// Colours the row after the top tag among keywords and label: a colour of "#FF0000" becomes the
// property "lc-FF0000".
NS_IMETHODIMP nsMsgDBView::GetRowProperties(int32_t aRow, nsISupportsArray* aProperties) {
  NS_ENSURE_ARG_POINTER(aProperties);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rowRv = RowHeader(aRow, getter_AddRefs(hdr));
  if (NS_FAILED(rowRv)) return rowRv;
  nsCString keywords;
  KeywordsWithLabel(hdr, keywords);
  if (nsIMsgTagService* tags = TagService(); tags && !keywords.IsEmpty()) {
    nsCString top, color;
    tags->GetTopKey(keywords, top);
    if (!top.IsEmpty()) tags->GetColorForKey(top, color);
    // Needs at least one character after the leading one, which substr(1) removes; an empty colour
    // must not reach substr.
    if (color.Length() > 1) Append(aProperties, ("lc-" + color.substr(1)).c_str());
  }
  // A row has no single column, so every registered handler may add its properties. Null entries
  // can occur because AddColumnHandler stores whatever it is given.
  for (const auto& handler : mCustomColumnHandlers)
    if (handler) handler->GetRowProperties(aRow, aProperties);
  return NS_OK;
}

// Nearly all properties describe the message and are added for every column, so that style rules
// can combine them freely. Only "flagged" and the handler's additions depend on the column.
NS_IMETHODIMP nsMsgDBView::GetCellProperties(int32_t aRow, nsITreeColumn* aCol, nsISupportsArray* aProperties) {
  NS_ENSURE_ARG_POINTER(aCol);
  NS_ENSURE_ARG_POINTER(aProperties);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rowRv = RowHeader(aRow, getter_AddRefs(hdr));
  if (NS_FAILED(rowRv)) return rowRv;
  uint32_t flags = mFlags[aRow];
  Append(aProperties, (flags & nsMsgMessageFlags::Read) ? "read" : "unread");
  if (flags & nsMsgMessageFlags::Replied) Append(aProperties, "replied");
  if (flags & nsMsgMessageFlags::Forwarded) Append(aProperties, "forwarded");
  if (flags & nsMsgMessageFlags::New) Append(aProperties, "new");
  if (flags & nsMsgMessageFlags::Ignored) Append(aProperties, "ignoreSubthread");
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  // A message in a local folder counts as offline unless it is partial; in other folders the
  // Offline flag must be set.
  if ((flags & nsMsgMessageFlags::Offline) || (local && !(flags & nsMsgMessageFlags::Partial)))
    Append(aProperties, "offline");
  if (flags & nsMsgMessageFlags::Attachment) Append(aProperties, "attach");
  if (mDeleteModel == 0 && (flags & nsMsgMessageFlags::ImapDeleted)) Append(aProperties, "imapdeleted");
  if (mServerTypeAtom) aProperties->AppendElement(mServerTypeAtom);
  if (!StringProperty(hdr, "imageSize").empty()) Append(aProperties, "hasimage");
  std::string junk = StringProperty(hdr, "junkscore");
  // A score of "100" gives "junk" and another non-empty score "notjunk". A message never scored
  // gets neither, so it can be styled differently from one judged good.
  if (junk == "100") Append(aProperties, "junk");
  else if (!junk.empty()) Append(aProperties, "notjunk");
  nsCString keywords;
  KeywordsWithLabel(hdr, keywords);
  if (nsIMsgTagService* tags = TagService(); tags && !keywords.IsEmpty()) {
    nsCString top, color;
    tags->GetTopKey(keywords, top);
    if (!top.IsEmpty()) tags->GetColorForKey(top, color);
    if (!color.IsEmpty()) {
      // A white tag colour selects "lc-black" and any other colour "lc-white". The exact colour
      // follows as a property of its own.
      Append(aProperties, EqualsIgnoreCase(color, NS_LITERAL_CSTRING("#FFFFFF")) ? "lc-black" : "lc-white");
      if (color.Length() > 1) Append(aProperties, ("lc-" + color.substr(1)).c_str());
    }
  }
  // Uses the stored keywords without the label added by KeywordsWithLabel, so a message with only
  // a numeric label gets its colour but no "kw-" property.
  for (const auto& word : SplitSpaces(StringProperty(hdr, "keywords"))) Append(aProperties, ("kw-" + word).c_str());
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  if (id && id[0] == 'f' && (flags & nsMsgMessageFlags::Marked)) Append(aProperties, "flagged");
  // The flags asked for here are the thread's, not the row's. An ignored thread gives "ignore" on
  // its top row, while the row's own Ignored flag gave "ignoreSubthread" above.
  if (Threaded() && (flags & nsMsgViewRowFlags::ThreadTop)) {
    nsCOMPtr<nsIMsgThread> thread;
    if (NS_SUCCEEDED(GetThreadContainingIndex(nsMsgViewIndex(aRow), getter_AddRefs(thread))) && thread) {
      uint32_t unread = 0, threadFlags = 0;
      thread->GetNumUnreadChildren(&unread);
      thread->GetFlags(&threadFlags);
      if (unread) Append(aProperties, "hasUnread");
      if (threadFlags & nsMsgMessageFlags::Watched) Append(aProperties, "watch");
      if (threadFlags & nsMsgMessageFlags::Ignored) Append(aProperties, "ignore");
    }
  }
  // Comes last, so the handler finds the built-in properties already in the array. HandlerFor
  // accepts the null id that is possible here.
  if (nsIMsgCustomColumnHandler* handler = HandlerFor(id)) handler->GetCellProperties(aRow, aCol, aProperties);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetColumnProperties(nsITreeColumn*, nsISupportsArray*) { return NS_OK; }

NS_IMETHODIMP nsMsgDBView::GetImageSrc(int32_t aRow, nsITreeColumn* aCol, nsAString& aResult) {
  aResult.Truncate();
  NS_ENSURE_ARG_POINTER(aCol);
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  if (nsIMsgCustomColumnHandler* handler = HandlerFor(id)) return handler->GetImageSrc(aRow, aCol, aResult);
  return NS_OK;
}

// Built-in columns are never editable. The result is set to false before the handler is asked, so
// it is defined even if the handler does not write to it.
NS_IMETHODIMP nsMsgDBView::IsEditable(int32_t aRow, nsITreeColumn* aCol, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aCol);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  if (nsIMsgCustomColumnHandler* handler = HandlerFor(id)) return handler->IsEditable(aRow, aCol, aResult);
  return NS_OK;
}

// Handles a click that switches a cell's state. A custom column's handler takes the click
// entirely; for the rest, the current state of the row selects the command that reverses it,
// applied to this one row and not to the selection.
NS_IMETHODIMP nsMsgDBView::CycleCell(int32_t aRow, nsITreeColumn* aCol) {
  NS_ENSURE_ARG_POINTER(aCol);
  if (aRow < 0 || !IsValidIndex(nsMsgViewIndex(aRow))) return NS_MSG_INVALID_DBVIEW_INDEX;
  const PRUnichar* id = nullptr;
  aCol->GetIdConst(&id);
  if (!id || !id[0]) return NS_OK;
  if (nsIMsgCustomColumnHandler* handler = HandlerFor(id)) return handler->CycleCell(aRow, aCol);
  nsMsgViewIndex row = nsMsgViewIndex(aRow);
  uint32_t flags = mFlags[row];
  switch (char(id[0])) {
    case 'f':
      return ApplyCommandToIndices((flags & nsMsgMessageFlags::Marked) ? nsMsgViewCommandType::unflagMessages
                                                                        : nsMsgViewCommandType::flagMessages,
                                   &row, 1);
    case 'j': {
      if (mIsNews) return NS_OK;
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (NS_FAILED(GetMsgHdrForViewIndex(row, getter_AddRefs(hdr))) || !hdr) return NS_MSG_INVALID_DBVIEW_INDEX;
      std::string score = StringProperty(hdr, "junkscore");
      // An empty score counts as not junk, as does one that parses to 0; any other number makes
      // the click clear the junk mark.
      bool junk = !score.empty() && strtoul(score.c_str(), nullptr, 10) != 0;
      return ApplyCommandToIndices(junk ? nsMsgViewCommandType::unjunk : nsMsgViewCommandType::junk, &row, 1);
    }
    case 't':
      if (ColIs(id, 1, 'h')) return ExpandAndSelectThreadByIndex(row, PR_FALSE);
      return NS_OK;
    case 'u':
      if (ColIs(id, 6, 'B')) return ApplyCommandToIndices(nsMsgViewCommandType::toggleMessageRead, &row, 1);
      return NS_OK;
    default:
      return NS_OK;
  }
}

// From here to GetProgressMode the tree interface is answered with fixed replies: actions, edits
// and drops do nothing and report success, and queries give a constant after checking the result
// pointer.
NS_IMETHODIMP nsMsgDBView::CycleHeader(nsITreeColumn*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::IsSelectable(int32_t, nsITreeColumn*, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBView::SetCellValue(int32_t, nsITreeColumn*, const nsAString&) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::SetCellText(int32_t, nsITreeColumn*, const nsAString&) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::PerformAction(const PRUnichar*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::PerformActionOnRow(const PRUnichar*, int32_t) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::PerformActionOnCell(const PRUnichar*, int32_t, nsITreeColumn*) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::IsSorted(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBView::CanDrop(int32_t, int32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDBView::Drop(int32_t, int32_t) { return NS_OK; }
NS_IMETHODIMP nsMsgDBView::GetProgressMode(int32_t, nsITreeColumn*, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nsITreeView::PROGRESS_NONE;
  return NS_OK;
}

// Registering a known id replaces its handler in place, so the two vectors keep equal length and
// matching indexes and no column is listed twice.
NS_IMETHODIMP nsMsgDBView::AddColumnHandler(const nsAString& aColumn, nsIMsgCustomColumnHandler* aHandler) {
  auto it = std::find(mCustomColumnIds.begin(), mCustomColumnIds.end(), nsString(aColumn));
  if (it == mCustomColumnIds.end()) {
    mCustomColumnIds.push_back(nsString(aColumn));
    mCustomColumnHandlers.push_back(aHandler);
  } else {
    mCustomColumnHandlers[it - mCustomColumnIds.begin()] = aHandler;
  }
  // Sort columns hold their own handler pointer. It is updated too, or sorting by this column
  // would go on with the previous handler.
  for (auto& column : mSortColumns)
    if (column.sortType == nsMsgViewSortType::byCustom && column.customId == aColumn) column.handler = aHandler;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::RemoveColumnHandler(const nsAString& aColumn) {
  auto it = std::find(mCustomColumnIds.begin(), mCustomColumnIds.end(), nsString(aColumn));
  if (it == mCustomColumnIds.end()) return NS_ERROR_FAILURE;
  // The index is taken before the first erase, which invalidates the iterator. Both vectors must
  // lose the same position, or later columns would be paired with the wrong handlers.
  size_t i = size_t(it - mCustomColumnIds.begin());
  mCustomColumnIds.erase(it);
  mCustomColumnHandlers.erase(mCustomColumnHandlers.begin() + i);
  // The sort column itself stays in the list; only its handler is cleared, so code that reads it
  // must expect null.
  for (auto& column : mSortColumns)
    if (column.sortType == nsMsgViewSortType::byCustom && column.customId == aColumn) column.handler = nullptr;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBView::GetColumnHandler(const nsAString& aColumn, nsIMsgCustomColumnHandler** aHandler) {
  NS_ENSURE_ARG_POINTER(aHandler);
  *aHandler = nullptr;
  auto it = std::find(mCustomColumnIds.begin(), mCustomColumnIds.end(), nsString(aColumn));
  // A column registered with a null handler is reported as a failure just like an unknown one, so
  // success always means a usable pointer.
  if (it == mCustomColumnIds.end() || !mCustomColumnHandlers[it - mCustomColumnIds.begin()]) return NS_ERROR_FAILURE;
  // The caller receives a reference of its own and must release it, unlike with HandlerFor.
  NS_ADDREF(*aHandler = mCustomColumnHandlers[it - mCustomColumnIds.begin()]);
  return NS_OK;
}
