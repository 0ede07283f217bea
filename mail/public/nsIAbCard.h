// A person or a mailing list in an address book: the one card interface
// that compose, display, filters, importers, views and directories use.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

// Declares two separate abstract XPCOM interfaces for an address book entry: nsIAbCard carries its
// values, nsIAbMDBCard its place in a database. The string properties live in one macro list,
// which a helper macro expands into a getter and a setter apiece, so the list fixes both the names
// and the order of those virtual methods. The same values can be reached by name key through
// GetCardValue and SetCardValue. Neither interface derives from the other, so code that holds one
// must QueryInterface for the other.
class nsIStringBundle;

#define NS_ABCARDPROPERTY_CONTRACTID "@zoduvid.ezu/addressbook/cardproperty;1"
#define NS_ABCARDPROPERTY_CID \
  {0x9f43ab9d, 0x3c22, 0x4b6e, {0x8b, 0x0d, 0x52, 0x1c, 0x7e, 0x4e, 0x91, 0x3a}}

// The 51 string properties in slot order: (property, name key).
#define TW_AB_CARD_STRING_PROPERTIES(X)                                                              \
  X(FirstName, "FirstName") X(LastName, "LastName") X(PhoneticFirstName, "PhoneticFirstName")       \
  X(PhoneticLastName, "PhoneticLastName") X(DisplayName, "DisplayName") X(NickName, "NickName")     \
  X(PrimaryEmail, "PrimaryEmail") X(SecondEmail, "SecondEmail") X(WorkPhone, "WorkPhone")           \
  X(HomePhone, "HomePhone") X(FaxNumber, "FaxNumber") X(PagerNumber, "PagerNumber")                 \
  X(CellularNumber, "CellularNumber") X(WorkPhoneType, "WorkPhoneType")                             \
  X(HomePhoneType, "HomePhoneType") X(FaxNumberType, "FaxNumberType")                               \
  X(PagerNumberType, "PagerNumberType") X(CellularNumberType, "CellularNumberType")                 \
  X(HomeAddress, "HomeAddress") X(HomeAddress2, "HomeAddress2") X(HomeCity, "HomeCity")             \
  X(HomeState, "HomeState") X(HomeZipCode, "HomeZipCode") X(HomeCountry, "HomeCountry")             \
  X(WorkAddress, "WorkAddress") X(WorkAddress2, "WorkAddress2") X(WorkCity, "WorkCity")             \
  X(WorkState, "WorkState") X(WorkZipCode, "WorkZipCode") X(WorkCountry, "WorkCountry")             \
  X(JobTitle, "JobTitle") X(Department, "Department") X(Company, "Company")                         \
  X(AimScreenName, "_AimScreenName") X(AnniversaryYear, "AnniversaryYear")                          \
  X(AnniversaryMonth, "AnniversaryMonth") X(AnniversaryDay, "AnniversaryDay")                       \
  X(SpouseName, "SpouseName") X(FamilyName, "FamilyName") X(DefaultAddress, "DefaultAddress")       \
  X(Category, "Category") X(WebPage1, "WebPage1") X(WebPage2, "WebPage2") X(BirthYear, "BirthYear") \
  X(BirthMonth, "BirthMonth") X(BirthDay, "BirthDay") X(Custom1, "Custom1") X(Custom2, "Custom2")   \
  X(Custom3, "Custom3") X(Custom4, "Custom4") X(Notes, "Notes")

// The list above shapes this interface's vtable: 51 entries give 102 methods, all placed before
// GetLastModifiedDate. Adding, removing or moving an entry shifts the slots after it, and a caller
// built against the old layout would then reach the wrong method. Such a change needs a new IID
// and a rebuild of implementers and callers together.
#define NS_IABCARD_IID \
  {0x193d5026, 0x7d1e, 0x41b4, {0x9f, 0xc3, 0xc5, 0x7d, 0x4a, 0x49, 0x37, 0xf3}}

// Name formats of GenerateName.
enum : uint32_t { kAbGenerateDisplayName = 0, kAbGenerateLastFirst = 1, kAbGenerateFirstLast = 2 };
// PreferMailFormat values.
enum : uint32_t { kAbMailFormatUnknown = 0, kAbMailFormatPlaintext = 1, kAbMailFormatHTML = 2 };

// TW_AB_DECLARE_PAIR pastes only the first argument of an entry: X(FirstName, "FirstName") becomes
// GetFirstName and SetFirstName, and the key string is ignored here. Name and key differ for one
// entry, AimScreenName, whose key is "_AimScreenName", so a key can't be derived from the method
// name. The list macro stays defined after the class, while the helper is undefined once used.
class nsIAbCard : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABCARD_IID)
#define TW_AB_DECLARE_PAIR(_name, _key)                     \
  NS_IMETHOD Get##_name(nsAString& aValue) = 0;             \
  NS_IMETHOD Set##_name(const nsAString& aValue) = 0;
  TW_AB_CARD_STRING_PROPERTIES(TW_AB_DECLARE_PAIR)
