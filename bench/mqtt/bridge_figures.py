# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# The bridge's figures, on their own: a command published by a client to its confirmed state
# back at the client, through relay-mqtt and through a reference bridge of the usual kind
# (reference_bridge.py), side by side in one run, at 9600 and 115200, on the emulator and on
# the simulated Uno; against the line's floor (the command's bytes and the STATUS exchange);
# ten bridges on one broker; relay-mqtt's private memory and its wake-ups while nothing
# happens.
#   /usr/bin/python3 bench/mqtt/bridge_figures.py [BUILD_DIR] [--commands N]
# Starts its own mosquitto on a free loopback port; ends everything it started.

import os
import multiprocessing
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import paho.mqtt.client as mqtt

here = os.path.dirname(os.path.abspath(__file__))
build = next((a for a in sys.argv[1:] if not a.startswith("--")),
             os.path.join(here, "..", "..", "build"))
commands = int(sys.argv[sys.argv.index("--commands") + 1]) if "--commands" in sys.argv else 40
binaries = os.path.join(build, "bin")
firmware = os.path.join(build, "firmware")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.01)
    return False


def floor_ms(baud, relay):
    # 10 bits a byte: the command and its LF, "STATUS" and its LF, "st=" ten states CR LF.
    command = len(f"RELAY{relay}ON") + 1
    return (command + 7 + 15) * 10 * 1000 / baud


class Client:
    def __init__(self, broker_port, pattern="relay-control/#"):
        self.arrived = {}
        self.cond = threading.Condition()
        self.client = mqtt.Client(client_id=f"figures-{os.getpid()}-{id(self)}", protocol=mqtt.MQTTv5)
        self.client.on_message = self.on_message
        self.client.connect("127.0.0.1", broker_port)
        # As the bridge does: each message out at once.
        self.client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.client.loop_start()
        self.client.subscribe(pattern, qos=1)

    def on_message(self, client, userdata, message):
        with self.cond:
            self.arrived.setdefault(message.topic, []).append((time.monotonic(), message.payload))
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

    def round_trips(self, board_id, relay, count):
        times = []
        base = f"relay-control/{board_id}/relay/{relay}"
        for i in range(count):
            want = b"ON" if i % 2 == 0 else b"OFF"
            start = time.monotonic()
            self.client.publish(base + "/set", want, qos=1)
            at = self.wait(base, want, start)
            if at is None:
                raise RuntimeError(f"{base}: no {want} within 10 s")
            times.append((at - start) * 1000)
        return times


def start_board(kind, baud, link):
    if kind == "emulator":
        args = [os.path.join(binaries, "relay-emulator"), "--baud", str(baud), "--link", link,
                "--quiet"]
    else:
        image = "relay-controller" + ("-115200" if baud == 115200 else "")
        args = [os.path.join(binaries, "uno-sim"), os.path.join(firmware, image + ".elf"),
                "--link", link, "--realtime", "--quiet"]
    process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    process.stdout.readline()
    return process


def private_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        fields = dict(line.split(":", 1) for line in f if ":" in line)
    return sum(int(fields[k].split()[0]) for k in ("Private_Clean", "Private_Dirty"))


