#!/usr/bin/env python3
"""Checks Home Assistant discovery messages as a broker delivered them.

Usage: check_discovery.py MESSAGES.json
MESSAGES.json: {"prefix": ..., "configs": {topic: payload}, "state_topic": ...,
"status_topic": ..., "link_topic": ..., "state": payload of the JSON state message, "event_topic": ...,
"event": payload of one event message}.

Each configuration must hold the keys its component requires, every
unique_id must be unique, all must name one device (with its sw_version) and
one origin (name, sw_version, support_url), default_entity_id must be a valid
entity id of the component's domain (Home Assistant ignores object_id since
Core 2026.4; object_id stays for older installations), and every value_template
is rendered with Jinja2 (Home Assistant's template engine) against the state
message: a sensor must give the state's number ("None" for null, which Home
Assistant takes as unknown), a binary sensor its payload_on or payload_off, and the event entity, rendered
against the event message, a JSON object whose event_type is one of its
event_types and which keeps the message's text.
"""
import json
import re
import sys

import jinja2

ID = re.compile(r"^[a-zA-Z0-9_-]+$")
# Home Assistant's own rule for an entity id (homeassistant.core.valid_entity_id).
ENTITY_ID = re.compile(r"^(?!.+__)(?!_)[\da-z_]+(?<!_)\.(?!_)[\da-z_]+(?<!_)$")
REQUIRED = {
    "sensor": {"name", "unique_id", "state_topic", "value_template", "availability",
               "availability_mode", "device", "origin", "default_entity_id", "object_id"},
    "binary_sensor": {"name", "unique_id", "state_topic", "value_template", "availability",
                      "availability_mode", "device", "payload_on", "payload_off", "origin",
                      "default_entity_id", "object_id"},
    "event": {"name", "unique_id", "state_topic", "value_template", "availability_topic",
              "payload_available", "payload_not_available", "device", "event_types", "origin",
              "default_entity_id", "object_id"},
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
    origins = set()
    entity_ids = set()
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
        if not device.get("sw_version"):
            errors.append(f"{topic}: device without sw_version")
        devices.add(json.dumps(device, sort_keys=True))
        origin = config["origin"]
        for needed in ("name", "sw_version", "support_url"):
            if not origin.get(needed):
                errors.append(f"{topic}: origin without {needed}")
        if not str(origin.get("support_url", "")).startswith("https://"):
            errors.append(f"{topic}: support_url {origin.get('support_url')!r}")
        origins.add(json.dumps(origin, sort_keys=True))
        entity_id = config["default_entity_id"]
        if not ENTITY_ID.match(entity_id) or entity_id.split(".")[0] != component:
            errors.append(f"{topic}: default_entity_id {entity_id!r}")
        if entity_id in entity_ids:
            errors.append(f"{topic}: default_entity_id {entity_id} twice")
        entity_ids.add(entity_id)
        if component == "event":
            if config["state_topic"] != given["event_topic"]:
                errors.append(f"{topic}: state_topic {config['state_topic']}")
            if config["availability_topic"] != given["status_topic"]:
                errors.append(f"{topic}: availability_topic {config['availability_topic']}")
            message = json.loads(given["event"])
            rendered = json.loads(env.from_string(config["value_template"]).render(
                value_json=message, value=given["event"]))
            if rendered.get("event_type") not in config["event_types"]:
                errors.append(f"{topic}: event_type {rendered.get('event_type')!r} not listed")
            if rendered.get("text") != message["text"]:
                errors.append(f"{topic}: the rendered event lost its text")
            continue
        if config["state_topic"] != given["state_topic"]:
            errors.append(f"{topic}: state_topic {config['state_topic']}")
        # Both the console's status and its values' link, all of them needed.
        wanted = [given["status_topic"], given["link_topic"]]
        listed = [a.get("topic") for a in config["availability"]]
        if listed != wanted or config["availability_mode"] != "all" or any(
                a.get("payload_available") != "online" or
                a.get("payload_not_available") != "offline" for a in config["availability"]):
            errors.append(f"{topic}: availability {config['availability']!r}, "
                          f"mode {config['availability_mode']!r}")
        key = obj
        if key not in state:
            errors.append(f"{topic}: the state has no {key}")
            continue
        rendered = env.from_string(config["value_template"]).render(
            value_json=state, value=state_text).strip()
        if component == "binary_sensor":
            if state[key] is None:
                expected = "None"
            else:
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
    if len(origins) != 1:
        errors.append(f"{len(origins)} origins, not one")
    for e in errors:
        print(e)
    print(f"{len(given['configs'])} configurations, {len(errors)} faults")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
