#!/usr/bin/env python3
"""Reads an mbox with Python's mailbox and email modules and prints what a
message list must show of it, one line per message in file order:

    KEY<TAB>DATE<TAB>SUBJECT<TAB>ROOTKEY

KEY is the offset of the message's envelope line, DATE its Date header in
seconds since 1970, ROOTKEY the key of the first message of its reply tree
(References, else In-Reply-To, followed to the oldest known ancestor)."""
import email.utils
import mailbox
import sys


def main(path):
    box = mailbox.mbox(path, create=False)
    rows = []
    by_id = {}
    for key in box.iterkeys():
        offset = box._toc[key][0]
        msg = box.get_message(key)
        when = email.utils.parsedate_to_datetime(msg["Date"]).timestamp() if msg["Date"] else 0
        mid = (msg["Message-ID"] or "").strip()
        refs = (msg["References"] or msg["In-Reply-To"] or "").split()
        rows.append([offset, int(when), msg["Subject"] or "", mid, refs])
        if mid:
            by_id[mid] = offset
    parent = {}
    for offset, _, _, _, refs in rows:
        for ref in reversed(refs):
            if ref in by_id and by_id[ref] != offset:
                parent[offset] = by_id[ref]
                break
    for offset, when, subject, _, _ in rows:
        root, seen = offset, {offset}
        while root in parent and parent[root] not in seen:
            root = parent[root]
            seen.add(root)
        print(f"{offset}\t{when}\t{subject}\t{root}")


if __name__ == "__main__":
    main(sys.argv[1])
