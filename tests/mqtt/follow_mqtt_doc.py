# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# docs/mqtt.md followed as a first user follows it:
#   follow_mqtt_doc.py DOC UNIT BIN_DIR FIRMWARE
# The walk-through from `apt install mosquitto` to Home Assistant, the request and reply and
# relayctl --broker are read from the document and run as written, in order, and what the
# document says they show is checked. It runs in namespaces of its own (network and mount,
# and a user namespace when not root): localhost:1883 is a mosquitto of the test's own,
# /dev/ttyACM0 a simulated Uno on a pty of its own, /run/lock and the test's folder tmpfs.
# What a user's machine would do that the test does not (install packages, enable a service)
# is checked instead, and every such line and every change the test makes to a command is
# named in the tables below; an entry that the document no longer needs fails the test, so a
# changed document is followed or fails, never passes unexamined. Exit 0 when the document
# held, 77 (skipped) without namespaces, 1 with what differed.

import ast
import ctypes
import fcntl
import json
import os
import pwd
import re
import shlex
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

SKIP = 77
DOC, UNIT, BIN_DIR, FIRMWARE = sys.argv[1:5]
INSIDE = "RELAY_DOC_TEST_INSIDE"

# --- the tables: everything the test does otherwise than the document says ---

# Text replaced in a command before it runs: (the document's text, the test's, why).
SUBSTITUTIONS = [
    ("sudo ", "", "the test is root in its own namespaces"),
    ("/etc/relay-mqtt", "{work}/etc/relay-mqtt", "the service's files in the test's folder"),
    ("/usr/bin/relay-mqtt", BIN_DIR + "/relay-mqtt", "the unit's program: the build's"),
]

# Commands checked instead of run: (a pattern of the document's line, what is checked, the
# check: a method of Walk).
CHECKED = [
    (r"sudo apt install (?P<packages>[\w .-]+)", "the packages are installed", "packages"),
    (r"sudo systemctl enable --now mosquitto",
     "Debian's unit verified by systemd-analyze; the test's broker runs", "broker_service"),
    (r'sudo systemctl enable --now "(?P<unit>\$\(systemd-escape [^)]*\))"',
     "the instance verified by systemd-analyze and run as its ExecStart says", "bridge_service"),
    (r"journalctl -u (?P<unit>\S+) -f", "the running instance's log", "instance_named"),
    (r"sudo systemctl restart (?P<unit>\S+)", "the name of the instance that runs",
     "instance_named"),
    (r'RELAY_MQTT_OPTIONS="(?P<options>[^"]*)"', "the unit reads the options files",
     "options_files"),
]

# Commands left alone: (a pattern found in the command, why).
SKIPPED = [
    (r"<\w+>", "a placeholder (<serial>: the board's USB serial number)"),
    (r"(^\S+|--[\w-]+) [A-Z]{2,}( |$)", "a synopsis: its words in capitals stand for values"),
]

# What the walk-through's prose says a step shows, checked where it says it: (a pattern of
# its text, the check: a method of Walk).
CLAIMS = [
    (r"`mosquitto_sub` shows `(?P<line>[^`]+)` once the board has confirmed it", "sub_shows"),
    (r"End the bridge with Ctrl-C", "bridge_interrupted"),
]

# What the document says of Home Assistant's discovery, wherever it says it; checked on the
# discovery topics once a mosquitto_sub of the walk-through watches them.
DISCOVERY = {
    "device": r"A\s+device\s+\*\*(?P<device>[^*]+)\*\*\s+appears with (?P<count>\w+) switches",
    "names": r'else\s+"(?P<entity>[\w ]+) 1" to "(?P=entity) (?P<last>\d+)"',
    "topic": r"Home Assistant's configurations: `(?P<topic>[^`]+)`, retained",
    "again": r"again whenever Home Assistant publishes\s+`(?P<payload>\w+)` on `(?P<topic>[^`]+)`",
}

