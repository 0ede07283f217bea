// The sanitizing sink: writes back only what the allowed list names, with
// every text and attribute value escaped and every URL checked.
#pragma once
#include <map>
#include <set>
#include <vector>
#include "mozISanitizingHTMLSerializer.h"

class nsSanitizingHTMLSerializer final : public nsIContentSink, public mozISanitizingHTMLSerializer {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD Initialize(nsAString* aOutString, uint32_t aFlags, const nsAString& aAllowedTags) override;

  NS_IMETHOD WillBuildModel() override { return mOut ? NS_OK : NS_ERROR_NOT_INITIALIZED; }
  NS_IMETHOD DidBuildModel() override { return NS_OK; }
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) override;
  NS_IMETHOD CloseContainer(const nsAString& aTag) override;
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) override;

 private:
  ~nsSanitizingHTMLSerializer() override = default;
  // True when an attribute value may stay: URL attributes need a safe
  // scheme, style values must not load or run anything.
  static bool IsSafeAttributeValue(const nsString& aName, const nsString& aValue, nsString& aCleaned);
  void ParseAllowedTags(const nsString& aList);
  bool IsAllowedTag(const nsString& aTag) const;
  void WriteStartTag(const nsParserNode& aNode);

  nsAString* mOut = nullptr;
  // Allowed tags with their allowed attributes.
  std::map<nsString, std::set<nsString>> mAllowed;
  // Per open element: whether its start tag was written.
  std::vector<bool> mWritten;
  // Open elements whose content is dropped (script, style, head material).
  int mSkipDepth = 0;
  std::vector<bool> mSkips;
};
