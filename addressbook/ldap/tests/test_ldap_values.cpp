// Byte values, controls, the DER encoder and modifications.
#include <gtest/gtest.h>
#include <ldap.h>

#include "nsComponentManagerUtils.h"
#include "nsLDAPModule.h"
#include "nsLDAPValues.h"
#include "nsIClassInfo.h"
#include "nsMemory.h"

namespace {

// Creates a fresh object per call, asked for as interface T, so the contract passed must name a
// component that implements T.
template <class T>
nsCOMPtr<T> Make(const char* aContract) {
  EXPECT_EQ(NS_OK, NS_RegisterLDAPModule());
  nsCOMPtr<T> obj = do_CreateInstance(aContract);
  EXPECT_TRUE(obj);
  return obj;
}

// Copies the value into a string by length, so NUL bytes survive. Get hands over a buffer the
// caller must free, and an empty value comes as length 0 with a null pointer.
std::string Bytes(nsILDAPBERValue* aValue) {
  uint32_t n = 0;
  uint8_t* b = nullptr;
  EXPECT_EQ(NS_OK, aValue->Get(&n, &b));
  std::string out(reinterpret_cast<char*>(b), n);
  if (!n) {
    EXPECT_EQ(nullptr, b);
  }
  NS_Free(b);
  return out;
}

// One object is set again and again: each set must replace the bytes and the length, and going
// back to empty must leave nothing of "abc". The NUL and 0xff in the raw bytes show that values
// are neither cut nor treated as text.
TEST(LDAPValues, BERValueKeepsBytesWithTheirLength) {
  auto v = Make<nsILDAPBERValue>(NS_LDAPBERVALUE_CONTRACTID);
  EXPECT_EQ(NS_OK, v->Set(0, nullptr));
  EXPECT_EQ("", Bytes(v));
  const uint8_t raw[] = {'a', 0, 'b', 0xff};
  EXPECT_EQ(NS_OK, v->Set(4, raw));
  EXPECT_EQ(std::string("a\0b\xff", 4), Bytes(v));
  EXPECT_EQ(NS_OK, v->SetFromUTF8(nsCString("abc")));
  EXPECT_EQ("abc", Bytes(v));
  EXPECT_EQ(NS_OK, v->SetFromUTF8(nsCString()));
  EXPECT_EQ("", Bytes(v));
}

TEST(LDAPValues, BERElementEncodesDER) {
  auto e = Make<nsILDAPBERElement>(NS_LDAPBERELEMENT_CONTRACTID);
  auto v = Make<nsILDAPBERValue>(NS_LDAPBERVALUE_CONTRACTID);
  // Starting from an existing value is not supported; only a null argument gives a usable encoder.
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, e->Init(v));
  ASSERT_EQ(NS_OK, e->Init(nullptr));
  ASSERT_EQ(NS_OK, e->StartSet(nsILDAPBERElement::TAG_LBER_SET));
  uint32_t n = 0;
  ASSERT_EQ(NS_OK, e->PutString(nsCString("cn"), nsILDAPBERElement::TAG_LBER_OCTETSTRING, &n));
  // The count takes in the header: one byte of tag, one of length and two of text make 4.
  EXPECT_EQ(4u, n);
  // Closes the set opened above, which lets its length be filled in before the value is taken.
  ASSERT_EQ(NS_OK, e->PutSet(&n));
  nsCOMPtr<nsILDAPBERValue> out;
  ASSERT_EQ(NS_OK, e->GetAsValue(getter_AddRefs(out)));
  // Reads as set tag 31, length 4, then octet string tag 04, length 2 and "cn". The literal is
  // split because the "c" would otherwise be taken as another hex digit of \x02.
  EXPECT_EQ(std::string("\x31\x04\x04\x02" "cn", 6), Bytes(out));
}

// No value and an empty value are different things: a control without a value converts with length
// 0, while one holding an empty value is refused.
TEST(LDAPValues, ControlsBecomeLibraryControls) {
  struct Case {
    const char* value;  // nullptr: no value object
    nsresult rv;
  } cases[] = {{nullptr, NS_OK}, {"", NS_ERROR_NOT_IMPLEMENTED}, {"\x30\x00", NS_OK}};
  for (const auto& c : cases) {
    nsRefPtr<nsLDAPControl> ctl = new nsLDAPControl();
    ctl->SetOid(nsCString("1.2.840.113556.1.4.473"));
    ctl->SetIsCritical(PR_TRUE);
    if (c.value) {
      auto v = Make<nsILDAPBERValue>(NS_LDAPBERVALUE_CONTRACTID);
      // The length is worked out from the first byte because the two-byte value ends in NUL, which
      // strlen would not count.
      v->Set(uint32_t(c.value[0] ? 2 : 0), reinterpret_cast<const uint8_t*>(c.value));
      ctl->SetValue(v);
    }
    LDAPControl* lc = nullptr;
    EXPECT_EQ(c.rv, ctl->ToLDAPControl(&lc));
    if (NS_FAILED(c.rv)) {
      // A failed conversion leaves the output null, so there is nothing to free before moving on.
      EXPECT_EQ(nullptr, lc);
      continue;
    }
    ASSERT_TRUE(lc);
    EXPECT_STREQ("1.2.840.113556.1.4.473", lc->ldctl_oid);
    EXPECT_EQ(1, lc->ldctl_iscritical);
    EXPECT_EQ(c.value ? 2u : 0u, lc->ldctl_value.bv_len);
    // The converted control belongs to the caller and goes back through the library's own free.
    ldap_control_free(lc);
  }
}

