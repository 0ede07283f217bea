// RDF nodes as the datasource tests and the folder-graph driver print them:
// a literal's text, an integer in decimal, a blob in lower-case hex, a
// resource's URI, "-" for none; properties by their fragment.
#pragma once

#include <string>

#include "nsCOMPtr.h"
#include "nsIRDFNode.h"

// The text after "/NC-rdf", or the whole URI.
inline std::string Fragment(nsIRDFResource* aResource) {
  if (!aResource) return "-";
  const char* uri = nullptr;
  aResource->GetValueConst(&uri);
  std::string s = uri ? uri : "";
  size_t at = s.find("/NC-rdf");
  return at == std::string::npos ? s : s.substr(at + 7);
}

inline std::string NodeText(nsIRDFNode* aNode) {
  if (!aNode) return "-";
  nsCOMPtr<nsIRDFLiteral> literal = do_QueryInterface(aNode);
  if (literal) {
    const PRUnichar* v = nullptr;
    literal->GetValueConst(&v);
    return NS_ConvertUTF16toUTF8(nsString(v ? v : u"")).get();
  }
  nsCOMPtr<nsIRDFInt> number = do_QueryInterface(aNode);
  if (number) {
    int32_t v = 0;
    number->GetValue(&v);
    return std::to_string(v);
  }
  nsCOMPtr<nsIRDFBlob> blob = do_QueryInterface(aNode);
  if (blob) {
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    blob->GetValue(&bytes);
    blob->GetLength(&length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (int32_t i = 0; i < length; i++) {
      hex += kHex[bytes[i] >> 4];
      hex += kHex[bytes[i] & 15];
    }
    return hex;
  }
  nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(aNode);
  if (resource) {
    const char* uri = nullptr;
    resource->GetValueConst(&uri);
    return uri ? uri : "";
  }
  return "-";
}
