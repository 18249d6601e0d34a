# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# The bridge's samples, taken for relay_bench (bench/bridge.cpp), which checks them against the
# line and judges them: a command published by a client to its confirmed state back at the
# client, through relay-mqtt and through a reference bridge of the usual kind
# (reference_bridge.py), paired call by call on two boards of the same kind and rate, at 9600
# and 115200, on the emulator and on the simulated Uno (there also to the relay's pin, as
# uno-sim stamps it on the host's monotonic clock); ten bridges on one broker, one driven alone
# and all ten at once in turn; each relay-mqtt's private dirty memory, and its wake-ups while
# nothing happens with --poll 0.
#   /usr/bin/python3 bridge_samples.py --bin DIR --firmware DIR --scratch DIR --pairs N
#                                      --rounds N --idle S --bauds 9600,115200 --out FILE
# (--pairs commands a figure; the ten boards' in --rounds rounds.)
# Starts its own mosquitto on a free loopback port with a config of its own, and ends every
# process it started. FILE gets {"timed": [[figure, ms, baud, command, exchanges]...],
# "values": [[figure, value]...], "failure": reason or null}.

import argparse
import json
import multiprocessing
import os
import re
import socket
import subprocess
import threading
import time

import paho.mqtt.client as mqtt

Relay = 3
# Each command starts from a quiet line and quiet bridges, as the benchmark's clicks do.
QuietSeconds = 0.02
DefaultBaud = 9600  # the firmware's and the setup file's default rate
# After the bridges' open, the boards' reset and boot (the Uno's bootloader keeps the line
# 1.7 s) are over.
BootSeconds = 2.5
Edge = re.compile(rb"relay (\d+) (on|off)\s+at \S+ s\s+\d+\s+host (\S+) s")


class RigFailure(Exception):
    pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def command_text(on):
    return f"RELAY{Relay}{'ON' if on else 'OFF'}"


class Client:
    """A client of the broker that stamps every message as it arrives."""

    def __init__(self, broker_port, pattern):
        self.arrived = {}
        self.cond = threading.Condition()
        self.subscribed = threading.Event()
        self.client = mqtt.Client(client_id=f"bench-{os.getpid()}-{id(self)}",
                                  protocol=mqtt.MQTTv5)
        self.client.on_message = self.on_message
        self.client.on_subscribe = lambda *_: self.subscribed.set()
        self.client.connect("127.0.0.1", broker_port)
        # As both bridges do: each message out at once, not held by Nagle's algorithm.
        self.client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.client.loop_start()
        self.client.subscribe(pattern, qos=1)
        if not self.subscribed.wait(10):
            raise RigFailure("the benchmark's MQTT client was never subscribed")

    def on_message(self, client, userdata, message):
        at = time.monotonic()
        with self.cond:
            self.arrived.setdefault(message.topic, []).append((at, message.payload))
            self.cond.notify_all()

    def wait(self, topic, payload, since, timeout=10):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for at, got in self.arrived.get(topic, []):
                    if at >= since and got == payload:
                        return at
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)

    def command(self, board_id, on):
        """Publishes the switch of the relay; returns its moment and that of the state back."""
        base = f"relay-control/{board_id}/relay/{Relay}"
        want = b"ON" if on else b"OFF"
        start = time.monotonic()
        self.client.publish(base + "/set", want, qos=1)
        at = self.wait(base, want, start)
        if at is None:
            raise RigFailure(f"{board_id}: no {want.decode()} on {base} within 10 s")
        return start, at

    def stop(self):
        self.client.loop_stop()
        self.client.disconnect()


class Board:
    """The emulator or the simulated Uno on a pty; the Uno's relay changes kept as stamped."""

    def __init__(self, args, kind, baud, link):
        self.edges = []
        self.cond = threading.Condition()
        if kind == "emulator":
            command = [os.path.join(args.bin, "relay-emulator"), "--baud", str(baud), "--link",
                       link, "--quiet"]
        else:
            image = "relay-controller" + ("-115200" if baud == 115200 else "") + ".elf"
            command = [os.path.join(args.bin, "uno-sim"), os.path.join(args.firmware, image),
                       "--link", link, "--realtime"]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        if not self.process.stdout.readline():
            raise RigFailure(f"{command[0]} did not start")
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            found = Edge.match(line)
            if found and int(found[1]) == Relay:
                with self.cond:
                    self.edges.append((found[2] == b"on", float(found[3])))
                    self.cond.notify_all()

    def edge(self, on, since, timeout=10):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for state, at in self.edges:
                    if state == on and at >= since:
                        return at
                left = end - time.monotonic()
                if left <= 0:
                    return None
                self.cond.wait(left)


