// Basic mail types shared by every mail subsystem.
#pragma once

#include <cstdint>

// Identifies a message within one folder (a local message's key is its
// byte offset in the mbox file).
typedef uint32_t nsMsgKey;
const nsMsgKey nsMsgKey_None = 0xFFFFFFFF;

// Message priorities, as stored in headers and filter actions.
typedef int32_t nsMsgPriorityValue;
namespace nsMsgPriority {
enum : nsMsgPriorityValue {
  notSet = 0,
  none = 1,
  lowest = 2,
  low = 3,
  normal = 4,
  high = 5,
  highest = 6,
  Default = normal
};
}  // namespace nsMsgPriority
