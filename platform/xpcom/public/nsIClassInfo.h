// Class information: the interfaces a class answers and its flags.
#pragma once
#include "nsISupports.h"

#define NS_ICLASSINFO_IID {0x986c11d0, 0xf340, 0x11d4, {0x90, 0x75, 0x00, 0x10, 0xa4, 0xe7, 0x3d, 0x9a}}

class nsIClassInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICLASSINFO_IID)
  enum : uint32_t { SINGLETON = 1 << 0, THREADSAFE = 1 << 1, MAIN_THREAD_ONLY = 1 << 2, DOM_OBJECT = 1 << 3,
                    PLUGIN_OBJECT = 1 << 4, EAGER_CLASSINFO = 1 << 5, CONTENT_NODE = 1 << 6 };
  // NS_Alloc'ed array of NS_Alloc'ed IIDs.
  NS_IMETHOD GetInterfaces(uint32_t* aCount, nsIID*** aArray) = 0;
  NS_IMETHOD GetContractID(char** aContractID) = 0;
  NS_IMETHOD GetClassDescription(char** aDescription) = 0;
  NS_IMETHOD GetClassID(nsCID** aClassID) = 0;
  NS_IMETHOD GetImplementationLanguage(uint32_t* aLanguage) = 0;
  NS_IMETHOD GetFlags(uint32_t* aFlags) = 0;
};
