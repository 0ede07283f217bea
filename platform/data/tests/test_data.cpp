#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIPropertyBag.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsIVariant.h"
#include "nsQuickSort.h"
#include "nsTObserverArray.h"

static nsCOMPtr<nsISupports> MakeString(const char* aText) {
  nsCOMPtr<nsISupportsCString> s = NS_NewSupportsCString(nsCString(aText));
  return nsCOMPtr<nsISupports>(s);
}

static nsCString TextOf(nsISupports* aObject) {
  nsCOMPtr<nsISupportsCString> s = do_QueryInterface(aObject);
  nsCString text;
  if (s) s->GetData(text);
  return text;
}

TEST(Atoms, SameTextSameObjectAcrossThreads) {
  nsCOMPtr<nsIAtom> mainAtom = do_GetAtom("FolderLoaded");
  std::vector<nsIAtom*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; i++) {
    threads.emplace_back([i, &seen] {
      for (int j = 0; j < 200; j++) {
        nsIAtom* other = NS_NewAtom(nsPrintfCString("kw-%d", j).get());
        other->Release();
      }
      seen[i] = NS_NewAtom("FolderLoaded");
    });
  }
  for (auto& t : threads) t.join();
  for (nsIAtom* a : seen) {
    EXPECT_EQ(a, mainAtom.get());
    a->Release();
  }
  nsCOMPtr<nsIAtom> wide = do_GetAtom(NS_LITERAL_STRING("FolderLoaded"));
  EXPECT_EQ(wide.get(), mainAtom.get());
  nsCOMPtr<nsIAtom> different = do_GetAtom("folderloaded");
  EXPECT_NE(different.get(), mainAtom.get());

  nsString text;
  mainAtom->ToString(text);
  EXPECT_TRUE(text.EqualsLiteral("FolderLoaded"));
  PRBool equal = PR_FALSE;
  mainAtom->Equals(NS_LITERAL_STRING("FolderLoaded"), &equal);
  EXPECT_TRUE(equal);
  const char* utf8 = nullptr;
  mainAtom->GetUTF8String(&utf8);
  EXPECT_STREQ(utf8, "FolderLoaded");
}

TEST(Atoms, NonAsciiAndNull) {
  nsCOMPtr<nsIAtom> a = do_GetAtom("lc-\xc3\xa9t\xc3\xa9");
  nsString wide;
  a->ToString(wide);
  nsCOMPtr<nsIAtom> b = do_GetAtom(wide);
  EXPECT_EQ(a.get(), b.get());
  nsCOMPtr<nsIAtom> empty = do_GetAtom(static_cast<const char*>(nullptr));
  nsCOMPtr<nsIAtom> empty2 = do_GetAtom("");
  EXPECT_EQ(empty.get(), empty2.get());
}

TEST(Array, ContractIDAndOperations) {
  nsresult rv;
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  ASSERT_EQ(rv, NS_OK);
  ASSERT_TRUE(array);
  nsCOMPtr<nsISupports> a = MakeString("a"), b = MakeString("b"), c = MakeString("c");
  EXPECT_EQ(array->AppendElement(a, PR_FALSE), NS_OK);
  EXPECT_EQ(array->AppendElement(c, PR_FALSE), NS_OK);
  EXPECT_EQ(array->InsertElementAt(b, 1, PR_FALSE), NS_OK);
  EXPECT_EQ(array->InsertElementAt(b, 9, PR_FALSE), NS_ERROR_ILLEGAL_VALUE);
  uint32_t length = 0;
  array->GetLength(&length);
  EXPECT_EQ(length, 3u);

  const char* expected[] = {"a", "b", "c"};
  for (uint32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    nsCOMPtr<nsISupportsCString> s;
    ASSERT_EQ(array->QueryElementAt(i, NS_GET_IID(nsISupportsCString), getter_AddRefs(s)), NS_OK);
    EXPECT_EQ(TextOf(s), expected[i]);
  }
  nsCOMPtr<nsISupportsPRBool> wrong;
  EXPECT_EQ(array->QueryElementAt(0, NS_GET_IID(nsISupportsPRBool), getter_AddRefs(wrong)), NS_NOINTERFACE);
  nsCOMPtr<nsISupports> none;
  EXPECT_EQ(array->QueryElementAt(3, NS_GET_IID(nsISupports), getter_AddRefs(none)), NS_ERROR_ILLEGAL_VALUE);

  uint32_t index = 99;
  EXPECT_EQ(array->IndexOf(0, c, &index), NS_OK);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(array->IndexOf(0, MakeString("c"), &index), NS_ERROR_FAILURE);

  // The enumerator walks a snapshot: clearing during the walk is safe.
  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(array->Enumerate(getter_AddRefs(e)), NS_OK);
  array->Clear();
  nsCString walked;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    walked += TextOf(item);
  }
  EXPECT_EQ(walked, "abc");
  array->GetLength(&length);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(array->RemoveElementAt(0), NS_ERROR_ILLEGAL_VALUE);
  EXPECT_EQ(array->ReplaceElementAt(a, 2, PR_FALSE), NS_OK);
  array->GetLength(&length);
  EXPECT_EQ(length, 3u);
}