# The document's parts the test follows, by their headings, in order.
SECTIONS = ["## From `apt install mosquitto`", "## Request and reply"]
# Programs whose names begin a command in the prose (`relayctl --port ... status`).
COMMAND_WORDS = ("sudo", "relayctl", "relay-mqtt", "mosquitto_sub", "mosquitto_pub",
                 "mosquitto_rr", "systemd-escape", "journalctl", "systemctl")
# Never run: they act on the machine outside the namespaces (systemd through its socket, the
# package database). A line of the document with one of them is in CHECKED or fails.
NEVER_RUN = ("sudo", "systemctl", "apt", "apt-get", "dpkg", "service", "journalctl", "reboot")
# Run until stopped: started and watched, not waited for.
WATCHERS = ("relay-mqtt", "mosquitto_sub")
NUMBERS = {"ten": 10}

used = {"substitution": set(), "checked": set(), "skipped": set(), "claim": set(),
        "discovery": set()}
failures = []
work = ""


def die_with_the_test():
    # PR_SET_PDEATHSIG, SIGKILL: nothing the test started outlives it, whatever ends it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


def say(text):
    print(text, flush=True)


def fail(text):
    failures.append(text)
    say("  FAILED: " + text)


# --- the namespaces ---

def enter_namespaces():
    """Runs this script again in namespaces of its own; returns its exit status."""
    unshare = shutil.which("unshare")
    if not unshare:
        say("SKIP: no unshare (util-linux)")
        return SKIP
    flags = ["-mn"] if os.geteuid() == 0 else ["-rmn"]
    # What the test needs of them: a mount of its own (made and gone with the namespace).
    probe = subprocess.run([unshare, *flags, "mount", "-t", "tmpfs", "relay-doc-probe",
                            "/run/lock"], capture_output=True, text=True)
    if probe.returncode != 0:
        say(f"SKIP: no private namespaces here ({' '.join(['unshare', *flags])}: "
            f"{probe.stderr.strip()}); unprivileged user namespaces may be off "
            "(sysctl kernel.unprivileged_userns_clone)")
        return SKIP
    env = dict(os.environ, **{INSIDE: "1"})
    return subprocess.run([unshare, *flags, sys.executable, *sys.argv], env=env).returncode


def loopback_up():
    # SIOCGIFFLAGS, SIOCSIFFLAGS: a new network namespace's lo is down.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sh", b"lo", 0)
        flags = struct.unpack("16sh", fcntl.ioctl(s, 0x8913, request))[1]
        fcntl.ioctl(s, 0x8914, struct.pack("16sh", b"lo", flags | 1))


def mount(*arguments):
    subprocess.run(["mount", *arguments], check=True)


def private_dev():
    """A tmpfs over /dev with the nodes the programs need bound back, and /run/lock."""
    host = os.path.join(work, "host-dev")
    os.mkdir(host)
    mount("--rbind", "/dev", host)
    mount("-t", "tmpfs", "-o", "mode=755", "relay-doc-dev", "/dev")
    for node in ("null", "zero", "full", "random", "urandom", "tty"):
        if os.path.exists(os.path.join(host, node)):
            open(os.path.join("/dev", node), "w").close()
            mount("--bind", os.path.join(host, node), os.path.join("/dev", node))
    if os.path.isdir(os.path.join(host, "shm")):
        os.mkdir("/dev/shm")
        mount("--rbind", os.path.join(host, "shm"), "/dev/shm")
    # Ptys of the test's own.
    os.mkdir("/dev/pts")
    mount("-t", "devpts", "-o", "newinstance,ptmxmode=0666,mode=620", "relay-doc-pts", "/dev/pts")
    os.symlink("pts/ptmx", "/dev/ptmx")
    for name, target in (("fd", "/proc/self/fd"), ("stdin", "/proc/self/fd/0"),
                         ("stdout", "/proc/self/fd/1"), ("stderr", "/proc/self/fd/2")):
        os.symlink(target, os.path.join("/dev", name))
    subprocess.run(["umount", "-l", host], check=True)
    mount("-t", "tmpfs", "-o", "mode=1777", "relay-doc-lock", "/run/lock")


# --- the document ---

