#include "nsImportMimeEncode.h"

#include "nsBase64Core.h"
#include "nsNetUtil.h"

namespace {

const uint32_t kInputBlock = 65536;
const uint32_t kLastColumn = 71;  // a line holds 72 characters

bool IsSpecial(uint8_t aByte) {
  switch (aByte) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '.':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

bool NeedsPercent(uint8_t aByte) {
  // 127 is a control too: encoded, so no control byte reaches a header.
  return aByte >= 127 || aByte <= 32 || IsSpecial(aByte) || aByte == '*' || aByte == '\'' || aByte == '%';
}

bool IsTokenChar(uint8_t aByte) {
  if (aByte <= 32 || aByte >= 127) return false;
  return !IsSpecial(aByte) && aByte != '/' && aByte != '?' && aByte != '=';
}

}  // namespace

nsImportMimeEncoder::nsImportMimeEncoder(nsIFile* aInFile, ImportOutFile* aOut, const nsCString& aFileName,
                                         const nsCString& aMimeType)
    : mInFile(aInFile), mOut(aOut), mFileName(aFileName), mMimeType(aMimeType) {}

nsImportMimeEncoder::~nsImportMimeEncoder() { CloseInput(); }

void nsImportMimeEncoder::CloseInput() {
  if (mInput) mInput->Close();
  mInput = nullptr;
}

bool nsImportMimeEncoder::IsValidMimeType(const nsCString& aType) {
  int32_t slash = aType.FindChar('/');
  if (slash <= 0 || uint32_t(slash) + 1 >= aType.Length()) return false;
  for (uint32_t i = 0; i < aType.Length(); i++) {
    if (int32_t(i) == slash) continue;
    if (!IsTokenChar(uint8_t(aType[i]))) return false;
  }
  return true;
}

void nsImportMimeEncoder::FormatParameter(const char* aParamName, const nsCString& aFileName, nsCString& aLines) {
  aLines.Truncate();
  // Plain only when nothing in it could end the quoted string or the line.
  bool plain = true;
  for (char c : aFileName) {
    uint8_t b = uint8_t(c);
    if (b >= 127 || b < 32 || c == '"' || c == '\\') plain = false;
  }
  nsCString value;
  if (plain) {
    value = aFileName;
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    value.AssignLiteral("''");
    for (char c : aFileName) {
      uint8_t b = uint8_t(c);
      if (NeedsPercent(b)) {
        value.Append('%');
        value.Append(kHex[b >> 4]);
        value.Append(kHex[b & 15]);
      } else {
        value.Append(c);
      }
    }
  }
  const size_t nameLength = strlen(aParamName);
  auto appendPiece = [&](const nsCString& aPiece, int aNumber) {
    aLines.Append('\t');
    aLines.Append(aParamName);
    if (aNumber >= 0) {
      aLines.Append('*');
      aLines.AppendInt(aNumber);
    }
    if (!plain) {
      aLines.AppendLiteral("*=");
      aLines.Append(aPiece);
    } else {
      aLines.AppendLiteral("=\"");
      aLines.Append(aPiece);
      aLines.Append('"');
    }
  };
  if (value.Length() + nameLength <= 70) {
    appendPiece(value, -1);
    aLines.AppendLiteral("\r\n");
    return;
  }
  const size_t pieceLength = nameLength < 62 ? 63 - nameLength : 1;
  size_t start = 0;
  int number = 0;
  while (start < value.Length()) {
    size_t length = value.Length() - start;
    if (length > pieceLength) {
      length = pieceLength;
      if (!plain) {
        // Never cut a %XX triplet.
        size_t end = start + length;
        if (end >= 1 && value[end - 1] == '%')
          length -= 1;
        else if (end >= 2 && value[end - 2] == '%')
          length -= 2;
      }
    }
    if (number) aLines.AppendLiteral(";\r\n");
    appendPiece(nsCString(value.substr(start, length)), number);
    start += length;
    number++;
  }
  aLines.AppendLiteral("\r\n");
}

bool nsImportMimeEncoder::WriteHeaders() {
  nsCString name, filename;
  FormatParameter("name", mFileName, name);
  FormatParameter("filename", mFileName, filename);
  nsCString headers("Content-type: ");
  headers.Append(mMimeType);
  headers.AppendLiteral(";\r\n");
  headers.Append(name);
  headers.AppendLiteral("Content-transfer-encoding: base64\r\n");
  headers.AppendLiteral("Content-Disposition: attachment;\r\n");
  headers.Append(filename);
  headers.AppendLiteral("\r\n");
  return mOut->WriteData(reinterpret_cast<const uint8_t*>(headers.get()), headers.Length());
}

bool nsImportMimeEncoder::EncodeBlock(const uint8_t* aData, uint32_t aLength, bool aLast) {
  char quad[4];
  auto emit = [&](const char aChars[4]) {
    if (!mOut->WriteData(reinterpret_cast<const uint8_t*>(aChars), 4)) return false;
    mLineLength += 4;
    if (mLineLength > kLastColumn) {
      mLineLength = 0;
      return mOut->WriteEol();
    }
    return true;
  };
  uint32_t i = 0;
  // Finish the group left over from the previous block.
  while (mCarryLength && i < aLength) {
    if (mCarryLength < 2) {
      mCarry[mCarryLength++] = aData[i++];
      continue;
    }
    uint8_t group[3] = {mCarry[0], mCarry[1], aData[i++]};
    tw::Base64EncodeGroups(group, 1, quad);
    mCarryLength = 0;
    if (!emit(quad)) return false;
  }
  for (; i + 3 <= aLength; i += 3) {
    tw::Base64EncodeGroups(aData + i, 1, quad);
    if (!emit(quad)) return false;
  }
  while (i < aLength) mCarry[mCarryLength++] = aData[i++];
  if (aLast) {
    if (mCarryLength) {
      tw::Base64EncodeTail(mCarry, mCarryLength, quad);
      mCarryLength = 0;
      if (!mOut->WriteData(reinterpret_cast<const uint8_t*>(quad), 4)) return false;
    }
    return mOut->WriteEol();
  }
  return true;
}

bool nsImportMimeEncoder::DoWork(bool* aDone) {
  *aDone = false;
  switch (mState) {
    case kIdle:
      return false;
    case kHeaders: {
      mBuffer.assign(kInputBlock, 0);
      if (!mInFile || NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(mInput), mInFile))) return false;
      mState = kEncoding;
      if (!WriteHeaders()) {
        CloseInput();
        return false;
      }
      return true;
    }
    case kEncoding: {
      uint32_t read = 0;
      nsresult rv = mInput->Read(reinterpret_cast<char*>(mBuffer.data()), kInputBlock, &read);
      if (NS_FAILED(rv)) {
        CloseInput();
        return false;
      }
      bool last = read == 0;
      if (!EncodeBlock(mBuffer.data(), read, last)) {
        CloseInput();
        return false;
      }
      mBytesProcessed += read;
      if (last) mState = kFinishing;
      return true;
    }
    case kFinishing:
      CloseInput();
      mState = kIdle;
      *aDone = true;
      return true;
  }
  return false;
}