TEST(SupportsArray, OperationsAndBounds) {
  nsresult rv;
  nsCOMPtr<nsISupportsArray> array = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID, &rv);
  ASSERT_EQ(rv, NS_OK);
  nsCOMPtr<nsISupports> a = MakeString("a"), b = MakeString("b"), c = MakeString("c");
  array->AppendElement(a);
  array->AppendElement(b);
  array->AppendElement(a);
  EXPECT_EQ(array->IndexOf(a), 0);
  EXPECT_EQ(array->IndexOf(c), -1);
  EXPECT_EQ(array->RemoveLastElement(a), NS_OK);
  EXPECT_EQ(array->InsertElementAt(c, 0), NS_OK);
  EXPECT_EQ(array->ReplaceElementAt(c, 5), NS_ERROR_ILLEGAL_VALUE);
  uint32_t count = 0;
  array->Count(&count);
  ASSERT_EQ(count, 3u);
  nsCString joined;
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsISupports> item;
    ASSERT_EQ(array->GetElementAt(i, getter_AddRefs(item)), NS_OK);
    joined += TextOf(item);
  }
  EXPECT_EQ(joined, "cab");
  nsCOMPtr<nsISupports> item;
  EXPECT_EQ(array->GetElementAt(3, getter_AddRefs(item)), NS_ERROR_ILLEGAL_VALUE);
  EXPECT_FALSE(item);
  EXPECT_EQ(array->RemoveElement(b), NS_OK);
  EXPECT_EQ(array->RemoveElement(b), NS_ERROR_FAILURE);
  EXPECT_EQ(array->RemoveElementAt(7), NS_ERROR_ILLEGAL_VALUE);
  nsCOMPtr<nsISupportsArray> copy;
  ASSERT_EQ(array->Clone(getter_AddRefs(copy)), NS_OK);
  array->AppendElements(array);
  array->Count(&count);
  EXPECT_EQ(count, 4u);
  copy->Count(&count);
  EXPECT_EQ(count, 2u);
}

