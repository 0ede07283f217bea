// The junk classifier as servers, folders and views see it: a filter
// plug-in that classifies messages (results come back one by one through
// the classification listener) and learns from the user's marks. Main
// thread only.
#pragma once

#include <cstdint>
#include "nsISupports.h"

class nsIMsgWindow;

#define NS_IMSGFILTERPLUGIN_IID {0x0e77bfdf, 0x0bde, 0x4e67, {0x8e, 0x4f, 0x1b, 0x5e, 0xd0, 0x54, 0x89, 0x7f}}
#define NS_IJUNKMAILCLASSIFICATIONLISTENER_IID \
  {0x09983253, 0x9cd0, 0x4aac, {0xa1, 0xd8, 0x10, 0x4b, 0xf5, 0x57, 0xf8, 0xeb}}
#define NS_IJUNKMAILPLUGIN_IID {0x8a57cea6, 0xe7e9, 0x4788, {0x98, 0xa9, 0x9f, 0x23, 0x49, 0x22, 0x9a, 0x5e}}
#define NS_JUNKMAILPLUGIN_CONTRACTID "@zoduvid.ezu/messenger/filter-plugin;1?name=bayesianfilter"

class nsIMsgFilterPlugin : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFILTERPLUGIN_IID)
  // Writes what the plug-in learnt when it has not been written yet.
  NS_IMETHOD Shutdown() = 0;
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) = 0;
};

class nsIJunkMailClassificationListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IJUNKMAILCLASSIFICATIONLISTENER_IID)
  // aClassification: nsIJunkMailPlugin::GOOD or JUNK; aJunkPercent 0 to 100.
  NS_IMETHOD OnMessageClassified(const char* aMsgURI, uint32_t aClassification, uint32_t aJunkPercent) = 0;
};

class nsIJunkMailPlugin : public nsIMsgFilterPlugin {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IJUNKMAILPLUGIN_IID)
  enum : uint32_t { UNCLASSIFIED = 0, GOOD = 1, JUNK = 2 };

  // Each message is streamed through its message service and scored; with a
  // listener the verdict is reported, without one it is only computed.
  // NS_ERROR_OUT_OF_MEMORY when a classification cannot be started,
  // otherwise the status of starting the (first) message.
  NS_IMETHOD ClassifyMessage(const char* aMsgURI, nsIMsgWindow* aMsgWindow,
                             nsIJunkMailClassificationListener* aListener) = 0;
  // The URIs are copied; the messages are done one after another.
  NS_IMETHOD ClassifyMessages(uint32_t aCount, const char** aMsgURIs, nsIMsgWindow* aMsgWindow,
                              nsIJunkMailClassificationListener* aListener) = 0;
  // Trains on one message: what it taught as aOldClassification is taken
  // back, then it is learnt as aNewClassification. The listener gets
  // (URI, new, 100 for junk else 0).
  NS_IMETHOD SetMessageClassification(const char* aMsgURI, uint32_t aOldClassification,
                                      uint32_t aNewClassification, nsIMsgWindow* aMsgWindow,
                                      nsIJunkMailClassificationListener* aListener) = 0;
  NS_IMETHOD GetUserHasClassified(PRBool* aResult) = 0;
  // Forgets everything learnt and removes the stored training data.
  NS_IMETHOD ResetTrainingData() = 0;
};
