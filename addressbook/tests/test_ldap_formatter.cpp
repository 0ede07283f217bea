// The LDAP completion formatter over a fake entry, the error items, and
// the filters the directory query makes of expressions.
#include <map>
#include "AbTestUtils.h"
#include "nsAbLDAPAutoCompFormatter.h"
#include "nsAbLDAPDirectoryQuery.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbDirectoryQuery.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIAutoComplete.h"
#include "nsILDAPMessage.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

// The included stubs fill in the rest of the message interface, so a fake has to override just the
// method its test depends on.
class StubMessage : public nsILDAPMessage {
 public:
#include "nsILDAPMessage_stubs.inc"
};

// An entry with the given attributes, each with one value.
class FakeEntry final : public StubMessage {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeEntry(std::map<std::string, std::u16string> aValues) : mValues(std::move(aValues)) {}
  // Names match without regard to case, as LDAP attribute names do. The array and its string are
  // allocated with the XPCOM allocator because the caller owns and frees them. A missing attribute
  // returns an LDAP failure with a count of 0 and a null array.
  NS_IMETHOD GetValues(const char* aAttr, uint32_t* aCount, PRUnichar*** aValues) override {
    for (auto& [name, value] : mValues) {
      if (strcasecmp(name.c_str(), aAttr)) continue;
      *aValues = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*)));
      (*aValues)[0] = NS_strdup(value.c_str());
      *aCount = 1;
      return NS_OK;
    }
    *aCount = 0;
    *aValues = nullptr;
    return NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 0x10);
  }

 private:
  // Private, so that the object can be destroyed only through Release and not on the stack.
  ~FakeEntry() = default;
  std::map<std::string, std::u16string> mValues;
};
NS_IMPL_ISUPPORTS(FakeEntry, nsILDAPMessage)

class LDAPFormatter : public AbTest {
 protected:
  // A null argument leaves the formatter's built-in format in place, whereas an empty string is
  // set as a format of its own.
  nsCOMPtr<nsIAbLDAPAutoCompFormatter> Formatter(const char16_t* aName, const char16_t* aAddress,
                                                 const char16_t* aComment) {
    nsCOMPtr<nsIAbLDAPAutoCompFormatter> f = do_CreateInstance(NS_ABLDAPAUTOCOMPFORMATTER_CONTRACTID);
    EXPECT_TRUE(f);
    if (aName) f->SetNameFormat(nsString(aName));
    if (aAddress) f->SetAddressFormat(nsString(aAddress));
    if (aComment) f->SetCommentFormat(nsString(aComment));
    return f;
  }
  // Flattens an item to "value|comment|class" for one comparison. A null comment shows as "<no
  // comment>", which keeps it apart from an empty one. The two raw strings belong to the caller
  // and are freed after copying.
  static std::string Item(nsIAutoCompleteItem* aItem) {
    if (!aItem) return "<none>";
    nsString value;
    aItem->GetValue(value);
    PRUnichar* comment = nullptr;
    aItem->GetComment(&comment);
    char* className = nullptr;
    aItem->GetClassName(&className);
    std::string out = AbUTF8(value) + "|" + (comment ? AbUTF8(nsString(comment)) : "<no comment>") + "|" +
                      (className ? className : "");
    NS_Free(comment);
    NS_Free(className);
    return out;
  }
};

