#!/usr/bin/env python3
"""Parses every card that tollimer-tool exports with an independent vCard parser (vobject)
and compares its fields with the same book exported as CSV, read by Python's csv module.

Usage: vobject_check.py TOOL BOOK...   (exit status 0 when every field agrees)
"""
import csv
import io
import os
import re
import struct
import subprocess
import sys
import tempfile

import vobject


def caret_decode(text):
    return re.sub(r"\^(.)", lambda m: {"^": "^", "'": '"', "n": "\n"}.get(m.group(1), m.group(0)), text)


def unguard(value):
    """Our CSV writes an apostrophe before a value that a spreadsheet would run as a formula."""
    return value[1:] if re.match(r"''*[=+\-@\t\r]", value) else value


def export(tool, book, *options):
    return subprocess.run([tool, "export", book, *options], check=True, capture_output=True).stdout


def check(tool, book):
    rows = list(csv.reader(io.StringIO(export(tool, book, "-f", "csv").decode("utf-8-sig"), newline="")))
    header, persons = rows[0], [[unguard(value) for value in row] for row in rows[1:]]
    captions = [re.fullmatch(r"UserDef\d(?: \((.*)\))?", name, re.S).group(1) for name in header[5:]]
    failures = []
    for version in ("4.0", "3.0"):
        data = export(tool, book, "--vcard-version", version)
        for line in data.split(b"\r\n"):
            if len(line) > 75:
                failures.append(f"{book} {version}: line longer than 75 octets: {line[:40]!r}")
        cards = list(vobject.readComponents(data.decode("utf-8")))
        if len(cards) != len(persons):
            failures.append(f"{book} {version}: {len(cards)} cards for {len(persons)} persons")
        for card, person in zip(cards, persons):
            last, first, postal, email, telephone = person[:5]
            got = {
                "version": card.version.value,
                "family": card.n.value.family,
                "given": card.n.value.given,
                "postal": card.adr.value.street if hasattr(card, "adr") else "",
                "email": card.email.value if hasattr(card, "email") else "",
                "telephone": card.tel.value if hasattr(card, "tel") else "",
            }
            want = {
                "version": version,
                "family": last,
                "given": first,
                # vCard has one line break; the book's CR LF, and a lone CR or LF, all become it.
                "postal": re.sub(r"\r\n|\r|\n", "\n", postal),
                "email": email,
                "telephone": telephone,
            }
            for i in range(3):
                name = f"x-tollimer-userdef{i + 1}"
                prop = card.contents.get(name, [None])[0]
                got[name] = prop.value if prop else ""
                want[name] = person[5 + i]
                got[name + " caption"] = caret_decode(prop.params["X-CAPTION"][0]) if prop and "X-CAPTION" in prop.params else None
                want[name + " caption"] = captions[i] if prop else None
            for key in want:
                if got[key] != want[key]:
                    failures.append(f"{book} {version} {last!r}: {key}: vCard {got[key]!r}, CSV {want[key]!r}")
    return failures


def long_values_book(path):
    """A book whose values need folding, with two-octet characters where lines fold."""
    def field(text, width):
        return text.encode("cp1252").ljust(width, b" ")
    header = struct.pack("<7h", 2, 1, 1, 1, 1, 0, 0) + field("Gr\u00fc\u00dfe, \"Gru\u00df\"; \u00e9t\u00e9", 60) + field("", 120)
    slots = []
    for k in range(2):
        last, first = "\u00e9" * (60 + k), "Z\u00f6e" * 30
        slots.append(field(f"{last}, {first}", 240) + field(last, 120) + field(first, 120)
                     + field("Stra\u00dfe 1\r\n" * 20, 240) + field("a,b;c\\d@example.org", 120)
                     + field("+49 \u00e4" * 20, 120) + field("\u00fc" * 120, 120) + field("", 240))
    with open(path, "wb") as f:
        f.write(header + (b"\0" * 5).join(slots))


def main():
    tool, books = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as tmp:
        extra = os.path.join(tmp, "LONG.TLM")
        long_values_book(extra)
        failures = []
        for book in books + [extra]:
            failures += check(tool, book)
    for failure in failures:
        print(failure)
    print(f"{len(books) + 1} books checked, {len(failures)} differences")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
