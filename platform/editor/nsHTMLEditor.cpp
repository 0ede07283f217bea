#include "nsHTMLEditor.h"

#include "nsIArray.h"

NS_IMPL_ISUPPORTS(nsHTMLEditor, nsIEditor, nsIEditorMailSupport)

NS_IMETHODIMP nsHTMLEditor::LoadDocument(const nsAString& aSource, const nsACString& aDocumentURL) {
  nsRefPtr<nsEditorDocument> document = new nsEditorDocument(aDocumentURL);
  nsresult rv = document->Parse(aSource);
  if (NS_FAILED(rv)) return rv;
  mDocument = document;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::GetDocument(nsIDOMDocument** aDocument) {
  NS_ENSURE_ARG_POINTER(aDocument);
  *aDocument = mDocument.get();
  if (!*aDocument) return NS_ERROR_NOT_INITIALIZED;
  NS_ADDREF(*aDocument);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::OutputToString(const nsAString& aFormatType, uint32_t aFlags,
                                           nsAString& aOutputString) {
  if (!aFormatType.EqualsASCII("text/html")) return NS_ERROR_INVALID_ARG;
  aOutputString.clear();
  if (mDocument) mDocument->Serialize(aOutputString);
  return NS_OK;
}

NS_IMETHODIMP nsHTMLEditor::GetEmbeddedObjects(nsIArray** aNodeList) {
  NS_ENSURE_ARG_POINTER(aNodeList);
  *aNodeList = nullptr;
  std::vector<nsCOMPtr<nsISupports>> objects;
  if (mDocument) {
    nsresult rv = mDocument->CollectEmbeddedObjects(objects);
    if (NS_FAILED(rv)) return rv;
  }
  nsCOMPtr<nsIMutableArray> array;
  nsresult rv = NS_NewArray(getter_AddRefs(array), objects);
  if (NS_FAILED(rv)) return rv;
  array.forget(aNodeList);
  return NS_OK;
}
