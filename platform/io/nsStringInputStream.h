// An input stream over bytes in memory (copied, shared or adopted).
#pragma once
#include <string>
#include "nsISeekableStream.h"
#include "nsIStringStream.h"

class nsStringInputStream final : public nsIStringInputStream, public nsISeekableStream {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIINPUTSTREAM
  NS_DECL_NSISEEKABLESTREAM
  NS_IMETHOD SetData(const char* aData, int32_t aLength) override;
  NS_IMETHOD ShareData(const char* aData, int32_t aLength) override;
  NS_IMETHOD AdoptData(char* aData, int32_t aLength) override;
  nsStringInputStream() = default;

 private:
  ~nsStringInputStream();
  void Clear();
  uint32_t Left() const { return mLength - mOffset; }

  std::string mOwned;         // SetData's copy
  char* mAdopted = nullptr;   // AdoptData's buffer, freed here
  const char* mData = nullptr;
  uint32_t mLength = 0;
  uint32_t mOffset = 0;
  bool mClosed = false;
};
