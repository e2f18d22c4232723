#!/usr/bin/env python3
"""Zip extraction benchmark: a ~500 MiB archive of mixed design files (Deflate) and the same
files as Deflate64 (goal: ratio <= 1.2), and an archive of 10,000 small design files, each
catalogued as a model (goal: ratio <= 2). Each is extracted into a project by
`extract_zip_to_project` through dizor-ipc and by `7zz x` into a fresh folder, in the same
run. Prints the best-of-N times as ratios. ZIP_BENCH_MIB sets the size (0: the small entries
alone), ZIP_BENCH_SMALL the number of small entries, BENCH_RUNS the runs, BUILD_DIR the build folder holding dizor-ipc."""
import json, os, random, shutil, struct, subprocess, sys, time, zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IPC = os.path.join(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")), "dizor-ipc")
MIB = int(os.environ.get("ZIP_BENCH_MIB", "500"))
SMALL = int(os.environ.get("ZIP_BENCH_SMALL", "10000"))
RUNS = int(os.environ.get("BENCH_RUNS", "3"))
WORK = os.path.join(ROOT, "bench", "out", "zip")


def ascii_stl(rnd, size):
    lines = ["solid part\n"]
    n = 0
    while n < size:
        x, y, z = (rnd.uniform(-100, 100) for _ in range(3))
        facet = ("facet normal 0 0 1\n outer loop\n"
                 "  vertex %.6f %.6f %.6f\n  vertex %.6f %.6f %.6f\n  vertex %.6f %.6f %.6f\n"
                 " endloop\nendfacet\n") % (x, y, z, x + 1, y, z, x, y + 1, z)
        lines.append(facet)
        n += len(facet)
    return "".join(lines).encode()


def binary_stl(rnd, size):
    count = max(1, (size - 84) // 50)
    body = bytearray()
    grid = [float(i) * 0.5 for i in range(256)]
    for _ in range(count):
        v = [rnd.choice(grid) for _ in range(9)]
        body += struct.pack("<12fH", 0.0, 0.0, 1.0, *v, 0)
    return b"\0" * 80 + struct.pack("<I", count) + bytes(body)


def png(rnd, w, h):
    rows = b"".join(b"\0" + bytes(rnd.randrange(256) for _ in range(16)) * (w * 3 // 16) for _ in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def make_files(folder, total):
    """A design pack: text and binary meshes, drawings, already-compressed files, previews and
    many small files in folders. Repeats a few generated bodies to keep generation quick."""
    rnd = random.Random(3)
    mib = 1 << 20
    bodies = {
        "ascii": [ascii_stl(rnd, 4 * mib) for _ in range(3)],
        "binary": [binary_stl(rnd, 4 * mib) for _ in range(3)],
        "packed": [rnd.randbytes(2 * mib) for _ in range(3)],
        "svg": [("<svg xmlns='http://www.w3.org/2000/svg'>" + "".join(
            "<path d='M%d %d L%d %d'/>" % tuple(rnd.randrange(1000) for _ in range(4)) for _ in range(6000)) + "</svg>").encode()],
        "small": [rnd.randbytes(2048) + b"x" * 2048 for _ in range(4)],
    }
    plan = [("meshes/text/part%03d.stl", "ascii", 0.40), ("meshes/bin/part%03d.stl", "binary", 0.30),
            ("prints/plate%03d.3mf", "packed", 0.15), ("laser/cut%03d.svg", "svg", 0.10),
            ("misc/%03d/notes.txt", "small", 0.05)]
    written = 0
    for pattern, kind, share in plan:
        budget = int(total * share)
        i = 0
        while budget > 0:
            body = bodies[kind][i % len(bodies[kind])]
            path = os.path.join(folder, pattern % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(body)
            budget -= len(body)
            written += len(body)
            i += 1
    for i in range(10):
        path = os.path.join(folder, "previews", "view%d.png" % i)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png(rnd, 512, 512))
    return written


def make_small_archive(archive, count):
    """`count` small design files (STL, OBJ, SVG of 1 to 8 KiB) in a few folders, Deflate."""
    import zipfile
    rnd = random.Random(5)
    kinds = [("stl", b"solid s\n"), ("obj", b"v 0 0 0\n"), ("svg", b"<svg/>\n")]
    with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED, compresslevel=5) as z:
        for i in range(count):
            ext, head = kinds[i % len(kinds)]
            body = head + rnd.randbytes(rnd.randrange(512, 4096)).hex().encode()
            z.writestr("pack/set%02d/item%05d.%s" % (i % 50, i, ext), body)


def ipc(env, *requests):
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([IPC], input=lines.encode(), env=env, capture_output=True, check=True)
    return [json.loads(l) for l in out.stdout.decode().splitlines()]


def timed(cmd, stdin=None, env=None):
    t = time.perf_counter()
    out = subprocess.run(cmd, input=stdin, env=env, capture_output=True)
    elapsed = time.perf_counter() - t
    if out.returncode != 0:
        sys.exit("failed: %s\n%s" % (" ".join(cmd), out.stderr.decode()))
    return elapsed, out.stdout


def bench(archive, env, vault):
    ours, peer = [], []
    for _ in range(RUNS):
        dest = os.path.join(WORK, "7zz-out")
        shutil.rmtree(dest, ignore_errors=True)
        peer.append(timed(["7zz", "x", "-y", "-o" + dest, archive])[0])
        shutil.rmtree(dest, ignore_errors=True)

        project = ipc(env, {"cmd": "create_project", "args": {"name": "bench"}})[0]["ok"]["id"]
        req = json.dumps({"cmd": "extract_zip_to_project", "args": {"projectId": project, "zipPath": archive}})
        elapsed, out = timed([IPC], (req + "\n").encode(), env)
        reply = json.loads(out.decode())
        if "ok" not in reply:
            sys.exit("extract failed: %s" % reply)
        ours.append(elapsed)
        ipc(env, {"cmd": "delete_project", "args": {"id": project}})
        shutil.rmtree(os.path.join(vault, "projects", project), ignore_errors=True)
    return min(ours), min(peer), len(reply["ok"])


def main():
    if not os.access(IPC, os.X_OK):
        sys.exit("build dizor-ipc first (BUILD_DIR=%s)" % os.path.dirname(IPC))
    os.makedirs(WORK, exist_ok=True)
    src = os.path.join(WORK, "files")
    stamp = os.path.join(WORK, "files-%d" % MIB)
    if MIB and not os.path.exists(stamp):
        shutil.rmtree(src, ignore_errors=True)
        print("making %d MiB of files..." % MIB, flush=True)
        make_files(src, MIB << 20)
        for method in ("Deflate", "Deflate64"):
            archive = os.path.join(WORK, method + ".zip")
            if os.path.exists(archive):
                os.remove(archive)
            print("packing %s..." % method, flush=True)
            subprocess.run(["7zz", "a", "-tzip", "-mm=" + method, "-mx=5", archive, src + "/*"],
                           check=True, capture_output=True)
        open(stamp, "w").close()

    home = os.path.join(WORK, "home")
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    vault = ipc(env, {"cmd": "get_vault_path"})[0]["ok"]
    ipc(env, {"cmd": "initialize_vault"})

    small = os.path.join(WORK, "small-%d.zip" % SMALL)
    if not os.path.exists(small):
        print("packing %d small entries..." % SMALL, flush=True)
        make_small_archive(small + ".part", SMALL)
        os.rename(small + ".part", small)

    worst = 0.0
    for method in ("Deflate", "Deflate64") if MIB else ():
        archive = os.path.join(WORK, method + ".zip")
        size = os.path.getsize(archive) / (1 << 20)
        ours, peer, models = bench(archive, env, vault)
        ratio = ours / peer
        worst = max(worst, ratio)
        print("%-9s archive %6.1f MiB, %d models: extract_zip_to_project %.2fs, 7zz x %.2fs, ratio %.2f"
              % (method, size, models, ours, peer, ratio), flush=True)
    if MIB:
        print("worst ratio of the large archives %.2f (goal <= 1.2)" % worst)
    ours, peer, models = bench(small, env, vault)
    print("%d small entries, %d models: extract_zip_to_project %.2fs, 7zz x %.2fs, ratio %.2f "
          "(goal <= 2)" % (SMALL, models, ours, peer, ours / peer), flush=True)


if __name__ == "__main__":
    main()
