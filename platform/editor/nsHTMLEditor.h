// The compose window's editor as the headless build has it: a document
// loaded from HTML, its attributes changeable, written back out.
#pragma once
#include "nsCOMPtr.h"
#include "nsEditorDocument.h"
#include "nsIEditor.h"
#include "nsIEditorMailSupport.h"

class nsHTMLEditor final : public nsIEditor, public nsIEditorMailSupport {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD LoadDocument(const nsAString& aSource, const nsACString& aDocumentURL) override;
  NS_IMETHOD GetDocument(nsIDOMDocument** aDocument) override;
  NS_IMETHOD OutputToString(const nsAString& aFormatType, uint32_t aFlags, nsAString& aOutputString) override;
  NS_IMETHOD GetEmbeddedObjects(nsIArray** aNodeList) override;

 private:
  ~nsHTMLEditor() override = default;

  nsRefPtr<nsEditorDocument> mDocument;
};