def relay_mqtt(args, link, baud, broker_port, board_id):
    return [os.path.join(args.bin, "relay-mqtt"), "--port", link, "--baud", str(baud),
            "--broker", f"mqtt://127.0.0.1:{broker_port}", "--id", board_id, "--poll", "0",
            "--no-discovery"]


def reference(link, baud, broker_port, board_id):
    here = os.path.dirname(os.path.abspath(__file__))
    return ["/usr/bin/python3", os.path.join(here, "reference_bridge.py"), link, str(baud),
            str(broker_port), board_id]


def smaps_mib(pid, field):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    raise RigFailure(f"no {field} for process {pid}")


def wakeups(pid):
    """The times the process's threads were put on a CPU (schedstat's third field)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        with open(f"/proc/{pid}/task/{task}/schedstat") as f:
            total += int(f.read().split()[2])
    return total


class Rig:
    def __init__(self, args):
        self.args = args
        self.started = []
        self.timed = []
        self.values = []
        self.broker_port = free_port()
        config = os.path.join(args.scratch, "mosquitto.conf")
        with open(config, "w") as f:
            # set_tcp_nodelay: the broker passes each message on at once (its default waits on
            # Nagle's algorithm, up to a delayed ACK).
            f.write(f"persistence false\nallow_anonymous true\nset_tcp_nodelay true\n"
                    f"listener {self.broker_port} 127.0.0.1\n")
        self.start(["mosquitto", "-c", config])
        end = time.monotonic() + 10
        while socket.socket().connect_ex(("127.0.0.1", self.broker_port)) != 0:
            if time.monotonic() > end:
                raise RigFailure("mosquitto never listened")
            time.sleep(0.01)
        self.client = Client(self.broker_port, "relay-control/#")

    def start(self, command):
        log = open(os.path.join(self.args.scratch, "programs.log"), "ab")
        process = subprocess.Popen(command, stdout=log, stderr=log)
        self.started.append(process)
        return process

    def board(self, kind, baud, link):
        board = Board(self.args, kind, baud, link)
        self.started.append(board.process)
        return board

    def online(self, board_id):
        if self.client.wait(f"relay-control/{board_id}/availability", b"online", 0, 20) is None:
            raise RigFailure(f"{board_id} never came online")

    def time(self, figure, baud, on, start, at, exchanges):
        self.timed.append([figure, (at - start) * 1000, baud, command_text(on), exchanges])
        return (at - start) * 1000

    def pairs(self, kind, baud):
        """relay-mqtt and the reference on two boards of a kind, their commands in turn."""
        tag = f"bridge.{kind}{baud}"
        boards = {}
        processes = {}
        for bridge in ("relay-mqtt", "reference"):
            link = os.path.join(self.args.scratch, f"{kind}-{baud}-{bridge}")
            board_id = f"{kind}-{baud}-{bridge}"
            boards[bridge] = (self.board(kind, baud, link), board_id)
            starter = relay_mqtt(self.args, link, baud, self.broker_port, board_id) \
                if bridge == "relay-mqtt" else reference(link, baud, self.broker_port, board_id)
            processes[bridge] = self.start(starter)
        for _, board_id in boards.values():
            self.online(board_id)
        time.sleep(BootSeconds)
        for i in range(self.args.pairs):
            on = i % 2 == 0
            # Which goes first changes every second pair, so that neither the command's
            # length nor the order sides with one bridge.
            order = ("relay-mqtt", "reference") if i // 2 % 2 == 0 else ("reference", "relay-mqtt")
            taken = {}
            for bridge in order:
                board, board_id = boards[bridge]
                time.sleep(QuietSeconds)
                start, at = self.client.command(board_id, on)
                name = tag + (".confirmed" if bridge == "relay-mqtt" else ".reference")
                taken[bridge] = self.time(name, baud, on, start, at, 1)
                if kind == "uno":
                    pin = board.edge(on, start)
                    if pin is None:
                        raise RigFailure(f"{board_id}: relay {Relay} never changed at the pin")
                    self.time(name + ".pin", baud, on, start, pin, 0)
            self.values.append([tag + ".confirmed.pair", taken["relay-mqtt"] - taken["reference"]])
        self.values.append(["bridge.dirty", smaps_mib(processes["relay-mqtt"].pid,
                                                      "Private_Dirty")])
        for process in processes.values():
            process.terminate()
            process.wait(10)
        for board, _ in boards.values():
            board.process.terminate()
            board.process.wait(10)

    def ten(self):
        """Ten bridges on one broker: one driven alone, then all ten at once; then idle."""
        # At the rate the boards ship at: at 115200 the ten emulators' byte-by-byte pacing alone
        # asks most of two cores, and the figure would be the rig's own queue for them, not the
        # bridges' slowing of one another.
        baud = DefaultBaud
        ids = [f"ten-{n}" for n in range(10)]
        bridges = []
        for board_id in ids:
            link = os.path.join(self.args.scratch, board_id)
            self.board("emulator", baud, link)
            bridges.append(self.start(relay_mqtt(self.args, link, baud, self.broker_port,
                                                 board_id)))
        for board_id in ids:
            self.online(board_id)
        time.sleep(BootSeconds)
        # One driver process a board, so that the drivers' own Python does not queue them;
        # daemons, and ended here whatever happens, so that none left waiting keeps the
        # script from ending.
        context = multiprocessing.get_context("spawn")
        results = context.Queue()
        inboxes = [context.Queue() for _ in ids]
        drivers = [context.Process(target=drive, args=(self.broker_port, board_id, inbox,
                                                       results), daemon=True)
                   for board_id, inbox in zip(ids, inboxes)]

        def collect(count, figure):
            # Each says ("ready", id), ("done", its commands) or ("failed", why).
            for _ in range(count):
                said, got = results.get(timeout=300)
                if said == "failed":
                    raise RigFailure(got)
                for on, start, at in got if said == "done" else ():
                    self.time(figure, baud, on, start, at, 1)

        try:
            for driver in drivers:
                driver.start()
            collect(len(drivers), None)
            # One board alone, then all ten at once, in turn round after round, so that what
            # else the machine does through the run weighs on both figures alike.
            per_round = max(1, self.args.pairs // self.args.rounds)
            # A command's line time: an ON and its LF, STATUS and its LF, the reply (st=, ten
            # states, CR LF), ten bits a byte.
            exchange_seconds = (len(command_text(True)) + 1 + 7 + 15) * 10 / baud
            for _ in range(self.args.rounds):
                for figure, driven in (("bridge.one", inboxes[:1]), ("bridge.ten", inboxes)):
                    for slot, inbox in enumerate(driven):
                        inbox.put((per_round, slot * exchange_seconds / len(ids)))
                    collect(len(driven), figure)
        finally:
            for inbox in inboxes:
                inbox.put(None)
            for driver in drivers:
                driver.join(10)
                if driver.is_alive():
                    driver.kill()
                    driver.join()
        for bridge in bridges:
            self.values.append(["bridge.dirty", smaps_mib(bridge.pid, "Private_Dirty")])
        # The idle stretch starts a second after every bridge's last message out, and is
        # shorter than the 30 s keep-alive, so that no PINGREQ is due in it: with --poll 0
        # nothing is to be done.
        time.sleep(1)
        before = [wakeups(bridge.pid) for bridge in bridges]
        time.sleep(self.args.idle)
        for bridge, then in zip(bridges, before):
            self.values.append(["bridge.idle.wakeups", wakeups(bridge.pid) - then])

    def end(self):
        for process in reversed(self.started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def drive(broker_port, board_id, inbox, results):
    """A driver process: at each count and phase from inbox, as many commands to one board,
    each as soon as the last is confirmed; ends at None. The phase, a share of a command's
    line time, is waited first: the ten boards are all busy at once, each with its own client,
    their commands out of step as independent clients' are, rather than all ten replies
    landing on the machine in the same instant because the rig started them together."""
    try:
        client = Client(broker_port, f"relay-control/{board_id}/#")
        results.put(("ready", board_id))
        while order := inbox.get():
            count, phase = order
            time.sleep(phase)
            taken = []
            for i in range(count):
                start, at = client.command(board_id, i % 2 == 0)
                taken.append((i % 2 == 0, start, at))
            results.put(("done", taken))
        client.stop()
    except Exception as failure:  # the parent stops the rig with it
        results.put(("failed", f"{board_id}'s driver: {failure!r}"))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--bin", "--firmware", "--scratch", "--out"):
        parser.add_argument(option, required=True)
    parser.add_argument("--pairs", type=int, required=True)
    parser.add_argument("--rounds", type=int, required=True)
    parser.add_argument("--idle", type=float, required=True)
    parser.add_argument("--bauds", type=lambda text: [int(b) for b in text.split(",")],
                        required=True)
    args = parser.parse_args()
    failure = None
    rig = None
    try:
        rig = Rig(args)
        for kind in ("emulator", "uno"):
            for baud in args.bauds:
                print(f"  the bridges on the {kind} at {baud}", flush=True)
                rig.pairs(kind, baud)
        print("  ten bridges on one broker", flush=True)
        rig.ten()
    except Exception as problem:  # any failure of the rig is reported, as the rig's
        failure = str(problem) if isinstance(problem, RigFailure) else repr(problem)
    finally:
        if rig:
            rig.client.stop()
            rig.end()
    with open(args.out, "w") as f:
        json.dump({"timed": rig.timed if rig else [], "values": rig.values if rig else [],
                   "failure": failure}, f)


if __name__ == "__main__":
    main()
