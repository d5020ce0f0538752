#!/usr/bin/python3
"""A stand-in screen reader for the benchmarks (bench/with_a11y.sh): it listens to every text
change on the accessibility bus, as Orca does, until SIGTERM, then prints how many announcements
it received, how much text they carried and the largest one."""
import signal

import pyatspi
from gi.repository import GLib

announcements = 0
characters = 0
largest = 0


def on_text_changed(event):
    global announcements, characters, largest
    text = event.any_data or ""
    announcements += 1
    characters += len(text)
    largest = max(largest, len(text.encode()))


def stop(loop):
    loop.quit()
    return GLib.SOURCE_REMOVE


loop = GLib.MainLoop()
pyatspi.Registry.registerEventListener(on_text_changed, "object:text-changed")
GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, stop, loop)
loop.run()
print("reader_announcements %d\nreader_characters %d\nreader_largest_bytes %d"
      % (announcements, characters, largest), flush=True)
