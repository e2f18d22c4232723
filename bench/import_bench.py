#!/usr/bin/env python3
"""Import benchmark: files imported with import_model through one dizor-ipc process (one line
each) against one `cp` of the same files into a fresh folder on the same disk, in the same run.
Two shapes: 300 files of 1 MiB and 2,000 files of 10 KiB (goal for both: ratio <= 1.5).
Prints the best of BENCH_RUNS runs of each side and their ratio. BENCH_TMP sets the disk's
folder, BUILD_DIR the build folder holding dizor-ipc."""
import json, os, shutil, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IPC = os.path.join(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")), "dizor-ipc")
RUNS = int(os.environ.get("BENCH_RUNS", "5"))
SHAPES = [(300, 1024 * 1024, "1 MiB", 1.5), (2000, 10 * 1024, "10 KiB", 1.5)]


def make_sources(folder, count, size):
    os.makedirs(folder)
    block = os.urandom(size)
    paths = []
    for i in range(count):
        p = os.path.join(folder, "part-%04d.stl" % i)
        with open(p, "wb") as f:
            f.write(i.to_bytes(8, "little") + block[8:])
        paths.append(p)
    return paths


def settle():
    # Dirty pages of the last run are written back before the next one starts timing.
    subprocess.run(["sync"], check=True)


def run_cp(paths, dest):
    os.makedirs(dest)
    settle()
    t0 = time.perf_counter()
    subprocess.run(["cp", *paths, dest], check=True)
    took = time.perf_counter() - t0
    shutil.rmtree(dest)
    return took


def run_import(paths, home):
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
    lines = "".join(json.dumps({"cmd": "import_model", "args": {"filePath": p}}) + "\n"
                    for p in paths).encode()
    # The vault and its database exist before timing, as they do in the app.
    subprocess.run([IPC], input=b'{"cmd":"initialize_vault"}\n', env=env, check=True,
                   capture_output=True)
    settle()
    t0 = time.perf_counter()
    out = subprocess.run([IPC], input=lines, env=env, capture_output=True, check=True)
    took = time.perf_counter() - t0
    replies = out.stdout.decode().splitlines()
    bad = [r for r in replies if not r.startswith('{"ok"')]
    if len(replies) != len(paths) or bad:
        sys.exit("import failed: %d replies, first error: %s" % (len(replies), bad[:1]))
    shutil.rmtree(home)
    return took


def main():
    if not os.access(IPC, os.X_OK):
        sys.exit("build dizor-ipc first (%s)" % IPC)
    work = tempfile.mkdtemp(prefix="dizor-import-bench-", dir=os.environ.get("BENCH_TMP"))
    try:
        for count, size, label, goal in SHAPES:
            paths = make_sources(os.path.join(work, "src-%d" % count), count, size)
            ours, peer = [], []
            for i in range(RUNS):
                peer.append(run_cp(paths, os.path.join(work, "cp-%d" % i)))
                ours.append(run_import(paths, os.path.join(work, "home-%d" % i)))
            o, p = min(ours), min(peer)
            print("%d files of %s: import_model via dizor-ipc best %.3f s (runs: %s)"
                  % (count, label, o, " ".join("%.3f" % t for t in ours)))
            print("%d files of %s: cp best %.3f s (runs: %s)"
                  % (count, label, p, " ".join("%.3f" % t for t in peer)))
            print("%d files of %s: ratio import/cp %.2f (goal <= %g)" % (count, label, o / p, goal),
                  flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
