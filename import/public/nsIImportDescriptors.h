// The records an importer hands its generic driver: one per source
// mailbox, one per source address book.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;

#define NS_IIMPORTMAILBOXDESCRIPTOR_IID                                            \
  {                                                                                \
    0xd92056c0, 0x184d, 0x11d3, { 0xa2, 0x06, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63 } \
  }
class nsIImportMailboxDescriptor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTMAILBOXDESCRIPTOR_IID)
  NS_IMETHOD GetIdentifier(uint32_t* aId) = 0;
  NS_IMETHOD SetIdentifier(uint32_t aId) = 0;
  NS_IMETHOD GetDepth(uint32_t* aDepth) = 0;
  NS_IMETHOD SetDepth(uint32_t aDepth) = 0;
  // Bytes; 64-bit, so a mailbox of 4 GiB or more is not taken for empty.
  NS_IMETHOD GetSize(uint64_t* aSize) = 0;
  NS_IMETHOD SetSize(uint64_t aSize) = 0;
  NS_IMETHOD GetDisplayName(PRUnichar** aName) = 0;
  NS_IMETHOD SetDisplayName(const PRUnichar* aName) = 0;
  NS_IMETHOD GetImport(PRBool* aImport) = 0;
  NS_IMETHOD SetImport(PRBool aImport) = 0;
  // The descriptor's own file object, shared.
  NS_IMETHOD GetFile(nsIFile** aFile) = 0;
};

#define NS_IIMPORTABDESCRIPTOR_IID                                                 \
  {                                                                                \
    0x2d8983b2, 0xcea6, 0x4ae2, { 0x91, 0x45, 0xeb, 0x77, 0x24, 0x81, 0xfa, 0x18 } \
  }
class nsIImportABDescriptor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTABDESCRIPTOR_IID)
  NS_IMETHOD GetIdentifier(uint32_t* aId) = 0;
  NS_IMETHOD SetIdentifier(uint32_t aId) = 0;
  NS_IMETHOD GetRef(uint32_t* aRef) = 0;
  NS_IMETHOD SetRef(uint32_t aRef) = 0;
  // Bytes or records, as the importer counts; 64-bit like the mailbox size.
  NS_IMETHOD GetSize(uint64_t* aSize) = 0;
  NS_IMETHOD SetSize(uint64_t aSize) = 0;
  NS_IMETHOD GetPreferredName(PRUnichar** aName) = 0;
  NS_IMETHOD SetPreferredName(const PRUnichar* aName) = 0;
  // A clone of the stored file.
  NS_IMETHOD GetFileSpec(nsIFile** aFile) = 0;
  NS_IMETHOD SetFileSpec(nsIFile* aFile) = 0;
  NS_IMETHOD GetImport(PRBool* aImport) = 0;
  NS_IMETHOD SetImport(PRBool aImport) = 0;
};
