# SPDX-FileCopyrightText: 2026 Relay Control contributors
# SPDX-License-Identifier: MIT
#
# Run by tst_lab_labgrid through labgrid's pytest plugin (--lg-env): the steps named in
# RELAY_LAB_STEPS ("on,cycle,off"), one after the other, on the target's power driver, as a
# lab's own test would. What they did is checked at the simulated board's pins.
import os


def test_power_steps(target):
    power = target.get_driver("PowerProtocol")
    for step in os.environ["RELAY_LAB_STEPS"].split(","):
        getattr(power, step)()
