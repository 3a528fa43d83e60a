#!/usr/bin/env python3
"""Makes the zip extraction benchmark's archive: 2000 small HTML pages and four large binary
files (two incompressible, two partly compressible), about 300 MB, deflated by Info-ZIP's zip.
Deterministic: the same bytes on every machine.

    make_unzip_archive.py OUTPUT.zip
"""
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

PAGES = 2000
MIB = 1 << 20

WORDS = ("media music video download folder archive player stream track album artist song "
         "movie clip playlist browser link page file convert sound picture screen tab queue "
         "shuffle repeat export photo library settings passcode upload form field").split()


def page(rng, number):
    paragraphs = []
    for _ in range(rng.randint(8, 60)):
        words = " ".join(rng.choice(WORDS) for _ in range(rng.randint(20, 80)))
        link = f'<a href="page-{rng.randrange(PAGES):04d}.html">{rng.choice(WORDS)}</a>'
        paragraphs.append(f"<p>{words} {link} {rng.getrandbits(64):016x}</p>")
    body = "\n".join(paragraphs)
    return (f"<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Page {number}"
            f"</title></head>\n<body><h1>Page {number}</h1>\n{body}\n</body></html>\n")


def write_random(path, size, rng):
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 4 * MIB)
            f.write(rng.randbytes(n))
            left -= n


def write_disk_image(path, size, rng):
    # Alternating runs of noise, zeros and repeated records, as in a file system image.
    with open(path, "wb") as f:
        left = size
        while left:
            kind = rng.randrange(3)
            n = min(left, rng.randint(16, 256) * 1024)
            if kind == 0:
                f.write(rng.randbytes(n))
            elif kind == 1:
                f.write(bytes(n))
            else:
                record = rng.randbytes(64)
                f.write((record * (n // 64 + 1))[:n])
            left -= n


def write_samples(path, size, rng):
    # 16-bit stereo tones with a little noise: deflate gains something, not much.
    frames = size // 4
    with open(path, "wb") as f:
        chunk = 1 << 16
        for start in range(0, frames, chunk):
            count = min(chunk, frames - start)
            out = bytearray()
            for i in range(start, start + count):
                v = int(12000 * math.sin(i * 0.0627)) + rng.randint(-300, 300)
                out += struct.pack("<hh", v, v // 2)
            f.write(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    output = os.path.abspath(sys.argv[1])
    rng = random.Random(20240601)
    work = tempfile.mkdtemp(prefix="melodrift-unzip-bench-", dir=os.path.dirname(output))
    try:
        os.makedirs(os.path.join(work, "site", "pages"))
        os.makedirs(os.path.join(work, "site", "media"))
        for n in range(PAGES):
            with open(os.path.join(work, "site", "pages", f"page-{n:04d}.html"), "w") as f:
                f.write(page(rng, n))
        media = os.path.join(work, "site", "media")
        write_random(os.path.join(media, "clip-1.mp4"), 110 * MIB, rng)
        write_random(os.path.join(media, "clip-2.mov"), 106 * MIB, rng)
        write_disk_image(os.path.join(media, "disk.img"), 90 * MIB, rng)
        write_samples(os.path.join(media, "samples.wav"), 40 * MIB, rng)
        part = output + ".part"
        if os.path.exists(part):
            os.remove(part)
        subprocess.run(["zip", "-q", "-r", "-X", part, "site"], cwd=work, check=True)
        os.replace(part, output)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
