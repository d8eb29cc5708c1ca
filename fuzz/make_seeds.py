#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/seed_*.

Seeds are real inputs: the factory files of data/, the report descriptors of tests/data/, and the
keyboard's own answers (the simulated firmware answers whenever an answer's control byte is 0).
Files the fuzzers found (crash-*, regression cases) live beside them and are left alone.
"""
import json
import math
import pathlib
import re
import struct

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"
DEFAULTS = ROOT / "data" / "DefaultData"


def seed(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    (folder / ("seed_" + name)).write_bytes(data)


def copy(target, path):
    seed(target, path.name, path.read_bytes())


def styled(value):
    return json.dumps(value, indent=3, ensure_ascii=False) + "\n"


def hex_bytes(path):
    text = "\n".join(line.split("#", 1)[0] for line in path.read_text().splitlines())
    return bytes(int(b, 16) for b in re.findall(r"[0-9a-fA-F]{2}", text))


# Report descriptors, each with one input report of its own.
reports = {
    "320f_5080_if1_kbd_sys_consumer_vendor": bytes([3, 0x01, 0x05]),  # key 1 down
    "320f_5080_if0_boot_kbd": bytes([0, 0, 4, 5, 0, 0, 0, 0]),
    "0c76_1630_if3_headset_consumer": bytes([1, 0x01, 0]),
}
for path in sorted((ROOT / "tests" / "data" / "descriptors").glob("*.hex")):
    descriptor = hex_bytes(path)
    report = reports.get(path.stem, bytes([1, 2, 3, 4, 5, 6, 7, 8]))
    seed("report_descriptor", path.stem, struct.pack("<H", len(descriptor)) + descriptor + report)

# Keyboard answers: operations from the back (written reversed), answer controls from the front
# (zeros: the firmware's own answers).
CONNECT, SETTINGS, POWER, COLORS, MODE, UPLOAD, NOTIFY, EFFECTS, WRITE, MACROS, STATUS, GROUP = (
    range(12))


def notify(code, receiver=0):
    return [NOTIFY, receiver, 3, 3, code & 0xFF, code >> 8]


runs = {
    "connection": [CONNECT, SETTINGS, POWER, UPLOAD, COLORS],
    "notifications": [CONNECT] + notify(0x0501) + notify(0x0601) + notify(0x0402) +
                     notify(0x1003) + notify(0x1121) + notify(0x0401, 1),
    "receiver": [MODE, CONNECT, SETTINGS, POWER, MODE, CONNECT],
    "lighting": [CONNECT, WRITE, 0, 20, SETTINGS, COLORS, EFFECTS, 5, EFFECTS, 40, GROUP, 2,
                 STATUS, 0, 6, 1, MACROS, 4] + [0xAA, 0x55, 16, 0] + [0] * 12,
}
for name, ops in runs.items():
    seed("keyboard_answers", name, bytes(512) + bytes(reversed(ops)))

for name in ["keyboard.Json", "mouse.Json", "MousePad.Json", "HD.Json"]:
    copy("profile", DEFAULTS / name)

ids = ["2026_03_01_10_00_00_000", "2026_03_01_10_00_01_000", "2026_03_02_18_30_12_345"]
seed("profile_list", "ProfileList.ini", styled({
    "profilelist": [{"profilename": n, "profileUUID": i, "profileislink": 0,
                     "profilelinkmame": ""} for n, i in zip(["profile1", "Game", "Work"], ids)],
    "profileselect": 1}))
copy("profile_list", DEFAULTS / "keyboard.Json")

seed("macro_list", "macro.config", styled({
    "MacroInfo": [{"MacroName": "macro_1", "Guid": ids[0]},
                  {"MacroName": "Combo", "Guid": ids[1]}]}))
events = []
for key, delay in [(0x04, 35), (0x05, 120), (0x06, 0)]:
    events.append({"Type": 10, "Button": key, "Action": "down", "Delay": str(delay)})
    events.append({"Type": 10, "Button": key, "Action": "up", "Delay": "15"})
events += [{"Type": 9, "Button": 2, "Action": "down", "Delay": "10"},
           {"Type": 1, "Button": 1, "Action": "down", "Delay": "50"},
           {"Type": 1, "Button": 1, "Action": "up", "Delay": "50"},
           {"Type": 4, "Button": 10, "Action": "up", "Delay": 5},
           {"Type": 9, "Button": 2, "Action": "up", "Delay": "0"}]
seed("macro_file", "recorded.mac", styled({"MacroName": "Combo", "Guid": ids[1], "Events": events,
                                           "Version": 64}))

copy("recoil_pattern", DEFAULTS / "ShootData_0.Shoot")

copy("light_effects", DEFAULTS / "default_light.json")
seed("light_effects", "zelik_light.config", styled({
    "LightInfo": [[{"LightName": "Sunrise", "Guid": ids[0]}, {"LightName": "Alarm", "Guid": ids[1]}]]}))
seed("light_effects", "sunrise.light", styled({"LEDEffectList": [
    {"LEDREGMode": m, "LEDBrightness": 4, "LEDSpeed": s, "LEDMultiColor": 0, "LEDDirection": 1,
     "red": 255, "green": 40 * m, "blue": 0, "Time": t, "Cyle": 1}
    for m, s, t in [(0, 2, 1500), (1, 0, 800), (2, 4, 300), (4, 3, 2000), (5, 1, 1000)]]}))

copy("palette", DEFAULTS / "color_option_info.config")
copy("audio_styles", DEFAULTS / "AudioFile.json")


def samples(scale, phase):
    return b"".join(struct.pack("<i", int(scale * math.sin(i / 7.0 + phase))) for i in range(500))


messages = b""
for k in range(4):
    body = samples(30000 * (k + 1), k)
    messages += struct.pack("<BH", 0x11 + (k % 3) * 0x10, len(body)) + body
colors = struct.pack("<6i", 255, 128, 0, 3, 9, 1)
messages += struct.pack("<BH", 0x02, len(colors)) + colors
seed("audio_data", "capture_messages", messages)

for name, reply in [
        ("firmware_offer", {"device_id": 1, "name": "KB", "version": "0106",
                            "version_name": "1.0.6", "path": "http://127.0.0.1/packages/kb.bin"}),
        ("program_same", {"name": "AP", "version": "111", "version_name": "V1.1.1"}),
        ("mistyped", {"name": 5, "version": 261, "version_name": [], "path": {},
                      "device_id": "3"})]:
    seed("update_reply", name, json.dumps(reply))

copy("language_list", DEFAULTS / "Language.config")
copy("language_text", ROOT / "data" / "Language" / "lan_en.xml")
