#!/usr/bin/env python3
"""The Windows update helper under wine on Xvfb: its window, its progress screen, the installation
with a signed stand-in installer and the restart of the program given with --exe.

    updater_under_wine.py WINE_RUN UPDATER_DEV_EXE UPDATER_EXE RECORDING_PROGRAM_EXE

Each run gets its own wine prefix; the stand-ins record how they were started (recording_program.cpp).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from xvfb_display import Xvfb, wait_for

WINE_RUN, UPDATER_DEV, UPDATER, RECORDING = (Path(a) for a in sys.argv[1:5])
TITLE = "Marloch Launcher"


def run(*command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kwargs).stdout


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


class UpdaterUnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="marloch-wine-updater-"))
        d = cls.dir
        # A root, a code-signing certificate of the publisher and one of a stranger, as the Linux
        # tests make them; the stand-in installer is the recording program signed by each.
        (d / "leaf.cnf").write_text("[code]\nbasicConstraints = CA:FALSE\nkeyUsage = digitalSignature\n"
                                    "extendedKeyUsage = codeSigning\n")
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=ca",
            "-keyout", d / "ca.key", "-out", d / "ca.pem")
        for name in ("publisher", "foreign"):
            run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name, "-keyout",
                d / f"{name}.key", "-out", d / f"{name}.csr")
            run("openssl", "x509", "-req", "-days", "2", "-in", d / f"{name}.csr", "-CA", d / "ca.pem", "-CAkey",
                d / "ca.key", "-CAcreateserial", "-extfile", d / "leaf.cnf", "-extensions", "code", "-out",
                d / f"{name}.pem")
            run("osslsigncode", "sign", "-h", "sha256", "-certs", d / f"{name}.pem", "-key", d / f"{name}.key",
                "-in", RECORDING, "-out", d / f"{name}.exe")
        cls.fingerprint = run("openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in",
                              d / "publisher.pem").strip().split("=", 1)[1]
        tampered = bytearray((d / "publisher.exe").read_bytes())
        tampered[0x400] ^= 0xFF  # in the code, which the signed digest covers
        (d / "tampered.exe").write_bytes(tampered)

        cls.env = dict(os.environ, MARLOCH_WINEPREFIX=str(d / "prefix"))
        cls.xvfb = Xvfb()
        cls.env["DISPLAY"] = cls.xvfb.name
        # Where this prefix's helper looks for the installer: LOCALAPPDATA as wine sets it.
        local = run(WINE_RUN, "cmd", "/c", "echo %LOCALAPPDATA%", env=cls.env).strip()
        cls.local = Path(run(WINE_RUN, "winepath", "-u", local, env=cls.env).strip())
        cls.installer = cls.local / TITLE / "pending-update.exe"
        # The program to start again afterwards, under a name outside ASCII.
        cls.launcher = d / "Märloch Ланчер" / "marloch-launcher.exe"
        cls.launcher.parent.mkdir()
        shutil.copy(RECORDING, cls.launcher)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.installer.parent.mkdir(parents=True, exist_ok=True)
        for f in (self.installer, Path(str(self.installer) + ".record"), Path(str(self.launcher) + ".record")):
            f.unlink(missing_ok=True)

    def start(self, program, *arguments):
        args = ["--exe", windows_path(self.launcher), "--current-version", "1.0.94", "--new-version", "1.0.95"]
        self.log = self.dir / "helper.log"
        with open(self.log, "wb") as log:
            return subprocess.Popen([WINE_RUN, program, *arguments, *args], env=self.env,
                                    stdout=log, stderr=subprocess.STDOUT)

    def window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=self.env,
                               capture_output=True, text=True).stdout.split()
        return found[0] if found else None

    def geometry(self, window):
        out = run("xdotool", "getwindowgeometry", "--shell", window, env=self.env)
        return {k: int(v) for k, v in (line.split("=") for line in out.split())
                if k in ("X", "Y", "WIDTH", "HEIGHT")}

    def pixel(self, shot, x, y):
        text = run("convert", shot, "-format", "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
                   "-crop", f"1x1+{x}+{y}", "info:")
        return tuple(int(v) for v in text.split(","))

    def record(self, program, seconds=30):
        path = Path(str(program) + ".record")
        return wait_for(lambda: path.exists() and path.read_text(encoding="utf-8"), seconds)

    def test_installs_then_starts_the_program_again(self):
        shutil.copy(self.dir / "publisher.exe", self.installer)
        helper = self.start(UPDATER_DEV, self.fingerprint)
        try:
            window = wait_for(self.window, 60)
            self.assertIsNotNone(window, f"the helper's window appears (installer record: {self.record(self.installer, 1)!r}, "
                                         f"helper exit: {helper.poll()}, installer left: {self.installer.exists()}): "
                                         + self.log.read_text(errors="replace"))
            geometry = self.geometry(window)
            self.assertEqual((geometry["WIDTH"], geometry["HEIGHT"]), (520, 268))
            self.assertEqual((geometry["X"], geometry["Y"]), (700, 406), "centred on the screen")

            # The installer runs at once, silently.
            installed = self.record(self.installer)
            self.assertIsNotNone(installed, "the installer was started")
            self.assertEqual(installed.splitlines()[1:], ["/S"])

            # The progress screen's first frame comes after the installer's start, on a loaded
            # machine some seconds after it; the screen lasts 25 s.
            shot = self.dir / "progress.png"

            def panel_painted():
                run("import", "-window", "root", shot, env=self.env)
                return self.pixel(shot, 700 + 10, 406 + 150) == (13, 13, 23)

            wait_for(panel_painted, 15)
            self.assertEqual(self.pixel(shot, 700 + 10, 406 + 150), (13, 13, 23), "the panel")
            self.assertEqual(self.pixel(shot, 700 + 260, 406 + 61), (180, 138, 48), "the gold separator")

            self.assertEqual(helper.wait(90), 0)
        finally:
            helper.kill()
        restarted = self.record(self.launcher)
        self.assertIsNotNone(restarted, "the program given with --exe was started again")
        self.assertEqual(restarted.splitlines()[1:], [], "with no arguments")
        self.assertFalse(self.installer.exists(), "the installer is deleted")

    def test_runs_nothing_without_a_trusted_installer(self):
        cases = [("signed by a stranger", "foreign.exe"), ("changed after signing", "tampered.exe"),
                 ("unsigned", None)]
        for name, source in cases:
            with self.subTest(name):
                self.setUp()
                shutil.copy(self.dir / source if source else RECORDING, self.installer)
                helper = self.start(UPDATER_DEV, self.fingerprint)
                try:
                    self.assertIsNotNone(wait_for(self.window, 60))
                    self.assertEqual(helper.wait(60), 0)  # after its note
                finally:
                    helper.kill()
                self.assertIsNone(self.record(self.installer, 1))
                self.assertIsNone(self.record(self.launcher, 1))
                self.assertTrue(self.installer.exists(), "left in place")

    def test_the_production_helper_trusts_no_test_certificate(self):
        shutil.copy(self.dir / "publisher.exe", self.installer)
        helper = self.start(UPDATER)
        try:
            self.assertIsNotNone(wait_for(self.window, 60))
            self.assertEqual(helper.wait(60), 0)
        finally:
            helper.kill()
        self.assertIsNone(self.record(self.installer, 1))
        self.assertTrue(self.installer.exists())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
