#!/usr/bin/env python3
"""The baseline: a plain standard-library reader that lists a data folder and
reads the configuration of every package in it, as the local catalogue does
(sorted listing, files ending in .zevra, header, gzip configuration section,
JSON).

    python3 python_config_reader.py FOLDER REPEATS

Prints one JSON object: the seconds of each full listing and the number of
configurations read."""
import gzip
import json
import os
import struct
import sys
import time


def read_config(path):
    with open(path, "rb") as f:
        header = f.read(48)
        if len(header) != 48:
            raise EOFError("unexpected EOF")
        offset, size = struct.unpack("<2q", header[:16])
        f.seek(offset)
        data = f.read(size)
        if len(data) != size:
            raise EOFError("unexpected EOF")
        return json.loads(gzip.decompress(data))


def list_local(folder):
    items = []
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not name.endswith(".zevra") or os.path.isdir(path):
            continue
        try:
            config = read_config(path)
        except Exception:
            config = {}
        config["trackId"] = name[: -len(".zevra")]
        items.append(config)
    return items


def main():
    folder, repeats = sys.argv[1], int(sys.argv[2])
    seconds = []
    count = 0
    for _ in range(repeats):
        start = time.perf_counter()
        count = len(list_local(folder))
        seconds.append(time.perf_counter() - start)
    print(json.dumps({"seconds": seconds, "count": count}))


main()
