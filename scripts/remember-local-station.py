#!/usr/bin/env python3
"""Makes the local backend's own test station the program's remembered station.

Used by scripts/run.sh: the backend runs on a new port each time, so a remembered station of the
local backend (code "local-...") is replaced by the one at today's address; a station the listener
chose from elsewhere is left alone. Talks to 127.0.0.1 only.
"""
import base64
import datetime
import json
import os
import sys
import tempfile
import urllib.parse
import urllib.request

STATION_NAME = "Pellarin Tones"


# The settings keep dates as seconds since 2001-01-01 UTC; the backend sends ISO 8601 text.
REFERENCE_DATE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)


def with_stored_dates(value):
    if isinstance(value, list):
        return [with_stored_dates(item) for item in value]
    if not isinstance(value, dict):
        return value
    converted = {}
    for key, item in value.items():
        if key.endswith("_at") and isinstance(item, str):
            moment = datetime.datetime.fromisoformat(item.replace("Z", "+00:00"))
            item = (moment - REFERENCE_DATE).total_seconds()
        converted[key] = with_stored_dates(item)
    return converted


def settings_path():
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    return os.path.join(config, "pellarin", "user-defaults.json")


def local_station(address):
    parsed = urllib.parse.urlparse(address)
    if parsed.scheme != "http" or parsed.hostname != "127.0.0.1":
        raise ValueError("only a backend on 127.0.0.1 is asked")
    query = urllib.parse.urlencode({"name": STATION_NAME, "page": 0, "per": 100, "country": ""})
    with urllib.request.urlopen(f"{address}/stations/en/search?{query}", timeout=10) as reply:
        items = json.load(reply).get("items", [])
    for item in items:
        if item.get("name") == STATION_NAME:
            return with_stored_dates(item)
    return None


def main():
    address = sys.argv[1]
    path = settings_path()
    try:
        with open(path, encoding="utf-8") as file:
            settings = json.load(file)
    except FileNotFoundError:
        settings = {"format": 1, "values": {}}
    values = settings.setdefault("values", {})
    saved = values.get("savedStation")
    if saved:
        try:
            code = json.loads(base64.b64decode(saved.get("value", ""))).get("code") or ""
        except ValueError:
            code = ""
        if not code.startswith("local-"):
            return
    station = local_station(address)
    if station is None:
        return
    encoded = base64.b64encode(json.dumps(station).encode("utf-8")).decode("ascii")
    values["savedStation"] = {"type": "data", "value": encoded}
    os.makedirs(os.path.dirname(path), exist_ok=True)
    folder = os.path.dirname(path)
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False, encoding="utf-8") as out:
        json.dump(settings, out, indent=4)
        temporary = out.name
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
