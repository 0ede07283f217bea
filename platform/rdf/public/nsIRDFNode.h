// The nodes of an RDF graph: resources (named by a URI) and literals
// (strings, integers, dates, byte blobs). Nodes are compared by identity:
// the RDF service hands out one object per URI and per literal value.
#pragma once
#include <prtime.h>
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IRDFNODE_IID {0x0054e42a, 0x864d, 0x438f, {0x94, 0xe7, 0xd7, 0x59, 0xf7, 0xe6, 0x50, 0x6b}}
#define NS_IRDFRESOURCE_IID {0xbbb8aaf1, 0x6d9c, 0x4ee1, {0xbb, 0xbe, 0xb0, 0x32, 0x03, 0x22, 0x15, 0x7b}}
#define NS_IRDFLITERAL_IID {0x62b646ab, 0xe22d, 0x4647, {0x8b, 0x4e, 0xa7, 0xef, 0x45, 0xfb, 0x48, 0x5b}}
#define NS_IRDFDATE_IID {0x118e24d4, 0xafbd, 0x4277, {0x88, 0x0c, 0x83, 0xed, 0xbc, 0xef, 0x5f, 0x35}}
#define NS_IRDFINT_IID {0x3ea6685d, 0xead2, 0x4121, {0x84, 0xdc, 0x4b, 0xca, 0x94, 0xe7, 0xee, 0x5d}}
#define NS_IBLOB_IID {0x49b9a03e, 0x7c45, 0x44b6, {0xba, 0xeb, 0x7b, 0x2b, 0x3a, 0x3b, 0x43, 0x6b}}
#define NS_IRDFBLOB_IID {0x274c805e, 0x3d13, 0x4c2b, {0xb8, 0xaa, 0x38, 0xde, 0xa9, 0xe9, 0x04, 0x19}}

class nsIRDFNode : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFNODE_IID)
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) = 0;
};

// A resource's URI is fixed by Init, which a factory-made resource gets
// exactly once, before the RDF service hands it out.
class nsIRDFResource : public nsIRDFNode {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFRESOURCE_IID)
  // The URI as a new string the caller frees with nsMemory::Free.
  NS_IMETHOD GetValue(char** aValue) = 0;
  NS_IMETHOD GetValueUTF8(nsACString& aValue) = 0;
  // The URI without a copy; valid while the resource lives.
  NS_IMETHOD GetValueConst(const char** aValue) = 0;
  NS_IMETHOD Init(const char* aURI) = 0;
  NS_IMETHOD EqualsString(const char* aURI, PRBool* aResult) = 0;
};

class nsIRDFLiteral : public nsIRDFNode {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFLITERAL_IID)
  // A new copy the caller frees with nsMemory::Free.
  NS_IMETHOD GetValue(PRUnichar** aValue) = 0;
  // No copy; valid while the literal lives.
  NS_IMETHOD GetValueConst(const PRUnichar** aValue) = 0;
};

class nsIRDFDate : public nsIRDFNode {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFDATE_IID)
  NS_IMETHOD GetValue(PRTime* aValue) = 0;
};

class nsIRDFInt : public nsIRDFNode {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFINT_IID)
  NS_IMETHOD GetValue(int32_t* aValue) = 0;
};

// Bytes without a charset (collation keys are kept this way).
class nsIBlob : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IBLOB_IID)
  // No copy; valid while the blob lives.
  NS_IMETHOD GetValue(const uint8_t** aValue) = 0;
  NS_IMETHOD GetLength(int32_t* aLength) = 0;
};

class nsIRDFBlob : public nsIRDFNode {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRDFBLOB_IID)
  NS_IMETHOD GetValue(const uint8_t** aValue) = 0;
  NS_IMETHOD GetLength(int32_t* aLength) = 0;
};
