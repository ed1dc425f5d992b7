#!/usr/bin/env python3
"""A stand-in desktop behind the real xdg-desktop-portal frontend.

Implements the backend side of the GlobalShortcuts and RemoteDesktop portals
under the bus name given as the first argument, and a control object for the
tests (com.zelvik.voice.StandIn at /com/zelvik/voice/StandIn): it fires
shortcuts, chooses how the next requests are answered and reports every call
the frontend passed on, as JSON.

Usage: stand_in_portal.py BUS_NAME  (on the bus of DBUS_SESSION_BUS_ADDRESS)
"""

import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

DESKTOP_PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.impl.portal.GlobalShortcuts"
REMOTE = "org.freedesktop.impl.portal.RemoteDesktop"
SESSION = "org.freedesktop.impl.portal.Session"
REQUEST = "org.freedesktop.impl.portal.Request"
PROPERTIES = "org.freedesktop.DBus.Properties"
CONTROL = "com.zelvik.voice.StandIn"

KEYBOARD = 1
POINTER = 2


def plain(value):
    """A D-Bus value as plain JSON data."""
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, str)):
        return str(value)
    if isinstance(value, (int, float)):
        return value
    return str(value)


class Request(dbus.service.Object):
    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path, portal):
        super().__init__(bus, path)
        self.path = path
        self.portal = portal

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.portal.sessions.pop(self.path, None)
        self.portal.record("Session.Close", {"session": self.path})
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="")
    def Closed(self):
        pass

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return dbus.UInt32(1)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"version": dbus.UInt32(1)}


class RemoteDesktopSessions(dbus.service.Object):
    """RemoteDesktop's CreateSession. Both interfaces have a method of that
    name, and dbus-python finds a method by its Python name, one per class:
    this one is found on the base class when the GlobalShortcuts one on the
    object's own class is for the other interface."""

    @dbus.service.method(REMOTE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.record("RemoteDesktop.CreateSession", {"session": str(session_handle)})
        reply = self.answer("RemoteDesktop.CreateSession", handle,
                            {"session_id": dbus.String(str(session_handle))})
        if reply[0] == 0:
            self.open_session(str(session_handle))
        return reply


class Portal(RemoteDesktopSessions):
    def __init__(self, bus):
        super().__init__(bus, DESKTOP_PATH)
        self.bus = bus
        self.sessions = {}
        self.calls = []
        # Method name -> the response code the next calls get (0 granted,
        # 1 cancelled by the user, 2 ended otherwise).
        self.responses = {}
        # Method name -> milliseconds before the answer.
        self.delays = {}
        self.trigger_description = "Ctrl+Shift+F4 (stand-in)"
        self.bound = {}  # session path -> shortcut ids

    def record(self, name, arguments):
        self.calls.append({"call": name, **arguments})

    def answer(self, method, handle, results):
        Request(self.bus, handle)
        response = self.responses.get(method, 0)
        return (dbus.UInt32(response), results if response == 0 else {})

    def open_session(self, path):
        self.sessions[path] = Session(self.bus, path, self)

    # Properties of both interfaces on the one object.
    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface == REMOTE:
            return {"version": dbus.UInt32(2),
                    "AvailableDeviceTypes": dbus.UInt32(KEYBOARD | POINTER)}
        return {"version": dbus.UInt32(1)}

    # GlobalShortcuts

    def described(self, shortcuts):
        return dbus.Array([
            dbus.Struct((shortcut_id, dbus.Dictionary({
                "description": dbus.String(options.get("description", "")),
                "trigger_description": dbus.String(self.trigger_description),
            }, signature="sv")), signature=None)
            for shortcut_id, options in shortcuts], signature="(sa{sv})")

    @dbus.service.method(SHORTCUTS, in_signature="oosa{sv}", out_signature="ua{sv}")
    def CreateSession(self, handle, session_handle, app_id, options):
        self.record("GlobalShortcuts.CreateSession", {"session": str(session_handle)})
        reply = self.answer("GlobalShortcuts.CreateSession", handle, {})
        if reply[0] == 0:
            self.open_session(str(session_handle))
        return reply

    @dbus.service.method(SHORTCUTS, in_signature="ooa(sa{sv})sa{sv}", out_signature="ua{sv}",
                         async_callbacks=("reply", "error"))
    def BindShortcuts(self, handle, session_handle, shortcuts, parent_window, options,
                      reply, error):
        self.record("GlobalShortcuts.BindShortcuts",
                    {"session": str(session_handle), "shortcuts": plain(shortcuts)})
        self.bound[str(session_handle)] = [
            (str(shortcut_id), dict(opts)) for shortcut_id, opts in shortcuts]
        answer = self.answer("GlobalShortcuts.BindShortcuts", handle,
                             {"shortcuts": self.described(shortcuts)})
        # A desktop that shows the user a dialog answers when the user does.
        delay = self.delays.get("GlobalShortcuts.BindShortcuts", 0)
        if delay:
            GLib.timeout_add(delay, lambda: reply(*answer) and False)
        else:
            reply(*answer)

    @dbus.service.method(SHORTCUTS, in_signature="oo", out_signature="ua{sv}")
    def ListShortcuts(self, handle, session_handle):
        shortcuts = self.bound.get(str(session_handle), [])
        return self.answer("GlobalShortcuts.ListShortcuts", handle,
                           {"shortcuts": self.described(shortcuts)})

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="oa(sa{sv})")
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    # RemoteDesktop

    @dbus.service.method(REMOTE, in_signature="oosa{sv}", out_signature="ua{sv}")
    def SelectDevices(self, handle, session_handle, app_id, options):
        self.record("RemoteDesktop.SelectDevices",
                    {"session": str(session_handle), "options": plain(options)})
        return self.answer("RemoteDesktop.SelectDevices", handle, {})

    @dbus.service.method(REMOTE, in_signature="oossa{sv}", out_signature="ua{sv}")
    def Start(self, handle, session_handle, app_id, parent_window, options):
        self.record("RemoteDesktop.Start", {"session": str(session_handle)})
        return self.answer("RemoteDesktop.Start", handle, {
            "devices": dbus.UInt32(KEYBOARD),
            "restore_data": dbus.Struct(("stand-in", dbus.UInt32(1), dbus.String("keyboard")),
                                        signature="suv"),
        })

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeysym(self, session_handle, options, keysym, state):
        self.record("RemoteDesktop.NotifyKeyboardKeysym",
                    {"session": str(session_handle), "keysym": int(keysym), "state": int(state)})

    @dbus.service.method(REMOTE, in_signature="oa{sv}iu", out_signature="")
    def NotifyKeyboardKeycode(self, session_handle, options, keycode, state):
        self.record("RemoteDesktop.NotifyKeyboardKeycode",
                    {"session": str(session_handle), "keycode": int(keycode), "state": int(state)})


