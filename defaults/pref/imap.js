// IMAP defaults: the server branch values IMAP servers read, and the
// "mail.imap." globals. "max_cached_connections" has no shared default:
// the branch serves every server type, and each type takes its own limit
// when it reads 0 or nothing (IMAP 5, news 2).
pref("mail.server.default.timeout", 29);                       // idle minutes before a cached connection goes
pref("mail.server.default.delete_model", 1);                   // deleting moves to the trash folder
pref("mail.server.default.dual_use_folders", true);            // folders may hold messages and subfolders
pref("mail.server.default.using_subscription", true);          // list subscribed folders (LSUB)
pref("mail.server.default.override_namespaces", true);         // the server's NAMESPACE answer wins
pref("mail.server.default.cleanup_inbox_on_exit", false);      // no expunge of the Inbox on exit
pref("mail.server.default.empty_trash_threshhold", 0);         // no size threshold for emptying the trash
pref("mail.server.default.offline_download", true);            // folders made here are kept for offline use
pref("mail.server.default.fetch_by_chunks", true);             // large bodies arrive in pieces
pref("mail.server.default.mime_parts_on_demand", true);        // big attachments only when opened
pref("mail.server.default.use_idle", true);                    // new mail heard at once where IDLE is offered
pref("mail.server.default.download_bodies_on_get_new_mail", false);
pref("mail.server.default.autosync_offline_stores", true);
pref("mail.server.default.store_read_mail_in_pfc", false);     // no filing into local folders
pref("mail.server.default.store_sent_mail_in_pfc", false);
pref("mail.server.default.aol_mailbox_view", 0);
pref("mail.imap.use_status_for_biff", true);                   // unopened folders checked with STATUS
pref("mail.imap.mime_parts_on_demand", true);
pref("mail.imap.mime_parts_on_demand_threshold", 15000);       // bytes from which parts are fetched on demand
pref("mail.imap.confirm_emptyTrashFolderDeletion", true);      // ask before trash subfolders go
pref("mail.imap.delegateOtherUsersFolders", false);
