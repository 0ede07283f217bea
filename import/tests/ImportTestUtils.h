// Shared set-up of the import tests: modules, scratch files, books.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "nsCOMPtr.h"
#include "nsIAddrDatabase.h"
#include "nsILocalFile.h"

void ImportRegisterModules();
// What the stand-in LDIF service was asked to import, and what it says.
struct FakeLDIF {
  static int sImports;
  static bool sFail;
};
std::string ImportScratchDir(const std::string& aName);
nsCOMPtr<nsILocalFile> ImportFile(const std::string& aPath);
std::string ImportReadFile(const std::string& aPath);
void ImportWriteFile(const std::string& aPath, const std::string& aData);
nsCOMPtr<nsIAddrDatabase> ImportOpenBook(const std::string& aPath);
// One line per card: the named properties joined by "|".
std::string ImportCards(nsIAddrDatabase* aDb, const std::vector<const char*>& aProperties);
std::string ImportUTF8(const PRUnichar* aText);
// Runs python3 with a script; its standard output.
std::string ImportPython(const std::string& aScript, int* aStatus = nullptr);
