/*
 * A base for undoable mail operations that doubles as a property bag. Init creates one hash
 * property bag and keeps it through two interfaces, mBag and mBag2; the property methods forward
 * to one or the other, so both see the same values. Until Init succeeds they return
 * NS_ERROR_NOT_INITIALIZED. The transaction type lives in that bag, while the message window is a
 * separate member.
 */
#include "nsMsgTxn.h"

#include "nsComponentManagerUtils.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgWindow.h"

NS_IMPL_ADDREF(nsMsgTxn)
NS_IMPL_RELEASE(nsMsgTxn)
NS_IMETHODIMP nsMsgTxn::QueryInterface(REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  void* found = nullptr;
  // Each base has its own subobject, so the cast must name the right one before the pointer
  // becomes void*. nsISupports always resolves through nsITransaction, which keeps object identity
  // comparisons valid.
  if (aIID.Equals(NS_GET_IID(nsISupports)) || aIID.Equals(NS_GET_IID(nsITransaction)))
    found = static_cast<nsITransaction*>(this);
  else if (aIID.Equals(NS_GET_IID(nsIPropertyBag)) || aIID.Equals(NS_GET_IID(nsIWritablePropertyBag)))
    found = static_cast<nsIWritablePropertyBag*>(this);
  else if (aIID.Equals(NS_GET_IID(nsIPropertyBag2)) || aIID.Equals(NS_GET_IID(nsIWritablePropertyBag2)))
    found = static_cast<nsIWritablePropertyBag2*>(this);
  *aResult = found;
  // An unknown interface leaves the result null and takes no reference.
  if (!found) return NS_NOINTERFACE;
  AddRef();
  return NS_OK;
}

nsMsgTxn::nsMsgTxn() = default;
nsMsgTxn::~nsMsgTxn() = default;

