"""Abuse of the program's two D-Bus services by real clients: calls of the
wrong shape, unknown members and properties, the no-reply flag, huge texts
and a tray item that never answers. After each group the program must still
run, the features not involved must still work, and nothing may be lost."""

import os
import subprocess
import time
import unittest

import dbus
import dbus.bus
import dbus.lowlevel

from abuse_session import (ITEM_SCRIPT, NOTIFICATIONS, NOTIFICATIONS_PATH, TRAY_BUTTON, UPDATE_TIMEOUT, WATCHER,
                           WATCHER_PATH, Probe, Sandbox, private_runtime_dir, run, stop_and_collect,
                           visible_texts_safe, wait_for_name)
from session import HeadlessSession, artefact_path, buttons, find_application, labels, wait_until

PROPS = "org.freedesktop.DBus.Properties"
INVALID_ARGS = "org.freedesktop.DBus.Error.InvalidArgs"
UNKNOWN_METHOD = "org.freedesktop.DBus.Error.UnknownMethod"


def notify_args(summary="s", body="b", replaces=0, expire=-1):
    return ("app", dbus.UInt32(replaces), "", summary, body, dbus.Array([], signature="s"),
            dbus.Dictionary({}, signature="sv"), dbus.Int32(expire))


# (what, destination, path, interface, member, signature, args, error name or
#  None for any error). Every call here must be refused without effect.
N, W = (NOTIFICATIONS, NOTIFICATIONS_PATH), (WATCHER, WATCHER_PATH)
NI, WI = NOTIFICATIONS, WATCHER
REFUSED = [
    ("Notify, timeout unsigned", *N, NI, "Notify", "susssasa{sv}u", notify_args()[:7] + (dbus.UInt32(5),),
     INVALID_ARGS),
    ("Notify, one argument missing", *N, NI, "Notify", "susssasa{sv}", notify_args()[:7], INVALID_ARGS),
    ("Notify, one argument too many", *N, NI, "Notify", "susssasa{sv}ii", notify_args() + (dbus.Int32(1),),
     INVALID_ARGS),
    ("Notify, no arguments", *N, NI, "Notify", "", (), INVALID_ARGS),
    ("Notify, all strings", *N, NI, "Notify", "ssssssss", ("a",) * 8, INVALID_ARGS),
    ("Notify, one structure", *N, NI, "Notify", "(susssasa{sv}i)", (notify_args(),), INVALID_ARGS),
    ("CloseNotification, string", *N, NI, "CloseNotification", "s", ("7",), INVALID_ARGS),
    ("CloseNotification, none", *N, NI, "CloseNotification", "", (), INVALID_ARGS),
    ("CloseNotification, two", *N, NI, "CloseNotification", "uu", (dbus.UInt32(1), dbus.UInt32(2)), INVALID_ARGS),
    ("GetCapabilities, an argument", *N, NI, "GetCapabilities", "s", ("x",), INVALID_ARGS),
    ("GetServerInformation, an argument", *N, NI, "GetServerInformation", "u", (dbus.UInt32(1),), INVALID_ARGS),
    ("notify in lower case", *N, NI, "notify", "", (), UNKNOWN_METHOD),
    ("unknown notification method", *N, NI, "Explode", "s", ("x",), UNKNOWN_METHOD),
    ("notification property read", *N, PROPS, "Get", "ss", (NI, "Version"), None),
    ("notification property write", *N, PROPS, "Set", "ssv", (NI, "Version", dbus.String("9", variant_level=1)),
     None),
    ("notification property read, wrong types", *N, PROPS, "Get", "ii", (1, 2), None),
    ("Register item, integer", *W, WI, "RegisterStatusNotifierItem", "i", (5,), INVALID_ARGS),
    ("Register item, none", *W, WI, "RegisterStatusNotifierItem", "", (), INVALID_ARGS),
    ("Register item, two", *W, WI, "RegisterStatusNotifierItem", "ss", ("a", "b"), INVALID_ARGS),
    ("Register item, array", *W, WI, "RegisterStatusNotifierItem", "as", (["a"],), INVALID_ARGS),
    ("Register host, unsigned", *W, WI, "RegisterStatusNotifierHost", "u", (dbus.UInt32(1),), INVALID_ARGS),
    ("Register host, none", *W, WI, "RegisterStatusNotifierHost", "", (), INVALID_ARGS),
    ("Register host, two", *W, WI, "RegisterStatusNotifierHost", "ss", ("a", "b"), INVALID_ARGS),
    ("unknown watcher method", *W, WI, "UnregisterStatusNotifierItem", "s", ("a",), UNKNOWN_METHOD),
    ("watcher method in lower case", *W, WI, "registerStatusNotifierItem", "s", ("a",), UNKNOWN_METHOD),
    ("unknown watcher property", *W, PROPS, "Get", "ss", (WI, "protocolversion"), None),
    ("watcher property write", *W, PROPS, "Set", "ssv", (WI, "ProtocolVersion", dbus.Int32(3, variant_level=1)),
     None),
    ("watcher property write, new name", *W, PROPS, "Set", "ssv", (WI, "Items", dbus.Int32(3, variant_level=1)),
     None),
    ("watcher property read, wrong types", *W, PROPS, "Get", "s", (WI,), None),
    ("watcher GetAll, wrong types", *W, PROPS, "GetAll", "u", (dbus.UInt32(1),), None),
]


