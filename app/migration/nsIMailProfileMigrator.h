// The mail profile migrators: settings, accounts, address books and mail
// of another client's profile copied into a new profile. Progress goes to
// the observer service on the "Migration:" topics.
#pragma once
#include "nsIArray.h"
#include "nsIProfileMigrator.h"
#include "nsStringAPI.h"

#define NS_IMAILPROFILEMIGRATOR_IID {0xfca38a7a, 0xc43f, 0x4b28, {0xad, 0xbd, 0x61, 0xe5, 0xcc, 0x94, 0x25, 0x08}}
#define NS_MAILPROFILEMIGRATOR_CONTRACTID_PREFIX "@zoduvid.ezu/profile/migrator;1?app=mail&type="

class nsIMailProfileMigrator : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAILPROFILEMIGRATOR_IID)
  enum : uint16_t {
    ALL = 0,
    ITEM_SETTINGS = 1,
    ITEM_ACCOUNTS = 2,
    ITEM_ADDRESS_BOOKS = 4,
    ITEM_JUNK_TRAINING = 8,
    ITEM_PASSWORDS = 16,
    ITEM_OTHER_DATA = 32,
    ITEM_NEWS = 64,
    ITEM_MAIL = 128
  };
  NS_IMETHOD Migrate(uint16_t aItems, nsIProfileStartup* aStartup, const PRUnichar* aProfile) = 0;
  NS_IMETHOD GetMigrateData(const PRUnichar* aProfile, PRBool aReplace, uint16_t* aItems) = 0;
  NS_IMETHOD GetSourceExists(PRBool* aExists) = 0;
  NS_IMETHOD GetSourceHasMultipleProfiles(PRBool* aMultiple) = 0;
  NS_IMETHOD GetSourceProfiles(nsIArray** aProfiles) = 0;
};

#define MIGRATION_STARTED "Migration:Started"
#define MIGRATION_ITEMBEFOREMIGRATE "Migration:ItemBeforeMigrate"
#define MIGRATION_ITEMAFTERMIGRATE "Migration:ItemAfterMigrate"
#define MIGRATION_PROGRESS "Migration:Progress"
#define MIGRATION_ENDED "Migration:Ended"
