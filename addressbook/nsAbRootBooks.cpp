/*
 * Fetches the root directory and lists its children only for the side effect; the list itself is
 * dropped and failures are silent.
 */
#include "nsAbRootBooks.h"

#include "nsCOMPtr.h"
#include "nsIAbDirectory.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"

void AbMakeConfiguredBooks(nsIRDFService* aRDF) {
  if (!aRDF) return;
  nsCOMPtr<nsIRDFResource> root;
  if (NS_FAILED(aRDF->GetResource(nsCString("divo-abdirectory://"), getter_AddRefs(root)))) return;
  nsCOMPtr<nsIAbDirectory> dir = do_QueryInterface(root);
  nsCOMPtr<nsISimpleEnumerator> books;
  if (dir) dir->GetChildNodes(getter_AddRefs(books));
}