TEST(LDAPValues, ModificationsHoldTheirValuesInOrder) {
  auto m = Make<nsILDAPModification>(NS_LDAPMODIFICATION_CONTRACTID);
  nsCOMPtr<nsIArray> values;
  // Before any values are set there is no array to return. An empty array set below counts as set,
  // and reads back with length 0.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, m->GetValues(getter_AddRefs(values)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, m->SetValues(nullptr));
  nsCOMPtr<nsIMutableArray> given;
  ASSERT_EQ(NS_OK, NS_NewArray(getter_AddRefs(given)));
  ASSERT_EQ(NS_OK, m->SetValues(given));
  ASSERT_EQ(NS_OK, m->GetValues(getter_AddRefs(values)));
  uint32_t n = 9;
  values->GetLength(&n);
  EXPECT_EQ(0u, n);

  for (const char* s : {"one", "two\xc3\xbc"}) {
    auto v = Make<nsILDAPBERValue>(NS_LDAPBERVALUE_CONTRACTID);
    v->SetFromUTF8(nsCString(s));
    given->AppendElement(v, PR_FALSE);
  }
  // Takes operation, type and values in one call, and the type and operation are read back to show
  // that none was missed.
  ASSERT_EQ(NS_OK, m->SetUpModification(nsILDAPModification::MOD_REPLACE, nsCString("cn"), given));
  int32_t op = -1;
  m->GetOperation(&op);
  EXPECT_EQ(2, op);
  nsCString type;
  m->GetType(type);
  EXPECT_EQ("cn", type);
  struct berval** list = nullptr;
  // Builds the list libldap expects: one entry per value in the array's order, ended by a null
  // pointer. The caller frees it with ber_bvecfree.
  ASSERT_EQ(NS_OK, nsLDAPModification::ToBervals(m, &list));
  ASSERT_TRUE(list && list[0] && list[1]);
  EXPECT_EQ("one", std::string(list[0]->bv_val, list[0]->bv_len));
  EXPECT_EQ("two\xc3\xbc", std::string(list[1]->bv_val, list[1]->bv_len));
  EXPECT_EQ(nullptr, list[2]);
  ber_bvecfree(list);

  // A value of another kind cannot be sent.
  nsCOMPtr<nsIMutableArray> wrong;
  NS_NewArray(getter_AddRefs(wrong));
  // A modification is itself an object that an array accepts but holds no bytes, so SetValues
  // takes it and only the conversion fails.
  wrong->AppendElement(m, PR_FALSE);
  ASSERT_EQ(NS_OK, m->SetValues(wrong));
  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, nsLDAPModification::ToBervals(m, &list));
  // The variable still held the address of the freed list, so this shows that a failing conversion
  // clears its output.
  EXPECT_EQ(nullptr, list);

  EXPECT_EQ(NS_ERROR_NULL_POINTER, m->SetUpModificationOneValue(0, nsCString("mail"), nullptr));
  auto one = Make<nsILDAPBERValue>(NS_LDAPBERVALUE_CONTRACTID);
  one->SetFromUTF8(nsCString("a@b"));
  // The single value is wrapped in an array of its own and replaces the earlier values, so
  // GetValues then finds exactly one.
  ASSERT_EQ(NS_OK, m->SetUpModificationOneValue(nsILDAPModification::MOD_DELETE, nsCString("mail"), one));
  m->GetValues(getter_AddRefs(values));
  values->GetLength(&n);
  EXPECT_EQ(1u, n);
  m->GetOperation(&op);
  EXPECT_EQ(1, op);
}

}  // namespace

namespace {

// Creates each component by its literal contract string, so a changed string or a missing
// registration fails here. Only the connection, operation and message may offer class info, and
// they must flag themselves THREADSAFE.
TEST(LDAPModule, EveryComponentIsMadeByItsContractAndTheThreadedOnesSaySo) {
  ASSERT_EQ(NS_OK, NS_RegisterLDAPModule());
  struct Case {
    const char* contract;
    bool threadSafe;
  } cases[] = {{"@zoduvid.ezu/network/ldap-connection;1", true},
               {"@zoduvid.ezu/network/ldap-operation;1", true},
               {"@zoduvid.ezu/network/ldap-message;1", true},
               {"@zoduvid.ezu/network/ldap-modification;1", false},
               {"@zoduvid.ezu/network/ldap-server;1", false},
               {"@zoduvid.ezu/network/ldap-service;1", false},
               {"@zoduvid.ezu/network/protocol;1?name=ldap", false},
               {"@zoduvid.ezu/network/ldap-url;1", false},
               {"@zoduvid.ezu/network/ldap-ber-value;1", false},
               {"@zoduvid.ezu/network/ldap-ber-element;1", false},
               {"@zoduvid.ezu/network/ldap-control;1", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contract);
    nsresult rv;
    nsCOMPtr<nsISupports> obj = do_CreateInstance(c.contract, &rv);
    ASSERT_EQ(NS_OK, rv);
    nsCOMPtr<nsIClassInfo> info = do_QueryInterface(obj);
    // Checked both ways: a component marked false that begins to offer class info fails too.
    EXPECT_EQ(c.threadSafe, info != nullptr);
    if (!info) continue;
    uint32_t flags = 0;
    info->GetFlags(&flags);
    EXPECT_TRUE(flags & nsIClassInfo::THREADSAFE);
    uint32_t n = 0;
    nsIID** ids = nullptr;
    ASSERT_EQ(NS_OK, info->GetInterfaces(&n, &ids));
    EXPECT_GE(n, 1u);
    nsCOMPtr<nsISupports> first;
    // The interface listed first must be one the object really answers to, not just a name in the
    // list.
    EXPECT_EQ(NS_OK, obj->QueryInterface(*ids[0], getter_AddRefs(first)));
    NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(n, ids);
  }
}

}  // namespace
