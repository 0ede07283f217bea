// The base of the undoable mail operations: a transaction of the platform's
// transaction manager carrying a writable bag of named values (among them
// its "type") and the message window of the operation. Subclasses give
// UndoTransaction and RedoTransaction.
#pragma once

#include "nsCOMPtr.h"
#include "nsIPropertyBag.h"
#include "nsIMsgWindow.h"
#include "nsITransactionManager.h"
#include "MailNewsTypes.h"

class nsIMsgFolder;

// Abstract base that is reference counted and reached through three interfaces. Both property bag
// interfaces descend from nsIPropertyBag, so that base and nsISupports occur more than once in an
// object: a plain conversion to either is ambiguous and has to go through one named base.
class nsMsgTxn : public nsITransaction, public nsIWritablePropertyBag, public nsIWritablePropertyBag2 {
 public:
  // One counter serves all the bases, so a reference taken through a bag interface also keeps the
  // transaction alive.
  NS_DECL_ISUPPORTS

  NS_IMETHOD DoTransaction() override;
  // Undo and redo are declared pure again, so a subclass lacking either cannot be instantiated.
  // DoTransaction is not pure and may be inherited as it is.
  NS_IMETHOD UndoTransaction() override = 0;
  NS_IMETHOD RedoTransaction() override = 0;
  // The transaction manager asks this after doing a transaction; a transient one is not kept for
  // undo.
  NS_IMETHOD GetIsTransient(PRBool* aIsTransient) override;
  // A true *aDidMerge tells the manager that this transaction has absorbed the other, which then
  // gets no undo entry of its own.
  NS_IMETHOD Merge(nsITransaction* aTransaction, PRBool* aDidMerge) override;

  NS_IMETHOD GetEnumerator(nsISimpleEnumerator** aResult) override;
  // A single override answers for both bag interfaces, since each inherits this method from
  // nsIPropertyBag.
  NS_IMETHOD GetProperty(const nsAString& aName, nsIVariant** aResult) override;
  NS_IMETHOD SetProperty(const nsAString& aName, nsIVariant* aValue) override;
  NS_IMETHOD DeleteProperty(const nsAString& aName) override;
  NS_IMETHOD GetPropertyAsInt32(const nsAString& aName, int32_t* aResult) override;
  NS_IMETHOD GetPropertyAsUint32(const nsAString& aName, uint32_t* aResult) override;
  NS_IMETHOD GetPropertyAsInt64(const nsAString& aName, int64_t* aResult) override;
  NS_IMETHOD GetPropertyAsUint64(const nsAString& aName, uint64_t* aResult) override;
  NS_IMETHOD GetPropertyAsDouble(const nsAString& aName, double* aResult) override;
  NS_IMETHOD GetPropertyAsAString(const nsAString& aName, nsAString& aResult) override;
  NS_IMETHOD GetPropertyAsACString(const nsAString& aName, nsACString& aResult) override;
  NS_IMETHOD GetPropertyAsAUTF8String(const nsAString& aName, nsACString& aResult) override;
  NS_IMETHOD GetPropertyAsBool(const nsAString& aName, PRBool* aResult) override;
  NS_IMETHOD GetPropertyAsInterface(const nsAString& aName, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD HasKey(const nsAString& aName, PRBool* aResult) override;
  NS_IMETHOD GetEnumerator2(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD SetPropertyAsInt32(const nsAString& aName, int32_t aValue) override;
  NS_IMETHOD SetPropertyAsUint32(const nsAString& aName, uint32_t aValue) override;
  NS_IMETHOD SetPropertyAsInt64(const nsAString& aName, int64_t aValue) override;
  NS_IMETHOD SetPropertyAsUint64(const nsAString& aName, uint64_t aValue) override;
  NS_IMETHOD SetPropertyAsDouble(const nsAString& aName, double aValue) override;
  NS_IMETHOD SetPropertyAsAString(const nsAString& aName, const nsAString& aValue) override;
  NS_IMETHOD SetPropertyAsACString(const nsAString& aName, const nsACString& aValue) override;
  NS_IMETHOD SetPropertyAsAUTF8String(const nsAString& aName, const nsACString& aValue) override;
  NS_IMETHOD SetPropertyAsBool(const nsAString& aName, PRBool aValue) override;
  NS_IMETHOD SetPropertyAsInterface(const nsAString& aName, nsISupports* aValue) override;

  // A constructor cannot return a status, which is why making the table is left to Init.
  nsMsgTxn();
  // Makes the property table; subclasses call it from their own set-up.
  nsresult Init();
  nsresult SetTransactionType(uint32_t aTxnType);
  nsresult GetMsgWindow(nsIMsgWindow** aMsgWindow);
  nsresult SetMsgWindow(nsIMsgWindow* aMsgWindow);
  // False when the folder's summary lacks the key.
  nsresult IsMsgImapDeleted(nsIMsgFolder* aFolder, nsMsgKey aKey, PRBool* aResult);

 protected:
  // Protected because Release destroys the object: callers can neither delete a transaction nor
  // put one on the stack. Virtual so that the subclass part is destroyed too.
  virtual ~nsMsgTxn();
  // SetProperty and DeleteProperty belong to this interface and the typed setters to the next one.
  // Neither inherits from the other, hence a pointer for each; both are null before Init.
  nsCOMPtr<nsIWritablePropertyBag> mBag;
  nsCOMPtr<nsIWritablePropertyBag2> mBag2;
  // An owning reference: a transaction waiting on the undo stack keeps its window alive until it
  // is destroyed or given another window.
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
};
