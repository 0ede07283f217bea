# A second IMAP session for the sync tests: logs in as alice and runs each
# argument as one change, its fields separated by "|":
#   append|MAILBOX|FLAGS or -|TEXT   (TEXT's line ends become CRLF)
#   store|UID|+FLAGS or -FLAGS|LIST  (on the selected mailbox)
#   expunge|UID                      (marks it deleted, then EXPUNGE)
#   create|MAILBOX, recreate|MAILBOX (deleted, then made again)
#   until|FILE|MAILBOX|TEXT          (appends TEXT every 0.2 s, at most
#                                     150 times, until FILE exists)
# The first two arguments are the port and the mailbox to select.
import imaplib
import os
import sys
import time

port, mailbox = int(sys.argv[1]), sys.argv[2]
m = imaplib.IMAP4("127.0.0.1", port, timeout=20)
m.login("alice", "pw")
for op in sys.argv[3:]:
    name, _, rest = op.partition("|")
    if name == "append":
        box, flags, text = rest.split("|", 2)
        data = text.replace("\r\n", "\n").replace("\n", "\r\n").encode()
        typ, _ = m.append(box, None if flags == "-" else flags, None, data)
    elif name == "store":
        uid, how, flags = rest.split("|", 2)
        m.select(mailbox)
        typ, _ = m.uid("STORE", uid, how, flags)
    elif name == "expunge":
        m.select(mailbox)
        m.uid("STORE", rest, "+FLAGS", "(\\Deleted)")
        typ, _ = m.expunge()
    elif name == "create":
        typ, _ = m.create(rest)
    elif name == "recreate":
        m.select("INBOX")
        typ, _ = m.delete(rest)
        if typ == "OK":
            typ, _ = m.create(rest)
    elif name == "until":
        stop, box, text = rest.split("|", 2)
        data = text.replace("\n", "\r\n").encode()
        typ = "OK"
        for _ in range(150):
            if os.path.exists(stop):
                break
            typ, _ = m.append(box, None, None, data)
            time.sleep(0.2)
    else:
        sys.exit("unknown change: " + op)
    if typ != "OK":
        sys.exit("failed: " + op)
m.logout()
