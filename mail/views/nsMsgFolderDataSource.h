// The folder pane's datasource: every folder is a resource whose properties
// are answered from the folder and its server, whose "#child" targets are
// its subfolders, and whose commands (delete, new folder, rename, compact,
// copy and move) run on it. Folder changes told by the mail session become
// observer notifications. The flat folder lists derive from it.
#pragma once

#include <string>
#include <vector>

#include "nsIFolderListener.h"
#include "nsIMsgFolder.h"
#include "nsMsgRDFDataSource.h"

class nsIAtom;
class nsIRDFLiteral;

class nsMsgFolderDataSource : public nsMsgRDFDataSource, public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIFOLDERLISTENER

  // The property and command vocabulary, in the order of the tables.
  enum Prop {
    kChild,
    kName,
    kNameSort,
    kTreeNameSort,
    kOpen,
    kTreeName,
    kTreeSimpleName,
    kSpecialFolder,
    kServerType,
    kIsDeferred,
    kCanCreateFoldersOnServer,
    kCanFileMessagesOnServer,
    kIsServer,
    kIsSecure,
    kCanSubscribe,
    kSupportsOffline,
    kCanFileMessages,
    kCanCreateSubfolders,
    kCanRename,
    kCanCompact,
    kTotalMessages,
    kTotalUnread,
    kFolderSize,
    kCharset,
    kBiffState,
    kHasUnread,
    kNewMessages,
    kSubfoldersHaveUnread,
    kNoSelect,
    kVirtual,
    kInVFEditSearchScope,
    kImapShared,
    kSynchronize,
    kSyncDisabled,
    kCanSearchMessages,
    kPropCount
  };
  enum Cmd {
    kCmdDelete,
    kCmdReallyDelete,
    kCmdNewFolder,
    kCmdGetNewMessages,
    kCmdCopy,
    kCmdMove,
    kCmdCopyFolder,
    kCmdMoveFolder,
    kCmdMarkAllMessagesRead,
    kCmdCompact,
    kCmdCompactAll,
    kCmdRename,
    kCmdEmptyTrash,
    kCmdDownloadFlaggedMessages,
    kCmdCount
  };

  nsMsgFolderDataSource();
  nsresult Init() override;
  void Cleanup() override;

  NS_IMETHOD GetURI(char** aURI) override;
  NS_IMETHOD GetSource(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,
                       nsIRDFResource** aSource) override;
  NS_IMETHOD GetSources(nsIRDFResource* aProperty, nsIRDFNode* aTarget, PRBool aTruthValue,
                        nsISimpleEnumerator** aSources) override;
  NS_IMETHOD GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                       nsIRDFNode** aTarget) override;
  NS_IMETHOD GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool aTruthValue,
                        nsISimpleEnumerator** aTargets) override;
  NS_IMETHOD Assert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                    PRBool aTruthValue) override;
  NS_IMETHOD Unassert(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget) override;
  NS_IMETHOD HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                          PRBool aTruthValue, PRBool* aHasAssertion) override;
  NS_IMETHOD ArcLabelsIn(nsIRDFNode* aNode, nsISimpleEnumerator** aLabels) override;
  NS_IMETHOD ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) override;
  NS_IMETHOD HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc, PRBool* aResult) override;
  NS_IMETHOD GetAllResources(nsISimpleEnumerator** aResources) override;
  NS_IMETHOD GetAllCmds(nsIRDFResource* aSource, nsISimpleEnumerator** aCommands) override;
  NS_IMETHOD IsCommandEnabled(nsISupportsArray* aSources, nsIRDFResource* aCommand, nsISupportsArray* aArguments,
                              PRBool* aResult) override;
  NS_IMETHOD DoCommand(nsISupportsArray* aSources, nsIRDFResource* aCommand, nsISupportsArray* aArguments) override;

  // The size text of a byte count with the given kilobyte and megabyte
  // patterns; the number goes into the pattern's one "%d" (or "%u", "%i",
  // "%ld", "%1$d"), never through printf.
  static void FormatFolderSize(uint32_t aSize, const nsAString& aKBPattern, const nsAString& aMBPattern,
                               nsAString& aText);
  static void FillNumberPattern(const nsAString& aPattern, uint32_t aNumber, nsAString& aText);

  // The vocabulary's resource of a property or a command.
  static nsIRDFResource* PropResource(Prop aProp);
  static nsIRDFResource* CmdResource(Cmd aCmd);
  static const char* PropFragment(Prop aProp);

 protected:
  ~nsMsgFolderDataSource() override;

  virtual nsresult NotifyChildArc(nsIMsgFolder* aParent, nsISupports* aItem, bool aAdded);
  virtual nsresult FolderDisplayName(nsIMsgFolder* aFolder, nsAString& aName);

  // kPropCount when the resource is not one of the properties.
  static int PropOf(nsIRDFResource* aProperty);
  static int CmdOf(nsIRDFResource* aCommand);

  nsresult MakeFolderPropertyNode(nsIMsgFolder* aFolder, int aProp, nsIRDFNode** aTarget);
  nsresult FolderHasValueAssertion(nsIMsgFolder* aFolder, nsIRDFResource* aProperty, nsIRDFNode* aTarget,
                                   PRBool aTruthValue, PRBool* aHasAssertion);
  nsresult CountNode(int32_t aCount, nsIRDFNode** aNode);
  nsresult SizeNode(uint32_t aSize, nsIRDFNode** aNode);
  nsresult BiffNode(uint32_t aState, nsIRDFNode** aNode);
  nsresult SortKeyNode(nsIMsgFolder* aFolder, nsIRDFNode** aNode);
  nsresult SubfoldersHaveUnread(nsIMsgFolder* aFolder, bool* aResult);
  nsIRDFNode* BoolNode(bool aValue);
  static void AppendUnreadCount(int32_t aCount, nsAString& aName);
  void NotifyFolder(nsIMsgFolder* aFolder, Prop aProp, nsIRDFNode* aNew, nsIRDFNode* aOld = nullptr);
  nsresult OnUnreadChanged(nsIMsgFolder* aFolder, int32_t aOld, int32_t aNew);
  nsresult PropagateToAncestors(nsIMsgFolder* aFolder, Prop aProp, nsIRDFNode* aNode);
  nsresult RunCommand(nsIMsgFolder* aFolder, int aCmd, nsISupportsArray* aArguments, nsIMsgWindow* aWindow,
                      uint32_t aSourceIndex);
  nsresult DeleteItems(nsIMsgFolder* aFolder, nsISupportsArray* aArguments, nsIMsgWindow* aWindow,
                       bool aDeleteStorage);

  nsCOMPtr<nsIRDFLiteral> mTrue, mFalse;
  bool mListening = false;
};
