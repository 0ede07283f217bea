// Shared set-up of the address-book tests: the modules, scratch files in
// the test profile, a recording prompt service and the storage dump tool.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "nsAddrDatabase.h"
#include "nsCOMPtr.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAddrDatabase.h"
#include "nsILocalFile.h"
#include "nsISimpleEnumerator.h"

// One recorded alert.
struct AbAlert {
  std::string title;
  std::string text;
};

// Registers the modules once and swaps in a prompt service that records.
void AbRegisterModules();
std::vector<AbAlert> AbTakeAlerts();

// A fresh directory under the test profile for one test.
std::string AbScratchDir(const std::string& aName);
nsCOMPtr<nsILocalFile> AbFile(const std::string& aPath);
std::string AbReadFile(const std::string& aPath);
void AbWriteFile(const std::string& aPath, const std::string& aData);
std::vector<std::string> AbListDir(const std::string& aDir);
// `mork-dump FILE`.
std::string AbMorkDump(const std::string& aPath);

nsCOMPtr<nsIAddrDatabase> AbOpen(const std::string& aPath, bool aCreate, nsresult* aResult = nullptr);
nsCOMPtr<nsIAbCard> AbNewCard(const char* aFirst, const char* aLast, const char* aEmail);
std::string AbUTF8(const nsAString& aText);
nsString AbUTF16(const char* aText);
std::vector<nsCOMPtr<nsIAbCard>> AbCards(nsISimpleEnumerator* aEnum);
std::string AbCardEmails(nsIAddrDatabase* aDb);  // "a@x,b@x" in table order, lists as "[name]"
uint32_t AbKey(nsIAbCard* aCard);
uint32_t AbRowID(nsIAbCard* aCard);

// Every test starts on a fixed clock (a test may set its own) and ends by
// comparing the whole dump of each store file it wrote (the ".mab" files of
// its scratch directory and those it names with WatchFile) with
// data/dumps/SUITE.TEST.dump: "== LEAF" lines, each followed by the file's
// `mork-dump` output. TW_AB_WRITE_DUMPS=DIR writes the actual text to DIR
// instead, for a reviewer to compare.
inline constexpr uint32_t kAbTestClock = 0x6000000a;

class AbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  void WatchFile(const std::string& aPath) { mWatched.push_back(aPath); }
  // For stores too big for a data file: compares the dump now, with the
  // test's own expected text, and leaves the file out of the final check.
  void ExpectDumpHere(const std::string& aPath, const std::string& aExpected);
  std::string mDir;

 private:
  void CheckWrittenFiles();
  std::vector<std::string> mWatched, mCheckedHere;
};