TEST(Variant, ConversionTable) {
  struct Row {
    const char* name;
    std::function<void(nsIWritableVariant*)> set;
    nsresult int32Rv;
    int32_t int32Value;
    const char* text;  // nullptr: text conversion fails
  };
  const Row rows[] = {
      {"int32", [](nsIWritableVariant* v) { v->SetAsInt32(-42); }, NS_OK, -42, "-42"},
      {"uint32 big", [](nsIWritableVariant* v) { v->SetAsUint32(4000000000u); }, NS_ERROR_LOSS_OF_SIGNIFICANT_DATA, 0,
       "4000000000"},
      {"int64 small", [](nsIWritableVariant* v) { v->SetAsInt64(123456); }, NS_OK, 123456, "123456"},
      {"bool", [](nsIWritableVariant* v) { v->SetAsBool(PR_TRUE); }, NS_OK, 1, "true"},
      {"double", [](nsIWritableVariant* v) { v->SetAsDouble(2.0); }, NS_OK, 2, "2"},
      {"string number", [](nsIWritableVariant* v) { v->SetAsAString(NS_LITERAL_STRING(" 17 ")); }, NS_OK, 17,
       " 17 "},
      {"string word", [](nsIWritableVariant* v) { v->SetAsAString(NS_LITERAL_STRING("abc")); },
       NS_ERROR_CANNOT_CONVERT_DATA, 0, "abc"},
      {"utf8", [](nsIWritableVariant* v) { v->SetAsAUTF8String(nsCString("-5")); }, NS_OK, -5, "-5"},
      {"empty", [](nsIWritableVariant* v) { v->SetAsEmpty(); }, NS_ERROR_CANNOT_CONVERT_DATA, 0, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    nsCOMPtr<nsIWritableVariant> v = do_CreateInstance(NS_VARIANT_CONTRACTID);
    ASSERT_TRUE(v);
    row.set(v);
    int32_t i = 0;
    EXPECT_EQ(v->GetAsInt32(&i), row.int32Rv);
    if (row.int32Rv == NS_OK) {
      EXPECT_EQ(i, row.int32Value);
    }
    nsCString text;
    nsresult rv = v->GetAsAUTF8String(text);
    if (row.text) {
      EXPECT_EQ(rv, NS_OK);
      EXPECT_EQ(text, row.text);
    } else {
      EXPECT_TRUE(NS_FAILED(rv));
    }
  }
}

TEST(Variant, StringsAndInterfaces) {
  nsCOMPtr<nsIWritableVariant> v = do_CreateInstance(NS_VARIANT_CONTRACTID);
  ASSERT_TRUE(v);
  v->SetAsAString(NS_ConvertUTF8toUTF16("caf\xc3\xa9"));
  nsCString utf8, latin1;
  v->GetAsAUTF8String(utf8);
  EXPECT_EQ(utf8, "caf\xc3\xa9");
  v->GetAsACString(latin1);
  EXPECT_EQ(latin1, "caf\xe9");
  PRBool b = PR_TRUE;
  v->SetAsACString(nsCString("false"));
  EXPECT_EQ(v->GetAsBool(&b), NS_OK);
  EXPECT_FALSE(b);

  nsCOMPtr<nsISupports> s = MakeString("x");
  v->SetAsISupports(s);
  nsCOMPtr<nsISupports> back;
  EXPECT_EQ(v->GetAsISupports(getter_AddRefs(back)), NS_OK);
  EXPECT_EQ(back.get(), s.get());
  int32_t i = 0;
  EXPECT_EQ(v->GetAsInt32(&i), NS_ERROR_CANNOT_CONVERT_DATA);

  v->SetWritable(PR_FALSE);
  EXPECT_EQ(v->SetAsInt32(1), NS_ERROR_OBJECT_IS_IMMUTABLE);

  nsCOMPtr<nsIWritableVariant> copy = do_CreateInstance(NS_VARIANT_CONTRACTID);
  EXPECT_EQ(copy->SetFromVariant(v), NS_OK);
  uint16_t type = 0;
  copy->GetDataType(&type);
  EXPECT_EQ(type, nsIDataType::VTYPE_INTERFACE);
}

TEST(PropertyBag, TypedSettersGettersAndEnumeration) {
  nsCOMPtr<nsIWritablePropertyBag2> bag = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID);
  ASSERT_TRUE(bag);
  bag->SetPropertyAsInt32(NS_LITERAL_STRING("count"), 7);
  bag->SetPropertyAsAString(NS_LITERAL_STRING("name"), NS_LITERAL_STRING("Inbox"));
  bag->SetPropertyAsBool(NS_LITERAL_STRING("flag"), PR_TRUE);
  bag->SetPropertyAsInt32(NS_LITERAL_STRING("count"), 8);  // replaces

  int32_t count = 0;
  EXPECT_EQ(bag->GetPropertyAsInt32(NS_LITERAL_STRING("count"), &count), NS_OK);
  EXPECT_EQ(count, 8);
  nsCString text;
  EXPECT_EQ(bag->GetPropertyAsAUTF8String(NS_LITERAL_STRING("count"), text), NS_OK);
  EXPECT_EQ(text, "8");
  EXPECT_EQ(bag->GetPropertyAsInt32(NS_LITERAL_STRING("missing"), &count), NS_ERROR_NOT_AVAILABLE);
  PRBool has = PR_FALSE;
  bag->HasKey(NS_LITERAL_STRING("flag"), &has);
  EXPECT_TRUE(has);

  nsCOMPtr<nsIWritablePropertyBag> writable = do_QueryInterface(bag);
  ASSERT_TRUE(writable);
  EXPECT_EQ(writable->DeleteProperty(NS_LITERAL_STRING("flag")), NS_OK);
  EXPECT_EQ(writable->DeleteProperty(NS_LITERAL_STRING("flag")), NS_ERROR_FAILURE);

  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(bag->GetEnumerator(getter_AddRefs(e)), NS_OK);
  nsString names;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIProperty> prop = do_QueryInterface(item);
    ASSERT_TRUE(prop);
    nsString name;
    prop->GetName(name);
    names += name;
    names += u",";
  }
  EXPECT_TRUE(names.EqualsLiteral("count,name,"));
}

