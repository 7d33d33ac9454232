#!/usr/bin/env python3
"""The baseline: a plain standard-library reader of a track package, doing
what the C++ reader does (header, three gzip sections, JSON, Base64).

    python3 python_reader.py PACKAGE REPEATS

Prints one JSON object: the seconds of each full unpack, and the peak
resident memory of this process in bytes."""
import base64
import gzip
import json
import resource
import struct
import sys
import time


def section(f, offset, size):
    f.seek(offset)
    data = f.read(size)
    if len(data) != size:
        raise EOFError("unexpected EOF")
    return json.loads(gzip.decompress(data))


def unpack(path):
    with open(path, "rb") as f:
        header = f.read(48)
        if len(header) != 48:
            raise EOFError("unexpected EOF")
        co, cs, vo, vs, ao, asz = struct.unpack("<6q", header)
        config = section(f, co, cs)
        cover = section(f, vo, vs)
        cover_bytes = base64.b64decode(cover["Content"], validate=True) if cover else b""
        groups = section(f, ao, asz) or []
        stems = [[(item["FileName"], base64.b64decode(item["Content"], validate=True)) for item in group]
                 for group in groups]
    return config, cover_bytes, stems


def main():
    path, repeats = sys.argv[1], int(sys.argv[2])
    seconds = []
    stem_bytes = 0
    for _ in range(repeats):
        start = time.perf_counter()
        config, cover, stems = unpack(path)
        seconds.append(time.perf_counter() - start)
        stem_bytes = sum(len(content) for group in stems for _, content in group)
        del config, cover, stems
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print(json.dumps({"seconds": seconds, "peakBytes": peak, "stemBytes": stem_bytes}))


main()