def sections(text):
    """Each followed section's text, from its heading to the next of its level or above."""
    found = []
    for heading in SECTIONS:
        start = text.find("\n" + heading)
        if start < 0:
            fail(f"docs/mqtt.md has no section {heading!r}")
            continue
        level = heading.split(" ")[0]
        body_start = text.index("\n", start + 1)
        end = len(text)
        for match in re.finditer(r"\n(#+) ", text[body_start:]):
            if len(match.group(1)) <= len(level):
                end = body_start + match.start()
                break
        found.append(text[body_start:end])
    return found


def items(section):
    """The section's code blocks and the commands in its prose, in the order they come."""
    result = []
    pattern = re.compile(r"^[ \t]*```(\w*)\n(.*?)^[ \t]*```", re.S | re.M)
    position = 0
    for block in pattern.finditer(section):
        result += prose_items(section[position:block.start()])
        indent = len(block.group(0)) - len(block.group(0).lstrip(" "))
        lines = [line[indent:] for line in block.group(2).splitlines()]
        result.append(("block:" + (block.group(1) or "text"), "\n".join(lines)))
        position = block.end()
    return result + prose_items(section[position:])


def prose_items(prose):
    """The prose's commands (code that begins with a program's name) and claims, in order."""
    found = []
    for span in re.finditer(r"`([^`]+)`", prose):
        words = " ".join(span.group(1).split())
        if words.split(" ")[0] in COMMAND_WORDS and " " in words:
            found.append((span.start(), ("command", words)))
    for number, (claim, _) in enumerate(CLAIMS):
        for match in re.finditer(claim, prose):
            found.append((match.start(), ("claim", (number, match))))
    return [item for _, item in sorted(found, key=lambda pair: pair[0])]


def commands(block):
    """A shell block's commands: continuation lines joined, comments left out."""
    return [line for line in re.sub(r"\\\n\s*", "", block).splitlines()
            if line.strip() and not line.lstrip().startswith("#")]


def substituted(command):
    for number, (original, replacement, _) in enumerate(SUBSTITUTIONS):
        if original in command:
            used["substitution"].add(number)
            command = command.replace(original, replacement.format(work=work))
    return command


# --- the running parts ---

