// The page document: the element tree the HTML parser hands over, in
// document order, with the state a page keeps beyond its markup (typed
// values, chosen options) and the element objects handed out for it.
#pragma once
#include <memory>
#include <vector>
#include "nsCOMPtr.h"
#include "nsDOMTree.h"
#include "nsIDOMHTMLDocument.h"
#include "nsIDOMHTMLFormElement.h"
#include "nsIDocShell.h"

class nsDOMDocument final : public nsIDOMHTMLDocument {
 public:
  NS_DECL_ISUPPORTS

  explicit nsDOMDocument(const nsACString& aURL) : mURL(aURL) {}

  NS_IMETHOD GetURL(nsACString& aURL) override;
  NS_IMETHOD GetFormCount(uint32_t* aCount) override;
  NS_IMETHOD GetFormAt(uint32_t aIndex, nsIDOMHTMLFormElement** aForm) override;
  NS_IMETHOD GetFrameCount(uint32_t* aCount) override;
  NS_IMETHOD GetFrameAt(uint32_t aIndex, nsIDOMHTMLDocument** aFrame) override;
  NS_IMETHOD GetContainer(nsIDocShell** aDocShell) override;
  NS_IMETHOD GetTextBefore(nsISupports* aElement, uint32_t aMaxLength, nsAString& aText) override;

  // aDepth: how deep this page sits in frames; pages past a bound get no
  // frames of their own.
  nsresult Parse(const nsAString& aSource, uint32_t aDepth = 0);
  void SetContainer(nsIDocShell* aDocShell);

  // The element object of aNode, made when none is alive.
  already_AddRefed<nsISupports> ElementFor(nsDOMNode* aNode);
  // The node of one of this document's element objects, else null.
  nsDOMNode* NodeOf(nsISupports* aElement);
  const std::vector<nsDOMNode*>& Nodes() const { return mNodes; }
  // The form aNode is inside, else null.
  nsDOMNode* FormOf(nsDOMNode* aNode);

 private:
  ~nsDOMDocument() override = default;

  nsCString mURL;
  nsDOMNode mRoot;
  std::vector<nsDOMNode*> mNodes;  // document order, the root first
  std::vector<nsDOMNode*> mForms;
  std::vector<nsRefPtr<nsDOMDocument>> mFrames;
  nsCOMPtr<nsIDocShell> mContainer;
};
