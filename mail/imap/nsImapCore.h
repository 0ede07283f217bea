// Words shared by the IMAP engine's parts: the capability word, the box
// flags of LIST, the connection's IMAP state and the namespace kinds.
#pragma once
#include <cstdint>

typedef uint32_t eIMAPCapabilityFlags;
enum : eIMAPCapabilityFlags {
  kCapabilityUndefined = 0x0,
  kCapabilityDefined = 0x1,
  kHasAuthLoginCapability = 0x2,
  kHasXNetscapeCapability = 0x4,
  kHasXSenderCapability = 0x8,
  kIMAP4Capability = 0x10,
  kIMAP4rev1Capability = 0x20,
  kIMAP4other = 0x40,
  kNoHierarchyRename = 0x80,
  kACLCapability = 0x100,
  kNamespaceCapability = 0x200,
  kMailboxDataCapability = 0x400,
  kXServerInfoCapability = 0x800,
  kHasAuthPlainCapability = 0x1000,
  kUidplusCapability = 0x2000,
  kLiteralPlusCapability = 0x4000,
  kAOLImapCapability = 0x8000,
  kHasLanguageCapability = 0x10000,
  kHasCRAMCapability = 0x20000,
  kQuotaCapability = 0x40000,
  kHasIdleCapability = 0x80000,
  kHasAuthNTLMCapability = 0x100000,
  kHasAuthMSNCapability = 0x200000,
  kHasStartTLSCapability = 0x400000,
  kLoginDisabled = 0x800000,
  kHasAuthGssApiCapability = 0x1000000
};

// Box flags of a LIST or LSUB answer.
enum : uint32_t { kMarked = 0x1, kUnmarked = 0x2, kNoinferiors = 0x4, kNoselect = 0x8 };

// The connection's IMAP state as the parser keeps it.
enum class eIMAPstate : uint32_t { kNonAuthenticated = 0, kAuthenticated = 1, kFolderSelected = 2 };

// Namespace kinds.
enum : int32_t { kPersonalNamespace = 0, kOtherUsersNamespace = 1, kPublicNamespace = 2 };