TEST_F(LDAPFormatter, FormatsFillPlaceholdersAndKeepEscapedCharacters) {
  // "[attr]" is optional and becomes empty when missing, so "[givenName] [sn]" without a given
  // name leaves " Smith". "{attr}" is required: its absence fails the name or address, but merely
  // drops a comment. A backslash keeps the next character literal, so a lone one at the end is
  // invalid, like an unclosed bracket. Control characters become one space each, which turns
  // "\r\n" into two.
  struct Case {
    const char16_t* name;
    const char16_t* address;
    const char16_t* comment;
    std::map<std::string, std::u16string> entry;
    nsresult rv;
    const char* item;
  } cases[] = {
      {nullptr, nullptr, nullptr, {{"cn", u"Carol Smith"}, {"mail", u"carol@example.com"}}, NS_OK,
       "Carol Smith <carol@example.com>||remote-abook"},
      {u"[givenName] [sn]", nullptr, nullptr, {{"sn", u"Smith"}, {"mail", u"s@example.com"}}, NS_OK,
       " Smith <s@example.com>||remote-abook"},
      {nullptr, nullptr, u"[o]\\[x\\]", {{"cn", u"Ann"}, {"mail", u"a@example.com"}, {"o", u"Acme"}}, NS_OK,
       "Ann <a@example.com>|Acme[x]|remote-abook"},
      {nullptr, nullptr, nullptr, {{"cn", u"No Mail"}}, NS_ERROR_UNEXPECTED, "<none>"},
      {u"[cn", nullptr, nullptr, {{"cn", u"x"}, {"mail", u"x@example.com"}}, NS_ERROR_INVALID_ARG, "<none>"},
      {u"x\\", nullptr, nullptr, {{"cn", u"x"}, {"mail", u"x@example.com"}}, NS_ERROR_INVALID_ARG, "<none>"},
      // A comment that fails is left out; the item stands.
      {nullptr, nullptr, u"{o}", {{"cn", u"Bo"}, {"mail", u"bo@example.com"}}, NS_OK,
       "Bo <bo@example.com>|<no comment>|remote-abook"},
      // Directory data cannot add header lines to a recipient.
      {nullptr, nullptr, u"[o]",
       {{"cn", u"A\r\nBcc: x@evil.example"}, {"mail", u"a@example.com\nCc: y@evil.example"}, {"o", u"O\tK\x01"}},
       NS_OK, "\"A  Bcc: x@evil.example\" <\"a\"@example.com Cc: y@evil.example>|O K |remote-abook"},
  };
  for (const Case& c : cases) {
    auto f = Formatter(c.name, c.address, c.comment);
    nsCOMPtr<nsILDAPMessage> entry = new FakeEntry(c.entry);
    nsCOMPtr<nsIAutoCompleteItem> item;
    EXPECT_EQ(c.rv, f->Format(entry, getter_AddRefs(item))) << c.item;
    EXPECT_EQ(c.item, Item(item));
  }
}

TEST_F(LDAPFormatter, AttributesAreNamedOnceInOrder) {
  // "[CN]" repeats "[cn]" in another case and is not listed again, and the escaped brackets around
  // x name no attribute. The order follows the formats: name, address, comment.
  auto f = Formatter(u"[cn]", u"{mail}", u"[o]\\[x\\] [CN]");
  uint32_t count = 0;
  char** names = nullptr;
  ASSERT_EQ(NS_OK, f->GetAttributes(&count, &names));
  std::string joined;
  for (uint32_t i = 0; i < count; i++) joined += std::string(i ? "," : "") + names[i];
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, names);
  EXPECT_EQ("cn,mail,o", joined);
  // Formats without a placeholder need no attribute, and that is reported as an error rather than
  // as an empty list.
  auto none = Formatter(u"plain", u"text", u"");
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, none->GetAttributes(&count, &names));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, f->GetAttributes(nullptr, &names));
}

TEST_F(LDAPFormatter, ErrorItemsNameThePhaseAndTheCode) {
  auto f = Formatter(nullptr, nullptr, nullptr);
  // The state selects the phase named in the item: 0 connecting, 2 logging in, 3 searching. A
  // status from the LDAP module shows its plain code, here 32; other statuses are shown whole in
  // hex. State 7 has no text, and its empty value marks the case that must fail.
  struct Case {
    int32_t state;
    nsresult status;
    const char* value;
    const char* codeText;
  } cases[] = {
      {3, NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_LDAP, 32), "<Could not search the directory>", "Error code 32: "},
      {0, NS_ERROR_UNKNOWN_HOST, "<Could not connect to the directory server>", "Error code 0x804b001e: "},
      {2, NS_OK, "<Could not log in to the directory server>", "Error code 0x0: "},
      {7, NS_OK, "", ""},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIAutoCompleteItem> item;
    nsresult rv = f->FormatException(c.state, c.status, getter_AddRefs(item));
    if (!*c.value) {
      EXPECT_TRUE(NS_FAILED(rv)) << c.state;
      continue;
    }
    ASSERT_EQ(NS_OK, rv) << c.state;
    nsString value;
    item->GetValue(value);
    EXPECT_EQ(c.value, AbUTF8(value));
    char* className = nullptr;
    item->GetClassName(&className);
    EXPECT_STREQ("remote-err", className);
    NS_Free(className);
    // The longer explanation travels as the item's parameter, a string object. Only its beginning,
    // the code, is compared here.
    nsCOMPtr<nsISupports> param;
    item->GetParam(getter_AddRefs(param));
    nsCOMPtr<nsISupportsString> alert = do_QueryInterface(param);
    ASSERT_TRUE(alert);
    nsString text;
    alert->GetData(text);
    EXPECT_EQ(0u, AbUTF8(text).rfind(c.codeText, 0)) << AbUTF8(text);
  }
  nsCOMPtr<nsIAutoCompleteItem> item;
  // For a known network error the text also gives the reason and a hint on what to check, both
  // looked up by a part of their wording.
  ASSERT_EQ(NS_OK, f->FormatException(3, NS_ERROR_UNKNOWN_HOST, getter_AddRefs(item)));
  nsCOMPtr<nsISupports> param;
  item->GetParam(getter_AddRefs(param));
  nsCOMPtr<nsISupportsString> alert = do_QueryInterface(param);
  nsString text;
  alert->GetData(text);
  EXPECT_NE(std::string::npos, AbUTF8(text).find("host name could not be found")) << AbUTF8(text);
  EXPECT_NE(std::string::npos, AbUTF8(text).find("Check the directory's host name")) << AbUTF8(text);
}

