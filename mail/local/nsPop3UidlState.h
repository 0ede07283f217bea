// What a POP3 account remembers between runs, per host and user: the
// UIDLs it has fetched whole ('k'), fetched only the head of ('b'), must
// delete ('d') or must fetch whole next time ('f'). Kept in "popstate.dat"
// in the server's local directory, one block per host and user, so several
// accounts sharing a directory keep each other's blocks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include "nsError.h"

struct Pop3UidlEntry {
  std::string uidl;
  char status = 0;
  int32_t receivedAt = 0;  // seconds since 1970
};

using Pop3UidlTable = std::unordered_map<std::string, Pop3UidlEntry>;

struct Pop3UidlHost {
  std::string host;
  std::string user;
  Pop3UidlTable table;
};

// The first record is always the account asked for; the others are the
// blocks of other accounts found in the file, in file order.
using Pop3UidlHostList = std::vector<Pop3UidlHost>;

inline constexpr char kPop3StateFileName[] = "popstate.dat";
inline constexpr char kPop3StateHeader[] = "# POP3 State File\n# This is a generated file!  Do not edit.\n\n";
// Longest line read from the file; longer ones are skipped whole.
inline constexpr size_t kPop3StateMaxLine = 4096;

// A UIDL as RFC 1939 allows it: 1 to 70 bytes of 0x21-0x7E. Anything else
// would break the file's line format or a header line of the Inbox.
bool Pop3IsValidUidl(std::string_view aUidl);
bool Pop3IsStatusLetter(char aLetter);

// Null, empty or invalid UIDLs are ignored; an equal key is replaced.
void Pop3PutUidl(Pop3UidlTable& aTable, std::string_view aUidl, char aStatus, int32_t aTime);

int32_t Pop3Now();

// Reads aDir/popstate.dat. A missing or unreadable file gives the first
// record alone, with an empty table.
Pop3UidlHostList Pop3LoadUidlState(const std::string& aHost, const std::string& aUser, const std::string& aDir);

// The file's whole text for aList.
std::string Pop3FormatUidlState(const Pop3UidlHostList& aList);

// Replaces aDir/popstate.dat atomically (mode 0600); on failure the old
// file stays and the failure is returned.
nsresult Pop3WriteUidlState(const Pop3UidlHostList& aList, const std::string& aDir);

// Replaces only the block of aHost/aUser with aTable, keeping what other
// accounts wrote since this one loaded the file.
nsresult Pop3WriteUidlStateForAccount(const std::string& aHost, const std::string& aUser, const Pop3UidlTable& aTable,
                                      const std::string& aDir);

// Age limit: entries of aTable received before now - aDays days get 'd'.
void Pop3MarkOlderForDeletion(Pop3UidlTable& aTable, int32_t aDays, int32_t aNow);

struct Pop3UidlRelabel {
  std::string uidl;
  char status;
};
// Changes letters without a connection; writes the file only when
// something changed.
nsresult RelabelUidlsForHost(const char* aHost, const char* aUser, const char* aDir,
                             const std::vector<Pop3UidlRelabel>& aChanges);
