#!/usr/bin/env python3
"""Reads the Windows resources back from the built programs, field by field.

    program_resources.py LAUNCHER_RESOURCES_EXE UPDATER_EXE

The first program is marloch-launcher.exe, or where the build has no WebView2 SDK a stand-in that links
the launcher's resource object and nothing else of it.
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
PNG = b"\x89PNG\r\n\x1a\n"


def load(path):
    pe = pefile.PE(path)
    resources = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []:
        for name in kind.directory.entries:
            for lang in name.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                resources.setdefault(kind.id, []).append((name.id, data))
    return pe, resources


def version_strings(pe):
    strings = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    return strings


def fixed_version(pe, which):
    fixed = pe.VS_FIXEDFILEINFO[0]
    ms, ls = getattr(fixed, which + "VersionMS"), getattr(fixed, which + "VersionLS")
    return (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def elements(root):
    return sorted(element.tag.split("}")[-1] for element in root.iter())


class Resources(unittest.TestCase):
    def check_version(self, pe, resources, strings, binary):
        self.assertEqual(len(resources.get(RT_VERSION, [])), 1)
        self.assertEqual(version_strings(pe), strings)
        self.assertEqual(fixed_version(pe, "File"), binary)
        self.assertEqual(fixed_version(pe, "Product"), binary)

    def manifest(self, resources):
        manifests = resources.get(RT_MANIFEST, [])
        # One manifest, with the identifier Windows reads for a program (no second default one).
        self.assertEqual([name for name, _ in manifests], [1])
        return ET.fromstring(manifests[0][1])

    def test_launcher(self):
        pe, resources = load(sys.argv[1])
        self.check_version(pe, resources, {
            "CompanyName": "Marloch-WoW",
            "FileDescription": "Marloch Launcher",
            "FileVersion": "1.0.94",
            "ProductName": "Marloch Launcher",
            "ProductVersion": "1.0.94",
        }, (1, 0, 94, 0))

        root = self.manifest(resources)
        identity = root.find(f"{ASM_V1}dependency/{ASM_V1}dependentAssembly/{ASM_V1}assemblyIdentity")
        self.assertEqual(identity.get("name"), "Microsoft.Windows.Common-Controls")
        self.assertEqual(identity.get("version"), "6.0.0.0")
        self.assertEqual(identity.get("type"), "win32")
        # The common controls and nothing else: no execution level, no DPI or compatibility section.
        self.assertEqual(elements(root), ["assembly", "assemblyIdentity", "dependency", "dependentAssembly"])

        groups = resources.get(RT_GROUP_ICON, [])
        self.assertEqual(len(groups), 1)
        group = groups[0][1]
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        images = dict(resources.get(RT_ICON, []))
        sizes = []
        for i in range(count):
            width, height, colours, _, planes, bits, length, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * i)
            with self.subTest(image=i):
                self.assertEqual(width, height)
                self.assertEqual((colours, planes, bits), (0, 1, 32))
                image = images[icon_id]
                self.assertEqual(len(image), length)
                self.assertTrue(image.startswith(PNG), "each image is stored as PNG")
                png_width, png_height = struct.unpack_from(">II", image, 16)
                self.assertEqual((png_width, png_height), (width or 256, height or 256))
                self.assertEqual(image[24:26], b"\x08\x06", "8-bit RGBA")
                sizes.append(png_width)
        self.assertEqual(sorted(sizes), [16, 24, 32, 48, 64, 256])

    def test_updater(self):
        pe, resources = load(sys.argv[2])
        self.check_version(pe, resources, {
            "FileDescription": "Marloch WoW Launcher Update Helper",
            "FileVersion": "1.0.37.0",
            "InternalName": "marloch-updater",
            "OriginalFilename": "marloch-updater.exe",
            "ProductName": "Marloch Launcher",
            "ProductVersion": "1.0.37.0",
        }, (1, 0, 37, 0))

        root = self.manifest(resources)
        level = root.find(f"{ASM_V3}trustInfo/{ASM_V3}security/{ASM_V3}requestedPrivileges/"
                          f"{ASM_V3}requestedExecutionLevel")
        self.assertEqual(level.get("level"), "asInvoker")
        self.assertEqual(level.get("uiAccess"), "false")
        self.assertEqual(elements(root), ["assembly", "requestedExecutionLevel", "requestedPrivileges",
                                          "security", "trustInfo"])
        self.assertNotIn(RT_ICON, resources)
        self.assertNotIn(RT_GROUP_ICON, resources)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
