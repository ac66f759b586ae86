#!/usr/bin/env python3
"""Checks Home Assistant discovery messages as a broker delivered them.

Usage: check_discovery.py MESSAGES.json
MESSAGES.json: {"prefix": ..., "configs": {topic: payload}, "state_topic": ...,
"status_topic": ..., "state": payload of the JSON state message}.

Each configuration must hold the keys its component requires, every
unique_id must be unique, all must name one device, and every value_template
is rendered with Jinja2 (Home Assistant's template engine) against the state
message: a sensor must give the state's number ("None" for null, which Home
Assistant takes as unknown), a binary sensor its payload_on or payload_off.
"""
import json
import re
import sys

import jinja2

ID = re.compile(r"^[a-zA-Z0-9_-]+$")
REQUIRED = {
    "sensor": {"name", "unique_id", "state_topic", "value_template", "availability_topic",
               "payload_available", "payload_not_available", "device"},
    "binary_sensor": {"name", "unique_id", "state_topic", "value_template", "availability_topic",
                      "payload_available", "payload_not_available", "device", "payload_on",
                      "payload_off"},
}


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        given = json.load(f)
    prefix = given["prefix"]
    state_text = given["state"]
    state = json.loads(state_text)
    errors = []
    ids = set()
    devices = set()
    env = jinja2.Environment()
    for topic, payload in sorted(given["configs"].items()):
        parts = topic.split("/")
        if len(parts) != 5 or parts[0] != prefix or parts[4] != "config":
            errors.append(f"{topic}: not PREFIX/COMPONENT/NODE/OBJECT/config")
            continue
        component, node, obj = parts[1], parts[2], parts[3]
        if component not in REQUIRED:
            errors.append(f"{topic}: component {component}")
            continue
        if not ID.match(node) or not ID.match(obj):
            errors.append(f"{topic}: node or object id outside [a-zA-Z0-9_-]")
        config = json.loads(payload)
        missing = REQUIRED[component] - config.keys()
        if missing:
            errors.append(f"{topic}: missing {sorted(missing)}")
            continue
        if config["unique_id"] in ids:
            errors.append(f"{topic}: unique_id {config['unique_id']} twice")
        ids.add(config["unique_id"])
        device = config["device"]
        if not device.get("identifiers") or not device.get("name"):
            errors.append(f"{topic}: device without identifiers or name")
        devices.add(json.dumps(device, sort_keys=True))
        if config["state_topic"] != given["state_topic"]:
            errors.append(f"{topic}: state_topic {config['state_topic']}")
        if config["availability_topic"] != given["status_topic"]:
            errors.append(f"{topic}: availability_topic {config['availability_topic']}")
        key = obj
        if key not in state:
            errors.append(f"{topic}: the state has no {key}")
            continue
        rendered = env.from_string(config["value_template"]).render(
            value_json=state, value=state_text).strip()
        if component == "binary_sensor":
            expected = config["payload_on"] if state[key] else config["payload_off"]
        else:
            expected = "None" if state[key] is None else None
            if expected is None and float(rendered) != float(state[key]):
                errors.append(f"{topic}: rendered {rendered!r}, the state holds {state[key]!r}")
            if config.get("device_class") == "temperature" and \
                    config.get("unit_of_measurement") != "\u00b0C":
                errors.append(f"{topic}: a temperature without \u00b0C")
        if expected is not None and rendered != expected:
            errors.append(f"{topic}: rendered {rendered!r}, expected {expected!r}")
    if len(devices) != 1:
        errors.append(f"{len(devices)} devices, not one")
    for e in errors:
        print(e)
    print(f"{len(given['configs'])} configurations, {len(errors)} faults")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
