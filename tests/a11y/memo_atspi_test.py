#!/usr/bin/python3
"""The memo as a screen reader reads it: through AT-SPI, from another process.

Each test brings up what a desktop with a screen reader has: a private D-Bus session, the
accessibility bus of at-spi2-core on it (its bus launcher and registry, started by D-Bus
activation), and the program under test with GTK 2's accessibility modules loaded
(GTK_MODULES=gail:atk-bridge). This process then reads the program as Orca would, with pyatspi.

The memo must read like the read-only GtkTextView it stands in for, so most questions are put to
both: memo_atspi_host shows the memo's view and a read-only GtkTextView side by side with the same
text, and the answers must agree. The real program (quellix) is then listed through its own
accessible controls to check what a screen reader is told while a listing fills the memo.

When any part of that cannot be brought up the tests fail: they never skip.

    memo_atspi_test.py --host HOST --quellix QUELLIX --quellix-list QUELLIX_LIST [unittest args]
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ARGS = None
BUS = None
pyatspi = None
GLib = None

# The most text that one announcement of inserted or deleted text may carry.
MAX_ANNOUNCED_BYTES = 1024 * 1024


class AccessibilityBus:
    """A private D-Bus session with at-spi2-core's accessibility bus on it."""

    def __init__(self):
        self.daemon = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
        address = self.daemon.stdout.readline().decode().strip()
        if not address:
            raise RuntimeError("dbus-daemon gave no session bus address")
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=address)
        # Nothing else may pick our buses: no root-window property, no inherited address.
        self.env.pop("AT_SPI_BUS_ADDRESS", None)
        self.env.pop("NO_AT_BRIDGE", None)
        # The first question starts at-spi-bus-launcher through D-Bus activation; it answers
        # with the address of the accessibility bus, where the registry is activated in turn.
        a11y = ""
        deadline = time.monotonic() + 30
        while not a11y and time.monotonic() < deadline:
            reply = subprocess.run(
                ["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                env=self.env, capture_output=True, timeout=30, check=False)
            a11y = reply.stdout.decode().strip()
            if not a11y:
                time.sleep(0.2)
        if not a11y:
            raise RuntimeError("the accessibility bus did not come up: "
                               + reply.stderr.decode().strip())
        self.env["AT_SPI_BUS_ADDRESS"] = a11y
        self.env["GTK_MODULES"] = "gail:atk-bridge"

    def close(self):
        # The launcher, the accessibility bus and the registry were started by the session bus
        # and stay in its process group.
        try:
            os.killpg(self.daemon.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.daemon.wait(timeout=10)


def setUpModule():
    global BUS, pyatspi, GLib
    BUS = AccessibilityBus()
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = BUS.env["DBUS_SESSION_BUS_ADDRESS"]
    os.environ["AT_SPI_BUS_ADDRESS"] = BUS.env["AT_SPI_BUS_ADDRESS"]
    # Only now: pyatspi connects to the accessibility bus when it is imported.
    import pyatspi as atspi_module
    from gi.repository import GLib as glib_module
    pyatspi = atspi_module
    GLib = glib_module


def tearDownModule():
    if BUS is not None:
        BUS.close()


def pump(seconds):
    """Runs this process's main loop for `seconds`, so that events arrive."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        while context.iteration(False):
            pass
        time.sleep(0.01)


def wait_for(condition, seconds=30, what="condition"):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        pump(0.05)
    raise AssertionError("timed out waiting for " + what)


def walk(accessible):
    """`accessible` and everything below it."""
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


class Program:
    """A program under test, started with the accessibility modules loaded."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, env=BUS.env, stdin=subprocess.DEVNULL)
        self.application = wait_for(self._find_application, 60,
                                    "the program to appear on the accessibility bus")

    def _find_application(self):
        if self.process.poll() is not None:
            raise AssertionError("the program ended with status %d" % self.process.returncode)
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except Exception:  # an application that went away meanwhile
                continue
        return None

    def find(self, predicate, what, seconds=30):
        def search():
            for accessible in walk(self.application):
                try:
                    if predicate(accessible):
                        return accessible
                except Exception:
                    continue
            return None
        return wait_for(search, seconds, what)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Events:
    """Records the events of `kinds` from one accessible while it lives."""

    def __init__(self, source, kinds):
        self.source = source
        self.kinds = kinds
        self.seen = []
        pyatspi.Registry.registerEventListener(self._on_event, *kinds)
        # The program learns about a new listener through the registry: give it time to.
        pump(1.0)

    def _on_event(self, event):
        if event.source == self.source:
            self.seen.append((event.type, event.detail1, event.detail2, event.any_data))

    def of(self, kind):
        return [e for e in self.seen if e[0] == kind]

    def clear(self):
        self.seen = []

    def close(self):
        pyatspi.Registry.deregisterEventListener(self._on_event, *self.kinds)


def state_names(accessible):
    states = accessible.getState()
    return {name for name, state in (("multi-line", pyatspi.STATE_MULTI_LINE),
                                     ("single-line", pyatspi.STATE_SINGLE_LINE),
                                     ("focusable", pyatspi.STATE_FOCUSABLE),
                                     ("editable", pyatspi.STATE_EDITABLE))
            if states.contains(state)}


# A listing as the memo shows one: names with slashes, dots, tabs between the columns, spaces
# and underscores inside names, letters beyond ASCII, a name that holds a line feed, and the
# line feed that ends every line.
HOST_TEXT = (
    "photos/\t/srv/share/photos\t-\t2014-01-22 10:05\n"
    "cat.jpg\t/srv/share/photos/cat.jpg\t4\t2014-01-22 10:05\n"
    "my notes.txt\t/srv/share/my notes.txt\t12\t2013-12-31 23:59\n"
    "caf\u00e9/men\u00fc.tar.gz\n"
    "file_name-2.TXT\n"
    "..notes\n"
    "line\n"
    "feed.txt\n"
) + "".join("archive/%02d.txt\n" % n for n in range(1, 21))

BOUNDARIES = None


def boundaries():
    return [("char", pyatspi.TEXT_BOUNDARY_CHAR),
            ("word start", pyatspi.TEXT_BOUNDARY_WORD_START),
            ("word end", pyatspi.TEXT_BOUNDARY_WORD_END),
            ("line start", pyatspi.TEXT_BOUNDARY_LINE_START),
            ("line end", pyatspi.TEXT_BOUNDARY_LINE_END)]


def line_before(text, offset, boundary_name):
    """The line before the one holding `offset`, as ATK defines it: with line-start boundaries
    from its start to the next line's start, with line-end boundaries from the end of the line
    before it to its own end. (GTK 2's text view answers this with the line feed before the
    offset's line alone, a fault of its display-line steps that no reader can use, so it is no
    oracle here.)"""
    starts = [0] + [i + 1 for i, c in enumerate(text) if c == "\n"]
    line = max(i for i, start in enumerate(starts) if start <= offset)
    if line == 0:
        return ("", 0, 0)
    if boundary_name == "line start":
        start, end = starts[line - 1], starts[line]
    else:
        start = starts[line - 1] - 1 if line >= 2 else 0
        end = starts[line] - 1
    return (text[start:end], start, end)


class MemoReadsLikeTheTextView(unittest.TestCase):
    """Every question put to the memo and to a read-only GtkTextView with the same text."""

    @classmethod
    def setUpClass(cls):
        cls.text_file = tempfile.NamedTemporaryFile("w", encoding="utf-8", delete=False)
        cls.text_file.write(HOST_TEXT)
        cls.text_file.close()
        cls.host = Program([ARGS.host, cls.text_file.name])
        cls.memo = cls.host.find(lambda a: a.name == "memo", "the memo")
        cls.reference = cls.host.find(lambda a: a.name == "reference", "the reference view")

    @classmethod
    def tearDownClass(cls):
        cls.host.close()
        os.unlink(cls.text_file.name)

    def setUp(self):
        # Each test starts with the caret at the start and nothing selected, in both.
        for accessible in (self.memo, self.reference):
            text = accessible.queryText()
            for n in reversed(range(text.getNSelections())):
                text.removeSelection(n)
            text.setCaretOffset(0)

    def test_role_and_states(self):
        self.assertEqual(pyatspi.ROLE_TEXT, self.memo.getRole())
        self.assertEqual({"multi-line", "focusable"}, state_names(self.memo))
        self.assertEqual(state_names(self.reference), state_names(self.memo))

    def test_character_count_and_text_of_any_range(self):
        memo = self.memo.queryText()
        reference = self.reference.queryText()
        count = len(HOST_TEXT)
        self.assertEqual(count, memo.characterCount)
        self.assertEqual(reference.characterCount, memo.characterCount)
        self.assertEqual(HOST_TEXT, memo.getText(0, -1))
        ranges = [(0, 0), (0, 7), (8, 27), (count - 9, count), (130, 152), (150, count),
                  (count - 1, count + 40), (5, 3)]
        for start, end in ranges:
            with self.subTest(range=(start, end)):
                self.assertEqual(reference.getText(start, end), memo.getText(start, end))
        self.assertEqual("caf\u00e9/men\u00fc", memo.getText(HOST_TEXT.index("caf"),
                                                          HOST_TEXT.index(".tar")))

    def test_text_at_before_and_after_every_offset(self):
        memo = self.memo.queryText()
        reference = self.reference.queryText()
        questions = [("at", "getTextAtOffset"), ("before", "getTextBeforeOffset"),
                     ("after", "getTextAfterOffset")]
        for offset in range(len(HOST_TEXT) + 1):
            for boundary_name, boundary in boundaries():
                for where, method in questions:
                    with self.subTest(offset=offset, boundary=boundary_name, where=where):
                        if where == "before" and boundary_name.startswith("line"):
                            expected = line_before(HOST_TEXT, offset, boundary_name)
                        else:
                            expected = getattr(reference, method)(offset, boundary)
                        got = getattr(memo, method)(offset, boundary)
                        self.assertEqual(tuple(expected), tuple(got))

    def test_words_are_split_where_pango_splits_them(self):
        # Not by spaces alone: tabs, slashes and dots end words in a listing.
        memo = self.memo.queryText()
        line = HOST_TEXT.index("cat.jpg")
        start_words = pyatspi.TEXT_BOUNDARY_WORD_START
        self.assertEqual(("cat.", line, line + 4), tuple(memo.getTextAtOffset(line + 1, start_words)))
        path = HOST_TEXT.index("/srv/share/photos/cat.jpg")
        self.assertEqual(("share/", path + 5, path + 11),
                         tuple(memo.getTextAtOffset(path + 7, start_words)))

    def test_caret_offset_get_and_set_with_its_event(self):
        memo = self.memo.queryText()
        events = Events(self.memo, ["object:text-caret-moved"])
        try:
            for offset in (5, HOST_TEXT.index("men"), len(HOST_TEXT), 0):
                with self.subTest(offset=offset):
                    events.clear()
                    self.assertTrue(memo.setCaretOffset(offset))
                    self.assertEqual(offset, memo.caretOffset)
                    wait_for(lambda: events.of("object:text-caret-moved"), 10, "caret event")
                    self.assertEqual(offset, events.of("object:text-caret-moved")[-1][1])
        finally:
            events.close()

    def test_selections_get_add_set_remove_with_their_events(self):
        # (step, arguments), the result expected of it and the selections afterwards; the
        # text view must agree on every step.
        steps = [
            ("add", (5, 12), True, [(5, 12)]),
            ("set", (0, 2, 30), True, [(2, 30)]),
            ("set", (1, 3, 4), False, [(2, 30)]),
            ("remove", (0,), True, []),
            ("add", (40, 33), True, [(33, 40)]),
            ("remove", (0,), True, []),
            ("remove", (0,), False, []),
        ]
        events = Events(self.memo, ["object:text-selection-changed"])
        try:
            for accessible in (self.memo, self.reference):
                text = accessible.queryText()
                for step, arguments, result, after in steps:
                    with self.subTest(who=accessible.name, step=step, arguments=arguments):
                        method = {"add": text.addSelection, "set": text.setSelection,
                                  "remove": text.removeSelection}[step]
                        self.assertEqual(result, bool(method(*arguments)))
                        got = [tuple(text.getSelection(n)) for n in range(text.getNSelections())]
                        self.assertEqual(after, got)
            wait_for(lambda: len(events.of("object:text-selection-changed")) >= 4, 10,
                     "selection events")
        finally:
            events.close()

    def test_character_extents_and_offset_at_point(self):
        memo = self.memo.queryText()
        reference = self.reference.queryText()
        desktop = pyatspi.DESKTOP_COORDS
        memo_origin = self.memo.queryComponent().getExtents(desktop)
        reference_origin = self.reference.queryComponent().getExtents(desktop)
        # Scrolled down as far as the caret at the end takes both.
        memo.setCaretOffset(len(HOST_TEXT))
        reference.setCaretOffset(len(HOST_TEXT))
        pump(0.5)
        offsets = [HOST_TEXT.index("cat"), HOST_TEXT.index("cat") + 3, HOST_TEXT.index("men"),
                   HOST_TEXT.index("..notes") + 2, HOST_TEXT.index("12.txt"),
                   len(HOST_TEXT) - 5]
        for offset in offsets:
            with self.subTest(offset=offset):
                x, y, width, height = memo.getCharacterExtents(offset, desktop)
                rx, ry, rwidth, rheight = reference.getCharacterExtents(offset, desktop)
                self.assertGreater(width, 0)
                self.assertGreater(height, 0)
                # The same place within each widget, to a pixel.
                self.assertAlmostEqual(rx - reference_origin.x, x - memo_origin.x, delta=1)
                self.assertAlmostEqual(ry - reference_origin.y, y - memo_origin.y, delta=1)
                self.assertAlmostEqual(rheight, height, delta=1)
                self.assertAlmostEqual(rwidth, width, delta=1)
                at_point = memo.getOffsetAtPoint(x + width // 2, y + height // 2, desktop)
                self.assertEqual(
                    reference.getOffsetAtPoint(rx + rwidth // 2, ry + rheight // 2, desktop),
                    at_point)
                if memo_origin.y <= y and y + height <= memo_origin.y + memo_origin.height:
                    self.assertEqual(offset, at_point)
        # Points between and beyond the characters, and outside the view, which a text view
        # takes as the nearest point inside it.
        points = [(0, 0), (3, 40), (200, 5), (520, 60), (-20, -20), (600, 120), (40, 400)]
        for dx, dy in points:
            with self.subTest(point=(dx, dy)):
                self.assertEqual(
                    reference.getOffsetAtPoint(reference_origin.x + dx, reference_origin.y + dy,
                                               desktop),
                    memo.getOffsetAtPoint(memo_origin.x + dx, memo_origin.y + dy, desktop))

    def test_fields_are_read_where_they_are_drawn_in_their_columns(self):
        # The memo lines up the fields of a listing where the text view does not: a field
        # starts at one x on every line of the same kind, and a reader finds each character
        # where it is drawn.
        memo = self.memo.queryText()
        desktop = pyatspi.DESKTOP_COORDS
        memo.setCaretOffset(0)
        pump(0.5)
        rows = HOST_TEXT.split("\n")[:3]
        self.assertTrue(all(row.count("\t") == 3 for row in rows))
        starts = []
        offset = 0
        for row in rows:
            fields = row.split("\t")
            at = []
            field_offset = offset
            for field in fields:
                at.append(field_offset)
                field_offset += len(field) + 1
            starts.append((at, fields))
            offset += len(row) + 1
        for column in range(4):
            with self.subTest(column=column):
                xs = []
                for at, fields in starts:
                    x, y, width, height = memo.getCharacterExtents(at[column], desktop)
                    xs.append(x)
                    self.assertEqual(at[column],
                                     memo.getOffsetAtPoint(x + width // 2, y + height // 2,
                                                           desktop))
                    if column > 0:
                        # Right of the end of the field before it, on its own line.
                        end = at[column] - 1
                        ex, _, _, _ = memo.getCharacterExtents(end, desktop)
                        self.assertGreater(x, ex)
                self.assertEqual([xs[0]] * len(xs), xs)


# Letters of names, some beyond ASCII (two and three bytes in UTF-8), so that character
# offsets and byte offsets part from the first such name on.
NAME_LETTERS = "abc\u00e9d\u00fcefgh\u20aci\u00dfj"


def make_listing_tree(root, entries, name_length):
    """Files whose names, `name_length` bytes long, are long enough that a listing of `entries`
    lines is large."""
    os.makedirs(root, exist_ok=True)
    for i in range(entries):
        name = "%06d-" % i
        letters = iter(NAME_LETTERS * name_length)
        while True:
            letter = next(letters)
            if len((name + letter).encode()) > name_length - 4:
                break
            name += letter
        with open(os.path.join(root, name + ".txt"), "w") as f:
            f.write("x")


class QuellixTestCase(unittest.TestCase):
    """quellix, started for each test, and driven through its accessible controls."""

    def setUp(self):
        self.program = Program([ARGS.quellix])
        self.tree = tempfile.TemporaryDirectory()
        self.memo = self.program.find(
            lambda a: a.getRole() == pyatspi.ROLE_TEXT and a.name == "Listing", "the memo")

    def tearDown(self):
        self.program.close()
        self.tree.cleanup()

    def press(self, name):
        button = self.program.find(
            lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == name,
            "the button " + name)
        button.queryAction().doAction(0)

    def answer(self, message):
        """Presses OK in the message box that says `message`."""
        box = wait_for(lambda: self.box(message), 120, "the box saying " + message)
        self.press_in(box, "OK")
        wait_for(lambda: not self.box(message), 30, "the box to close")

    def press_in(self, window, name):
        for accessible in walk(window):
            if accessible.getRole() == pyatspi.ROLE_PUSH_BUTTON and accessible.name == name:
                accessible.queryAction().doAction(0)
                return
        self.fail("no button " + name)

    def box(self, message):
        """The message box on screen whose text holds `message`, or None. (A screen reader
        names a message box by its kind, not by its title.)"""
        app = self.program.application
        for i in range(app.childCount):
            try:
                window = app.getChildAtIndex(i)
                if window is None or window.getRole() not in (pyatspi.ROLE_ALERT,
                                                              pyatspi.ROLE_DIALOG):
                    continue
                if not window.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                for accessible in walk(window):
                    if accessible.getRole() == pyatspi.ROLE_LABEL and message in accessible.name:
                        return window
            except GLib.GError:  # a box that went away while it was read
                continue
        return None

    def list_folder(self, folder):
        field = self.program.find(
            lambda a: a.getRole() == pyatspi.ROLE_TEXT and
            a.getState().contains(pyatspi.STATE_EDITABLE) and
            a.parent.getRole() != pyatspi.ROLE_COMBO_BOX, "the directory field")
        field.queryEditableText().setTextContents(folder)
        self.press("List")
        self.answer("Listing of the selected folder is now complete.")

    def companion(self, folder):
        return subprocess.run([ARGS.quellix_list, "--show=files", "--", folder],
                              capture_output=True, check=True).stdout.decode()

    def assert_pieces_cover(self, pieces, text, kind):
        """`pieces` (offset, length, text) announce all of `text` in bounded pieces."""
        self.assertGreaterEqual(len(pieces), 2, kind + ": a large text comes in pieces")
        self.assertLess(len(pieces), text.count("\n") // 8,
                        kind + ": one batch in pieces, not one signal a line")
        for offset, length, piece in pieces:
            self.assertLessEqual(len(piece.encode()), MAX_ANNOUNCED_BYTES, kind)
            self.assertEqual(length, len(piece), kind)
            self.assertEqual(text[offset:offset + length], piece, kind)
        covered = sorted((offset, offset + length) for offset, length, _ in pieces)
        end = 0
        for start, stop in covered:
            self.assertEqual(end, start, kind + ": pieces leave no gap and do not overlap")
            end = stop
        self.assertEqual(len(text), end, kind)


class ListingAnnouncedInTheRealProgram(QuellixTestCase):
    """What a screen reader is told while List fills and empties the memo of quellix."""

    def test_list_announces_inserted_and_deleted_text_in_bounded_pieces(self):
        folder = os.path.join(self.tree.name, "big")
        make_listing_tree(folder, 10000, 240)
        expected = self.companion(folder)
        self.assertGreater(len(expected.encode()), 2 * MAX_ANNOUNCED_BYTES)
        # Offsets are characters: every piece after the first starts where bytes and
        # characters part.
        self.assertGreater(len(expected.encode()), len(expected) + 10000)
        events = Events(self.memo, ["object:text-changed", "object:text-caret-moved"])
        try:
            self.list_folder(folder)
            text = self.memo.queryText()
            self.assertEqual(len(expected), text.characterCount)
            self.assertEqual(expected, text.getText(0, -1))
            wait_for(lambda: sum(e[2] for e in events.of("object:text-changed:insert"))
                     >= len(expected), 30, "every insertion announced")
            inserts = [(e[1], e[2], e[3]) for e in events.of("object:text-changed:insert")]
            self.assert_pieces_cover(inserts, expected, "insert")
            self.assertEqual([], events.of("object:text-changed:delete"))
            # The caret went to the end.
            wait_for(lambda: events.of("object:text-caret-moved"), 30, "the caret's move")
            self.assertEqual(len(expected), events.of("object:text-caret-moved")[-1][1])

            # The next List empties the memo first: the old text is announced as deleted,
            # with its text, and the new text as inserted.
            events.clear()
            os.unlink(os.path.join(folder, sorted(os.listdir(folder))[0]))
            second = self.companion(folder)
            self.list_folder(folder)
            wait_for(lambda: sum(e[2] for e in events.of("object:text-changed:insert"))
                     >= len(second), 30, "the second listing announced")
            deletes = [(e[1], e[2], e[3]) for e in events.of("object:text-changed:delete")]
            self.assert_pieces_cover(deletes, expected, "delete")
            # Each deletion is announced while its text is still there, the tail first, so
            # that every offset is true at the moment it is told.
            offsets = [offset for offset, _, _ in deletes]
            self.assertEqual(sorted(offsets, reverse=True), offsets)
            self.assert_pieces_cover(
                [(e[1], e[2], e[3]) for e in events.of("object:text-changed:insert")], second,
                "insert")
            self.assertEqual(second, self.memo.queryText().getText(0, -1))
        finally:
            events.close()


class SaveListingInTheMemosMenu(QuellixTestCase):
    """The memo's context menu as a screen reader reads it: Save Listing… by its name, greyed
    out while there is nothing to save."""

    def open_menu(self):
        window = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                 str(self.program.process.pid)], env=BUS.env,
                                capture_output=True, text=True, check=True).stdout.split()[0]
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=BUS.env, check=True)
        self.memo.queryComponent().grabFocus()
        pump(0.3)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "shift+F10"], env=BUS.env,
                       check=True)

    def close_menu(self):
        subprocess.run(["xdotool", "key", "Escape"], env=BUS.env, check=True)
        wait_for(lambda: self.menu_item("Save Listing\u2026") is None, 30, "the menu to close")

    def menu_item(self, name):
        """The showing menu item called `name`, or None. Only the menus are walked: the main
        window's memo may hold a long text."""
        app = self.program.application
        for i in range(app.childCount):
            try:
                window = app.getChildAtIndex(i)
                if window is None or not window.getState().contains(pyatspi.STATE_SHOWING):
                    continue
                if window.getRole() == pyatspi.ROLE_FRAME:
                    continue
                for accessible in walk(window):
                    if accessible.getRole() == pyatspi.ROLE_MENU_ITEM and accessible.name == name:
                        return accessible
            except GLib.GError:
                continue
        return None

    def test_save_listing_is_named_and_greyed_out_while_the_memo_is_empty(self):
        self.open_menu()
        item = wait_for(lambda: self.menu_item("Save Listing\u2026"), 30, "the menu item")
        self.assertFalse(item.getState().contains(pyatspi.STATE_SENSITIVE))
        self.close_menu()
        folder = os.path.join(self.tree.name, "small")
        make_listing_tree(folder, 3, 12)
        self.list_folder(folder)
        self.open_menu()
        item = wait_for(lambda: self.menu_item("Save Listing\u2026"), 30, "the menu item")
        self.assertTrue(item.getState().contains(pyatspi.STATE_SENSITIVE))
        self.close_menu()


