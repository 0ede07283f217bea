// Writes parsed HTML back as well-formed HTML: every element and
// attribute, escaped, with end tags for every open element. Comments and
// script elements are left out.
#pragma once
#include <vector>
#include "nsIContentSink.h"

class nsHTMLSerializer final : public nsIContentSink {
 public:
  NS_DECL_ISUPPORTS

  explicit nsHTMLSerializer(nsAString* aOut) : mOut(aOut) {}

  NS_IMETHOD WillBuildModel() override { return NS_OK; }
  NS_IMETHOD DidBuildModel() override { return NS_OK; }
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) override;
  NS_IMETHOD CloseContainer(const nsAString& aTag) override;
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) override;

 private:
  ~nsHTMLSerializer() override = default;
  void WriteStartTag(const nsParserNode& aNode);

  nsAString* mOut;
  std::vector<bool> mSkips;
  int mSkipDepth = 0;
};
