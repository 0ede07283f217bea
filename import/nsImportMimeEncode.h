// Writes a file as a MIME attachment part: headers, then base64 in
// 72-column lines, a block of input per step.
#pragma once

#include <memory>
#include <vector>

#include "ImportOutFile.h"
#include "nsCOMPtr.h"
#include "nsIImportMimeEncode.h"
#include "nsIInputStream.h"

class nsImportMimeEncoder {
 public:
  nsImportMimeEncoder(nsIFile* aInFile, ImportOutFile* aOut, const nsCString& aFileName, const nsCString& aMimeType);
  ~nsImportMimeEncoder();
  // One step; false on a failure or when there is nothing to do.
  bool DoWork(bool* aDone);
  uint32_t TakeBytesProcessed() {
    uint32_t count = mBytesProcessed;
    mBytesProcessed = 0;
    return count;
  }

  // The "name"/"filename" header parameter lines of a file name.
  static void FormatParameter(const char* aParamName, const nsCString& aFileName, nsCString& aLines);
  // type/subtype made of token characters.
  static bool IsValidMimeType(const nsCString& aType);

 private:
  enum State { kIdle = 0, kHeaders = 1, kEncoding = 2, kFinishing = 3 };
  bool WriteHeaders();
  bool EncodeBlock(const uint8_t* aData, uint32_t aLength, bool aLast);
  void CloseInput();

  nsCOMPtr<nsIFile> mInFile;
  nsCOMPtr<nsIInputStream> mInput;
  ImportOutFile* mOut;
  nsCString mFileName;
  nsCString mMimeType;
  State mState = kHeaders;
  uint32_t mBytesProcessed = 0;
  std::vector<uint8_t> mBuffer;
  uint8_t mCarry[2] = {};
  uint32_t mCarryLength = 0;
  uint32_t mLineLength = 0;
};

class nsImportMimeEncode final : public nsIImportMimeEncode {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD EncodeFile(nsIFile* aInFile, nsIFile* aOutFile, const char* aFileName, const char* aMimeType) override;
  NS_IMETHOD DoWork(PRBool* aDone, PRBool* aOk) override;
  NS_IMETHOD NumBytesProcessed(int32_t* aCount) override;
  NS_IMETHOD DoEncoding(PRBool* aDone) override;
  NS_IMETHOD Initialize(nsIFile* aInFile, nsIFile* aOutFile, const char* aFileName, const char* aMimeType) override;

 private:
  ~nsImportMimeEncode() = default;
  std::unique_ptr<nsImportMimeEncoder> mEncoder;
  std::unique_ptr<ImportOutFile> mOut;
};
