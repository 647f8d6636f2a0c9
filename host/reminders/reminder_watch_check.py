#!/usr/bin/env python3
"""The watcher's desktop notifications, end to end: murrelin-store remind --watch against a
notification service (host/testing/notification_service.py) that this test starts on the private
session bus it runs on (dbus-run-session), reading what the watcher asked it to show and pressing
its actions as a user would; then what the store and its exported VALARMs hold.

usage: dbus-run-session -- python3 reminder_watch_check.py MURRELIN_STORE"""
import datetime
import fcntl
import json
import os
import subprocess
import sys
import tempfile
import time

import dbus

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "testing", "notification_service.py")
TOOL = sys.argv[1]
WAIT = 20  # seconds for what must happen; a reminder is due a few seconds after its task is added

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED: " + what, file=sys.stderr)


def tool(store, *args, stdin=None):
    r = subprocess.run([TOOL, "--store", store] + list(args), input=stdin, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError("murrelin-store %s: %s" % (" ".join(args), r.stderr))
    return r.stdout


def local_in(seconds):
    return (datetime.datetime.now() + datetime.timedelta(seconds=seconds)).strftime("%Y-%m-%d %H:%M:%S")


def read_log(log):
    if not os.path.exists(log):
        return []
    with open(log, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_for(predicate, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


class Service:
    def __init__(self, folder, caps):
        self.log = os.path.join(folder, "notifications-%s.jsonl" % caps.replace(",", "-"))
        self.process = subprocess.Popen([sys.executable, SERVICE, "--caps", caps, self.log])
        bus = dbus.SessionBus()
        if not wait_for(lambda: bus.name_has_owner("org.freedesktop.Notifications")):
            raise RuntimeError("the notification service did not start")
        self.test = dbus.Interface(bus.get_object("org.freedesktop.Notifications", "/org/freedesktop/Notifications"),
                                   "org.murrelin.NotificationTest")

    def shown(self):
        return read_log(self.log)

    def press(self, nid, action):
        self.test.Invoke(dbus.UInt32(nid), action)

    def stop(self):
        self.process.terminate()
        self.process.wait()
        bus = dbus.SessionBus()
        wait_for(lambda: not bus.name_has_owner("org.freedesktop.Notifications"))


class Watcher:
    def __init__(self, store):
        self.process = subprocess.Popen([TOOL, "--store", store, "remind", "--watch"], stderr=subprocess.PIPE, text=True)

    def stop(self):
        self.process.terminate()
        _, err = self.process.communicate(timeout=WAIT)
        check(self.process.returncode == 0, "the watcher ends with 0 on SIGTERM (got %s: %s)" % (self.process.returncode, err))


def device_lock(store):
    """Holds the store's presence lock as a logged-on device does."""
    st = os.stat(store)
    folder = os.path.join(os.environ["XDG_RUNTIME_DIR"], "murrelin")
    os.makedirs(folder, mode=0o700, exist_ok=True)
    fd = os.open(os.path.join(folder, "store-%x-%d.device.lock" % (st.st_dev, st.st_ino)), os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_SH)
    return fd


def alarms(store):
    ics = tool(store, "export", "--ics")
    todos = {}
    for block in ics.split("BEGIN:VTODO")[1:]:
        summary = [l for l in block.splitlines() if l.startswith("SUMMARY:")][0][len("SUMMARY:"):]
        todos[summary] = block.split("BEGIN:VALARM")[1:]
    return todos


def case_actions_dismiss_and_snooze(folder):
    """Two reminders of the same minute, with actions: each shown once, in order; Dismiss
    acknowledges the first, Snooze gives the second its snooze alarm."""
    store = os.path.join(folder, "actions.db")
    tool(store, "add", "--subject", "<b>Call</b> Ann & co", "--due", "2027-03-05 00:00:00", "--reminder", local_in(3))
    tool(store, "add", "--subject", "Plan", "--reminder", local_in(3))
    service = Service(folder, "actions,body")
    watcher = Watcher(store)
    shown = wait_for(lambda: len(service.shown()) >= 2 and service.shown())
    check(len(shown) == 2, "two reminders shown (got %r)" % shown)
    if len(shown) == 2:
        first, second = shown
        check(first["summary"] == "<b>Call</b> Ann & co", "the subject as the summary, as it is: %r" % first)
        check(first["body"] == "Due: 2027/03/05", "the due date as the body: %r" % first)
        check(second["summary"] == "Plan" and second["body"] == "Reminder", "a task without a due date: %r" % second)
        for n in shown:
            check(n["actions"] == ["dismiss", "Dismiss", "snooze", "Snooze"], "Dismiss and Snooze offered: %r" % n)
            check(n["app"] == "Murrelin" and n["expire"] == 0, "a notification that stays: %r" % n)
        service.press(first["id"], "dismiss")
        service.press(second["id"], "snooze")
        check(wait_for(lambda: tool(store, "remind") == ""), "neither is due after the answers")
        todos = alarms(store)
        call = "".join(todos.get("<b>Call</b> Ann & co", []))
        plan = todos.get("Plan", [])
        check("ACKNOWLEDGED:" in call and "RELTYPE=SNOOZE" not in call, "Dismiss is ACKNOWLEDGED: %r" % call)
        check(len(plan) == 2 and "ACKNOWLEDGED:" in plan[0] and "RELATED-TO;RELTYPE=SNOOZE:" in plan[1],
              "Snooze is ACKNOWLEDGED and a snooze alarm: %r" % plan)
    time.sleep(1)
    check(len(service.shown()) == 2, "nothing shown twice")
    watcher.stop()
    service.stop()


def case_plain_without_actions(folder):
    """A service that offers no actions gets a plain notification."""
    store = os.path.join(folder, "plain.db")
    tool(store, "add", "--subject", "Water the plants", "--reminder", local_in(2))
    service = Service(folder, "body")
    watcher = Watcher(store)
    shown = wait_for(lambda: service.shown())
    check(len(shown) == 1 and shown[0]["actions"] == [] and shown[0]["summary"] == "Water the plants",
          "a plain notification: %r" % shown)
    watcher.stop()
    service.stop()


def case_quiet_while_a_device_has_the_store(folder):
    """While a device holds the store's presence lock, the watcher shows nothing; the device
    keeps up to when it looked, and the watcher goes on from there once it is gone."""
    store = os.path.join(folder, "device.db")
    tool(store, "add", "--subject", "Shown by the device", "--reminder", local_in(2))
    service = Service(folder, "actions")
    lock = device_lock(store)
    watcher = Watcher(store)
    time.sleep(4)
    check(service.shown() == [], "nothing shown while the device has the store: %r" % service.shown())
    os.close(lock)
    tool(store, "add", "--subject", "After the device", "--reminder", local_in(3))
    shown = wait_for(lambda: any(n["summary"] == "After the device" for n in service.shown()) and service.shown())
    check(shown and [n["summary"] for n in shown] == ["After the device"],
          "the watcher goes on once the device is gone, and leaves what came due while it was there: %r" % shown)
    watcher.stop()
    service.stop()


def main():
    with tempfile.TemporaryDirectory() as folder:
        os.environ["XDG_RUNTIME_DIR"] = folder
        for case in (case_actions_dismiss_and_snooze, case_plain_without_actions, case_quiet_while_a_device_has_the_store):
            print(case.__name__)
            case(folder)
    if failures:
        sys.exit(1)
    print("all passed")


if __name__ == "__main__":
    main()
