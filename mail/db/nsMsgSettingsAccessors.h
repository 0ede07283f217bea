// Getter and setter of one field of a settings value object.
#pragma once

// Expands to the definitions of one getter and setter pair, which the class must already declare.
// The getter refuses a null result pointer; the setter stores the value as given, with no range
// check.
#define TW_VALUE_ACCESSORS(_class, _name, _type, _field)           \
  NS_IMETHODIMP _class::Get##_name(_type* aResult) {               \
    if (!aResult) return NS_ERROR_NULL_POINTER;                    \
    *aResult = _field;                                             \
    return NS_OK;                                                  \
  }                                                                \
  NS_IMETHODIMP _class::Set##_name(_type aValue) {                 \
    _field = aValue;                                               \
    return NS_OK;                                                  \
  }
