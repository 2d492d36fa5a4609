#!/usr/bin/env python3
"""Writes the crafted seeds of the fuzz corpus that are easier made than typed: the files that
once crashed, hung or stalled a reader, each named for what it holds. Run from the repository's
root; the seeds it writes are checked in beside the good files."""
import math
import os
import struct
import wave

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def write(target, name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(root, target, name), "wb") as f:
        f.write(data)


declaration = '<?xml version="1.0" encoding="UTF-8"?>\n'

# Settings: plugins.xml.
self_entity = (declaration + '<!DOCTYPE KNOWNPLUGINS [<!ENTITY a "&a;x">]>\n'
               '<KNOWNPLUGINS><PLUGIN name="&a;" format="LV2" file="urn:a"/></KNOWNPLUGINS>\n')
self_entity += " " * (164 - len(self_entity))
write("known_plugins", "self-referencing-entity.xml", self_entity)
write("known_plugins", "instruction-in-content.xml", "<KNOWNPLUGINS><?x?>y</KNOWNPLUGINS>")
write("known_plugins", "reference-cut-short.xml", "<KNOWNPLUGINS>&#x")
write("known_plugins", "external-entity.xml",
      declaration + '<!DOCTYPE KNOWNPLUGINS [<!ENTITY e SYSTEM "file:///etc/passwd">]>\n'
      '<KNOWNPLUGINS><PLUGIN name="&e;" format="LV2" file="urn:e"/></KNOWNPLUGINS>\n')
laughs = declaration + "<!DOCTYPE KNOWNPLUGINS [\n<!ENTITY l0 \"ha\">\n"
for i in range(1, 10):
    laughs += '<!ENTITY l%d "%s">\n' % (i, ("&l%d;" % (i - 1)) * 10)
laughs += ']>\n<KNOWNPLUGINS><PLUGIN name="&l9;" format="LV2" file="urn:l"/></KNOWNPLUGINS>\n'
write("known_plugins", "billion-laughs.xml", laughs)

# Projects.
self_project = (declaration + '<!DOCTYPE ZarvelSpec [<!ENTITY a "&a;x">]>\n'
                '<ZarvelSpec lyrics="&a;"/>\n')
self_project += " " * (109 - len(self_project))
write("project", "self-referencing-entity.vesk", self_project)
pi_project = declaration + '<ZarvelSpec><?x?>y</ZarvelSpec>'
pi_project += " " * (71 - len(pi_project))
write("project", "instruction-in-content.vesk", pi_project)
write("project", "reference-cut-short.vesk", '<ZarvelSpec lyrics="&#x')
write("project", "doctype-on-a-good-file.vesk",
      declaration + '<!DOCTYPE ZarvelSpec>\n<ZarvelSpec bpm="120" genre="House" lyrics="one&#10;two"/>\n')

# The standalone host's settings, VESK.settings: a good file as the host writes it, the audio
# set-up nested as XML; the audio set-up held as the text of its attribute, of each kind that once
# crashed, hung or read out of bounds when it was parsed again; a long run of entity references in
# one value, which once took time with the square of its length.


def attribute(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def host_settings(values):
    return declaration + "\r\n<PROPERTIES>\r\n" + "".join("  " + v + "\r\n" for v in values) + "</PROPERTIES>\r\n"


write("host_settings", "good.settings", host_settings([
    '<VALUE name="filterState" val="AAAAAA=="/>',
    '<VALUE name="shouldMuteInput" val="1"/>',
    '<VALUE name="windowX" val="120"/>',
    '<VALUE name="windowY" val="80"/>',
    '<VALUE name="lastStateFile" val="/home/user/state.bin"/>',
    '<VALUE name="audioSetup">\r\n    <DEVICESETUP deviceType="ALSA" audioOutputDeviceName="default" '
    'audioInputDeviceName="" audioDeviceRate="48000.0" audioDeviceBufferSize="512">\r\n'
    '      <MIDIINPUT name="Keys" identifier="hw:1,0,0"/>\r\n    </DEVICESETUP>\r\n  </VALUE>',
]))
nested = {
    "self-referencing-entity": '<?xml version="1.0"?><!DOCTYPE DEVICESETUP [<!ENTITY a "&a;x">]><DEVICESETUP deviceType="&a;"/>',
    "instruction-in-content": "<DEVICESETUP><?x?>y</DEVICESETUP>",
    "reference-cut-short": "<DEVICESETUP>&#x",
}
for name, text in nested.items():
    write("host_settings", "audio-setup-" + name + ".settings",
          host_settings(['<VALUE name="audioSetup" val="%s"/>' % attribute(text)]))
write("host_settings", "entity-heavy.settings",
      host_settings(['<VALUE name="lastStateFile" val="%s"/>' % ("a&amp;" * 4000)]))

# Audio: a WAV whose header gives 0xFFFFFFFF as its lengths, as a tool writing to a pipe does.
samples = b"".join(struct.pack("<h", int(8000 * math.sin(i / 10.0))) for i in range(2000))
header = b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE"
fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, 44100, 88200, 2, 16)
write("audio", "length-ffffffff.wav", header + fmt + b"data" + struct.pack("<I", 0xFFFFFFFF) + samples)

