/*
 * Keeps one address book open for collecting, chosen by a preference, and adds or completes its
 * cards from parsed address headers. Init registers a preference observer and opens the book, and
 * Observe opens another one when the preference changes; both go through OpenCollectionBook, which
 * sets the URI, directory and database together. CollectAddress then looks up each parsed address
 * with GetCardFromAttribute and either fills gaps in the card it finds or adds a new card to the
 * directory.
 */
#include "nsAbAddressCollector.h"
#include "nsAbRootBooks.h"

#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAddrDatabase.h"
#include "nsIMsgHeaderParser.h"
#include "nsIPrefBranch.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS2(nsAbAddressCollector, nsIAbAddressCollector, nsIObserver)

namespace {

const char kPref[] = "mail.collect_addressbook";
const char kDefaultBook[] = "divo-abmdbdirectory://abook.mab";

// Returns an empty string for a null branch, a failed read or a null value; OpenCollectionBook
// turns that into the default book. The value is copied into uri before its buffer is freed.
nsCString ReadBookPref(nsIPrefBranch* aBranch) {
  nsCString uri;
  char* value = nullptr;
  if (aBranch && NS_SUCCEEDED(aBranch->GetCharPref(kPref, &value)) && value) uri.Assign(value);
  NS_Free(value);
  return uri;
}

}  // namespace

const char* const nsAbAddressCollector::kScreenNameDomains[3] = {"aim.com", "aol.com", "cs.com"};

nsAbAddressCollector::~nsAbAddressCollector() {
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->RemoveObserver(kPref, this);
}

// Must succeed before collecting: until OpenCollectionBook has run there is no directory, so
// CollectAddress can neither find nor add a card.
nsresult nsAbAddressCollector::Init() {
  nsresult rv;
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!prefs) return NS_ERROR_FAILURE;
  rv = prefs->AddObserver(kPref, this, PR_FALSE);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefBranch> branch = do_QueryInterface(prefs);
  OpenCollectionBook(ReadBookPref(branch));
  return NS_OK;
}

// The new value is read from the subject and not from the data argument. A subject that is no
// preference branch gives an empty URI and so the default book.
NS_IMETHODIMP nsAbAddressCollector::Observe(nsISupports* aSubject, const char*, const PRUnichar*) {
  nsCOMPtr<nsIPrefBranch> branch = do_QueryInterface(aSubject);
  OpenCollectionBook(ReadBookPref(branch));
  return NS_OK;
}

void nsAbAddressCollector::OpenCollectionBook(const nsACString& aURI) {
  nsCString uri(aURI);
  if (uri.IsEmpty()) uri.Assign(kDefaultBook);
  // The comparison comes after the default is filled in, so clearing a preference that already led
  // to the default book keeps that book open.
  if (uri.Equals(mURI)) return;
  // The old book is dropped before anything can fail. Otherwise an early return below would leave
  // mURI naming one book while cards still went into another.
  mDatabase = nullptr;
  mDirectory = nullptr;
  mURI = uri;
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  if (!rdf) return;
  AbMakeConfiguredBooks(rdf);
  nsCOMPtr<nsIRDFResource> resource;
  if (NS_FAILED(rdf->GetResource(uri, getter_AddRefs(resource)))) return;
  mDirectory = do_QueryInterface(resource);
  EnsureDatabase();
}

// A book whose file is not made yet has no database; the first card added
// makes it, so the database is asked for again while it is missing.
void nsAbAddressCollector::EnsureDatabase() {
  if (mDatabase) return;
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(mDirectory);
  if (mdb) mdb->GetDatabase(getter_AddRefs(mDatabase));
}

NS_IMETHODIMP nsAbAddressCollector::GetCardFromAttribute(const char* aName, const char* aValue, nsIAbCard** aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  *aCard = nullptr;
  // Asked on each lookup because the database can appear between two addresses of the same header,
  // once the first card has been added.
  EnsureDatabase();
  if (!mDatabase) return NS_ERROR_FAILURE;
  return mDatabase->GetCardFromAttribute(mDirectory, aName, aValue, PR_FALSE, aCard);
}