def switches(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("voluntary_ctxt_switches"):
                return int(line.split()[1])
    return 0


def drive(broker_port, board_id, queue):
    own = Client(broker_port, f"relay-control/{board_id}/#")
    time.sleep(0.5)  # subscribed
    queue.put((board_id, statistics.median(own.round_trips(board_id, 4, commands))))


def main():
    folder = tempfile.mkdtemp(prefix="bridge-figures-")
    broker_port = free_port()
    config = os.path.join(folder, "mosquitto.conf")
    with open(config, "w") as f:
        # set_tcp_nodelay: the broker passes each message on at once (its default waits on
        # Nagle's algorithm, up to a delayed ACK).
        f.write(f"persistence false\nallow_anonymous true\nset_tcp_nodelay true\n"
                f"listener {broker_port} 127.0.0.1\n")
    started = [subprocess.Popen(["mosquitto", "-c", config], stderr=subprocess.DEVNULL)]
    try:
        wait_for(lambda: socket.socket().connect_ex(("127.0.0.1", broker_port)) == 0, 10)
        client = Client(broker_port)
        print(f"command published -> confirmed state back at the client, median of {commands} "
              "(ms)")
        print(f"{'board':10} {'baud':>7} {'floor':>7} {'relay-mqtt':>11} {'over floor':>11} "
              f"{'reference':>10}")
        for kind in ("emulator", "simulated"):
            for baud in (9600, 115200):
                row = {}
                for bridge in ("relay-mqtt", "reference"):
                    link = os.path.join(folder, f"{kind}-{baud}-{bridge}")
                    board = start_board(kind, baud, link)
                    started.append(board)
                    board_id = f"{kind}-{baud}-{bridge}".replace("relay-mqtt", "bridge")
                    if bridge == "relay-mqtt":
                        args = [os.path.join(binaries, "relay-mqtt"), "--port", link, "--baud",
                                str(baud), "--broker", f"mqtt://127.0.0.1:{broker_port}",
                                "--id", board_id, "--poll", "0", "--no-discovery"]
                    else:
                        # The reference has no DTR care: let the board's reset at its open pass.
                        args = ["/usr/bin/python3", os.path.join(here, "reference_bridge.py"),
                                link, str(baud), str(broker_port), board_id]
                    process = subprocess.Popen(args, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    started.append(process)
                    if client.wait(f"relay-control/{board_id}/availability", b"online", 0, 20) is None:
                        raise RuntimeError(f"{board_id} never came online")
                    time.sleep(2.5)  # a board reset by the open has booted
                    row[bridge] = statistics.median(client.round_trips(board_id, 3, commands))
                    if bridge == "relay-mqtt":
                        row["memory"] = private_kib(process.pid)
                        before = switches(process.pid)
                        time.sleep(5)
                        row["wakeups"] = switches(process.pid) - before
                    process.terminate()
                    process.wait(10)
                    board.terminate()
                    board.wait(10)
                floor = floor_ms(baud, 3)
                print(f"{kind:10} {baud:>7} {floor:7.2f} {row['relay-mqtt']:11.2f} "
                      f"{row['relay-mqtt'] - floor:11.2f} {row['reference']:10.2f}"
                      f"   private {row['memory'] / 1024:.1f} MiB, {row['wakeups']} wake-ups "
                      "in 5 s idle (--poll 0)")

        # Ten boards, ten bridges, one broker: each board's median alone and with the others.
        processes = []
        ids = []
        for n in range(10):
            link = os.path.join(folder, f"ten-{n}")
            started.append(start_board("emulator", 115200, link))
            board_id = f"ten-{n}"
            ids.append(board_id)
            process = subprocess.Popen(
                [os.path.join(binaries, "relay-mqtt"), "--port", link, "--baud", "115200",
                 "--broker", f"mqtt://127.0.0.1:{broker_port}", "--id", board_id, "--poll", "0",
                 "--no-discovery"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            started.append(process)
            processes.append(process)
        for board_id in ids:
            client.wait(f"relay-control/{board_id}/availability", b"online", 0, 20)
        time.sleep(2.5)
        alone = statistics.median(client.round_trips(ids[0], 3, commands))
        # One client process per board, so that the clients' own Python does not queue them.
        queue = multiprocessing.Queue()
        drivers = [multiprocessing.Process(target=drive, args=(broker_port, b, queue))
                   for b in ids]
        for d in drivers:
            d.start()
        results = dict(queue.get(timeout=120) for _ in drivers)
        for d in drivers:
            d.join()
        together = statistics.median(results.values())
        print(f"ten boards at 115200 on the emulator: one alone {alone:.2f} ms; all ten at once, "
              f"median of their medians {together:.2f} ms, slowest {max(results.values()):.2f} ms")
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()


if __name__ == "__main__":
    main()
