#!/usr/bin/python3
"""Prints the forms of an HTML page as html5lib sees them: per form its
inputs and selects in document order, with type, name, value, options and
the text before each field back to the previous one (script text left
out), white space collapsed."""
import sys

import html5lib

FIELDS = {"input", "select", "textarea"}


def events(root):
    out = []

    def walk(el, in_script, in_field):
        tag = el.tag if isinstance(el.tag, str) else ""
        script = in_script or tag == "script"
        field = in_field or tag in FIELDS
        out.append(("start", el))
        if el.text:
            out.append(("text", el.text, script, field))
        for child in el:
            walk(child, script, field)
            if child.tail:
                out.append(("text", child.tail, script, field))
        out.append(("end", el))

    walk(root, False, False)
    return out


def collapse(text):
    return " ".join(text.split())


def esc(text):
    return text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


def main():
    with open(sys.argv[1], "rb") as f:
        doc = html5lib.parse(f.read(), namespaceHTMLElements=False)
    ev = events(doc)
    pos = {id(e[1]): i for i, e in enumerate(ev) if e[0] == "start"}

    def label(el):
        pieces = []
        for e in reversed(ev[: pos[id(el)]]):
            if e[0] == "start" and e[1].tag in FIELDS:
                break
            if e[0] != "text":
                continue
            if e[3]:
                break
            if e[2]:
                continue
            pieces.append(e[1])
        return collapse("".join(reversed(pieces)))

    forms = [e[1] for e in ev if e[0] == "start" and e[1].tag == "form"]
    for i, form in enumerate(forms):
        print("form\t%d" % i)
        for el in form.iter():
            if el.tag == "input":
                print("input\t%s\t%s\t%s\t%s" % (esc(el.get("type", "").lower()), esc(el.get("name", "")),
                                                 esc(el.get("value", "")), esc(label(el))))
            elif el.tag == "select":
                print("select\t%s\t%s" % (esc(el.get("name", "")), esc(label(el))))
                for opt in el.iter("option"):
                    text = collapse("".join(opt.itertext()))
                    print("option\t%s\t%s" % (esc(opt.get("value", text)), esc(text)))


main()
