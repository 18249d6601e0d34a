# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# MQTT 5 request and reply against relay-mqtt, with Debian's paho-mqtt:
#   request_reply.py PORT BASE CASE...
# where BASE is the bridge's "relay-control/<id>/" and each CASE is
# "topic=payload=exit=status": the command's topic under BASE and its payload, the exit code
# the reply must carry, and the status it must report (empty: none is expected). Each request
# carries a response topic and correlation data of its own; exactly one reply must come, with
# that correlation data. Exit status 0 when every case held; otherwise what differed is printed.

import json
import sys
import threading
import time
import uuid

import paho.mqtt.client as mqtt
from paho.mqtt.packettypes import PacketTypes
from paho.mqtt.properties import Properties

port = int(sys.argv[1])
base = sys.argv[2]
cases = [case.split("=") for case in sys.argv[3:]]
reply_topic = "test/replies/" + uuid.uuid4().hex

replies = []
arrived = threading.Condition()


def on_message(client, userdata, message):
    with arrived:
        data = getattr(message.properties, "CorrelationData", None)
        replies.append((data, message.payload))
        arrived.notify_all()


subscribed = threading.Event()
client = mqtt.Client(client_id="request-reply-test", protocol=mqtt.MQTTv5)
client.on_message = on_message
client.on_subscribe = lambda *args: subscribed.set()
client.connect("127.0.0.1", port)
client.loop_start()
client.subscribe(reply_topic, qos=1)
if not subscribed.wait(10):
    sys.exit("no SUBACK")

failures = []
for topic, payload, want_exit, want_status in cases:
    correlation = uuid.uuid4().bytes
    properties = Properties(PacketTypes.PUBLISH)
    properties.ResponseTopic = reply_topic
    properties.CorrelationData = correlation
    with arrived:
        replies.clear()
    client.publish(base + topic, payload, qos=1, properties=properties)
    deadline = time.monotonic() + 10
    with arrived:
        while not replies and time.monotonic() < deadline:
            arrived.wait(deadline - time.monotonic())
    time.sleep(0.2)  # a second reply would come by now
    with arrived:
        got = list(replies)
    if len(got) != 1:
        failures.append(f"{topic} {payload!r}: {len(got)} replies")
        continue
    data, body = got[0]
    answer = json.loads(body)
    if data != correlation:
        failures.append(f"{topic} {payload!r}: correlation data {data!r}")
    if answer.get("exit") != int(want_exit):
        failures.append(f"{topic} {payload!r}: exit {answer.get('exit')} ({answer.get('error')})")
    if answer.get("status", "") != want_status:
        failures.append(f"{topic} {payload!r}: status {answer.get('status')!r}")
    if want_exit != "0" and not answer.get("error"):
        failures.append(f"{topic} {payload!r}: no error text")

client.loop_stop()
client.disconnect()
for failure in failures:
    print(failure)
sys.exit(1 if failures else 0)
