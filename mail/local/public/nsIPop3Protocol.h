// What the server and the sink ask of a running POP3 connection.
#pragma once
#include <string>
#include <vector>
#include "nsISupports.h"

#define NS_IPOP3PROTOCOL_IID {0xaebda729, 0xc423, 0x4113, {0xae, 0x36, 0x22, 0x29, 0xfd, 0xc3, 0xb6, 0x99}}

struct Pop3UidlMark {
  std::string uidl;
  char status;  // 'k', 'd', 'f' or 'b'
};

class nsIPop3Protocol : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPOP3PROTOCOL_IID)
  // Re-letters the given UIDLs in this run's table and the remembered one.
  NS_IMETHOD MarkMessages(const std::vector<Pop3UidlMark>* aMarks) = 0;
  // Whether the server still has aUidl (this run's listing, or what is
  // remembered when no listing was made).
  NS_IMETHOD CheckMessage(const char* aUidl, PRBool* aResult) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIPop3Protocol, NS_IPOP3PROTOCOL_IID)
