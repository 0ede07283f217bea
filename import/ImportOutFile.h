// A buffered writer for import output, with position markers to fill in
// later and an optional translator for 8-bit text.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIFile.h"
#include "nsIOutputStream.h"
#include "nsStringAPI.h"

// Converts a buffer of text; the default copies bytes unchanged.
class ImportTranslate {
 public:
  virtual ~ImportTranslate() = default;
  virtual bool ConvertBuffer(const uint8_t* aIn, uint32_t aLength, class ImportOutFile* aOut);
  virtual void GetCharset(nsCString& aCharset) { aCharset.AssignLiteral("us-ascii"); }
  virtual void GetLanguage(nsCString& aLanguage) { aLanguage.AssignLiteral("en"); }
};

class ImportOutFile {
 public:
  static constexpr uint32_t kMarkers = 10;
  ImportOutFile() = default;
  ~ImportOutFile();

  // aBufferSize 0 means 32,768 bytes.
  bool InitOutFile(nsIFile* aFile, uint32_t aBufferSize = 4096);
  bool WriteData(const uint8_t* aData, uint32_t aLength);
  bool WriteStr(const char* aString);
  bool WriteByte(uint8_t aByte);
  bool WriteEol() { return WriteStr("\r\n"); }
  bool Flush();
  // Markers 0-9 remember the current position; others are refused.
  bool SetMarker(uint32_t aMarker);
  bool WriteStrAtMarker(uint32_t aMarker, const char* aString);
  // Takes ownership; aSupplemental receives converted output when the
  // translator engages.
  void SetTranslator(ImportTranslate* aTranslator, ImportOutFile* aSupplemental = nullptr);
  void Close();

 private:
  bool WriteBuffer(const uint8_t* aData, uint32_t aLength);
  bool FlushBuffer();

  nsCOMPtr<nsIOutputStream> mStream;
  std::vector<uint8_t> mBuffer;
  uint32_t mPos = 0;
  int64_t mWritten = 0;  // bytes handed to the stream so far
  int64_t mMarkers[kMarkers] = {};
  ImportTranslate* mTranslator = nullptr;
  ImportOutFile* mSupplemental = nullptr;
  bool mEngaged = false;
};
