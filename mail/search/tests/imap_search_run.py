#!/usr/bin/python3
"""Sends IMAP commands to a server as they are, each prefixed with a tag and
"UID ", waiting for the server's continuation before the bytes of every
literal ("{N}" at a line end), and prints per command one line: "OK" and
the UIDs of its untagged SEARCH answer in ascending order, or the tagged
NO/BAD answer.

usage: imap_search_run.py HOST PORT USER PASSWORD-FILE COMMANDS-FILE
COMMANDS-FILE holds the commands separated by NUL bytes; the INBOX is
selected first.
"""
import re
import socket
import sys


def main():
    host, port, user, password_file, commands_file = sys.argv[1:6]
    with open(password_file, "rb") as f:
        password = f.read().strip()
    with open(commands_file, "rb") as f:
        commands = [c for c in f.read().split(b"\0") if c]
    sock = socket.create_connection((host, int(port)), timeout=30)
    reader = sock.makefile("rb")

    def line():
        data = reader.readline()
        if not data:
            raise SystemExit("connection closed")
        return data

    line()  # greeting
    counter = [0]

    def run(command):
        counter[0] += 1
        tag = b"t%d" % counter[0]
        pieces = re.split(rb"(\{\d+\}\r\n)", command)
        out = tag + b" " + pieces[0]
        untagged = []
        i = 1
        while i < len(pieces):
            sock.sendall(out + pieces[i])
            reply = line()
            while not reply.startswith(b"+"):
                if reply.startswith(tag + b" "):
                    return reply.rstrip(b"\r\n"), untagged
                untagged.append(reply)
                reply = line()
            out = pieces[i + 1]
            i += 2
        sock.sendall(out + b"\r\n")
        while True:
            reply = line()
            if reply.startswith(tag + b" "):
                return reply.rstrip(b"\r\n"), untagged
            untagged.append(reply)

    status, _ = run(b"LOGIN \"%s\" \"%s\"" % (user.encode(), password))
    if b" OK" not in status:
        raise SystemExit("login refused: %r" % status)
    status, _ = run(b"SELECT INBOX")
    if b" OK" not in status:
        raise SystemExit("select refused: %r" % status)
    for command in commands:
        status, untagged = run(b"UID " + command)
        words = status.split(b" ", 2)
        if words[1] != b"OK":
            print(b" ".join(words[1:]).decode("utf-8", "replace"))
            continue
        uids = []
        for u in untagged:
            if u.startswith(b"* SEARCH"):
                uids += [int(x) for x in u[8:].split()]
        print(" ".join(["OK"] + [str(x) for x in sorted(uids)]))
    run(b"LOGOUT")


main()
