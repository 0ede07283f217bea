#!/usr/bin/env python3
"""The oracle's share of the views benchmark: reads the mbox with Python's
mailbox and email modules, then sorts it flat by date, threads it by
References and sorts by subject and by author. Prints the seconds of each
step: parse, date, threads, subject, author."""
import email.utils
import mailbox
import sys
import time


def main(path):
    t0 = time.perf_counter()
    rows = []
    for key, msg in mailbox.mbox(path, create=False).iteritems():
        when = email.utils.parsedate_tz(msg["Date"] or "")
        rows.append((key, email.utils.mktime_tz(when) if when else 0, msg["Subject"] or "", msg["From"] or "",
                     (msg["Message-ID"] or "").strip(), (msg["References"] or "").split()))
    t1 = time.perf_counter()
    by_date = sorted(rows, key=lambda r: (r[1], r[0]))
    t2 = time.perf_counter()
    by_id = {r[4]: r[0] for r in rows}
    roots = {}
    for r in rows:
        root = by_id.get(r[5][0], r[0]) if r[5] else r[0]
        roots.setdefault(root, []).append(r[0])
    t3 = time.perf_counter()
    by_subject = sorted(rows, key=lambda r: (r[2].lower(), r[0]))
    t4 = time.perf_counter()
    by_author = sorted(rows, key=lambda r: (r[3].lower(), r[0]))
    t5 = time.perf_counter()
    assert len(by_date) == len(by_subject) == len(by_author) == len(rows)
    print(f"{t1 - t0:.4f} {t2 - t1:.4f} {t3 - t2:.4f} {t4 - t3:.4f} {t5 - t4:.4f} {len(roots)}")


if __name__ == "__main__":
    main(sys.argv[1])
