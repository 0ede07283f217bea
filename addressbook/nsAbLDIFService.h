// LDIF files into address-book databases.
#pragma once

#include <string>
#include <vector>

#include "nsIAbLDIFService.h"

class nsIMdbRow;

class nsAbLDIFService final : public nsIAbLDIFService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD IsLDIFFile(nsIFile* aFile, PRBool* aResult) override;
  NS_IMETHOD ImportLDIFFile(nsIAddrDatabase* aDb, nsIFile* aFile, PRBool aStoreLocAsHome,
                            uint32_t* aProgress) override;

  // Splits bytes into records the way the import does; offsets are of the
  // bytes given. Public for the tests.
  struct Record {
    std::string text;
    uint64_t start = 0;
    uint64_t length = 0;
    bool tooLong = false;
  };
  class Splitter {
   public:
    explicit Splitter(uint64_t aBase = 0) : mOffset(aBase) {}
    // Complete records go to aOut.
    void Feed(const char* aData, size_t aLength, std::vector<Record>& aOut);
    // What is left when the input ends (may be empty).
    Record Finish();

   private:
    void Complete(std::vector<Record>& aOut);
    Record mRecord;
    bool mStarted = false;
    uint64_t mOffset;
    uint32_t mLF = 0, mCR = 0;
  };

 private:
  ~nsAbLDIFService() = default;
  nsresult ImportRecord(nsIAddrDatabase* aDb, const std::string& aText, bool aList, bool aHome);
  void AddAttribute(nsIAddrDatabase* aDb, nsIMdbRow* aRow, const std::string& aAttr, const std::string& aValue,
                    bool aList, bool aHome);
};