NS_IMPL_ISUPPORTS(nsImportMimeEncode, nsIImportMimeEncode)

NS_IMETHODIMP nsImportMimeEncode::EncodeFile(nsIFile* aInFile, nsIFile* aOutFile, const char* aFileName,
                                             const char* aMimeType) {
  return Initialize(aInFile, aOutFile, aFileName, aMimeType);
}

NS_IMETHODIMP nsImportMimeEncode::Initialize(nsIFile* aInFile, nsIFile* aOutFile, const char* aFileName,
                                             const char* aMimeType) {
  mEncoder = nullptr;
  mOut = nullptr;
  if (!aInFile || !aOutFile || !aFileName || !aMimeType) return NS_ERROR_NULL_POINTER;
  nsCString type(aMimeType);
  // The type goes into a header as it stands.
  if (!nsImportMimeEncoder::IsValidMimeType(type)) return NS_ERROR_INVALID_ARG;
  mOut = std::make_unique<ImportOutFile>();
  // A writer that did not open fails every write, so the first step fails.
  mOut->InitOutFile(aOutFile, 4096);
  mEncoder = std::make_unique<nsImportMimeEncoder>(aInFile, mOut.get(), nsCString(aFileName), type);
  return NS_OK;
}

NS_IMETHODIMP nsImportMimeEncode::DoWork(PRBool* aDone, PRBool* aOk) {
  if (!aDone || !aOk || !mEncoder) return NS_ERROR_FAILURE;
  bool done = false;
  bool ok = mEncoder->DoWork(&done);
  if (done || !ok) mOut->Flush();
  *aDone = done;
  *aOk = ok;
  return NS_OK;
}

NS_IMETHODIMP nsImportMimeEncode::NumBytesProcessed(int32_t* aCount) {
  if (!aCount) return NS_ERROR_NULL_POINTER;
  *aCount = mEncoder ? int32_t(mEncoder->TakeBytesProcessed()) : 0;
  return NS_OK;
}

NS_IMETHODIMP nsImportMimeEncode::DoEncoding(PRBool* aDone) {
  if (!aDone || !mEncoder) return NS_ERROR_FAILURE;
  bool done = false;
  while (!done && mEncoder->DoWork(&done)) {
  }
  mOut->Flush();
  *aDone = done;
  return NS_OK;
}
