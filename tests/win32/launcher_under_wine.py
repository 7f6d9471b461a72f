#!/usr/bin/env python3
"""The launcher's window under wine on Xvfb, with the web view's runtime replaced by stand-ins: its
size at 96 and 144 dpi, centred, frameless, on the taskbar, minimized and brought back by a second
start, which ends with 0, also while another client holds the instance pipe without writing; and the real loader, which finds no runtime under wine: exit 101, the fatal
message, and the message box's text (through the stand-in launcher's seam).

    launcher_under_wine.py WINE_RUN STAND_IN_LAUNCHER_EXE WINDOW_PROBE_EXE
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from xvfb_display import Xvfb, wait_for

WINE_RUN, LAUNCHER, PROBE = (Path(a) for a in sys.argv[1:4])
TITLE = "Marloch Launcher"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
RUNTIME_LINK = "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
WS_CAPTION, WS_THICKFRAME, WS_MAXIMIZEBOX, WS_MINIMIZEBOX = 0x00C00000, 0x00040000, 0x00010000, 0x00020000
WS_EX_TOOLWINDOW, WS_EX_APPWINDOW = 0x80, 0x40000


class LauncherUnderWine(unittest.TestCase):
    """One wine prefix per dpi, each with its own X display."""

    def prefix(self, dpi):
        d = Path(tempfile.mkdtemp(prefix="marloch-wine-launcher-"))
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        display = Xvfb()
        self.addCleanup(display.stop)
        env = dict(os.environ, MARLOCH_WINEPREFIX=str(d / "prefix"), DISPLAY=display.name)
        if dpi != 96:
            subprocess.run([WINE_RUN, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t",
                            "REG_DWORD", "/d", str(dpi), "/f"], env=env, check=True, capture_output=True)
            # The system's dpi is read as wine starts: a new server for it.
            subprocess.run([WINESERVER, "-k"], env=dict(env, WINEPREFIX=env["MARLOCH_WINEPREFIX"]))
            subprocess.run([WINESERVER, "-w"], env=dict(env, WINEPREFIX=env["MARLOCH_WINEPREFIX"]))
        self.addCleanup(subprocess.run, [WINESERVER, "-k"], env=dict(env, WINEPREFIX=env["MARLOCH_WINEPREFIX"]))
        return env

    def start(self, env, *args):
        process = subprocess.Popen([WINE_RUN, LAUNCHER, *args], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        return process

    def probe(self, env, *args):
        out = subprocess.run([WINE_RUN, PROBE, *args], env=env, check=True, capture_output=True, text=True).stdout
        return json.loads(out.strip().splitlines()[-1])

    def x_window(self, env):
        found = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"], env=env, capture_output=True,
                               text=True).stdout.split()
        return found[0] if found else None

    def check_window(self, dpi):
        env = self.prefix(dpi)
        first = self.start(env)
        window = wait_for(lambda: self.probe(env) if self.probe(env)["found"] else None, 60)
        self.assertIsNotNone(window, "the window appears")
        width, height = round(1100 * dpi / 96), round(650 * dpi / 96)
        left, top, right, bottom = window["outer"]
        self.assertEqual(window["dpi"], dpi)
        # Frameless: the page is the whole window, 1100 x 650 logical pixels.
        self.assertEqual((right - left, bottom - top), (width, height))
        self.assertEqual(window["inner"], [width, height])
        work = window["work"]
        self.assertEqual((left, top), (work[0] + (work[2] - work[0] - width) // 2,
                                       work[1] + (work[3] - work[1] - height) // 2))
        style, ex_style = window["style"], window["ex_style"]
        self.assertEqual(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0, "neither resizable nor maximizable")
        self.assertTrue(style & WS_MINIMIZEBOX)
        # On the taskbar: an unowned application window, no tool window.
        self.assertTrue(ex_style & WS_EX_APPWINDOW)
        self.assertFalse(ex_style & WS_EX_TOOLWINDOW)
        self.assertFalse(window["owner"])
        self.assertTrue(window["visible"])
        # What X sees: the same size and no decorations asked of a window manager, not kept off the taskbar.
        x = wait_for(lambda: self.x_window(env), 10)
        self.assertIsNotNone(x)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", x], env=env, capture_output=True,
                                  text=True).stdout
        values = dict(line.split("=") for line in geometry.split())
        self.assertEqual((int(values["WIDTH"]), int(values["HEIGHT"])), (width, height))
        props = subprocess.run(["xprop", "-id", x], env=env, capture_output=True, text=True).stdout
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", props)
        return env, first

    def test_window_at_96_dpi_and_a_second_start(self):
        env, first = self.check_window(96)
        minimized = self.probe(env, "minimize")
        self.assertTrue(minimized["iconic"])
        # A start that connects to the first and never writes holds the pipe for its time limit only.
        holder = subprocess.Popen([WINE_RUN, PROBE, "hold-pipe"], env=env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        self.assertEqual(json.loads(holder.stdout.readline()), {"held": True})
        second = self.start(env, "--some", "argument")
        self.assertEqual(second.wait(60), 0)
        self.assertEqual(self.probe(env)["found"], True)
        restored = wait_for(lambda: (lambda w: w if not w["iconic"] and w["foreground"] else None)(self.probe(env)), 20)
        self.assertIsNotNone(restored, "the second start restores and focuses the first's window")
        self.assertIsNone(first.poll(), "the first launcher runs on")

    def test_window_at_144_dpi(self):
        self.check_window(144)

    def test_without_a_runtime_the_start_fails_with_101_and_says_why(self):
        env = self.prefix(96)
        for folder in (LAUNCHER.parent, None):
            with self.subTest(loader="beside the program" if folder else "missing"):
                program = LAUNCHER
                if folder is None:
                    alone = Path(tempfile.mkdtemp(prefix="marloch-no-loader-"))
                    self.addCleanup(shutil.rmtree, alone, ignore_errors=True)
                    program = alone / LAUNCHER.name
                    shutil.copy(LAUNCHER, program)
                run = subprocess.run([WINE_RUN, program, "--real-runtime"], env=env, capture_output=True, text=True,
                                     timeout=120)
                self.assertEqual(run.returncode, 101, run.stdout + run.stderr)
                self.assertIn("marloch-launcher: error while running the application: ", run.stderr)
                box = [line for line in run.stdout.splitlines() if line.startswith("message box ")]
                self.assertEqual(len(box), 1, run.stdout)
                self.assertIn(f'"{TITLE}": {TITLE} cannot start: ', box[0])
                self.assertIn("WebView2", box[0])
                self.assertIn(RUNTIME_LINK, box[0])
                if folder is None:
                    self.assertIn("WebView2Loader.dll cannot be loaded", box[0])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
