// The editor's document: the element tree the HTML parser hands over,
// kept as parsed, and the element objects handed out for its nodes.
#pragma once
#include <memory>
#include <vector>
#include "nsCOMPtr.h"
#include "nsDOMTree.h"
#include "nsIDOMDocument.h"
#include "nsIDOMElement.h"

// The editor's nodes are the page tree's.
using nsEditorNode = nsDOMNode;

class nsEditorDocument final : public nsIDOMDocument {
 public:
  NS_DECL_ISUPPORTS

  explicit nsEditorDocument(const nsACString& aURL) : mURL(aURL) {}

  NS_IMETHOD GetURL(nsACString& aURL) override;

  // Parses aSource into the (empty) document; the parser's status.
  nsresult Parse(const nsAString& aSource);
  void Serialize(nsAString& aOut) const;
  // The embedded objects in document order.
  nsresult CollectEmbeddedObjects(std::vector<nsCOMPtr<nsISupports>>& aObjects);
  // The element object of aNode (an element of this document).
  void ElementFor(nsEditorNode* aNode, nsIDOMElement** aElement);

  // The node edits go into: the body element, else the root.
  nsEditorNode* Container();
  // aSource parsed into nodes of their own, for insertion.
  static nsresult ParseNodes(const nsAString& aSource, std::vector<std::unique_ptr<nsEditorNode>>& aNodes);
  static void SerializeOne(const nsEditorNode& aNode, nsAString& aOut);
  // Keeps a node taken out of the tree alive: element objects handed out
  // for it (or its children) may still point at it.
  void Detach(std::unique_ptr<nsEditorNode> aNode) { mDetached.push_back(std::move(aNode)); }
  nsEditorNode& Root() { return mRoot; }

 private:
  ~nsEditorDocument() override = default;

  nsCString mURL;
  nsEditorNode mRoot;
  std::vector<std::unique_ptr<nsEditorNode>> mDetached;
};