def vm_size_bytes(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize for process %d" % pid)


class MemoryRunsOutWithTheBridgeLoaded(QuellixTestCase):
    """Memory running out part-way through a listing, while a screen reader listens."""

    def tick(self, name):
        box = self.program.find(
            lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX and a.name == name, "the box " + name)
        box.queryAction().doAction(0)
        wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED), 10, name + " ticked")

    def test_error_dialog_appears_and_ok_keeps_the_lines_so_far(self):
        # One folder deep down long folder names: with Show Full Path every line is about 3 KB,
        # so a few thousand files make a listing far larger than the room left below the limit.
        folder = self.tree.name
        for level in range(11):
            folder = os.path.join(folder, "%02d-" % level + "d" * 200)
        make_listing_tree(folder, 15000, 200)
        self.tick("Show Full Path")
        events = Events(self.memo, ["object:text-changed"])
        try:
            field = self.program.find(
                lambda a: a.getRole() == pyatspi.ROLE_TEXT and
                a.getState().contains(pyatspi.STATE_EDITABLE) and
                a.parent.getRole() != pyatspi.ROLE_COMBO_BOX, "the directory field")
            field.queryEditableText().setTextContents(folder)
            pid = self.program.process.pid
            import resource
            unlimited, hard = resource.prlimit(pid, resource.RLIMIT_AS)
            # The listing is about 40 MB; the memo gets room for a part of it. (The soft limit
            # only, so that it can be lifted again.)
            limit = vm_size_bytes(pid) + 24 * 1024 * 1024
            resource.prlimit(pid, resource.RLIMIT_AS, (limit, hard))
            self.press("List")
            error = "Press OK to ignore and risk data corruption."
            dialog = wait_for(lambda: self.program.process.poll() is not None or
                              self.box(error), 120, "the error dialog")
            self.assertIsNone(self.program.process.poll(), "the program ended instead")
            self.assertIsNone(self.box("Listing of the selected folder is now complete."))
            self.press_in(dialog, "OK")
            wait_for(lambda: not self.box(error), 30, "the error dialog to close")
            resource.prlimit(pid, resource.RLIMIT_AS, (unlimited, hard))
            self.assertIsNone(self.program.process.poll())
            # What could not be told while memory was short is told at the next occasion: here
            # the reader moving the caret.
            self.memo.queryText().setCaretOffset(0)

            # The lines listed before memory ran out are in the memo, whole, and the reader was
            # told of all of them, in order and in bounded pieces. (Read from the announcements:
            # asking for tens of megabytes at once is no reader's way.)
            text = self.memo.queryText()
            count = text.characterCount
            full = subprocess.run([ARGS.quellix_list, "--show=files", "--full-path", "--",
                                   folder], capture_output=True, check=True).stdout.decode()
            self.assertGreater(count, 0)
            self.assertLess(count, len(full))
            wait_for(lambda: sum(e[2] for e in events.of("object:text-changed:insert"))
                     >= count, 60, "the lines so far announced")
            inserts = [(e[1], e[2], e[3]) for e in events.of("object:text-changed:insert")]
            told = "".join(piece for _, _, piece in inserts)
            self.assertEqual(full[:count], told)
            self.assertTrue(told.endswith("\n"))
            self.assertEqual(told[-100:], text.getText(count - 100, count))
            self.assert_pieces_cover(inserts, told, "insert")
        finally:
            events.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--quellix", required=True)
    parser.add_argument("--quellix-list", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