class Control(dbus.service.Object):
    def __init__(self, bus, portal):
        super().__init__(bus, "/com/zelvik/voice/StandIn")
        self.portal = portal

    def shortcut_sessions(self):
        return [path for path in self.portal.bound if path in self.portal.sessions]

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Activate(self, shortcut_id):
        for path in self.shortcut_sessions():
            self.portal.Activated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(0), {})

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def Deactivate(self, shortcut_id):
        for path in self.shortcut_sessions():
            self.portal.Deactivated(dbus.ObjectPath(path), shortcut_id, dbus.UInt64(0), {})

    @dbus.service.method(CONTROL, in_signature="s", out_signature="")
    def ChangeTrigger(self, description):
        self.portal.trigger_description = description
        for path in self.shortcut_sessions():
            self.portal.ShortcutsChanged(dbus.ObjectPath(path),
                                         self.portal.described(self.portal.bound[path]))

    @dbus.service.method(CONTROL, in_signature="su", out_signature="")
    def SetResponse(self, method, response):
        self.portal.responses[str(method)] = int(response)

    @dbus.service.method(CONTROL, in_signature="su", out_signature="")
    def SetDelay(self, method, milliseconds):
        self.portal.delays[str(method)] = int(milliseconds)

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def CloseSessions(self):
        for session in list(self.portal.sessions.values()):
            session.Closed()
            session.remove_from_connection()
        self.portal.sessions.clear()

    @dbus.service.method(CONTROL, in_signature="", out_signature="s")
    def Calls(self):
        return json.dumps(self.portal.calls)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus)
    Control(bus, portal)
    # Taken last: whoever waits for the name finds every object in place.
    name = dbus.service.BusName(sys.argv[1], bus, do_not_queue=True)
    loop = GLib.MainLoop()
    bus.add_signal_receiver(lambda *_: loop.quit(), signal_name="Disconnected",
                            dbus_interface="org.freedesktop.DBus.Local")
    try:
        loop.run()
    finally:
        del name


if __name__ == "__main__":
    main()
