#!/usr/bin/python3
"""A stand-in for the desktop's file-chooser portal, for tests.

It owns org.freedesktop.portal.Desktop on the session bus it is given
(DBUS_SESSION_BUS_ADDRESS), serves org.freedesktop.portal.FileChooser's
OpenFile and SaveFile, and answers each call with the next scripted answer (the
last one repeats):

  pick:PATH      the user picks PATH (response 0, its file:// URI)
  early:PATH     the same, with the Response sent before the call's reply
  uri:URI        response 0 with URI as it stands (for non-file URIs)
  cancel         response 1 (the Cancel button)
  close          response 2 (the dialog closed with Escape)
  code:N         response N
  empty          response 0 without any URI
  malformed      a Response signal of the wrong type
  never          the request is made, but no Response ever comes
  late:MS:PATH   PATH is picked MS milliseconds after the call, even when the
                 request was closed in between (a portal that answers late)
  crossing:PATH  PATH is picked at once after the caller closed the request:
                 an answer that crosses the caller's Close, as one the user
                 gave just before it would (no timing to race)
  twice:PATH     PATH is picked, and at once a second pick of
                 /decoy/second-answer follows on the same request
  no-reply       the call itself is never answered
  moved:PATH     the request is given a path other than the one the caller
                 predicted from its handle_token (as portals before the token
                 scheme did); PATH is picked there, while a decoy pick of
                 /decoy/predicted-path goes to the predicted path

Every call is recorded, before it is answered, in the JSON file given with
--record: a list of {"method", "sender", "parent_window", "title", "options",
"closed"}, where options maps each key to {"type": D-Bus signature, "value":
...}; byte arrays are lists of numbers (so a terminating NUL shows) and structs
are lists; "closed" turns true when the caller calls the request's
org.freedesktop.portal.Request.Close or leaves the bus.
"""

import argparse
import json
import os
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
DECOY_PATH = "/decoy/predicted-path"
SECOND_ANSWER_PATH = "/decoy/second-answer"
RESEND_MS = 50

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.portal.FileChooser">
    <method name="OpenFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <method name="SaveFile">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="title" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""

REQUEST_INTROSPECTION = """
<node>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
</node>
"""


def to_json(value):
    """A GLib.Variant as plain JSON, keeping the shape of containers."""
    signature = value.get_type_string()
    if signature == "ay":
        return list(value.get_data_as_bytes().get_data())
    if signature == "v":
        inner = value.get_variant()
        return {"type": inner.get_type_string(), "value": to_json(inner)}
    if value.is_container():
        return [to_json(value.get_child_value(i)) for i in range(value.n_children())]
    return value.unpack()


