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
  NS_IMETHOD GetRemoteLoadsDropped(uint32_t* aCount) override;
  NS_IMETHOD SetRemoteLoadJudge(mozIRemoteLoadJudge* aJudge) override;

  NS_IMETHOD WillBuildModel() override { return mOut ? NS_OK : NS_ERROR_NOT_INITIALIZED; }
  NS_IMETHOD DidBuildModel() override { return NS_OK; }
  NS_IMETHOD OpenContainer(const nsParserNode& aNode) override;
  NS_IMETHOD CloseContainer(const nsAString& aTag) override;
  NS_IMETHOD AddLeaf(const nsParserNode& aNode) override;

 private:
  ~nsSanitizingHTMLSerializer() override = default;
  // True when an attribute value may stay: URL attributes need a safe
  // scheme, style values must not load or run anything.
  bool IsSafeAttributeValue(const nsString& aName, const nsString& aValue, nsString& aCleaned);
  void ParseAllowedTags(const nsString& aList);
  bool IsAllowedTag(const nsString& aTag) const;
  // Ends the written elements that aTag's start would end when the output
  // is read again, so that it reads as written, then writes aNode's tag.
  void WriteStartTag(const nsParserNode& aNode);
  void WriteEndTagsDownTo(size_t aDepth);

  nsAString* mOut = nullptr;
  uint32_t mFlags = 0;
  uint32_t mRemoteLoadsDropped = 0;
  mozIRemoteLoadJudge* mJudge = nullptr;
  // Allowed tags with their allowed attributes.
  std::map<nsString, std::set<nsString>> mAllowed;
  // Per element the parser has open: the serial of its written start tag,
  // or 0 when none was written.
  std::vector<uint64_t> mWritten;
  // The written elements not yet ended in the output, outermost first,
  // with their serials. Only these scope the implied end tags: a dropped
  // th does not keep a p open when the output is read again.
  std::vector<nsString> mOutOpen;
  std::vector<uint64_t> mOutSerials;
  uint64_t mLastSerial = 0;
  // Open elements whose content is dropped (script, style, head material).
  int mSkipDepth = 0;
  std::vector<bool> mSkips;
};
