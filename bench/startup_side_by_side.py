#!/usr/bin/env python3
"""Start-up beside WebKitGTK's own MiniBrowser (run by hand, never by the tests). Both start on
fresh data folders with the same rendering policy (WEBKIT_DISABLE_COMPOSITING_MODE=1, and one
GStreamer registry built beforehand and shared); MiniBrowser opens the same page, served with
the real core by tandri-test-host (started before the clock runs). Runs alternate.

    xvfb-run -a -s "-screen 0 1400x1000x24 -br" bench/startup_side_by_side.py \
        --app build/quorvel-tandri --host build/tests/host/tandri-test-host [--rounds 7]

The screen is read every 10 ms (XGetImage on the root window), from exec:
- map: the new top-level window is viewable;
- first paint: the window's page area (below the top 80 px, which hold MiniBrowser's
  toolbar) is no longer one plain colour;
- visually complete: the last change of that area before it stays still for 3 s.
Then the PSS of every process of each side (the app or MiniBrowser and the WebKit processes
it started). The app's own marks (the start-up probe: page load start, first contentful paint,
task view) and the time its web process was started are printed beside them. One JSON line
per run; medians and the app / MiniBrowser ratios at the end.
"""
import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "shell"))
from app_process import DirectStart, descendants, fresh_environment  # noqa: E402

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
TOOLBAR_PX = 80
POLL_S = 0.010
STILL_S = 3.0
LIMIT_S = 30.0


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("class_", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """The X display's root window: its top-level windows and its pixels."""
    IS_VIEWABLE = 2
    Z_PIXMAP = 2

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                           ctypes.POINTER(XWindowAttributes)]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display: run under xvfb-run")
        self.root = x.XDefaultRootWindow(self.display)

    def viewable_windows(self):
        """{window id: (x, y, width, height)} of the viewable top-level windows."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.root, ctypes.byref(root), ctypes.byref(parent),
                                 ctypes.byref(children), ctypes.byref(count)):
            return {}
        found = {}
        for i in range(count.value):
            attributes = XWindowAttributes()
            if (self.x.XGetWindowAttributes(self.display, children[i], ctypes.byref(attributes))
                    and attributes.map_state == self.IS_VIEWABLE):
                found[children[i]] = (attributes.x, attributes.y, attributes.width,
                                      attributes.height)
        if children:
            self.x.XFree(children)
        return found

    def pixels(self, x, y, width, height):
        image = self.x.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF,
                                 self.Z_PIXMAP)
        if not image:
            return b""
        data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * height)
        self.x.XFree(image.contents.data)
        self.x.XFree(image)
        return data


def plain(pixels):
    """One colour only (32-bit pixels, padding byte ignored by comparing whole pixels)."""
    return not pixels or pixels == pixels[:4] * (len(pixels) // 4)


def watch(screen, exec_at, before):
    """Times (s from exec) of map, first paint and visually complete of the window that
    appears; `before` holds the windows that were there already."""
    marks = {}
    area = None
    last_sum = None
    while True:
        now = time.monotonic()
        if now - exec_at > LIMIT_S:
            break
        if area is None:
            for window, (x, y, width, height) in screen.viewable_windows().items():
                if window not in before and width >= 400 and height >= 300:
                    marks["map_s"] = now - exec_at
                    area = (max(x, 0), max(y, 0) + TOOLBAR_PX, width, height - TOOLBAR_PX)
                    break
        else:
            pixels = screen.pixels(*area)
            if "first_paint_s" not in marks and not plain(pixels):
                marks["first_paint_s"] = now - exec_at
            if "first_paint_s" in marks:
                check = zlib.crc32(pixels)
                if check != last_sum:
                    last_sum = check
                    marks["complete_s"] = now - exec_at
                elif now - exec_at - marks["complete_s"] > STILL_S:
                    break
        time.sleep(max(0.0, POLL_S - (time.monotonic() - now)))
    return {k: round(v, 3) for k, v in marks.items()}


def pss_mib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return round(total / 1024, 1)


def started_after_exec_s(pid, exec_at_boot_s):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[19]) / os.sysconf("SC_CLK_TCK") - exec_at_boot_s


def boot_time_now_s():
    with open("/proc/uptime") as f:
        return float(f.read().split()[0])


def policy_env(env, registry):
    env = dict(env)
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    env["GST_REGISTRY"] = registry
    return env


def run_app(screen, app, registry):
    home = tempfile.TemporaryDirectory(prefix="tandri-side-")
    env = policy_env(fresh_environment(home.name), registry)
    before = set(screen.viewable_windows())
    boot_at = boot_time_now_s()
    exec_at = time.monotonic()
    with DirectStart(app, env) as start:
        exec_wall_ms = start.exec_ms
        marks = watch(screen, exec_at, before)
        start.wait_for_marks(["first-contentful-paint", "task-view"], timeout=1)
        pids = start.pids()
        marks["pss_mib"] = pss_mib(pids)
        for pid in pids[1:]:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().startswith("WebKitWebProc"):
                        marks["web_process_started_s"] = round(
                            started_after_exec_s(pid, boot_at), 2)
            except OSError:
                pass
        for name, at in start.marks.items():
            marks[f"probe_{name}_s"] = round((at - exec_wall_ms) / 1000, 3)
    home.cleanup()
    return marks


def run_minibrowser(screen, host_bin, web_root, registry):
    home = tempfile.TemporaryDirectory(prefix="tandri-side-mb-")
    args = [host_bin, "--port", "0"] + (["--web-root", web_root] if web_root else [])
    host = subprocess.Popen(args, env=fresh_environment(os.path.join(home.name, "host")),
                            stdout=subprocess.PIPE, text=True)
    try:
        _, port, token = host.stdout.readline().split()
        env = policy_env(fresh_environment(home.name), registry)
        before = set(screen.viewable_windows())
        exec_at = time.monotonic()
        browser = subprocess.Popen([MINIBROWSER, f"http://127.0.0.1:{port}/?token={token}"],
                                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            marks = watch(screen, exec_at, before)
            marks["pss_mib"] = pss_mib([browser.pid] + descendants(browser.pid))
        finally:
            os.killpg(browser.pid, 15)
            browser.wait(timeout=10)
    finally:
        host.terminate()
        host.wait(timeout=10)
        home.cleanup()
    return marks


def summarize(results):
    def median(side, key):
        values = [r[key] for r in results if r["side"] == side and key in r]
        return statistics.median(values) if values else None

    print("\nmedians", file=sys.stderr)
    keys = sorted({k for r in results for k in r if k not in ("side", "round")})
    for key in keys:
        app, browser = median("app", key), median("minibrowser", key)
        shown = [f"{v:8.3f}" if v is not None else "       -" for v in (app, browser)]
        ratio = f"   app/MiniBrowser {app / browser:.2f}" if app and browser else ""
        print(f"{key:<32} app {shown[0]}   MiniBrowser {shown[1]}{ratio}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--web-root", help="the page the host serves (default: its own build's)")
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    app = os.path.abspath(options.app)
    host = os.path.abspath(options.host)
    web_root = options.web_root and os.path.abspath(options.web_root)

    screen = Screen()
    cache = tempfile.TemporaryDirectory(prefix="tandri-side-gst-")
    registry = os.path.join(cache.name, "registry.bin")
    # One start of each, unmeasured, builds the shared media registry and warms the disk cache.
    run_minibrowser(screen, host, web_root, registry)
    run_app(screen, app, registry)

    results = []
    for round_ in range(options.rounds):
        for side in ("app", "minibrowser"):
            if side == "app":
                marks = run_app(screen, app, registry)
            else:
                marks = run_minibrowser(screen, host, web_root, registry)
            marks.update(side=side, round=round_)
            print(json.dumps(marks), flush=True)
            results.append(marks)
    summarize(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
