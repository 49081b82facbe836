#!/usr/bin/python3
# busclient.py: a client of the downloads on a test's own session bus
# (DBUS_SESSION_BUS_ADDRESS), for the tests. Debian's python3 with
# python3-dbus and python3-gi.
#
#   busclient.py getall NAME        the properties, one "Key=value" a line, sorted
#   busclient.py call NAME METHOD   "ok", or "error ERRORNAME: sentence"
#   busclient.py events GOFILE      subscribes to every Event, prints "ready",
#                                   reads nothing until GOFILE exists (a slow
#                                   reader: the bus keeps what comes meanwhile),
#                                   then prints each Event as quillmark-watch
#                                   prints a pipe's ("URL http://..."), up to
#                                   the moment a download's name goes away
#   busclient.py changes GOFILE     the same for PropertiesChanged: "Key=value"
#                                   for each property a signal carried
import os
import sys
import time

import dbus
import dbus.mainloop.glib

IFACE = 'org.quillmark.Download1'
PATH = '/org/quillmark/Download'
PROPS = 'org.freedesktop.DBus.Properties'
PREFIX = 'org.quillmark.Download.'
NAMES = {11: 'URL', 12: 'FILE', 13: 'LENGTH', 14: 'ERROR', 15: 'TRANSFERRED', 16: 'AVERAGE',
         17: 'CONNECTED', 18: 'REQUEST', 19: 'ELAPSED', 20: 'FINISHED', 21: 'QUITTING',
         22: 'CURRENT', 23: 'REMAINING'}

cmd = sys.argv[1]
if cmd in ('events', 'changes'):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(os.environ['DBUS_SESSION_BUS_ADDRESS'])


def plain(v):
    if isinstance(v, dbus.Boolean):
        return 'true' if v else 'false'
    if isinstance(v, dbus.Double):
        return repr(float(v))
    return str(v)


if cmd == 'getall':
    obj = bus.get_object(sys.argv[2], PATH, introspect=False)
    for k, v in sorted(obj.GetAll(IFACE, dbus_interface=PROPS).items()):
        print('%s=%s' % (k, plain(v)))
elif cmd == 'call':
    obj = bus.get_object(sys.argv[2], PATH, introspect=False)
    try:
        obj.get_dbus_method(sys.argv[3], IFACE)()
        print('ok')
    except dbus.DBusException as e:
        print('error %s: %s' % (e.get_dbus_name(), e.get_dbus_message()))
elif cmd in ('events', 'changes'):
    from gi.repository import GLib
    events = []
    loop = GLib.MainLoop()

    def on_event(code, text):
        text = ''.join('?' if ord(c) < 0x20 or ord(c) == 0x7f else c for c in text)
        events.append('%s %s' % (NAMES.get(int(code), str(int(code))), text))

    def on_owner(name, old, new):
        if name.startswith(PREFIX) and old and not new:
            loop.quit()

    def on_changed(iface, changed, invalidated):
        for k, v in sorted(changed.items()):
            events.append('%s=%s' % (k, plain(v)))

    if cmd == 'events':
        bus.add_signal_receiver(on_event, 'Event', IFACE, None, PATH)
    else:
        bus.add_signal_receiver(on_changed, 'PropertiesChanged', PROPS, None, PATH)
    bus.add_signal_receiver(on_owner, 'NameOwnerChanged', 'org.freedesktop.DBus',
                            'org.freedesktop.DBus', '/org/freedesktop/DBus')
    # Once the bus has answered a call sent after them, the matches are in place.
    bus.get_name_owner('org.freedesktop.DBus')
    print('ready', flush=True)
    while not os.path.exists(sys.argv[2]):
        time.sleep(0.05)
    loop.run()
    for line in events:
        print(line)
