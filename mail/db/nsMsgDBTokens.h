// The tokens of the summary's scopes, table kinds and columns: one set per
// open database, looked up from their names when the store opens.
#pragma once

#include "mdb.h"

struct nsMsgDBTokens {
  mdb_token hdrRowScope = 0;
  mdb_token threadRowScope = 0;
  mdb_token hdrTableKind = 0;
  mdb_token threadTableKind = 0;
  mdb_token allThreadsTableKind = 0;
  mdb_token subjectColumn = 0;
  mdb_token senderColumn = 0;
  mdb_token messageIdColumn = 0;
  mdb_token referencesColumn = 0;
  mdb_token recipientsColumn = 0;
  mdb_token dateColumn = 0;
  mdb_token messageSizeColumn = 0;
  mdb_token flagsColumn = 0;
  mdb_token priorityColumn = 0;
  mdb_token labelColumn = 0;
  mdb_token statusOffsetColumn = 0;
  mdb_token numLinesColumn = 0;
  mdb_token ccListColumn = 0;
  mdb_token messageThreadIdColumn = 0;
  mdb_token threadIdColumn = 0;
  mdb_token threadFlagsColumn = 0;
  mdb_token threadNewestMsgDateColumn = 0;
  mdb_token threadChildrenColumn = 0;
  mdb_token threadUnreadChildrenColumn = 0;
  mdb_token messageCharSetColumn = 0;
  mdb_token threadSubjectColumn = 0;
  mdb_token numReferencesColumn = 0;
  mdb_token messageOffsetColumn = 0;
  mdb_token threadParentColumn = 0;
  mdb_token threadRootKeyColumn = 0;
  mdb_token offlineMsgSizeColumn = 0;
};