def no_reply_call(connection, destination, path, interface, member, signature="", args=()):
    message = dbus.lowlevel.MethodCallMessage(destination, path, interface, member)
    if signature:
        message.append(*args, signature=signature)
    message.set_no_reply(True)
    connection.send_message(message)


class ItemProcess:
    def __init__(self, env, *args):
        self.proc = subprocess.Popen(["/usr/bin/python3", ITEM_SCRIPT, *args], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def ready(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                return None
            if line.startswith("ready "):
                return line.split()[1]
        return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            stream.close()


def tray_buttons(env):
    try:
        return [b for b in buttons(env) if b["name"] == TRAY_BUTTON]
    except RuntimeError:
        return None


class DBusAbuse(unittest.TestCase):
    def test_calls_of_every_wrong_shape_are_refused_and_nothing_is_lost(self):
        with private_runtime_dir(), HeadlessSession() as s:
            box = Sandbox(s)
            app = box.start(s.env)
            bus = None
            try:
                self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
                self.assertTrue(wait_for_name(s.env, NOTIFICATIONS) and wait_for_name(s.env, WATCHER))
                probe = Probe(self, s, app, box)
                bus = dbus.bus.BusConnection(s.env["DBUS_SESSION_BUS_ADDRESS"])

                for what, dest, path, iface, member, signature, args, expected in REFUSED:
                    with self.subTest(what):
                        with self.assertRaises(dbus.exceptions.DBusException) as caught:
                            bus.call_blocking(dest, path, iface, member, signature, args, timeout=30)
                        if expected:
                            self.assertEqual(caught.exception.get_dbus_name(), expected, str(caught.exception))
                    # The same call without a reply wanted: nothing happens
                    # either, and the connection stays usable.
                    no_reply_call(bus, dest, path, iface, member, signature, args)

                self.assertEqual(bus.call_blocking(*N, PROPS, "GetAll", "s", (NI,)), {})
                watcher_props = bus.call_blocking(*W, PROPS, "GetAll", "s", (WI,))
                self.assertEqual(sorted(watcher_props), ["IsStatusNotifierHostRegistered", "ProtocolVersion",
                                                         "RegisteredStatusNotifierItems"])
                # None of the refused registrations was recorded.
                self.assertEqual(list(watcher_props["RegisteredStatusNotifierItems"]), [])

                # Every refused Notify took no id: the first good one gets 1.
                first = bus.call_blocking(*N, NI, "Notify", "susssasa{sv}i", notify_args("first"))
                self.assertEqual(first, 1)

                # The no-reply flag on every method of both services: each is
                # carried out in full, with real clients where they can say it.
                # The item's name has an owner, so that it stays listed (an
                # item whose name has none is taken away once it is read).
                self.assertEqual(bus.request_name("org.example.Somebody", dbus.bus.NAME_FLAG_DO_NOT_QUEUE),
                                 dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER)
                no_reply_call(bus, *N, NI, "Notify", "susssasa{sv}i", notify_args("silent card", expire=60000))
                for argv in (
                        ["--dest=" + NOTIFICATIONS, NOTIFICATIONS_PATH, NI + ".CloseNotification", "uint32:1"],
                        ["--dest=" + NOTIFICATIONS, NOTIFICATIONS_PATH, NI + ".GetCapabilities"],
                        ["--dest=" + NOTIFICATIONS, NOTIFICATIONS_PATH, NI + ".GetServerInformation"],
                        ["--dest=" + WATCHER, WATCHER_PATH, WI + ".RegisterStatusNotifierHost", "string:x"],
                        ["--dest=" + WATCHER, WATCHER_PATH, WI + ".RegisterStatusNotifierItem",
                         "string:org.example.Somebody"]):
                    sent = run(s.env, "dbus-send", "--session", "--type=method_call", *argv)
                    self.assertEqual(sent.returncode, 0, sent.stderr)
                self.assertTrue(wait_until(lambda: "silent card" in visible_texts_safe(s.env), UPDATE_TIMEOUT),
                                "the card of a no-reply Notify never showed")
                # The silent call took id 2, so the next one is 3.
                self.assertEqual(bus.call_blocking(*N, NI, "Notify", "susssasa{sv}i", notify_args("third")), 3)
                def listed():
                    return list(bus.call_blocking(*W, PROPS, "Get", "ss", (WI, "RegisteredStatusNotifierItems")))
                self.assertTrue(wait_until(lambda: listed() == ["org.example.Somebody/StatusNotifierItem"],
                                           UPDATE_TIMEOUT), listed())
                self.assertEqual(bus.call_blocking(*N, NI, "GetServerInformation", "", ()),
                                 ("quorlane", "vintorse", "0.1.2", "1.2"))

                probe.check("after the refused calls")
            finally:
                if bus is not None:
                    bus.close()
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)

    def test_huge_texts_and_a_tray_item_that_never_answers(self):
        with private_runtime_dir(), HeadlessSession() as s:
            box = Sandbox(s)
            app = box.start(s.env)
            bus = None
            silent = None
            items = []
            cards = []
            try:
                self.assertTrue(find_application(s.env, timeout=60), "the bar never appeared")
                self.assertTrue(wait_for_name(s.env, NOTIFICATIONS) and wait_for_name(s.env, WATCHER))
                probe = Probe(self, s, app, box)
                bus = dbus.bus.BusConnection(s.env["DBUS_SESSION_BUS_ADDRESS"])

                # 1 MiB summary and body (ASCII, and a multi-byte letter so
                # that nothing may cut a character).
                summary = "S" * (1 << 20)
                body = "\u00e9" * (1 << 19)
                big = bus.call_blocking(*N, NI, "Notify", "susssasa{sv}i", notify_args(summary, body, expire=60000),
                                        timeout=120)
                self.assertEqual(big, 1)
                # The card shows the start of each text (as much as it can
                # ever draw), cut at a character boundary, then an ellipsis.
                def shown(prefix):
                    # (zero-width spaces break the unbroken word now and then)
                    return any(t and len(t) == 1024 and t.endswith("\u2026")
                               and prefix.startswith(t[:-1].replace("\u200b", ""))
                               for t in visible_texts_safe(s.env))
                self.assertTrue(wait_until(lambda: shown(summary), 120), "the 1 MiB card never showed")
                self.assertTrue(shown(body))
                s.screenshot(artefact_path("abuse-megabyte-card.png"))
                bus.call_blocking(*N, NI, "CloseNotification", "u", (dbus.UInt32(big),), timeout=120)
                self.assertTrue(wait_until(lambda: not shown(summary), 120),
                                "the 1 MiB card never went")
                probe.check("after the 1 MiB card")

                # Texts of many short lines: each line break starts a
                # paragraph, and every paragraph used to get lines of its own
                # until the window was too tall to draw and the program ended.
                for what, body, want in (("line feeds", "\n" * 20000, "\n" * 19 + "\u2026"),
                                         ("short lines", "a\n" * 20000, "a\n" * 19 + "a\u2026")):
                    summary = f"many {what}"
                    card = bus.call_blocking(*N, NI, "Notify", "susssasa{sv}i",
                                             notify_args(summary, body, expire=60000), timeout=120)
                    self.assertTrue(wait_until(lambda: summary in visible_texts_safe(s.env), 120),
                                    f"the card of {what} never showed")
                    self.assertIn(want, visible_texts_safe(s.env), what)
                    probe.alive(f"with a card of {what}")
                    cards.append(card)
                s.screenshot(artefact_path("abuse-many-lines-cards.png"))
                probe.check("after the cards of many lines")
                for card in cards:
                    bus.call_blocking(*N, NI, "CloseNotification", "u", (dbus.UInt32(card),), timeout=120)

                # A tray item that registers and then never reads its bus:
                # the watcher's read of it must give up, and the items that
                # register after it must still come.
                silent = subprocess.Popen(
                    ["/usr/bin/python3", "-c",
                     "import dbus.bus, sys, time\n"
                     "b = dbus.bus.BusConnection(sys.argv[1])\n"
                     "b.call_blocking('org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher',\n"
                     "                'org.kde.StatusNotifierWatcher', 'RegisterStatusNotifierItem', 's',\n"
                     "                (b.get_unique_name(),))\n"
                     "print('ready', flush=True)\n"
                     "time.sleep(3600)\n",
                     s.env["DBUS_SESSION_BUS_ADDRESS"]],
                    stdout=subprocess.PIPE, text=True)
                self.assertEqual(silent.stdout.readline().strip(), "ready")
                started = time.monotonic()
                # Titles become tooltips, which GTK draws without a line
                # limit: many lines and a long one must not harm.
                for title in ("\n" * 20000 + "end", "T" * 100000, "after silent"):
                    item = ItemProcess(s.env, "--icon-name", "dialog-information", "--title", title)
                    items.append(item)
                    self.assertIsNotNone(item.ready(), item.proc.stderr.read() if item.proc.poll() else "")
                # The silent one gets a button too (no icon, no title) once
                # its read has given up; the three good ones follow it.
                self.assertTrue(wait_until(lambda: len(tray_buttons(s.env) or []) == 4, 60),
                                f"tray buttons: {tray_buttons(s.env)}")
                self.assertLess(time.monotonic() - started, 60)
                probe.check("with a silent tray item")

                # The silent item leaves: its button goes, the others stay.
                silent.kill()
                silent.wait(10)
                self.assertTrue(wait_until(lambda: len(tray_buttons(s.env) or []) == 3, 60),
                                f"tray buttons: {tray_buttons(s.env)}")
                for item in items:
                    item.stop()
                self.assertTrue(wait_until(lambda: tray_buttons(s.env) == [], 60),
                                f"tray buttons: {tray_buttons(s.env)}")
                probe.alive("after the items left")
            finally:
                if bus is not None:
                    bus.close()
                if silent is not None and silent.poll() is None:
                    silent.kill()
                    silent.wait(10)
                if silent is not None:
                    silent.stdout.close()
                for item in items:
                    item.stop()
                status, err = stop_and_collect(app)
            self.assertEqual(err, "", err)


if __name__ == "__main__":
    unittest.main()
