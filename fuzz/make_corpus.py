#!/usr/bin/env python3
"""Writes the fuzz seed corpus: small packages that reach every branch of
the reader, valid and damaged. Deterministic (gzip mtime 0), so re-running
it changes nothing.   python3 fuzz/make_corpus.py fuzz/corpus"""
import base64
import gzip
import json
import os
import struct
import sys


def gz(text):
    return gzip.compress(text.encode() if isinstance(text, str) else text, mtime=0)


def package(config, cover, audio, header=None):
    c, v, a = gz(config), gz(cover), gz(audio)
    offsets = header or (48, len(c), 48 + len(c), len(v), 48 + len(c) + len(v), len(a))
    return struct.pack("<6q", *offsets) + c + v + a


CONFIG = json.dumps({
    "trackId": "seed", "version": 1, "trackName": "Seed", "trackAuthor": "a", "trackGenre": "g",
    "isAIGenerated": False, "isImported": True, "trackDescription": "d", "tempo": 119,
    "transitionBar": 4, "signature": [3, 4], "downloadURL": "", "fileNamesSorted": [["a.ogg"], ["b.ogg", "c.ogg"]],
})
COVER = json.dumps({"Content": base64.b64encode(b"\xff\xd8jpeg\xff\xd9").decode()})
AUDIO = json.dumps([[{"FileName": "a.ogg", "Content": base64.b64encode(b"OggS" + bytes(range(40))).decode()}],
                    [{"FileName": "b.ogg", "Content": "T2dnUw=="}, {"FileName": "c.ogg", "Content": None}]])

seeds = {
    "valid": package(CONFIG, COVER, AUDIO),
    "null_sections": package("null", "null", "null"),
    "upper_case_keys": package(CONFIG.upper().replace("NULL", "null").replace("FALSE", "false").replace("TRUE", "true"),
                               '{"CONTENT":null}', '[[{"FILENAME":"x","content":""}]]'),
    "fraction_tempo": package('{"tempo":120.5}', COVER, AUDIO),
    "string_tempo": package('{"tempo":"120"}', COVER, AUDIO),
    "bad_base64": package(CONFIG, '{"Content":"AB=C"}', AUDIO),
    "trailing_json": package(CONFIG, COVER, AUDIO + " []"),
    "empty_signature": package('{"tempo":100,"signature":[]}', "null", "[]"),
    "zero_size": package(CONFIG, COVER, AUDIO, (48, 0, 48, 0, 48, 0)),
    "negative_offset": package(CONFIG, COVER, AUDIO, (-1, 10, 48, 10, 48, 10)),
    "past_end": package(CONFIG, COVER, AUDIO, (48, 1 << 40, 48, 10, 48, 10)),
    "overflowing_sum": package(CONFIG, COVER, AUDIO, ((1 << 63) - 1, (1 << 63) - 1, 48, 10, 48, 10)),
    "short_header": struct.pack("<3q", 48, 10, 58),
}
two = gz('[[{"FileName":"a","Con') + gz('tent":"QUJD"}]]')
c, v = gz("{}"), gz("null")
seeds["two_members"] = struct.pack("<6q", 48, len(c), 48 + len(c), len(v), 48 + len(c) + len(v), len(two)) + c + v + two
bad_crc = bytearray(gz(CONFIG))
bad_crc[-6] ^= 0xFF
seeds["bad_crc"] = struct.pack("<6q", 48, len(bad_crc), 48, len(bad_crc), 48, len(bad_crc)) + bytes(bad_crc)
trailing = gz("{}") + b"junk"
seeds["garbage_after_member"] = struct.pack("<6q", 48, len(trailing), 48, len(trailing), 48, len(trailing)) + trailing



def indexed_member(data):
    """A gzip member carrying its own stored length (extra field "ZB")."""
    import zlib
    compressor = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = compressor.compress(data) + compressor.flush()
    length = 24 + len(body) + 8
    header = bytes([0x1F, 0x8B, 8, 4, 0, 0, 0, 0, 0, 255, 12, 0, ord("Z"), ord("B"), 8, 0]) + struct.pack("<q", length)
    return header + body + struct.pack("<II", zlib.crc32(data), len(data))


audio_bytes = AUDIO.encode()
indexed = indexed_member(audio_bytes[:40]) + indexed_member(audio_bytes[40:])
c, v = gz(CONFIG), gz(COVER)
seeds["indexed_members"] = struct.pack("<6q", 48, len(c), 48 + len(c), len(v), 48 + len(c) + len(v), len(indexed)) + c + v + indexed
lying = bytearray(indexed)
lying[16] ^= 1
seeds["indexed_wrong_length"] = struct.pack("<6q", 48, len(c), 48 + len(c), len(v), 48 + len(c) + len(v), len(lying)) + c + v + bytes(lying)

out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
