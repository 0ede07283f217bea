// What the vCard reader and the tests share with the object model.
#pragma once

#include <cstddef>
#include <cstdint>

struct VObject;

struct VObjectNameRow {
  const char* name;
  const char* alias;
  const char* const* fields;  // null-terminated, or null
  uint32_t flags;             // 1: written as an object; 2: never a parameter
};

size_t VObjectNameTableSize();
const VObjectNameRow* VObjectNameTableRow(size_t aIndex);
const VObjectNameRow* FindVObjectNameRow(const char* aName);
void ReportVObjectError(const char* aMessage);
void RemoveLastVObjectProperty(VObject* aObject);
