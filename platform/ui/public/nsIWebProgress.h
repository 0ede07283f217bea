// Load progress of a docshell, and the frames inside a window's docshell:
// a window's "messagepane" frame loads a URI, and its listeners hear the
// load start and stop.
#pragma once
#include "nsIDocShell.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIInputStream;
class nsIRequest;
class nsIURI;
class nsIWebProgress;

#define NS_IWEBPROGRESSLISTENER_IID {0x6cce0cf6, 0x035c, 0x4869, {0xb8, 0x3f, 0xaf, 0x14, 0x66, 0x11, 0x83, 0xd8}}
#define NS_IWEBPROGRESS_IID {0x4350819d, 0xbddc, 0x408b, {0x94, 0x47, 0x90, 0xcc, 0x7e, 0x88, 0x9d, 0x6b}}
#define NS_IDOCSHELLTREENODE_IID {0x57c75ef4, 0x475d, 0x42a7, {0xa3, 0x97, 0x0a, 0x3a, 0xb4, 0x82, 0x89, 0x6e}}
#define NS_IWEBNAVIGATION_IID {0x791b6f74, 0x18c2, 0x4e3d, {0xaf, 0xe6, 0xf6, 0x5b, 0xbb, 0x4a, 0x13, 0x65}}

class nsIWebProgressListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWEBPROGRESSLISTENER_IID)
  enum : uint32_t {
    STATE_START = 0x1,
    STATE_REDIRECTING = 0x2,
    STATE_TRANSFERRING = 0x4,
    STATE_NEGOTIATING = 0x8,
    STATE_STOP = 0x10,
    STATE_IS_REQUEST = 0x10000,
    STATE_IS_DOCUMENT = 0x20000,
    STATE_IS_NETWORK = 0x40000,
    STATE_IS_WINDOW = 0x80000,
  };
  NS_IMETHOD OnStateChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aStateFlags,
                           nsresult aStatus) = 0;
  NS_IMETHOD OnProgressChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, int32_t aCurSelfProgress,
                              int32_t aMaxSelfProgress, int32_t aCurTotalProgress, int32_t aMaxTotalProgress) = 0;
  NS_IMETHOD OnLocationChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, nsIURI* aLocation) = 0;
  NS_IMETHOD OnStatusChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, nsresult aStatus,
                            const PRUnichar* aMessage) = 0;
  NS_IMETHOD OnSecurityChange(nsIWebProgress* aWebProgress, nsIRequest* aRequest, uint32_t aState) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIWebProgressListener, NS_IWEBPROGRESSLISTENER_IID)

class nsIWebProgress : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWEBPROGRESS_IID)
  enum : uint32_t { NOTIFY_STATE_ALL = 0xff, NOTIFY_ALL = 0xff };
  // Held weakly when the listener offers a weak reference (as a status
  // bar does), else strongly; added twice, heard once.
  NS_IMETHOD AddProgressListener(nsIWebProgressListener* aListener, uint32_t aNotifyMask) = 0;
  NS_IMETHOD RemoveProgressListener(nsIWebProgressListener* aListener) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIWebProgress, NS_IWEBPROGRESS_IID)

// A docshell's named frames.
class nsIDocShellTreeNode : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOCSHELLTREENODE_IID)
  // The frame of that name; null (NS_OK) when there is none.
  NS_IMETHOD FindChildWithName(const nsAString& aName, nsIDocShell** aChild) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDocShellTreeNode, NS_IDOCSHELLTREENODE_IID)

class nsIWebNavigation : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IWEBNAVIGATION_IID)
  enum : uint32_t { LOAD_FLAGS_NONE = 0 };
  // Loads aURI into the frame; its web progress listeners hear the load
  // start (STATE_START | STATE_IS_NETWORK) and stop.
  NS_IMETHOD LoadURI(const nsACString& aURI, uint32_t aLoadFlags, nsIURI* aReferrer, nsIInputStream* aPostData,
                     nsIInputStream* aHeaders) = 0;
  // The URI of the last load asked for, and how many were asked for.
  NS_IMETHOD GetCurrentURI(nsACString& aURI) = 0;
  NS_IMETHOD GetLoadCount(uint32_t* aCount) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIWebNavigation, NS_IWEBNAVIGATION_IID)
