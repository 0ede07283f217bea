/*
 * Checks what the mail module registers, through the component manager and not through the classes
 * themselves. The first test walks a table of contracts, makes an object of each with the
 * interface it should have, and then passes that object as an outer to see aggregation refused. It
 * also reads the category entry that announces the directory provider. The second test makes each
 * object twice and fetches it once as a service, to tell shared objects from separate ones. Both
 * register the module first, since nothing can be found by contract before that.
 */
#include <gtest/gtest.h>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIComponentManager.h"
#include "nsIDirectoryService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgBiffManager.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgPurgeService.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgShutdown.h"
#include "nsIMsgTagService.h"
#include "nsISpamSettings.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

TEST(MailModule, EveryContractMakesItsInterfaceAndRefusesAggregation) {
  // Each test registers the module for itself, so either can run alone, and a repeated
  // registration in one process must also return NS_OK.
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  struct Row {
    const char* contract;
    nsIID iid;
  } rows[] = {
      {NS_MSGACCOUNTMANAGER_CONTRACTID, NS_GET_IID(nsIMsgAccountManager)},
      {NS_MSGACCOUNT_CONTRACTID, NS_GET_IID(nsIMsgAccount)},
      {NS_MSGIDENTITY_CONTRACTID, NS_GET_IID(nsIMsgIdentity)},
      {NS_SPAMSETTINGS_CONTRACTID, NS_GET_IID(nsISpamSettings)},
      {NS_MSGTAGSERVICE_CONTRACTID, NS_GET_IID(nsIMsgTagService)},
      {"@zoduvid.ezu/mail/dir-provider;1", NS_GET_IID(nsIDirectoryServiceProvider)},
      {NS_MSGSHUTDOWNSERVICE_CONTRACTID, NS_GET_IID(nsIMsgShutdownService)},
      {NS_MSGBIFFMANAGER_CONTRACTID, NS_GET_IID(nsIMsgBiffManager)},
      {NS_MSGPURGESERVICE_CONTRACTID, NS_GET_IID(nsIMsgPurgeService)},
      {NS_COPYMESSAGESTREAMLISTENER_CONTRACTID, NS_GET_IID(nsICopyMessageStreamListener)},
      {NS_MSGCOPYSERVICE_CONTRACTID, NS_GET_IID(nsIMsgCopyService)},
      {NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID, NS_GET_IID(nsIMsgFolderCompactor)},
      {NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID, NS_GET_IID(nsIMsgFolderCompactor)},
  };
  nsCOMPtr<nsIComponentManager> compMgr;
  ASSERT_EQ(NS_OK, NS_GetComponentManager(getter_AddRefs(compMgr)));
  // The checks in the loop are EXPECTs, so one bad contract is reported by name and the rest are
  // still tried.
  for (const auto& row : rows) {
    nsCOMPtr<nsISupports> object;
    EXPECT_EQ(NS_OK, compMgr->CreateInstanceByContractID(row.contract, nullptr, row.iid, getter_AddRefs(object)))
        << row.contract;
    EXPECT_TRUE(object) << row.contract;
    // Starts as a non-null marker, so the null check below proves that the refused call cleared
    // the result and did not merely leave it alone.
    void* aggregated = reinterpret_cast<void*>(1);
    EXPECT_EQ(NS_ERROR_NO_AGGREGATION,
              compMgr->CreateInstanceByContractID(row.contract, object, row.iid, &aggregated))
        << row.contract;
    EXPECT_EQ(nullptr, aggregated) << row.contract;
  }
  nsCOMPtr<nsICategoryManager> catMan = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  char* value = nullptr;
  // The value is an allocated copy and is released with NS_Free after the comparison.
  ASSERT_EQ(NS_OK, catMan->GetCategoryEntry("xpcom-directory-providers", "mail-directory-provider", &value));
  EXPECT_STREQ("@zoduvid.ezu/mail/dir-provider;1", value);
  NS_Free(value);
}

// However they are asked for, there is one account manager and one
// shutdown service; settings objects are each their own.
TEST(MailModule, SingletonsAreOneObject) {
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  struct Row {
    const char* contract;
    bool single;
  } rows[] = {
      {NS_MSGACCOUNTMANAGER_CONTRACTID, true},
      {NS_MSGSHUTDOWNSERVICE_CONTRACTID, true},
      {NS_SPAMSETTINGS_CONTRACTID, false},
      {NS_MSGIDENTITY_CONTRACTID, false},
  };
  for (const auto& row : rows) {
    nsCOMPtr<nsISupports> first = do_CreateInstance(row.contract);
    nsCOMPtr<nsISupports> second = do_CreateInstance(row.contract);
    nsCOMPtr<nsISupports> service = do_GetService(row.contract);
    // Null is ruled out first, because two failed creations would compare equal and pass for a
    // singleton.
    ASSERT_TRUE(first && second && service) << row.contract;
    EXPECT_EQ(row.single, first == second) << row.contract;
    // For the other contracts nothing is claimed about how the service relates to the created
    // objects.
    if (row.single) {
      EXPECT_EQ(first, service) << row.contract;
    }
  }
}

}  // namespace
