// The text-to-HTML converter: links, mail addresses, smileys and glyphs,
// structure phrases, and the quote depth of a line.
#pragma once
#include <vector>
#include "mozITXTToHTMLConv.h"

class mozTXTToHTMLConv final : public mozITXTToHTMLConv {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD ScanTXT(const nsAString& aText, uint32_t aWhatToDo, nsAString& aResult) override;
  NS_IMETHOD ScanHTML(const nsAString& aText, uint32_t aWhatToDo, nsAString& aResult) override;
  NS_IMETHOD CiteLevelTXT(const nsAString& aLine, uint32_t* aLogLineStart, uint32_t* aResult) override;

 private:
  ~mozTXTToHTMLConv() override = default;
};
