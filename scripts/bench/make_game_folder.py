#!/usr/bin/env python3
"""Writes a game folder and the patch manifest that describes it, for the patch check benchmark.

usage: make_game_folder.py GAME_DIR MANIFEST_FILE [COUNT]

COUNT entries (10,000 by default): mostly small files (200 B to 16 KB), one in fifty a large
archive of 2 to 40 MB, one in two hundred listed with the wrong size. A large file holds random
bytes in its first and last 64 KiB and a hole between them, so the folder costs little disk while
a full hash still has to read every byte. Fingerprints are computed from their definition (MD5
of the first 64 KiB, the last 64 KiB above 128 KiB, and the length as 8 bytes little-endian)."""
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from sample_content import PIECE, fingerprint  # noqa: E402


def write_small(path: str, rng: random.Random) -> tuple[int, str]:
    data = rng.randbytes(rng.randint(200, 16_000))
    with open(path, "wb") as f:
        f.write(data)
    return len(data), fingerprint(data, b"", len(data))


def write_large(path: str, rng: random.Random) -> tuple[int, str]:
    size = rng.randint(2_000_000, 40_000_000)
    head, tail = rng.randbytes(PIECE), rng.randbytes(PIECE)
    with open(path, "wb") as f:
        f.write(head)
        f.seek(size - PIECE)
        f.write(tail)
    return size, fingerprint(head, tail, size)


def main() -> None:
    game_dir, manifest_file = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 10_000
    rng = random.Random(5)
    entries = []
    for i in range(count):
        folder = os.path.join("Data", f"set{i % 50:02d}")
        rel = os.path.join(folder, f"file{i:05d}.bin")
        os.makedirs(os.path.join(game_dir, folder), exist_ok=True)
        write = write_large if i % 50 == 7 else write_small
        size, hash_ = write(os.path.join(game_dir, rel), rng)
        listed_size = size + 1 if i % 200 == 3 else size
        entries.append({"path": rel.replace("/", "\\"), "url": f"https://cdn.invalid/{rel}",
                        "size": listed_size, "hash": hash_})
    os.makedirs(os.path.dirname(manifest_file), exist_ok=True)
    with open(manifest_file, "w") as f:
        json.dump(entries, f)


if __name__ == "__main__":
    main()