// Returns true if at least one setter succeeded, which CollectAddress takes as a reason to save
// the card. "Ann Lee Smith" has its last blank at 7, giving first name "Ann Lee" and last name
// "Smith".
bool nsAbAddressCollector::SetNamesOnCard(nsIAbCard* aCard, const nsACString& aFullName) {
  bool any = NS_SUCCEEDED(aCard->SetDisplayName(NS_ConvertUTF8toUTF16(aFullName)));
  // First and last name split at the last blank; a single word sets
  // neither.
  int32_t blank = aFullName.RFindChar(' ');
  if (blank >= 0) {
    nsCString first(aFullName.substr(0, size_t(blank))), last(aFullName.substr(size_t(blank) + 1));
    if (!first.IsEmpty() && NS_SUCCEEDED(aCard->SetFirstName(NS_ConvertUTF8toUTF16(first)))) any = true;
    if (!last.IsEmpty() && NS_SUCCEEDED(aCard->SetLastName(NS_ConvertUTF8toUTF16(last)))) any = true;
  }
  return any;
}

void nsAbAddressCollector::CollectScreenName(nsIAbCard* aCard, const nsACString& aAddress) {
  int32_t at = aAddress.FindChar('@');
  if (at < 0) return;
  nsCString domain(aAddress.substr(size_t(at) + 1));
  if (domain.IsEmpty()) return;
  for (const char* d : kScreenNameDomains)
    if (domain.Equals(d)) {
      aCard->SetAimScreenName(NS_ConvertUTF8toUTF16(nsCString(aAddress.substr(0, size_t(at)))));
      return;
    }
}

// A header that can't be parsed counts as nothing to collect and returns NS_OK; only a missing
// parser service is reported as an error.
NS_IMETHODIMP nsAbAddressCollector::CollectAddress(const char* aAddresses, PRBool aCreateCard,
                                                   uint32_t aSendFormat) {
  nsresult rv;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!parser) return NS_ERROR_FAILURE;
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  if (NS_FAILED(parser->ParseHeaderAddresses(nullptr, aAddresses, &names, &addresses, &count)) || !names ||
      !addresses) {
    // Either buffer may have been set although the other is null, so both are released here.
    NS_Free(names);
    NS_Free(addresses);
    return NS_OK;
  }
  const char* name = names;
  const char* address = addresses;
  // Both buffers hold count strings one after another, each ended by a zero: in "Ann\0Bob\0" the
  // second name starts at 4. The pointers advance in the loop header so that a continue can't put
  // names and addresses out of step.
  for (PRInt32 i = 0; i < count; i++, name += strlen(name) + 1, address += strlen(address) + 1) {
    char* unquoted = nullptr;
    if (NS_FAILED(parser->UnquotePhraseOrAddr(name, PR_FALSE, &unquoted)) || !unquoted || !*address) {
      NS_Free(unquoted);
      continue;
    }
    nsCString fullName(unquoted);
    NS_Free(unquoted);
    nsCOMPtr<nsIAbCard> card;
    bool bySecond = false;
    GetCardFromAttribute("PrimaryEmail", address, getter_AddRefs(card));
    if (!card) {
      // The second address is tried only when no card has this one as its primary.
      GetCardFromAttribute("SecondEmail", address, getter_AddRefs(card));
      bySecond = card != nullptr;
    }
    if (card) {
      // A card known by its second address is left untouched, and no new card is made for that
      // address.
      if (bySecond) continue;
      bool modified = false;
      nsString display;
      card->GetDisplayName(display);
      // Names are filled in only where the display name is empty, so a name already on the card is
      // kept.
      if (display.IsEmpty() && !fullName.IsEmpty() && SetNamesOnCard(card, fullName)) modified = true;
      uint32_t format = 0;
      card->GetPreferMailFormat(&format);
      // Zero means no format on either side: a caller passing 0 changes nothing, and a format
      // already on the card is not replaced.
      if (aSendFormat != 0 && format == 0 && NS_SUCCEEDED(card->SetPreferMailFormat(aSendFormat))) modified = true;
      if (modified && mDirectory) mDirectory->ModifyCard(card);
      continue;
    }
    // Without aCreateCard the call only completes cards that exist.
    if (!aCreateCard || !mDirectory) continue;
    nsCOMPtr<nsIAbCard> fresh = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
    if (!fresh) continue;
    SetNamesOnCard(fresh, fullName);
    CollectScreenName(fresh, nsCString(address));
    // A card whose address can't be set is dropped, since later lookups by address could not find
    // it.
    if (NS_FAILED(fresh->SetPrimaryEmail(NS_ConvertUTF8toUTF16(address)))) continue;
    if (aSendFormat != 0) fresh->SetPreferMailFormat(aSendFormat);
    nsCOMPtr<nsIAbCard> added;
    mDirectory->AddCard(fresh, getter_AddRefs(added));
  }
  NS_Free(names);
  NS_Free(addresses);
  return NS_OK;
}
