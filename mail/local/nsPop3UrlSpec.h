// The text forms of POP3 URLs, and what a run reads from them.
#pragma once
#include <cstdint>
#include <string>

struct nsPop3Settings;

// 995 for SSL on connect (socket type 3), else 110.
int32_t Pop3DefaultPort(int32_t aSocketType);
// aPort, or the socket type's default when aPort is -1 (or not a port).
int32_t Pop3PortOrDefault(int32_t aPort, int32_t aSocketType);

// "pop3://user@host:port", with "/?check" for a check run; the user name
// is escaped so that "@" and ":" in it cannot move host or port.
std::string Pop3DownloadSpec(const std::string& aUser, const std::string& aHost, int32_t aPort, bool aCheckOnly);
// "pop://user@host:port?" + aSpec from "uidl=" on; empty when aSpec has
// no "uidl=".
std::string Pop3SingleMessageSpec(const std::string& aUser, const std::string& aHost, int32_t aPort,
                                  const std::string& aSpec);
// The message URI of the local copy a single-message spec names:
// "mailbox:" -> "mailbox-message:", "?number=" -> "#", cut at "&".
std::string Pop3MessageUriForSpec(const std::string& aSpec);
// Reads "check", "gurl" and "uidl=" from the query of aSpec.
void Pop3ApplyUrlQuery(const std::string& aSpec, nsPop3Settings& aSettings);
