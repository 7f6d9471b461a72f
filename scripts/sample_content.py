#!/usr/bin/env python3
"""Writes a small content server tree, and optionally a game folder that it patches, for the demo
and the end-to-end tests.

usage: sample_content.py CONTENT_DIR BASE_URL [--game GAME_DIR] [--record FILE]
                         [--launcher-version V] [--forced]

CONTENT_DIR gets what the launcher fetches under BASE_URL:
  MainPatches/patches-manifest.json  four patches with their fingerprints, files in MainPatches/files
  FullClient/manifest.json           the 18 client archives (about 4 MiB of stand-in bytes)
  news.json                          three news items
  launcher-version.json              version V (the launcher's own, 1.0.94, unless given)

GAME_DIR gets a client that the patch check finds behind the server: every base and locale
archive, patch-3.mpq up to date, patch-5.mpq stale, patch-4.mpq and patch-enUS-4.mpq missing, one
extra archive (Data/patch-Z.mpq) for the backup, and a stand-in WoW.exe that writes its working
folder and arguments, one per line, to FILE (GAME_DIR/launch-record.txt unless given).

Every byte is fixed by a seed, so two runs write the same tree."""
import argparse
import hashlib
import json
import os
import random
import struct

PIECE = 65536
KIB = 1024
MIB = 1024 * KIB

BASE_ARCHIVES = ["common.mpq", "common-2.mpq", "expansion.mpq", "lichking.mpq", "patch.mpq",
                 "patch-2.mpq", "patch-3.mpq"]
LOCALE_ARCHIVES = ["backup-enUS.mpq", "base-enUS.mpq", "expansion-locale-enUS.mpq",
                   "expansion-speech-enUS.mpq", "lichking-locale-enUS.mpq", "lichking-speech-enUS.mpq",
                   "locale-enUS.mpq", "patch-enUS.mpq", "patch-enUS-2.mpq", "patch-enUS-3.mpq",
                   "speech-enUS.mpq"]

# (path in the game folder, size): patch-3 is current in the sample game folder, patch-5 stale there.
PATCHES = [("Data\\patch-3.mpq", 96 * KIB), ("Data\\patch-4.mpq", 2 * MIB + 123),
           ("Data\\patch-5.mpq", 1 * MIB + 7), ("Data\\enUS\\patch-enUS-4.mpq", 700 * KIB)]

NEWS = [
    {"title": "Patch 4 is live", "date": "December 14, 2026", "tag": "Patch",
     "body": "New raid tuning, the arena season's rewards and a long list of fixes.",
     "url": "https://marloch.net/news/patch-4"},
    {"title": "Winter Veil event", "date": "December 20, 2026", "tag": "event",
     "body": "Greatfather Winter visits Ironforge and Orgrimmar until January 2.", "url": ""},
    {"title": "Server maintenance", "date": "", "tag": "",
     "body": "The realm restarts on Tuesday at 06:00 CET for about an hour.", "url": ""},
]


def fingerprint(data_head: bytes, data_tail: bytes, size: int) -> str:
    """MD5 of the first 64 KiB, the last 64 KiB for files above 128 KiB, and the size (8 bytes LE)."""
    md5 = hashlib.md5(data_head[:PIECE])
    if size > 2 * PIECE:
        md5.update(data_tail)
    md5.update(struct.pack("<Q", size))
    return md5.hexdigest()


def file_fingerprint(data: bytes) -> str:
    return fingerprint(data, data[-PIECE:], len(data))


def stand_in_bytes(name: str, size: int, version: int = 0) -> bytes:
    return random.Random(f"{name}:{version}").randbytes(size)


def write(path: str, data: bytes) -> None:
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_json(path: str, value) -> None:
    write(path, json.dumps(value, indent=2).encode() + b"\n")


def client_files() -> list[tuple[str, int]]:
    sizes = [1536 * KIB, 512 * KIB, 384 * KIB, 320 * KIB, 192 * KIB, 96 * KIB, 96 * KIB]
    files = [(f"Data/{name}", size) for name, size in zip(BASE_ARCHIVES, sizes)]
    files += [(f"Data/enUS/{name}", 64 * KIB + 4099 * i) for i, name in enumerate(LOCALE_ARCHIVES)]
    return files


def write_content(content: str, base: str, launcher_version: str, forced: bool) -> None:
    base = base.rstrip("/")
    manifest = []
    for path, size in PATCHES:
        name = path.split("\\")[-1]
        data = stand_in_bytes(path, size)
        write(os.path.join(content, "MainPatches", "files", name), data)
        manifest.append({"path": path, "url": f"{base}/MainPatches/files/{name}", "size": size,
                         "hash": file_fingerprint(data)})
    write_json(os.path.join(content, "MainPatches", "patches-manifest.json"), manifest)

    client = []
    for path, size in client_files():
        write(os.path.join(content, "FullClient", path), stand_in_bytes(path, size))
        client.append({"path": path, "url": f"{base}/FullClient/{path}", "size": size})
    write_json(os.path.join(content, "FullClient", "manifest.json"), client)

    write_json(os.path.join(content, "news.json"), NEWS)
    write_json(os.path.join(content, "launcher-version.json"),
               {"version": launcher_version, "url": f"{base}/Launcher/MarlochLauncherSetup.exe",
                "notes": "Faster patch checks and a clearer download view.", "forced": forced})


def write_game(game: str, record: str) -> None:
    for path, size in client_files():
        write(os.path.join(game, path), stand_in_bytes(path, size))
    # patch-3 as the server has it, patch-5 an older build of the same size.
    write(os.path.join(game, "Data", "patch-3.mpq"), stand_in_bytes(PATCHES[0][0], PATCHES[0][1]))
    write(os.path.join(game, "Data", "patch-5.mpq"), stand_in_bytes(PATCHES[2][0], PATCHES[2][1], version=1))
    write(os.path.join(game, "Data", "patch-Z.mpq"), stand_in_bytes("extra", 10 * KIB))
    wow = os.path.join(game, "WoW.exe")
    part = record + ".part"
    write(wow, ("#!/bin/sh\n"
                "# Stand-in for the game client: records where and how it was started.\n"
                f"{{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; }} > '{part}' && mv '{part}' '{record}'\n")
          .encode())
    os.chmod(wow, 0o755)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("content")
    parser.add_argument("base_url")
    parser.add_argument("--game")
    parser.add_argument("--record")
    parser.add_argument("--launcher-version", default="1.0.94")
    parser.add_argument("--forced", action="store_true")
    args = parser.parse_args()
    write_content(args.content, args.base_url, args.launcher_version, args.forced)
    if args.game:
        write_game(args.game, os.path.abspath(args.record or os.path.join(args.game, "launch-record.txt")))


if __name__ == "__main__":
    main()
