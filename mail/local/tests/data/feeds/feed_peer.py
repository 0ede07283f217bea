"""Test peer for the feed tests.

serve DIR [CERT KEY]: an http.server (https with CERT and KEY) on
127.0.0.1 port 0 serving DIR; prints "port N" once listening. Besides the
files: /to-file redirects to file:///etc/passwd, /loop redirects to
itself, /moved/NAME redirects to /NAME.

oracle FEED: feedparser's title and link of each entry, tab-separated.
mbox PATH: each message's decoded Subject and Content-Base, tab-separated.
"""
import sys


def serve(directory, cert=None, key=None):
    import functools
    import http.server
    import ssl

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            if self.path == "/to-file":
                return self.redirect("file:///etc/passwd")
            if self.path == "/loop":
                return self.redirect("/loop")
            if self.path.startswith("/moved/"):
                return self.redirect("/" + self.path[len("/moved/"):])
            return super().do_GET()

        def redirect(self, where):
            self.send_response(302)
            self.send_header("Location", where)
            self.send_header("Content-Length", "0")
            self.end_headers()

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=directory))
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("port", server.server_address[1], flush=True)
    server.serve_forever()


def oracle(path):
    import feedparser

    for entry in feedparser.parse(path).entries:
        print(entry.get("title", "") + "\t" + entry.get("link", ""))


def mbox(path):
    import email.header
    import mailbox

    for message in mailbox.mbox(path):
        subject = str(email.header.make_header(email.header.decode_header(message["Subject"] or "")))
        print(subject + "\t" + (message["Content-Base"] or ""))


if __name__ == "__main__":
    {"serve": serve, "oracle": oracle, "mbox": mbox}[sys.argv[1]](*sys.argv[2:])