class FakePortal:
    def __init__(self, answers, record_path):
        self.answers = answers
        self.record_path = record_path
        self.calls = []
        self.held = []  # invocations left unanswered on purpose
        self.moved_count = 0
        self.connection = None

    def next_answer(self):
        index = min(len(self.calls) - 1, len(self.answers) - 1)
        answer = self.answers[index]
        kind, _, argument = answer.partition(":")
        return kind, argument

    def record(self, method, sender, parameters):
        options = {}
        dictionary = parameters.get_child_value(2)
        for i in range(dictionary.n_children()):
            entry = dictionary.get_child_value(i)
            key = entry.get_child_value(0).get_string()
            inner = entry.get_child_value(1).get_variant()
            options[key] = {"type": inner.get_type_string(), "value": to_json(inner)}
        self.calls.append({
            "method": method,
            "sender": sender,
            "parent_window": parameters.get_child_value(0).get_string(),
            "title": parameters.get_child_value(1).get_string(),
            "options": options,
            "closed": False,
        })
        self.save()

    def save(self):
        temporary = self.record_path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump(self.calls, out, ensure_ascii=False, indent=1)
        os.replace(temporary, self.record_path)

    def respond(self, path, code, uris=None):
        results = {}
        if uris is not None:
            results["uris"] = GLib.Variant("as", uris)
        # Broadcast, so that only a caller that subscribed gets it.
        self.connection.emit_signal(None, path, "org.freedesktop.portal.Request", "Response",
                                    GLib.Variant("(ua{sv})", (code, results)))

    def serve_request(self, request, call_index, caller, pick_after_close=None):
        """Serves Request.Close at the request's path, recording the call;
        with pick_after_close, that path is picked right after the Close. A
        caller that leaves the bus closes its requests too, as the desktop's
        portal has it: a Close sent before the call's reply can reach the bus
        before the request exists."""
        state = {"id": 0, "watch": 0, "done": False}

        def closed():
            if state["done"]:
                return
            state["done"] = True
            self.calls[call_index]["closed"] = True
            self.save()
            self.connection.unregister_object(state["id"])
            Gio.bus_unwatch_name(state["watch"])
            if pick_after_close is not None:
                self.respond(request, 0, [Gio.File.new_for_path(pick_after_close).get_uri()])

        def on_request_call(connection, sender, path, interface, method, parameters, invocation):
            invocation.return_value(None)
            closed()

        node = Gio.DBusNodeInfo.new_for_xml(REQUEST_INTROSPECTION)
        state["id"] = self.connection.register_object(request, node.interfaces[0], on_request_call, None, None)
        state["watch"] = Gio.bus_watch_name_on_connection(self.connection, caller, Gio.BusNameWatcherFlags.NONE,
                                                          None, lambda *_: closed())

    def on_method_call(self, connection, sender, path, interface, method, parameters, invocation):
        self.record(method, sender, parameters)
        call_index = len(self.calls) - 1
        kind, argument = self.next_answer()
        options = parameters.get_child_value(2)
        token_value = options.lookup_value("handle_token", GLib.VariantType.new("s"))
        token = token_value.get_string() if token_value is not None else "t%d" % len(self.calls)
        request = "%s/request/%s/%s" % (OBJECT_PATH, sender[1:].replace(".", "_"), token)
        if kind != "moved":
            self.serve_request(request, call_index, sender, argument if kind == "crossing" else None)

        if kind == "no-reply":
            self.held.append(invocation)
            return
        if kind == "early":
            self.respond(request, 0, [Gio.File.new_for_path(argument).get_uri()])
            invocation.return_value(GLib.Variant("(o)", (request,)))
            return
        if kind == "moved":
            self.moved_count += 1
            moved = "%s/request/%s/moved%d" % (OBJECT_PATH, sender[1:].replace(".", "_"), self.moved_count)
            self.serve_request(moved, call_index, sender)
            invocation.return_value(GLib.Variant("(o)", (moved,)))
            self.resend_moved(sender, request, moved, argument)
            return

        invocation.return_value(GLib.Variant("(o)", (request,)))
        if kind == "pick":
            self.respond(request, 0, [Gio.File.new_for_path(argument).get_uri()])
        elif kind == "uri":
            self.respond(request, 0, [argument])
        elif kind == "cancel":
            self.respond(request, 1)
        elif kind == "close":
            self.respond(request, 2)
        elif kind == "code":
            self.respond(request, int(argument))
        elif kind == "late":
            delay, _, picked = argument.partition(":")

            def answer_late():
                self.respond(request, 0, [Gio.File.new_for_path(picked).get_uri()])
                return GLib.SOURCE_REMOVE

            GLib.timeout_add(int(delay), answer_late)
        elif kind == "twice":
            self.respond(request, 0, [Gio.File.new_for_path(argument).get_uri()])
            self.respond(request, 0, [Gio.File.new_for_path(SECOND_ANSWER_PATH).get_uri()])
        elif kind == "empty":
            self.respond(request, 0)
        elif kind == "malformed":
            connection.emit_signal(None, request, "org.freedesktop.portal.Request", "Response",
                                   GLib.Variant("(s)", ("oops",)))
        elif kind not in ("never", "crossing"):
            print("fake_portal: unknown answer %r" % kind, file=sys.stderr)

    def resend_moved(self, caller, predicted, moved, picked):
        # The caller can only subscribe to the moved path once it has the
        # reply, so the answers are repeated until it has gone: a caller that
        # listens on the right path gets the pick, one that listens on the
        # predicted path gets the decoy.
        state = {"gone": False}

        def vanished(*_):
            state["gone"] = True

        watch = Gio.bus_watch_name_on_connection(self.connection, caller, Gio.BusNameWatcherFlags.NONE,
                                                 None, vanished)

        def send():
            if state["gone"]:
                Gio.bus_unwatch_name(watch)
                return GLib.SOURCE_REMOVE
            self.respond(predicted, 0, [Gio.File.new_for_path(DECOY_PATH).get_uri()])
            self.respond(moved, 0, [Gio.File.new_for_path(picked).get_uri()])
            return GLib.SOURCE_CONTINUE

        GLib.timeout_add(RESEND_MS, send)

    def on_get_property(self, connection, sender, path, interface, name):
        return GLib.Variant("u", 3)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--answer", action="append", required=True)
    args = parser.parse_args()

    portal = FakePortal(args.answer, args.record)
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    connection = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    connection.set_exit_on_close(False)
    connection.connect("closed", lambda *_: loop.quit())
    portal.connection = connection
    connection.register_object(OBJECT_PATH, node.interfaces[0], portal.on_method_call, portal.on_get_property, None)

    state = {"owned": False}

    def acquired(*_):
        state["owned"] = True
        print("ready", flush=True)

    def lost(*_):
        if not state["owned"]:
            print("fake_portal: could not own " + BUS_NAME, file=sys.stderr)
        loop.quit()

    Gio.bus_own_name_on_connection(connection, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE, acquired, lost)
    loop.run()


if __name__ == "__main__":
    main()
