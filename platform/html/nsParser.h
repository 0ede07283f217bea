// The HTML parser: tokenizes, repairs the nesting the way browsers do for
// common mistakes (unclosed p, li, td ...), and drives the content sink.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIParser.h"

class nsHTMLTokenizer;

class nsParser final : public nsIParser {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD SetContentSink(nsIContentSink* aSink) override;
  NS_IMETHOD GetContentSink(nsIContentSink** aSink) override;
  NS_IMETHOD Parse(const nsAString& aSourceBuffer, void* aKey, const nsACString& aMimeType, PRBool aLastCall,
                   nsDTDMode aMode = eDTDMode_autodetect) override;

  // Deeper elements are not opened; their content joins the parent.
  static constexpr size_t kMaxDepth = 256;

 private:
  ~nsParser() override = default;
  nsresult BuildModel(const nsString& aText);
  nsresult StartElement(nsParserNode& aNode, bool aSelfClosing);
  nsresult EndElement(const nsString& aTag);
  // Closes the open elements from the top down to and including aIndex.
  nsresult CloseDownTo(size_t aIndex);

  nsCOMPtr<nsIContentSink> mSink;
  nsString mBuffer;
  std::vector<nsString> mStack;
};