# Audio: 16 KB of FLAC frame headers that pass their checksums, behind a stream-info block for
# eight channels that gives no total.


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def utf8_number(n):
    return chr(n).encode("utf-8") if n < 0xD800 else struct.pack(">I", n)


streaminfo = struct.pack(">HH", 4608, 4608) + b"\0" * 6
packed = (44100 << 44) | (7 << 41) | (15 << 36) | 0
streaminfo += packed.to_bytes(8, "big") + b"\0" * 16
flac = b"fLaC" + bytes([0x80]) + len(streaminfo).to_bytes(3, "big") + streaminfo
frame = 0
while len(flac) < 16 * 1024:
    head = bytes([0xFF, 0xF8, 0x59, 0x78]) + utf8_number(frame)
    flac += head + bytes([crc8(head)])
    frame += 1
write("audio", "frame-headers.flac", flac[:16 * 1024])

# Audio: a short good WAV.
path = os.path.join(root, "audio", "good.wav")
with wave.open(path, "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<hh", int(6000 * math.sin(i / 7.0)), int(6000 * math.cos(i / 9.0)))
                           for i in range(4000)))

# State files, as the window's Options menu saves them: the framework's value-tree stream. A
# good state with a hosted instrument's entry; the same cut short, with bytes after it, with a
# child count far beyond its bytes, and nested deeper than any state.


def compressed_int(value):
    magnitude = abs(value)
    data = b""
    while magnitude > 0:
        data += bytes([magnitude & 0xFF])
        magnitude >>= 8
    return bytes([len(data) | (0x80 if value < 0 else 0)]) + data


def var_int(value):
    return compressed_int(5) + b"\x01" + struct.pack("<i", value)


def var_double(value):
    return compressed_int(9) + b"\x04" + struct.pack("<d", value)


def var_text(text):
    data = text.encode("utf-8") + b"\0"
    return compressed_int(len(data) + 1) + b"\x05" + data


def tree(name, properties, children=(), child_count=None):
    data = name.encode("utf-8") + b"\0" + compressed_int(len(properties))
    for key, value in properties:
        data += key.encode("utf-8") + b"\0" + value
    data += compressed_int(len(children) if child_count is None else child_count)
    return data + b"".join(children)


spec = tree("ZarvelSpec", [("bpm", var_int(97)), ("root", var_int(0)), ("scale", var_int(0)),
                           ("lyrics", var_text("la la la"))])
instrument = tree("Instrument", [("stem", var_int(1)), ("desc", var_text("LV2-Piano-1234-5678")),
                                 ("layer", var_int(1)), ("state", var_text("4.AAAA"))])
good_state = tree("ZarvelState", [("masterGain", var_double(0.5))], [spec, instrument])
write("state_file", "good.state", good_state)
write("state_file", "cut-short.state", good_state[:len(good_state) // 2])
write("state_file", "bytes-after.state", good_state + b"x")
write("state_file", "child-count-beyond-its-bytes.state",
      tree("ZarvelState", [("masterGain", var_double(1.0))], [spec], child_count=0x7FFFFFFF))
deep = tree("Deep", [])
for _ in range(200):
    deep = tree("Deep", [], [deep])
write("state_file", "nested-deep.state", deep)
# Ten thousand distinct property names: the framework's reader takes time with the square of them.
write("state_file", "many-names.state",
      tree("ZarvelState", [("p%d" % i, compressed_int(0)) for i in range(10000)]))
# States past what a real one holds, each refused before the framework's reader sees it: a list
# of more empty values than a state holds (one a byte), lists nested a thousand deep, a binary
# value and a text whose lengths claim more than the largest an instrument's state is kept at
# (their bytes cut short: the claim alone is refused); and well-formed trees that are not VESK's
# state: another program's, and a state without its blueprint.


def var_list(items):
    return compressed_int(1) + b"\x07" + compressed_int(len(items)) + b"".join(items)


def var_claiming(marker, length, data):
    return compressed_int(length + 1) + bytes([marker]) + data


write("state_file", "list-of-empty-values.state",
      tree("ZarvelState", [("masterGain", var_double(0.5)), ("list", var_list([compressed_int(0)] * 3000))], [spec]))
nested = compressed_int(1) + b"\x07" + compressed_int(0)
for _ in range(1000):
    nested = compressed_int(1) + b"\x07" + compressed_int(1) + nested
write("state_file", "lists-nested-deep.state", tree("ZarvelState", [("list", nested)], [spec]))
write("state_file", "binary-past-the-cap.state",
      tree("ZarvelState", [("blob", var_claiming(8, 2 * 1024 * 1024, b"\0" * 16))], [spec]))
write("state_file", "text-past-the-cap.state",
      tree("ZarvelState", [("text", var_claiming(5, 2 * 1024 * 1024, b"a" * 16 + b"\0"))], [spec]))
write("state_file", "foreign-tree.state", tree("PresetBank", [("masterGain", var_double(0.5))], [spec]))
write("state_file", "no-blueprint.state", tree("ZarvelState", [("masterGain", var_double(0.5))]))
