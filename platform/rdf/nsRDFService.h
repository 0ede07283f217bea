// The RDF service (see nsIRDFService.h for the contract). The caches hold
// no references: nodes remove their own entries as they die. Datasources
// are held (strongly) until they are unregistered or "xpcom-shutdown".
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include "nsIObserver.h"
#include "nsIRDFService.h"

class nsRDFLiteral;
class nsRDFDateLiteral;
class nsRDFIntLiteral;
class nsRDFBlobLiteral;

class nsRDFService final : public nsIRDFService, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER
  NS_IMETHOD GetResource(const nsACString& aURI, nsIRDFResource** aResource) override;
  NS_IMETHOD GetUnicodeResource(const nsAString& aURI, nsIRDFResource** aResource) override;
  NS_IMETHOD GetAnonymousResource(nsIRDFResource** aResource) override;
  NS_IMETHOD GetLiteral(const PRUnichar* aValue, nsIRDFLiteral** aLiteral) override;
  NS_IMETHOD GetDateLiteral(PRTime aValue, nsIRDFDate** aLiteral) override;
  NS_IMETHOD GetIntLiteral(int32_t aValue, nsIRDFInt** aLiteral) override;
  NS_IMETHOD GetBlobLiteral(const uint8_t* aValue, int32_t aLength, nsIRDFBlob** aLiteral) override;
  NS_IMETHOD RegisterResource(nsIRDFResource* aResource, PRBool aReplace) override;
  NS_IMETHOD UnregisterResource(nsIRDFResource* aResource) override;
  NS_IMETHOD RegisterDataSource(nsIRDFDataSource* aDataSource, PRBool aReplace) override;
  NS_IMETHOD UnregisterDataSource(nsIRDFDataSource* aDataSource) override;
  NS_IMETHOD GetDataSource(const char* aURI, nsIRDFDataSource** aDataSource) override;

  // The one service (an added reference); made and started on first use.
  static nsRDFService* GetSingleton();

  // The live service or null; nodes use it to leave the caches.
  static nsRDFService* Instance() { return sInstance; }
  void LiteralDying(nsRDFLiteral* aLiteral, const nsString& aValue);
  void DateDying(nsRDFDateLiteral* aLiteral, PRTime aValue);
  void IntDying(nsRDFIntLiteral* aLiteral, int32_t aValue);
  void BlobDying(nsRDFBlobLiteral* aLiteral, const std::string& aBytes);

 private:
  nsRDFService();
  ~nsRDFService() override;
  nsresult Init();
  nsresult CreateResource(const nsACString& aURI, nsIRDFResource** aResource);

  static nsRDFService* sInstance;

  // Nodes are meant for the main thread, but a node released elsewhere
  // must not tear the tables. Never held while calling out.
  std::mutex mLock;  // Protects mResources and the four literal tables.
  std::unordered_map<std::string, nsIRDFResource*> mResources;
  std::map<nsString, nsRDFLiteral*> mLiterals;
  std::map<PRTime, nsRDFDateLiteral*> mDates;
  std::map<int32_t, nsRDFIntLiteral*> mInts;
  std::map<std::string, nsRDFBlobLiteral*> mBlobs;

  std::map<std::string, nsCOMPtr<nsIRDFDataSource>> mDataSources;
  uint32_t mAnonymousCounter = 0;
};