class Watched:
    """A command that runs until stopped, in a process group of its own, its output kept."""

    def __init__(self, command, env):
        self.command = command
        self.log = os.path.join(work, f"watched-{time.monotonic_ns()}.log")
        # Both streams in one, as a terminal shows them.
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(["bash", "-c", "exec " + command], stdout=log,
                                            stderr=subprocess.STDOUT, env=env,
                                            start_new_session=True,
                                            preexec_fn=die_with_the_test)

    def output(self):
        with open(self.log, encoding="utf-8", errors="replace") as log:
            return log.read()

    def wait_for(self, predicate, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if predicate(self.output()):
                return True
            if self.process.poll() is not None:
                return predicate(self.output())
            time.sleep(0.05)
        return False

    def interrupt(self, seconds=30):
        """Ctrl-C, as a terminal sends it to its foreground process group."""
        os.killpg(self.process.pid, signal.SIGINT)
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


def watched_topic(command):
    words = shlex.split(command)
    return words[words.index("-t") + 1]


class Walk:
    def __init__(self):
        self.env = dict(os.environ, PATH=BIN_DIR + ":" + os.environ["PATH"])
        self.watched = []
        self.bridge = None
        self.broker = None
        self.sub = None
        self.expect_for = None
        self.last_output = ""
        self.facts = {}
        self.instance = None
        self.service = None
        self.shown_topic = None

    # The broker, in place of Debian's service: no listener named, as Debian's configuration,
    # so mosquitto listens on localhost:1883 alone.
    def start_broker(self):
        config = os.path.join(work, "mosquitto.conf")
        with open(config, "w") as file:
            file.write("persistence false\nset_tcp_nodelay true\nlog_dest stderr\n"
                       "log_type all\nuser " + pwd.getpwuid(os.geteuid()).pw_name + "\n")
        mosquitto = shutil.which("mosquitto", path="/usr/sbin:/usr/bin")
        self.broker = self.watch(f"{mosquitto} -c {config}")
        # It says "running" once every listener is open.
        running = self.broker.wait_for(lambda out: re.search(r"mosquitto version \S+ running",
                                                             out))
        said = self.broker.output()
        if not running or "Starting in local only mode" not in said:
            fail("the test's mosquitto is not running on localhost alone:\n" + said)
        else:
            say("  mosquitto runs in its local only mode, on localhost:1883")

    def watch(self, command):
        watched = Watched(command, self.env)
        self.watched.append(watched)
        return watched

    def subscriptions(self, topic):
        # The broker's log names each subscription's pattern on a line of its own.
        return self.broker.output().count(f"\t{topic} (QoS")

    def subscribed(self, topic, before):
        """Until the broker has taken one more subscription to topic than before."""
        return self.broker.wait_for(lambda out: out.count(f"\t{topic} (QoS") > before)

    def run(self, command, seconds=60):
        result = subprocess.run(["bash", "-c", command], capture_output=True, text=True,
                                env=self.env, timeout=seconds)
        self.last_output = result.stdout
        if result.returncode != 0:
            fail(f"{command!r} ended with {result.returncode}: {result.stdout}{result.stderr}")
        return result

    # --- what each kind of item does ---

    def command(self, line):
        for number, (pattern, what, check) in enumerate(CHECKED):
            match = re.fullmatch(pattern, line)
            if match:
                used["checked"].add(number)
                say(f"- checked, not run: `{line}`: {what}")
                getattr(self, check)(match)
                return
        for number, (pattern, why) in enumerate(SKIPPED):
            if re.search(pattern, line):
                used["skipped"].add(number)
                say(f"- skipped `{line}`: {why}")
                return
        run = substituted(line)
        say(f"- ran `{line}`" + (f" as `{run}`" if run != line else ""))
        program = shlex.split(run)[0]
        if any(word in NEVER_RUN for word in shlex.split(run)):
            fail(f"`{line}` acts on the machine: the test does not run it (CHECKED lists what "
                 "it checks instead)")
        elif program in WATCHERS:
            self.start_watcher(program, run.rstrip(" &"))
        else:
            self.run(run)
            self.expect_for = "command"

    def start_watcher(self, program, command):
        before = self.subscriptions(watched_topic(command)) if program == "mosquitto_sub" else 0
        watched = self.watch(command)
        if program == "relay-mqtt":
            self.bridge = watched
            self.expect_for = "bridge"
        else:
            topic = watched_topic(command)
            if not self.subscribed(topic, before):
                fail(f"{command!r} did not subscribe: {watched.output()}")
            self.sub = watched
            self.expect_for = "sub"
            discovery = self.facts.get("topic")
            if discovery and topic == discovery.group("topic").split("/")[0] + "/#":
                self.check_discovery(watched)

    def block(self, kind, text):
        if kind == "block:sh":
            for line in commands(text):
                self.command(line)
        elif kind in ("block:text", "block:json"):
            self.expected(text)
        elif kind == "block:python":
            self.python(text)
        else:
            fail(f"a {kind} the test does not know how to follow:\n{text}")

    def expected(self, text):
        if self.expect_for == "bridge":
            lines = text.strip().splitlines()
            said = self.bridge.wait_for(lambda out: len(out.splitlines()) >= len(lines))
            first = self.bridge.output().splitlines()[:len(lines)]
            if said and first == lines:
                say("  its first lines are the document's")
            else:
                fail("the bridge's first lines:\n" + "\n".join(first) + "\nthe document's:\n" +
                     "\n".join(lines))
        elif self.expect_for == "command":
            # The document's "..." stands for what it leaves out.
            pattern = ".*".join(re.escape(part) for part in text.strip().split("..."))
            if not re.fullmatch(pattern, self.last_output.strip()):
                fail(f"printed {self.last_output.strip()!r}, not the document's {text.strip()!r}")
            else:
                say("  it printed what the document shows")
        else:
            fail(f"an output block after no command: {text}")

    def python(self, script):
        path = os.path.join(work, "example.py")
        with open(path, "w") as file:
            file.write(script)
        say("- ran the Python example (it runs until stopped)")
        example = self.watch(f"/usr/bin/python3 -u {path}")
        # It prints the correlation data and the reply; a pulse's reply comes once its OFF
        # is confirmed, so the pulsed relay is off in it.
        asked = re.search(r'CorrelationData = (b"[^"]*").*?publish\("[^"]*/relay/(\d+)/pulse"',
                          script, re.S)
        if not asked:
            fail("the Python example publishes no pulse with correlation data:\n" + script)
            return
        correlation, relay = ast.literal_eval(asked.group(1)), int(asked.group(2))
        example.wait_for(lambda out: out.endswith("\n"))
        example.stop()
        printed = example.output().strip()
        try:
            data, payload = (ast.literal_eval(part) for part in printed.split(" ", 1))
            reply = json.loads(payload)
        except (ValueError, SyntaxError):
            fail(f"the Python example printed {printed!r}, no correlation data and reply")
            return
        off = {"on": False, "relay": relay} in reply.get("relays", [])
        if data != correlation or reply.get("exit") != 0 or not off:
            fail(f"the Python example printed {printed!r}: not {correlation!r}, exit 0 and "
                 f"relay {relay} off")
        else:
            say(f"  it printed {data!r} and exit 0, relay {relay} off: {payload.decode()}")

    def claim(self, number, match):
        used["claim"].add(number)
        getattr(self, CLAIMS[number][1])(match)

    # --- the checked commands ---

    def packages(self, match):
        for package in match.group("packages").split():
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                                    capture_output=True, text=True).stdout
            if status != "install ok installed":
                fail(f"the package {package} is not installed ({status})")

    def broker_service(self, match):
        unit = "/lib/systemd/system/mosquitto.service"
        if not os.path.exists(unit):
            fail(f"no {unit}: not Debian's mosquitto package")
        else:
            self.verify_unit(unit)
        self.start_broker()

    def bridge_service(self, match):
        unit = self.run(f"printf %s {match.group('unit')}").stdout
        instance = re.fullmatch(r"relay-mqtt@(.+)\.service", unit)
        if not instance:
            fail(f"{match.group('unit')} names {unit!r}, no instance of relay-mqtt@.service")
            return
        self.instance = instance.group(1)
        with open(UNIT) as file:
            text = substituted(file.read())
        # The template as the package installs it, with the build's program, as an instance.
        folder = os.path.join(work, "units")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "relay-mqtt@.service"), "w") as file:
            file.write(text)
        self.verify_unit(os.path.join(folder, unit))
        self.run_service(text, self.instance)

    def verify_unit(self, path):
        verify = subprocess.run(["systemd-analyze", "verify", "--man=no", path],
                                capture_output=True, text=True)
        said = (verify.stdout + verify.stderr).strip()
        if verify.returncode != 0 or said:
            fail(f"systemd-analyze verify {path}: {said}")

    def run_service(self, text, instance):
        """The instance's ExecStart as systemd would run it: %f, %i, its credential and
        $RELAY_MQTT_OPTIONS (no /etc/default files here)."""
        port = subprocess.run(["systemd-escape", "--unescape", "--path", instance],
                              capture_output=True, text=True).stdout.strip()
        credential = re.search(r"^LoadCredential=password:(.+)$", text, re.M).group(1)
        credential = credential.replace("%i", instance)
        credentials = os.path.join(work, "credentials")
        os.makedirs(credentials, exist_ok=True)
        if not os.path.exists(credential):
            fail(f"no {credential}: the instance would not start")
            return
        shutil.copy(credential, os.path.join(credentials, "password"))
        start = re.search(r"^ExecStart=(.+)$", text, re.M).group(1)
        start = start.replace("%f", port).replace("%i", instance)
        start = start.replace("${CREDENTIALS_DIRECTORY}", credentials)
        start = start.replace("$RELAY_MQTT_OPTIONS", "")
        say(f"  the instance runs `{start}`")
        self.service = self.watch(start)
        if not self.service.wait_for(lambda out: "connected to" in out):
            fail("the service's bridge did not connect:\n" + self.service.output())

    def instance_named(self, match):
        if match.group("unit") != f"relay-mqtt@{self.instance}":
            fail(f"{match.group('unit')} is not the instance enabled, relay-mqtt@{self.instance}")
        say("  its log: " + self.service.output().splitlines()[0])

    def options_files(self, match):
        with open(UNIT) as file:
            text = file.read()
        for line in ("EnvironmentFile=-/etc/default/relay-mqtt\n",
                     "EnvironmentFile=-/etc/default/relay-mqtt-%i\n", " $RELAY_MQTT_OPTIONS\n"):
            if line not in text:
                fail(f"the unit has no {line.strip()!r} for RELAY_MQTT_OPTIONS")

    # --- the claims ---

    def sub_shows(self, match):
        line = match.group("line")
        self.shown_topic = line.rsplit(" ", 1)[0]
        if not self.sub.wait_for(lambda out: line in out.splitlines()):
            fail(f"mosquitto_sub shows no {line!r}:\n{self.sub.output()}")
        else:
            say(f"  mosquitto_sub shows `{line}`")

    def bridge_interrupted(self, match):
        status = self.bridge.interrupt()
        if status != 0:
            fail(f"the bridge ended with {status} on Ctrl-C:\n{self.bridge.output()}")
        topic = self.bridge_topics() + "availability offline"
        if not self.sub.wait_for(lambda out: topic in out.splitlines()):
            fail(f"no {topic!r} after Ctrl-C")
        # The pulsed relay switched off and confirmed before the bridge says goodbye.
        lines = self.sub.output().splitlines()
        gone = lines.index(topic) if topic in lines else len(lines)
        relay = [line for line in lines[:gone] if line.startswith(self.shown_topic + " ")]
        if not relay or relay[-1] != self.shown_topic + " OFF":
            fail(f"{self.shown_topic} is not OFF before the bridge's {topic!r}: {relay}")
        say(f"  Ctrl-C: the bridge ended with {status}; {topic}")
        self.sub.stop()

    def bridge_topics(self):
        return re.search(r"topics under (\S+)", self.bridge.output()).group(1)

    def discovery_facts(self, document):
        self.facts = {}
        for name, pattern in DISCOVERY.items():
            match = re.search(pattern, document)
            if match:
                self.facts[name] = match
            else:
                fail(f"docs/mqtt.md no longer says {pattern!r}: follow it in DISCOVERY")

    def configurations(self, watched, wanted, times):
        """Each topic's payloads as watched shows them, once each wanted one has come times."""
        configs = {}

        def enough(out):
            configs.clear()
            for line in out.splitlines():
                topic, _, payload = line.partition(" ")
                configs.setdefault(topic, []).append(payload)
            return all(len(configs.get(topic, [])) >= times for topic in wanted)

        watched.wait_for(enough)
        return configs

    def check_discovery(self, watched):
        if len(self.facts) != len(DISCOVERY):
            return
        used["discovery"].update(DISCOVERY)
        device, count = self.facts["device"].group("device", "count")
        switches = NUMBERS.get(count, 0)
        entity = self.facts["names"].group("entity")
        if int(self.facts["names"].group("last")) != switches:
            fail(f"{count} switches, named up to {self.facts['names'].group('last')}")
        pattern = self.facts["topic"].group("topic").replace("<id>", "ttyACM0")
        wanted = [pattern.replace("<n>", str(n)) for n in range(1, switches + 1)]
        configs = self.configurations(watched, wanted, 1)
        for n, topic in enumerate(wanted, 1):
            if topic not in configs:
                fail(f"no {topic}")
                continue
            config = json.loads(configs[topic][0])
            if config.get("device", {}).get("name") != device:
                fail(f"{topic}: device {config.get('device')}, not {device!r}")
            if config.get("name") != f"{entity} {n}":
                fail(f"{topic}: name {config.get('name')!r}, not '{entity} {n}'")
        extra = sorted(set(configs) - set(wanted))
        if extra:
            fail(f"more than the document's configurations: {extra}")
        retained = subprocess.run(["mosquitto_sub", "-t", watched_topic(watched.command),
                                   "--retained-only", "-v", "-W", "3", "-C", str(len(wanted))],
                                  capture_output=True, text=True, env=self.env).stdout
        held = sorted(line.split(" ")[0] for line in retained.splitlines())
        if held != sorted(wanted):
            fail(f"the broker retains {held}, not the {len(wanted)} configurations")
        say(f"  {len(wanted)} configurations on {pattern}, retained, of the device {device!r}, "
            f"named {entity} 1 to {entity} {switches}")
        # Home Assistant's start, as it announces it: every configuration again.
        announce, status = self.facts["again"].group("payload", "topic")
        self.run(f"mosquitto_pub -t {status} -m {announce}")
        again = self.configurations(watched, wanted, 2)
        short = [topic for topic in wanted if len(again.get(topic, [])) < 2]
        if short:
            fail(f"not published again on {announce}: {short}")
        else:
            say(f"  (the test published {announce} on {status}: all published again)")
        watched.stop()

    def finish(self):
        for watched in reversed(self.watched):
            watched.stop()


