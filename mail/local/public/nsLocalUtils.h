// Conversions between the names of local messages: the folder URI
// ("mailbox://user@host/path"), the message URI ("mailbox-message://
// user@host/path#key") and the folder's file on disk.
#pragma once

#include "MailNewsTypes.h"
#include "nsID.h"
#include "nsStringAPI.h"

#define LOCAL_MESSAGE_ROOT_URI "mailbox:/"
#define LOCAL_MESSAGE_MESSAGE_ROOT_URI "mailbox-message:/"

// The base of the folder's message URIs: a leading "mailbox:/" becomes
// "mailbox-message:/", the rest is kept as it is.
nsresult MsgCreateLocalMessageBaseUri(const nsACString& aFolderURI, nsACString& aBaseURI);

// Appends aBaseURI + "#" + aKey (decimal) to aURI.
nsresult MsgBuildLocalMessageUri(const nsACString& aBaseURI, nsMsgKey aKey, nsACString& aURI);

// Splits a message URI into its folder URI ("mailbox:" scheme) and key.
// NS_ERROR_FAILURE without "#"; a key that is not a decimal number fails
// the conversion.
nsresult MsgParseLocalMessageUri(const nsACString& aMessageURI, nsACString& aFolderURI, nsMsgKey* aKey);

// The native path of a local folder's mbox file: the local directory of
// the server that owns aFolderURI + the folder's path (".sbd" between
// components). aRootURI is LOCAL_MESSAGE_ROOT_URI or
// LOCAL_MESSAGE_MESSAGE_ROOT_URI and must begin aFolderURI.
nsresult MsgLocalUriToPath(const nsACString& aRootURI, const nsACString& aFolderURI, nsACString& aPath);

class nsILocalFile;

// The root directory of a local account type's servers: aRelPref (relative
// to the profile), else aAbsPref, else the directory-service key "MailD";
// made with aMode when missing, and both preferences written back when the
// relative one was not set or the directory had to be made.
nsresult MsgGetLocalDefaultRoot(const char* aRelPref, const char* aAbsPref, uint32_t aMode, nsILocalFile** aPath);

// A copy of aIID allocated with NS_Alloc, as protocol information hands
// out its server's interface.
nsresult MsgCloneIID(const nsIID& aIID, nsIID** aResult);
