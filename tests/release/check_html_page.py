#!/usr/bin/env python3
"""Checks that a help page is plain, self-contained, well-formed HTML:
every element closed in order, ids unique, every link a fragment of the
page that names an id in it, and nothing that runs or loads anything.
    check_html_page.py PAGE
Prints one line per fault and exits 1 when there is any."""
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}
FORBIDDEN = {"script", "noscript", "iframe", "frame", "object", "embed", "applet", "img", "link", "base",
             "form", "video", "audio", "source", "svg", "canvas"}


class PageChecker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.faults = []
        self.open = []
        self.ids = {}
        self.links = []
        self.doctype = False

    def where(self):
        return "line %d" % self.getpos()[0]

    def handle_decl(self, decl):
        self.doctype = self.doctype or decl.lower() == "doctype html"

    def handle_starttag(self, tag, attrs):
        if tag in FORBIDDEN:
            self.faults.append("%s: <%s> is not allowed" % (self.where(), tag))
        for name, value in attrs:
            value = value or ""
            if name.startswith("on"):
                self.faults.append("%s: event handler %s on <%s>" % (self.where(), name, tag))
            if name in ("src", "srcset", "action", "data", "poster"):
                self.faults.append("%s: <%s %s> loads %s" % (self.where(), tag, name, value))
            if name == "href" and not value.startswith("#"):
                self.faults.append("%s: a link out of the page: %s" % (self.where(), value))
            if name == "style" and "url(" in value:
                self.faults.append("%s: a style loads %s" % (self.where(), value))
            if name == "href" and value.startswith("#"):
                self.links.append((value[1:], self.where()))
            if name == "id":
                if not value or any(c.isspace() for c in value):
                    self.faults.append("%s: id %r is not a fragment name" % (self.where(), value))
                if value in self.ids:
                    self.faults.append("%s: id %s also at %s" % (self.where(), value, self.ids[value]))
                self.ids.setdefault(value, self.where())
        if tag not in VOID:
            self.open.append((tag, self.where()))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            return
        if not self.open or self.open[-1][0] != tag:
            expected = self.open[-1] if self.open else ("nothing", "")
            self.faults.append("%s: </%s> closes <%s> of %s" % (self.where(), tag, expected[0], expected[1]))
            return
        self.open.pop()

    def handle_data(self, data):
        if self.open and self.open[-1][0] == "style" and ("url(" in data or "@import" in data):
            self.faults.append("%s: the style sheet loads another file" % self.where())


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    checker = PageChecker()
    checker.feed(text)
    checker.close()
    faults = checker.faults
    if not checker.doctype:
        faults.append("no <!DOCTYPE html>")
    for tag, where in checker.open:
        faults.append("<%s> of %s is never closed" % (tag, where))
    for target, where in checker.links:
        if target not in checker.ids:
            faults.append("%s: link to #%s, which no element has" % (where, target))
    for fault in faults:
        print(fault)
    print("%d ids, %d links, %d faults" % (len(checker.ids), len(checker.links), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
