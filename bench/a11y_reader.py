#!/usr/bin/python3
"""A stand-in screen reader for the benchmarks (bench/with_a11y.sh): it listens to every text
change on the accessibility bus, as Orca does, until SIGTERM, then prints how many announcements
it received, how much text they carried and the largest one."""
import signal
import time

import pyatspi
from gi.repository import GLib

announcements = 0
characters = 0
largest = 0


def on_text_changed(event):
    global announcements, characters, largest, last_event
    last_event = time.monotonic()
    text = event.any_data or ""
    announcements += 1
    characters += len(text)
    largest = max(largest, len(text.encode()))


last_event = time.monotonic()


def stop(loop):
    # What the program sent before it ended may still be on its way: read until a second passes
    # without an announcement.
    def quiet():
        if time.monotonic() - last_event < 1.0:
            return GLib.SOURCE_CONTINUE
        loop.quit()
        return GLib.SOURCE_REMOVE
    GLib.timeout_add(100, quiet)
    return GLib.SOURCE_REMOVE


loop = GLib.MainLoop()
pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop, loop)
loop.run()
print("reader_announcements %d\nreader_characters %d\nreader_largest_bytes %d"
      % (announcements, characters, largest), flush=True)
