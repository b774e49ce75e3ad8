#!/usr/bin/env python3
"""Extracts the texts the windows show with Qt's lupdate, as a translator would, and checks the result.

Usage: extract_check.py LUPDATE SOURCE_DIR
Every text must sit in a named context (lupdate warns about a tr() it cannot place), and the
designed English texts must come out unchanged as source texts.
"""
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

# (context, source text): a few of each kind, spelled as the designs spell them.
EXPECTED = [
    ("MainForm", "&New Tollimer"),
    ("MainForm", "&Open Tollimer"),
    ("MainForm", "&Configure Tollimer"),
    ("MainForm", "E&xit"),
    ("MainForm", "About..."),
    ("MainForm", "Tollimer (%1)"),
    ("MainForm", "Error, could not find selection!!!"),
    ("MainForm", "Error!!! Could not locate record!"),
    ("MainForm", "Could not read \"%1\":\n%2"),
    ("MainForm", "Import"),
    ("EditForm", "Sorry"),
    ("EditForm", "You cannot have duplicate entries in the Tollimer!"),
    ("EditForm", "Edit Person"),
    ("ChangeForm", "\"%1\" is no longer in the book; another program may have changed it. Nothing was written."),
    ("ViewPersonForm", "View Person"),
    ("PersonForm", "Last Name:"),
    ("PersonForm", "EMail Address:"),
    ("OptionsForm", "Show User Defined Field #&1"),
    ("OptionsForm", "Tollimer Options"),
    ("AboutForm", "Tollimer 3.0 For Windows95"),
    ("AboutForm", "\u00a9 The Tollimer developers"),
    ("StorableText", "This field holds at most %1 characters; the text would have %2."),
    ("QtFileChooser", "Tollimer Files (*.TLM)"),
    ("QtFileChooser", "Import Persons"),
    ("QtFileChooser", "vCard 3.0 Files, for older phones (*.vcf *.vcard)"),
    ("QtFileChooser", "CSV Files with Semicolons, for spreadsheets that write decimals with a comma (*.csv)"),
    ("ColumnMapForm", "Import Columns"),
    ("ColumnMapForm", "(not imported)"),
    ("StorableText", "\u201c%1\u201d is stored as \u201c%2\u201d: a Tollimer book holds only Western European characters (code page Windows-1252)."),
    ("MessageBoxes", "Tollimer"),
    ("BookModule", "Could not write the book file \"%1\":\n%2"),
    ("BookModule", "The book file \"%1\" was changed by another program. "
                   "Nothing was written; the list now shows the book as it is."),
    ("FileLayer", "Another program is using the book."),
    ("BookExchange", "Nothing was imported: the book already holds \"%1\".\n"),
    ("BookExchange", "Refused as duplicates: %1\n"),
    ("BookExchange", "%1 (%2, line %3)"),
    ("VCard", "line %1: %2"),
    ("VCard", "a photo"),
    ("VCard", "%1 dropped"),
    ("CsvFormat", "columns not used: %1"),
    ("ExchangePerson", "%1: cut from %2 to %3 characters"),
    ("ExchangePerson", "user-defined field %1"),
    ("SyncSummary", "Sent: %1, received: %2, removed: %3, conflicts: %4, unchanged: %5\n"),
    ("SyncPlan", "%1: removed on the server but changed in the book; sent again"),
    ("DavClient", "%1: the server refused the login of \"%2\" (401)"),
]

# Texts that are never translated: object names, settings keys, file-format strings (vCard
# properties, CSV header names, the journal's magic).
NOT_EXPECTED = ["MainListbox", "Window_x", "Startup", "TLM", "vcf", "VCARD", "PHOTO", "UserDef%1", "Email",
                " (%1)", "TLMJRNL2"]


def main():
    lupdate, source = sys.argv[1], Path(sys.argv[2])
    dirs = [str(source / "src" / d) for d in ("dialogs", "mainwindow", "storage", "exchange", "sync", "ui")]
    failures = []
    with tempfile.TemporaryDirectory() as work:
        ts = Path(work) / "tollimer.ts"
        run = subprocess.run([lupdate, "-extensions", "cpp,h", "-locations", "none", *dirs, "-ts", str(ts)],
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"lupdate failed ({run.returncode}):\n{run.stdout}{run.stderr}")
        # Besides its progress, lupdate speaks only of a tr() it cannot give a context ("tr() cannot be
        # called without context", "Class 'X' lacks Q_OBJECT macro").
        progress = re.compile(r"^\s*(Scanning directory |Updating |Found \d+ source text)")
        for line in (run.stdout + run.stderr).splitlines():
            if line.strip() and not progress.match(line):
                failures.append(f"lupdate: {line}")
        found = set()
        for context in ET.parse(ts).getroot().iter("context"):
            name = (context.findtext("name") or "").strip()
            for message in context.iter("message"):
                text = message.findtext("source")
                # QObject::tr() would put a text where no translator could tell its window.
                if not name or name == "QObject":
                    failures.append(f"text outside a context: {text!r}")
                found.add((name, text))
    for pair in EXPECTED:
        if pair not in found:
            failures.append(f"not extracted: {pair!r}")
    for text in NOT_EXPECTED:
        failures.extend(f"extracted but never translated: {pair!r}" for pair in found if pair[1] == text)
    print(f"{len(found)} texts extracted")
    if failures:
        sys.exit("\n".join(failures))


main()