TEST(ObserverArray, WalkToleratesRemovalAndAppend) {
  nsTObserverArray<int> listeners;
  for (int i = 0; i < 5; i++) listeners.AppendElement(i);
  std::vector<int> seen;
  {
    nsTObserverArray<int>::ForwardIterator iter(listeners);
    while (iter.HasMore()) {
      int v = iter.GetNext();
      seen.push_back(v);
      if (v == 1) {
        listeners.RemoveElement(1);  // the current one
        listeners.RemoveElement(3);  // one ahead
        listeners.RemoveElement(0);  // one behind
        listeners.AppendElement(9);
      }
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 4, 9}));
  EXPECT_EQ(listeners.Length(), 3u);

  seen.clear();
  {
    nsTObserverArray<int>::EndLimitedIterator iter(listeners);
    while (iter.HasMore()) {
      int v = iter.GetNext();
      seen.push_back(v);
      listeners.AppendElement(100 + v);
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 9}));
  // Clearing during a walk ends it.
  seen.clear();
  {
    nsTObserverArray<int>::ForwardIterator iter(listeners);
    while (iter.HasMore()) {
      seen.push_back(iter.GetNext());
      listeners.Clear();
    }
  }
  EXPECT_EQ(seen.size(), 1u);
}

struct SortItem {
  int key;
  int order;
};

TEST(QuickSort, StableOnEqualKeys) {
  std::vector<SortItem> items;
  for (int i = 0; i < 100; i++) items.push_back({(i * 37) % 5, i});
  NS_QuickSort(items.data(), uint32_t(items.size()), sizeof(SortItem),
               [](const void* a, const void* b, void*) {
                 return static_cast<const SortItem*>(a)->key - static_cast<const SortItem*>(b)->key;
               },
               nullptr);
  for (size_t i = 1; i < items.size(); i++) {
    SCOPED_TRACE(i);
    ASSERT_LE(items[i - 1].key, items[i].key);
    if (items[i - 1].key == items[i].key) {
      EXPECT_LT(items[i - 1].order, items[i].order);
    }
  }
  NS_QuickSort(nullptr, 0, 4, nullptr, nullptr);  // harmless
}

TEST(Base64, RoundTripsAndRejectsBadInput) {
  const char* inputs[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\x00\xff\x10"};
  const char* encoded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "AP8Q"};
  for (size_t i = 0; i < sizeof(inputs) / sizeof(inputs[0]); i++) {
    SCOPED_TRACE(i);
    nsCString binary(inputs[i], i == 7 ? 3 : strlen(inputs[i]));
    nsCString out, back;
    EXPECT_EQ(NS_Base64Encode(binary, out), NS_OK);
    EXPECT_EQ(out, encoded[i]);
    EXPECT_EQ(NS_Base64Decode(out, back), NS_OK);
    EXPECT_EQ(back, binary);
  }
  nsCString out;
  EXPECT_EQ(NS_Base64Decode(nsCString("Zm9v\r\nYmFy"), out), NS_OK);
  EXPECT_EQ(out, "foobar");
  const char* bad[] = {"Zm9", "Zm9v!", "Z===", "Zg==Zg=="};
  for (const char* b : bad) {
    SCOPED_TRACE(b);
    EXPECT_EQ(NS_Base64Decode(nsCString(b), out), NS_ERROR_ILLEGAL_VALUE);
    EXPECT_TRUE(out.empty());
  }
}
