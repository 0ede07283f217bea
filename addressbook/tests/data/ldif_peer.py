# The LDIF peer of the tests: python3-ldap's ldif module.
#   write FILE: writes a fixture with base64 values and folded lines.
#   read FILE: each record as "dn" then sorted "attr=value" lines, "--" after.
import sys

import ldif


def write(path):
    with open(path, "w", encoding="ascii", newline="") as f:
        w = ldif.LDIFWriter(f, cols=24)
        w.unparse("cn=Ren\u00e9e Zed,mail=renee@example.com", {
            "objectclass": [b"top", b"person"],
            "cn": ["Ren\u00e9e Zed".encode("utf-8")],
            "givenName": [b"Renee"],
            "sn": [b"Zed"],
            "mail": [b"renee@example.com"],
            "description": [b"a long description that the writer folds over several lines"],
            "streetaddress": [b"1 Main St\r\nFlat 2"],
        })
        w.unparse("cn=Team", {
            "objectclass": [b"top", b"groupOfNames"],
            "cn": [b"Team"],
            "member": [b"cn=Ren\xc3\xa9e Zed,mail=renee@example.com"],
        })


def read(path):
    with open(path, "rb") as f:
        p = ldif.LDIFRecordList(f)
        p.parse()
    out = []
    for dn, entry in p.all_records:
        out.append(dn)
        for attr in sorted(entry):
            for v in entry[attr]:
                out.append("%s=%s" % (attr, v.decode("utf-8", "replace")))
        out.append("--")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    {"write": write, "read": read}[sys.argv[1]](sys.argv[2])
