# The vCard peer of the tests: python3-vobject.
#   read FILE: each card of FILE as lines "PROPERTY<TAB>VALUE" (parameters
#     as ";NAME=VALUE" behind the name; quoted-printable values decoded),
#     cards separated by "--".
#   write3: a vCard 3.0 card with escaped characters on standard output.
import quopri
import sys

import vobject


def value_text(line):
    value = line.value
    enc = [v.lower() for v in line.params.get("ENCODING", [])]
    qp = "quoted-printable" in enc or "quoted-printable" in [p.lower() for p in line.singletonparams]
    if qp and isinstance(value, str):
        # A soft break of the 2.1 writer is "=", a line end and a tab.
        for brk in ("=\r\n\t", "=\n\t", "=\r\n", "=\n"):
            value = value.replace(brk, "")
        return quopri.decodestring(value.encode("latin-1")).decode("latin-1")
    if isinstance(value, vobject.vcard.Name):
        return ";".join([value.family, value.given, value.additional, value.prefix, value.suffix])
    if isinstance(value, (list, tuple)):
        return ";".join(str(v) for v in value)
    return str(value)


def read(path):
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    out = []
    for card in vobject.readComponents(text, allowQP=True):
        for line in card.lines():
            params = "".join(";" + p.lower() for p in sorted(line.singletonparams))
            out.append("%s%s\t%s" % (line.name.lower(), params, value_text(line)))
        out.append("--")
    sys.stdout.write("\n".join(out) + "\n")


def write3():
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family="Doe; Sr", given="John, Jr")
    card.add("fn").value = "John Doe, Jr"
    email = card.add("email")
    email.value = "john@example.com"
    email.type_param = "INTERNET"
    card.add("note").value = "one\ntwo; three"
    card.add("title").value = "Boss"
    sys.stdout.buffer.write(card.serialize().encode("utf-8"))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write3()
