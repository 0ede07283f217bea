// Comma- or tab-separated address files: the delimiter vote, records that
// may span lines inside quotes, and the fields of a record.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsStringAPI.h"

#include "nsIAddrDatabase.h"
#include "nsIImportFieldMap.h"

// Reads a text file as UTF-8 lines when it starts with a UTF-16 byte-order
// mark (converted) or a UTF-8 one (dropped), else as the bytes stand.
class nsTextSource {
 public:
  nsresult Open(nsIFile* aFile);
  void Close();
  // Up to aMax bytes of text; 0 at the end.
  nsresult ReadBlock(char* aBuffer, uint32_t aMax, uint32_t* aRead);
  // Appends a line without its end (LF, CR LF or CR). *aMore false once the
  // file is done. A line longer than aMaxLength gives NS_ERROR_FILE_TOO_BIG.
  nsresult ReadLine(nsCString& aLine, bool* aMore, size_t aMaxLength);
  bool IsUnicode() const { return mEncoding != kBytes; }

 private:
  enum Encoding { kBytes, kUTF8, kUTF16LE, kUTF16BE };
  nsresult Fill(bool* aGotMore);
  nsCOMPtr<nsIInputStream> mStream;
  Encoding mEncoding = kBytes;
  bool mEOF = false;
  std::string mPending;  // decoded text not handed out yet
  size_t mPendingPos = 0;
  std::string mRawCarry;  // an odd byte or half a surrogate pair
};

// The fields of a record in order, each found in one pass.
class nsRecordFieldCursor {
 public:
  nsRecordFieldCursor(const nsCString& aRecord, char aDelimiter) : mRecord(aRecord), mDelimiter(aDelimiter) {}
  bool Next(nsCString& aField);

 private:
  const nsCString& mRecord;
  char mDelimiter;
  size_t mPos = 0;
  bool mMore = true;
};

class nsTextRecordParser {
 public:
  // A record (a quoted field may join lines) larger than this ends the import.
  static constexpr size_t kMaxRecordLength = 16 * 1024 * 1024;

  static nsresult DetectDelimiter(nsIFile* aFile, char* aDelimiter);
  static int32_t CountFields(const char* aText, size_t aLength, char aDelimiter);
  static bool GetRecordField(const nsCString& aRecord, int32_t aIndex, char aDelimiter, nsCString& aField);
  static nsresult ReadRecord(nsTextSource& aSource, nsCString& aRecord, bool* aMore);
  static nsresult ReadRecordNumber(nsIFile* aFile, int32_t aNumber, nsCString& aRecord, bool* aUnicode);
  // A field's text as UTF-16: UTF-8 when the file was Unicode or the text is
  // valid UTF-8, else the platform's text-file charset.
  static void ToUnicode(const nsCString& aText, bool aUnicode, nsString& aResult);

  explicit nsTextRecordParser(char aDelimiter) : mDelimiter(aDelimiter) {}
  nsresult ImportAddresses(nsIFile* aFile, nsIAddrDatabase* aDatabase, nsIImportFieldMap* aFieldMap,
                           uint64_t* aProgress);
  // Records of the last import left out for holding a NUL.
  uint32_t Refused() const { return mRefused; }

 private:
  // A card's (field, value) pairs, parsed on the worker.
  typedef std::vector<std::pair<int32_t, nsString>> PendingCard;
  // Cards are written in batches of this many, or of this many bytes.
  static constexpr size_t kBatchCards = 512;
  static constexpr size_t kBatchBytes = 1 << 20;
  // False when the record gives no value (or is refused).
  bool ParseRecord(const nsCString& aRecord, bool aUnicode, PendingCard& aCard);
  nsresult StoreCards(const std::vector<PendingCard>& aCards);
  char mDelimiter;
  uint32_t mRefused = 0;
  nsCOMPtr<nsIAddrDatabase> mDatabase;
  nsCOMPtr<nsIImportFieldMap> mFieldMap;
};
