#!/usr/bin/env python3
"""Start-up time: process start to the page's first call of initialize_vault, against WebKitGTK's
MiniBrowser starting on a blank page whose one script calls home, measured in the same run,
alternating, each start in a fresh HOME, on one Xvfb. Prints the medians and their ratio.

    bench/startup [--runs N]        (DIZOR_BUILD_DIR picks another build folder)
"""
import argparse
import http.server
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("DIZOR_BUILD_DIR", os.path.join(ROOT, "build"))
APP = os.path.join(BUILD, "vandrel-3d-dizor-e2e")
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
RUN_TIMEOUT = 30.0


def start_xvfb():
    r, w = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    os.close(w)
    with os.fdopen(r) as f:
        display = f.readline().strip()
    if not display:
        raise RuntimeError("Xvfb did not start")
    return xvfb, ":" + display


def end_group(proc):
    for sig, wait in ((signal.SIGTERM, 3), (signal.SIGKILL, 3)):
        if proc.poll() is not None:
            break
        try:
            os.killpg(proc.pid, sig)
        except ProcessLookupError:
            break
        try:
            proc.wait(wait)
        except subprocess.TimeoutExpired:
            pass
    # Helpers that outlived the leader (WebKit's web and network processes).
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def isolated_env(home, display):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    for d in (".config", ".local/share", ".cache", "runtime"):
        os.makedirs(os.path.join(home, d), mode=0o700, exist_ok=True)
    env.update(HOME=home, DISPLAY=display, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=os.path.join(home, "runtime"), NO_AT_BRIDGE="1")
    return env


def time_app(display):
    """Nanoseconds from just before the process starts to its first initialize_vault."""
    home = tempfile.mkdtemp(prefix="dizor-bench-")
    env = isolated_env(home, display)
    env["DIZOR_STARTUP_MARK"] = "1"
    t0 = time.monotonic_ns()
    proc = subprocess.Popen([APP], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True, text=True)
    found = []

    def read():
        for line in proc.stderr:
            if line.startswith("dizor-mark initialize_vault "):
                found.append(int(line.split()[-1]))
                return

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    reader.join(RUN_TIMEOUT)
    end_group(proc)
    reader.join(5)
    proc.stderr.close()
    shutil.rmtree(home, ignore_errors=True)
    if not found:
        raise RuntimeError("the app printed no start-up mark")
    return found[0] - t0


class MarkServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self):
        self.marks = []
        self.event = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(inner):
                self.marks.append(time.monotonic_ns())
                self.event.set()
                inner.send_response(204)
                inner.end_headers()

            def log_message(inner, *args):
                pass

        super().__init__(("127.0.0.1", 0), Handler)


def time_minibrowser(display, server, page):
    home = tempfile.mkdtemp(prefix="dizor-bench-peer-")
    env = isolated_env(home, display)
    server.marks.clear()
    server.event.clear()
    t0 = time.monotonic_ns()
    proc = subprocess.Popen([MINIBROWSER, "file://" + page], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)
    got = server.event.wait(RUN_TIMEOUT)
    end_group(proc)
    shutil.rmtree(home, ignore_errors=True)
    if not got:
        raise RuntimeError("MiniBrowser's page did not call home")
    return server.marks[0] - t0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    if not os.access(APP, os.X_OK):
        sys.exit(f"no test build at {APP}: run scripts/build")
    if not os.access(MINIBROWSER, os.X_OK):
        sys.exit(f"no MiniBrowser at {MINIBROWSER}")

    server = MarkServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    workdir = tempfile.mkdtemp(prefix="dizor-bench-page-")
    page = os.path.join(workdir, "blank.html")
    with open(page, "w") as f:
        f.write("<!doctype html><script>fetch('http://127.0.0.1:%d/mark', {mode: 'no-cors'})"
                "</script>" % server.server_address[1])
    xvfb, display = start_xvfb()
    ours, peer = [], []
    try:
        time_app(display)  # warm the file cache for both, uncounted
        time_minibrowser(display, server, page)
        for _ in range(args.runs):
            ours.append(time_app(display) / 1e6)
            peer.append(time_minibrowser(display, server, page) / 1e6)
    finally:
        end_group(xvfb)
        server.shutdown()
        server.server_close()
        shutil.rmtree(workdir, ignore_errors=True)

    a, b = statistics.median(ours), statistics.median(peer)
    print(f"start-up to first initialize_vault: app median {a:.0f} ms "
          f"(min {min(ours):.0f}, max {max(ours):.0f}), over {args.runs} runs")
    print(f"MiniBrowser to its blank page's first script: median {b:.0f} ms "
          f"(min {min(peer):.0f}, max {max(peer):.0f})")
    ratios = [x / y for x, y in zip(ours, peer)]
    print(f"ratio app / MiniBrowser: {a / b:.2f} (pairwise median {statistics.median(ratios):.2f}); "
          f"goal <= 1.5")


if __name__ == "__main__":
    main()