#undef TW_AB_DECLARE_PAIR
  NS_IMETHOD GetLastModifiedDate(uint32_t* aDate) = 0;
  NS_IMETHOD SetLastModifiedDate(uint32_t aDate) = 0;
  NS_IMETHOD GetPopularityIndex(uint32_t* aIndex) = 0;
  NS_IMETHOD SetPopularityIndex(uint32_t aIndex) = 0;
  // The format travels as a plain uint32_t, so the compiler won't reject a number outside the
  // kAbMailFormat values 0 to 2.
  NS_IMETHOD GetPreferMailFormat(uint32_t* aFormat) = 0;
  NS_IMETHOD SetPreferMailFormat(uint32_t aFormat) = 0;
  NS_IMETHOD GetIsMailList(PRBool* aIsMailList) = 0;
  NS_IMETHOD SetIsMailList(PRBool aIsMailList) = 0;
  // A newly allocated copy the caller frees.
  NS_IMETHOD GetMailListURI(char** aURI) = 0;
  // The argument stays the caller's, unlike the getter's result, which the caller has to free.
  NS_IMETHOD SetMailListURI(const char* aURI) = 0;
  NS_IMETHOD GetAllowRemoteContent(PRBool* aAllow) = 0;
  NS_IMETHOD SetAllowRemoteContent(PRBool aAllow) = 0;
  // By name key; the value is a newly allocated UTF-16 copy.
  NS_IMETHOD GetCardValue(const char* aName, PRUnichar** aValue) = 0;
  // aValue comes without a length, so the text ends at its first zero unit.
  NS_IMETHOD SetCardValue(const char* aName, const PRUnichar* aValue) = 0;
  // The object called is the destination. aSource is seen only as an nsIAbCard, and that interface
  // has no access to the database row; an implementation that wants the row too must query aSource
  // for nsIAbMDBCard.
  NS_IMETHOD Copy(nsIAbCard* aSource) = 0;
  // The answer is in aResult; a success code says only that the comparison ran, not that the cards
  // match.
  NS_IMETHOD Equals(nsIAbCard* aCard, PRBool* aResult) = 0;
  // By XPCOM convention a char** result is allocated by the callee and freed by the caller.
  // ConvertToXMLPrintData differs: it fills a string object the caller already owns.
  NS_IMETHOD ConvertToBase64EncodedXML(char** aResult) = 0;
  NS_IMETHOD ConvertToXMLPrintData(nsAString& aResult) = 0;
  NS_IMETHOD ConvertToEscapedVCard(char** aResult) = 0;
  NS_IMETHOD GenerateName(int32_t aFormat, nsIStringBundle* aBundle, nsAString& aResult) = 0;
  // The order is a plain flag here, not one of the kAbGenerate formats. Passing
  // kAbGenerateFirstLast by mistake would hand over 2, which is nonzero and so asks for the last
  // name first.
  NS_IMETHOD GeneratePhoneticName(PRBool aLastNameFirst, nsAString& aResult) = 0;
};

class nsIAddrDatabase;

#define NS_ABMDBCARD_CONTRACTID "@zoduvid.ezu/addressbook/divo-abmdbcard;1"
#define NS_ABMDBCARD_CID \
  {0xf578a5d2, 0x1dd1, 0x11b2, {0x88, 0x41, 0xf4, 0x5c, 0xc5, 0xe7, 0x65, 0xf8}}
#define NS_IABMDBCARD_IID \
  {0x3ed862c5, 0x7007, 0x49fc, {0x88, 0x34, 0x09, 0x4e, 0x1c, 0x71, 0xba, 0xab}}

// A card that remembers the row of a .mab database it came from.
class nsIAbMDBCard : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABMDBCARD_IID)
  NS_IMETHOD GetKey(uint32_t* aKey) = 0;
  NS_IMETHOD SetKey(uint32_t aKey) = 0;
  NS_IMETHOD GetDbTableID(uint32_t* aID) = 0;
  NS_IMETHOD SetDbTableID(uint32_t aID) = 0;
  NS_IMETHOD GetDbRowID(uint32_t* aID) = 0;
  NS_IMETHOD SetDbRowID(uint32_t aID) = 0;
  // Database, table ID, row ID and key are set by separate calls, so a card can be half filled in
  // between them. A row ID means something only together with the database and table it came from;
  // change them as a group.
  NS_IMETHOD SetAbDatabase(nsIAddrDatabase* aDatabase) = 0;
  // Columns of the row that the card has no property for; the value is a
  // newly allocated copy, or null when the row has none.
  NS_IMETHOD GetStringAttribute(const char* aName, PRUnichar** aValue) = 0;
  NS_IMETHOD SetStringAttribute(const char* aName, const PRUnichar* aValue) = 0;
};