// Expressions as filters: the table, typed text escaped, unmapped
// properties left out, and the forms that have no filter.
TEST_F(LDAPFormatter, ExpressionsBecomeEscapedFilters) {
  nsCOMPtr<nsIAbLDAPAttributeMapService> maps = do_GetService(NS_ABLDAPATTRIBUTEMAPSERVICE_CONTRACTID);
  nsCOMPtr<nsIAbLDAPAttributeMap> map;
  // The branch has no settings of its own here, so the map holds the default attributes, such as
  // DisplayName to cn.
  maps->GetMapForPrefBranch(nsCString("ldap_2.servers.x"), getter_AddRefs(map));
  // Flag 1 translates properties through the map and drops unmapped ones; 3 keeps those under
  // their own name; 0 uses the names as typed. LDAP has no strict comparison, so lt and gt become
  // "<=" and ">=". Negated operators wrap the plain form in "(!...)", and regex, having no
  // counterpart, is left out.
  struct Case {
    const char* query;
    uint32_t flags;
    nsresult rv;
    const char* filter;
  } cases[] = {
      {"(and(DisplayName,c,smith)(PrimaryEmail,bw,j))", 1, NS_OK, "(&(cn=*smith*)(mail=j*))"},
      {"(or(DisplayName,!c,x)(DisplayName,=,x)(DisplayName,!=,x))", 1, NS_OK, "(|(!(cn=*x*))(cn=x)(!(cn=x)))"},
      {"(or(DisplayName,ew,x)(DisplayName,lt,x)(DisplayName,gt,x)(DisplayName,~=,x)(DisplayName,regex,x))", 1, NS_OK,
       "(|(cn=*x)(cn<=x)(cn>=x)(cn~=x))"},
      {"(and(DisplayName,c,a*b%28c%29d%5Ce))", 1, NS_OK, "(&(cn=*a\\2ab\\28c\\29d\\5ce*))"},
      {"(and(Unmapped,c,x)(DisplayName,c,y))", 1, NS_OK, "(&(cn=*y*))"},
      {"(and(Unmapped,c,x)(DisplayName,c,y))", 3, NS_OK, "(&(Unmapped=*x*)(cn=*y*))"},
      {"(and(DisplayName,c,y))", 0, NS_OK, "(&(DisplayName=*y*))"},
      {"(and(card:nsIAbCard,=,x))", 1, NS_OK, ""},
      {"(not(DisplayName,c,a)(DisplayName,c,b))", 1, NS_ERROR_FAILURE, ""},
  };
  for (const Case& c : cases) {
    nsCOMPtr<nsIAbBooleanExpression> expression;
    ASSERT_EQ(NS_OK, ConvertQueryStringToExpression(c.query, getter_AddRefs(expression))) << c.query;
    nsCString filter;
    EXPECT_EQ(c.rv, nsAbLDAPDirectoryQuery::ConvertExpressionToFilter(expression, map, c.flags, filter)) << c.query;
    // The filter is compared on success only. An empty one can be a success too, as for the
    // expression that matches any card.
    if (NS_SUCCEEDED(c.rv)) {
      EXPECT_EQ(c.filter, filter) << c.query;
    }
  }
}

}  // namespace