def follow():
    with open(DOC) as file:
        document = file.read()
    walk = Walk()
    walk.discovery_facts(document)
    board = None
    try:
        board = subprocess.Popen([BIN_DIR + "/uno-sim", FIRMWARE, "--link", "/dev/ttyACM0",
                                  "--quiet"], stdout=subprocess.DEVNULL,
                                 preexec_fn=die_with_the_test)
        deadline = time.monotonic() + 30
        while not os.path.exists("/dev/ttyACM0") and time.monotonic() < deadline:
            if board.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.exists("/dev/ttyACM0"):
            fail("uno-sim made no /dev/ttyACM0")
            return
        say(f"/dev/ttyACM0: a simulated Uno on {os.path.realpath('/dev/ttyACM0')}")
        for section in sections(document):
            for kind, value in items(section):
                try:
                    if kind == "command":
                        walk.command(value)
                    elif kind == "claim":
                        walk.claim(value[0], value[1])
                    else:
                        walk.block(kind, value)
                except (AttributeError, ValueError, IndexError, OSError) as error:
                    # A step the document's earlier steps did not prepare (no broker, no
                    # bridge) or that it no longer has as the test reads it.
                    fail(f"{kind} {value!r} could not be followed: {error!r}")
    finally:
        walk.finish()
        if board:
            board.terminate()
            board.wait()
    tables = {"substitution": SUBSTITUTIONS, "checked": CHECKED, "skipped": SKIPPED,
              "claim": CLAIMS, "discovery": DISCOVERY}
    for name, table in tables.items():
        for number, entry in enumerate(table):
            key = entry if isinstance(table, dict) else number
            if key not in used[name]:
                fail(f"the {name} {entry if isinstance(entry, str) else entry[0]!r} was not "
                     "used: the document changed; follow it in this test's tables")


def main():
    global work
    if os.environ.get(INSIDE) != "1":
        return enter_namespaces()
    # What the test writes goes to a tmpfs that ends with its mount namespace, on a folder of
    # its own (the build and the tree may be under /tmp themselves).
    work = tempfile.mkdtemp(prefix="relay-doc-")
    try:
        mount("-t", "tmpfs", "-o", "mode=700", "relay-doc-work", work)
        loopback_up()
        private_dev()
        follow()
    finally:
        subprocess.run(["umount", "-l", work])
        os.rmdir(work)
    for number in sorted(used["substitution"]):
        original, replacement, why = SUBSTITUTIONS[number]
        say(f"substituted in the commands: {original!r} by {replacement!r}: {why}")
    say(f"PATH begins with {BIN_DIR}: the build's programs, as the package installs them")
    for failure in failures:
        print("FAILED: " + failure)
    return 1 if failures else 0


sys.exit(main())
