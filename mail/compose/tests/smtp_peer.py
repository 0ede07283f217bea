#!/usr/bin/python3
"""A real SMTP server for the sending tests, on aiosmtpd.

Binds 127.0.0.1 port 0, prints the port on its first line of output and
serves until its standard input closes. Each connection is recorded as one
JSON line in --records (EHLO name, AUTH mechanism and login - never the
password -, MAIL FROM and RCPT TO with their DSN parameters, replies
given, and the file each accepted message went to in --data-dir).

  --tls none|starttls|ssl  with --cert/--key (PEM)
  --auth-require-tls 0|1   AUTH offered only under TLS (aiosmtpd's default)
  --user NAME --password-file FILE   the one login accepted
  --size N                 SIZE limit (0: none)
  --dsn                    announce DSN; RET, ENVID, NOTIFY and ORCPT are
                           recorded and taken off before aiosmtpd checks
  --refuse ADDR=CODE       a reply of 452, 552 or 550 for that recipient
  --discard                keep no message data (benchmarks)
  --exclude MECHANISM      an AUTH mechanism not to offer
"""
import argparse
import asyncio
import hmac
import json
import os
import ssl
import sys
import logging
import threading

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

DSN_MAIL = ("RET", "ENVID")
DSN_RCPT = ("NOTIFY", "ORCPT")
REPLIES = {"452": "452 4.5.3 Too many recipients", "552": "552 5.2.2 Mailbox full",
           "550": "550 5.1.1 No such user"}


def split_params(arg, names):
    """Takes the named ESMTP parameters off a MAIL or RCPT argument."""
    head, _, rest = arg.partition(">")
    kept, taken = [], {}
    for p in rest.split():
        key, _, value = p.partition("=")
        if key.upper() in names:
            taken[key.upper()] = value
        else:
            kept.append(p)
    return head + ">" + ("" if not kept else " " + " ".join(kept)), taken


class Peer(SMTP):
    def __init__(self, handler, opts, **kw):
        super().__init__(handler, **kw)
        self.opts = opts
        self.record = {"ehlo": None, "auth": None, "tls": False, "mail": [], "rcpt": [], "replies": [],
                       "messages": []}

    async def push(self, status):
        if isinstance(status, str) and status[:3].isdigit():
            self.record["replies"].append(status[:3])
        return await super().push(status)

    async def smtp_EHLO(self, hostname):
        self.record["ehlo"] = hostname
        self.record["tls"] = (self._tls_protocol is not None
                              or self.transport.get_extra_info("ssl_object") is not None)
        return await super().smtp_EHLO(hostname)

    async def smtp_MAIL(self, arg):
        if arg and self.opts.dsn:
            arg, taken = split_params(arg, DSN_MAIL)
        else:
            taken = {}
        self.record["mail"].append({"arg": arg, "dsn": taken})
        return await super().smtp_MAIL(arg)

    async def smtp_RCPT(self, arg):
        if arg and self.opts.dsn:
            arg, taken = split_params(arg, DSN_RCPT)
        else:
            taken = {}
        self.record["rcpt"].append({"arg": arg, "dsn": taken})
        return await super().smtp_RCPT(arg)

    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<%d.%d@peer.test>" % (os.getpid(), id(self))
        answer = await self.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        user, _, digest = answer.partition(b" ")
        want = hmac.new(self.opts.secret.encode(), challenge, "md5").hexdigest().encode()
        ok = user.decode(errors="replace") == self.opts.user and hmac.compare_digest(digest, want)
        self.record["auth"] = {"mechanism": "CRAM-MD5", "login": user.decode(errors="replace"), "ok": ok}
        return AuthResult(success=ok, handled=False, auth_data=user)

    def connection_lost(self, exc):
        with open(self.opts.records, "a") as f:
            f.write(json.dumps(self.record) + "\n")
        return super().connection_lost(exc)


class Handler:
    def __init__(self, opts):
        self.opts = opts
        self.count = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.opts.dsn:
            responses.insert(-1, "250-DSN")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        code = self.opts.refusals.get(address.lower())
        if code:
            return REPLIES[code]
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if not self.opts.discard:
            self.count += 1
            name = os.path.join(self.opts.data_dir, "message-%d-%d.eml" % (os.getpid(), self.count))
            with open(name, "wb") as f:
                f.write(envelope.original_content or envelope.content)
            server.record["messages"].append(name)
        else:
            server.record["messages"].append(None)
        return "250 2.0.0 Accepted"


def authenticator(opts, peer_of):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login.decode() == opts.user
              and auth_data.password.decode() == opts.secret)
        if isinstance(auth_data, LoginPassword):
            server.record["auth"] = {"mechanism": mechanism, "login": auth_data.login.decode(errors="replace"),
                                     "ok": ok}
        return AuthResult(success=ok, handled=False)
    return check


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tls", default="none", choices=["none", "starttls", "ssl"])
    ap.add_argument("--cert")
    ap.add_argument("--key")
    ap.add_argument("--auth-require-tls", type=int, default=1)
    ap.add_argument("--user", default="")
    ap.add_argument("--password-file")
    ap.add_argument("--size", type=int, default=0)
    ap.add_argument("--dsn", action="store_true")
    ap.add_argument("--refuse", action="append", default=[])
    ap.add_argument("--records", required=True)
    ap.add_argument("--data-dir", default=".")
    ap.add_argument("--discard", action="store_true")
    ap.add_argument("--exclude", action="append", default=[], help="an AUTH mechanism not to offer")
    opts = ap.parse_args()
    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    opts.secret = ""
    if opts.password_file:
        with open(opts.password_file) as f:
            opts.secret = f.readline().rstrip("\r\n")
    opts.refusals = {}
    for r in opts.refuse:
        addr, _, code = r.partition("=")
        opts.refusals[addr.lower()] = code

    context = None
    if opts.tls != "none":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(opts.cert, opts.key)

    loop = asyncio.new_event_loop()
    asyncio.set_event_loop(loop)
    handler = Handler(opts)

    def factory():
        return Peer(handler, opts, hostname="peer.test", data_size_limit=opts.size or None,
                    tls_context=context if opts.tls == "starttls" else None,
                    auth_require_tls=bool(opts.auth_require_tls), authenticator=authenticator(opts, None),
                    auth_exclude_mechanism=opts.exclude,
                    loop=loop)

    server = loop.run_until_complete(
        loop.create_server(factory, "127.0.0.1", 0, ssl=context if opts.tls == "ssl" else None))
    print(server.sockets[0].getsockname()[1], flush=True)

    def wait_for_stdin():
        sys.stdin.read()
        loop.call_soon_threadsafe(loop.stop)

    threading.Thread(target=wait_for_stdin, daemon=True).start()
    loop.run_forever()
    server.close()


if __name__ == "__main__":
    main()
