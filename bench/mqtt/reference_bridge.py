# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# relay-mqtt's reference in the benchmark (bridge_samples.py): a bridge of the usual kind in a
# few lines, paho-mqtt and pyserial, publishing after the board's read-back.
#   reference_bridge.py PORT BAUD BROKER_PORT ID

import socket
import sys

import paho.mqtt.client as mqtt
import serial

port, baud, broker_port, board_id = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
base = f"relay-control/{board_id}/"
line = serial.Serial(port, baud, timeout=1)


def status():
    line.write(b"STATUS\n")
    reply = line.read_until(b"\r\n")
    return reply[reply.find(b"st=") + 3:][:10].decode()


def on_message(client, userdata, message):
    relay = int(message.topic.split("/")[-2])
    on = message.payload.strip().upper() == b"ON"
    line.write(f"RELAY{relay}{'ON' if on else 'OFF'}\n".encode())
    states = status()
    client.publish(f"{base}relay/{relay}", "ON" if states[relay - 1] == "1" else "OFF", qos=1,
                   retain=True)


client = mqtt.Client(client_id=f"reference-{board_id}", protocol=mqtt.MQTTv5)
client.on_message = on_message
client.on_connect = lambda c, u, f, rc, p=None: (c.subscribe(base + "relay/+/set", qos=1),
                                                 c.publish(base + "availability", "online",
                                                           qos=1, retain=True))
client.connect("127.0.0.1", broker_port)
client.socket().setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
client.loop_forever()