nsresult nsMsgTxn::Init() {
  mBag = do_CreateInstance(NS_HASH_PROPERTY_BAG_CONTRACTID);
  mBag2 = do_QueryInterface(mBag);
  // Both pointers are set or neither is, so checking the one a method uses is enough. Calling Init
  // again starts with a new bag and loses the stored properties.
  if (!mBag || !mBag2) {
    mBag = nullptr;
    mBag2 = nullptr;
    return NS_ERROR_OUT_OF_MEMORY;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgTxn::DoTransaction() { return NS_OK; }

NS_IMETHODIMP nsMsgTxn::GetIsTransient(PRBool* aIsTransient) {
  NS_ENSURE_ARG_POINTER(aIsTransient);
  *aIsTransient = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgTxn::Merge(nsITransaction*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }

// The bag before Init: nothing stored, nothing storable.
#define TXN_BAG(_bag) \
  if (!_bag) return NS_ERROR_NOT_INITIALIZED;

NS_IMETHODIMP nsMsgTxn::GetEnumerator(nsISimpleEnumerator** aResult) {
  TXN_BAG(mBag);
  return mBag->GetEnumerator(aResult);
}
NS_IMETHODIMP nsMsgTxn::GetEnumerator2(nsISimpleEnumerator** aResult) { return GetEnumerator(aResult); }
NS_IMETHODIMP nsMsgTxn::GetProperty(const nsAString& aName, nsIVariant** aResult) {
  TXN_BAG(mBag);
  return mBag->GetProperty(aName, aResult);
}
NS_IMETHODIMP nsMsgTxn::SetProperty(const nsAString& aName, nsIVariant* aValue) {
  TXN_BAG(mBag);
  return mBag->SetProperty(aName, aValue);
}
NS_IMETHODIMP nsMsgTxn::DeleteProperty(const nsAString& aName) {
  TXN_BAG(mBag);
  return mBag->DeleteProperty(aName);
}
NS_IMETHODIMP nsMsgTxn::HasKey(const nsAString& aName, PRBool* aResult) {
  TXN_BAG(mBag2);
  return mBag2->HasKey(aName, aResult);
}
NS_IMETHODIMP nsMsgTxn::GetPropertyAsInterface(const nsAString& aName, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  TXN_BAG(mBag2);
  // NS_ERROR_NOT_AVAILABLE, the answer for a name that is not in the bag, is passed on. A number
  // such as the one stored under "type" cannot be read as an interface and gives null with NS_OK,
  // so callers must test the pointer as well.
  nsresult rv = mBag2->GetPropertyAsInterface(aName, aIID, aResult);
  // A value that is no interface: null, not a failure.
  if (NS_FAILED(rv) && rv != NS_ERROR_NOT_AVAILABLE) {
    *aResult = nullptr;
    return NS_OK;
  }
  return rv;
}
NS_IMETHODIMP nsMsgTxn::SetPropertyAsInterface(const nsAString& aName, nsISupports* aValue) {
  TXN_BAG(mBag2);
  return mBag2->SetPropertyAsInterface(aName, aValue);
}

// Builds a getter and setter pair by pasting the type name: Int32 yields GetPropertyAsInt32 and
// SetPropertyAsInt32. The string types pass the result by reference, which is why the out type is
// a separate argument.
#define TXN_TYPED(_Name, _In, _Out)                                          \
  NS_IMETHODIMP nsMsgTxn::GetPropertyAs##_Name(const nsAString& aName, _Out aResult) { \
    TXN_BAG(mBag2);                                                          \
    return mBag2->GetPropertyAs##_Name(aName, aResult);                      \
  }                                                                          \
  NS_IMETHODIMP nsMsgTxn::SetPropertyAs##_Name(const nsAString& aName, _In aValue) { \
    TXN_BAG(mBag2);                                                          \
    return mBag2->SetPropertyAs##_Name(aName, aValue);                       \
  }
TXN_TYPED(Int32, int32_t, int32_t*)
TXN_TYPED(Uint32, uint32_t, uint32_t*)
TXN_TYPED(Int64, int64_t, int64_t*)
TXN_TYPED(Uint64, uint64_t, uint64_t*)
TXN_TYPED(Double, double, double*)
TXN_TYPED(AString, const nsAString&, nsAString&)
TXN_TYPED(ACString, const nsACString&, nsACString&)
TXN_TYPED(AUTF8String, const nsACString&, nsACString&)
TXN_TYPED(Bool, PRBool, PRBool*)
#undef TXN_TYPED
#undef TXN_BAG

nsresult nsMsgTxn::SetTransactionType(uint32_t aTxnType) {
  // Read it back with GetPropertyAsUint32 under the same name. Before Init this fails like the
  // other property methods.
  return SetPropertyAsUint32(nsString(u"type"), aTxnType);
}

nsresult nsMsgTxn::GetMsgWindow(nsIMsgWindow** aMsgWindow) {
  // Having no window is an error here, and the out pointer is then left unwritten.
  if (!aMsgWindow || !mMsgWindow) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aMsgWindow = mMsgWindow);
  return NS_OK;
}

nsresult nsMsgTxn::SetMsgWindow(nsIMsgWindow* aMsgWindow) {
  mMsgWindow = aMsgWindow;
  return NS_OK;
}

// NS_OK with false covers several cases: the key is not in the database, its header cannot be
// read, or the flag is not set. Errors are returned only for bad arguments or a database that
// cannot be obtained.
nsresult nsMsgTxn::IsMsgImapDeleted(nsIMsgFolder* aFolder, nsMsgKey aKey, PRBool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = PR_FALSE;
  NS_ENSURE_ARG_POINTER(aFolder);
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_FAILURE;
  PRBool contains = PR_FALSE;
  // Asked before fetching the header, so a message that no longer exists is an ordinary false.
  rv = db->ContainsKey(aKey, &contains);
  if (NS_FAILED(rv) || !contains) return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  rv = db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_OK;
  // Starts at zero so that the result stays false if GetFlags writes nothing. Flags of 0x200001
  // give true and 0x1 gives false; the comparison below reduces the masked bit to 0 or 1.
  uint32_t flags = 0;
  hdr->GetFlags(&flags);
  *aResult = (flags & 0x200000) != 0;
  return NS_OK;
}
