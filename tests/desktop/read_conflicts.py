#!/usr/bin/python3
"""Reads a program's windows as a screen reader does, through the accessibility bus (AT-SPI),
and checks that radio buttons are named with each of the texts given.

read_conflicts.py PID TEXT...

Waits until the program with process id PID shows a window on the bus (at most a minute), then
prints every radio button's name and exits 0 when each TEXT is part of one of them, 1 otherwise.
"""
import sys
import time

import pyatspi

PID, TEXTS = int(sys.argv[1]), sys.argv[2:]


def program():
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is not None and app.get_process_id() == PID and app.childCount > 0:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def radio_names(node, found):
    for child in node:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_RADIO_BUTTON:
            found.append(child.name)
        radio_names(child, found)
    return found


deadline = time.monotonic() + 60
app = program()
while app is None and time.monotonic() < deadline:
    time.sleep(0.1)
    app = program()
if app is None:
    print('read_conflicts.py: no window of process %d on the accessibility bus' % PID)
    sys.exit(1)
names = radio_names(app, [])
print('radio buttons: %r' % names)
missing = [text for text in TEXTS if not any(text in name for name in names)]
if missing:
    print('read_conflicts.py: named by no radio button: %r' % missing)
    sys.exit(1)
