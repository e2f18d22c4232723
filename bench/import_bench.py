#!/usr/bin/env python3
"""Import benchmark: 1,000 files of 1 MiB imported with import_model through one dizor-ipc
process (one line each) against one `cp` of the same files into a folder, in the same run.
Prints the ratio of the medians (goal: <= 1.5)."""
import json, os, shutil, statistics, subprocess, sys, tempfile, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IPC = os.path.join(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")), "dizor-ipc")
FILES = int(os.environ.get("BENCH_FILES", "1000"))
SIZE = 1024 * 1024
RUNS = int(os.environ.get("BENCH_RUNS", "5"))


def make_sources(folder):
    os.makedirs(folder)
    block = os.urandom(SIZE)
    paths = []
    for i in range(FILES):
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
        paths = make_sources(os.path.join(work, "src"))
        ours, peer = [], []
        for i in range(RUNS):
            peer.append(run_cp(paths, os.path.join(work, "cp-%d" % i)))
            ours.append(run_import(paths, os.path.join(work, "home-%d" % i)))
        o, p = statistics.median(ours), statistics.median(peer)
        print("import_model x %d files of 1 MiB via dizor-ipc: median %.3f s (runs: %s)"
              % (FILES, o, " ".join("%.3f" % t for t in ours)))
        print("cp of the same files:                         median %.3f s (runs: %s)"
              % (p, " ".join("%.3f" % t for t in peer)))
        print("ratio import/cp: %.2f (goal <= 1.5)" % (o / p))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
