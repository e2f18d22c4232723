#!/usr/bin/env python3
"""Catalogue benchmark: a vault of 100,000 models in 1,000 projects with 200 tags (about three
a model). Times the listing commands through dizor-ipc against `sqlite3 -json` printing every
row of `models` on the same file, in the same run, and prints each as a ratio (goal: <= 2).
BASELINE_BUILD_DIR=<another build> also times that build's dizor-ipc on the same vault, to
compare a change with the build before it."""
import json, os, random, sqlite3, statistics, subprocess, sys, tempfile, time, uuid

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
IPC = os.path.join(os.environ.get("BUILD_DIR", os.path.join(ROOT, "build")), "dizor-ipc")
MODELS, PROJECTS, TAGS, TAGS_PER_MODEL = 100_000, 1_000, 200, 3
RUNS = int(os.environ.get("BENCH_RUNS", "7"))
BASELINE = os.environ.get("BASELINE_BUILD_DIR")
EXTS = ["stl", "obj", "3mf", "svg", "dxf", "png", "jpg", "zip", "glb", "lbrn2"]
CATS = {"stl": "THREE_D", "obj": "THREE_D", "3mf": "THREE_D", "glb": "THREE_D",
        "svg": "LASER_VECTOR", "dxf": "LASER_VECTOR", "lbrn2": "LASER_VECTOR",
        "png": "LASER_RASTER", "jpg": "LASER_RASTER", "zip": "OTHER"}
WORDS = "gear bracket vase owl dragon box hinge clip knob lamp stand holder sign coaster".split()


def ipc(env, *requests):
    lines = "".join(json.dumps(r) + "\n" for r in requests)
    out = subprocess.run([IPC], input=lines.encode(), env=env, capture_output=True, check=True)
    return [json.loads(l) for l in out.stdout.decode().splitlines()]


def make_vault(env, vault):
    ipc(env, {"cmd": "initialize_vault"})
    db = sqlite3.connect(os.path.join(vault, "db", "vault.db"))
    rnd = random.Random(7)
    t0 = 1_700_000_000
    def ts(i):
        return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t0 + i)) + ".%06d+00:00" % rnd.randrange(1, 999999)
    projects = [str(uuid.uuid4()) for _ in range(PROJECTS)]
    db.executemany("INSERT INTO projects (id, name, created_at, folder_path, notes) VALUES (?,?,?,?,'')",
                   [(p, "Project %d" % i, ts(i), os.path.join(vault, "projects", p)) for i, p in enumerate(projects)])
    tags = [str(uuid.uuid4()) for _ in range(TAGS)]
    db.executemany("INSERT INTO tags (id, name) VALUES (?,?)", [(t, "tag-%03d" % i) for i, t in enumerate(tags)])
    rows, links, tag_links = [], [], []
    for i in range(MODELS):
        mid = str(uuid.uuid4())
        ext = EXTS[i % len(EXTS)]
        name = "%s %s %d" % (rnd.choice(WORDS), rnd.choice(WORDS), i)
        p = projects[i % PROJECTS]
        path = os.path.join(vault, "projects", p, "files", mid + "." + ext)
        t = ts(i)
        rows.append((mid, name, None if i % 3 else "A printable " + name, CATS[ext], ext, name + "." + ext,
                     path, None if i % 2 else path + ".png", '{"file_size":%d}' % rnd.randrange(1, 10**7),
                     "other", t, t))
        links.append((str(uuid.uuid4()), p, mid))
        for tag in rnd.sample(tags, TAGS_PER_MODEL):
            tag_links.append((str(uuid.uuid4()), mid, tag))
    db.executemany("INSERT INTO models (id, name, description, category, extension, original_filename, file_path, "
                   "thumbnail_path, metadata, maker_category, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)", rows)
    db.executemany("INSERT INTO project_models (id, project_id, model_id) VALUES (?,?,?)", links)
    db.executemany("INSERT INTO model_tags (id, model_id, tag_id) VALUES (?,?,?)", tag_links)
    db.commit()
    db.close()
    return projects, tags


def best_of(cmd, stdin, env):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run(cmd, input=stdin, env=env, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    if not os.access(IPC, os.X_OK):
        sys.exit("build/dizor-ipc is missing: run scripts/build first")
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        vault = os.path.join(home, "Documents", "VANDREL3RAvoda")
        print("making a vault of %d models ..." % MODELS, flush=True)
        projects, tags = make_vault(env, vault)
        ipc(env, {"cmd": "initialize_vault"})  # start-up's indexes, as the app would
        db = os.path.join(vault, "db", "vault.db")
        peer = best_of(["sqlite3", "-json", db, "SELECT * FROM models"], None, env)
        cases = [
            ("get_models (no filter)", {"cmd": "get_models", "args": {}}),
            ("get_models (search)", {"cmd": "get_models", "args": {"search": "gear"}}),
            ("get_models (tag)", {"cmd": "get_models", "args": {"tagId": tags[17]}}),
            ("get_models (project)", {"cmd": "get_models", "args": {"projectId": projects[42]}}),
            ("get_projects", {"cmd": "get_projects"}),
            ("get_stats", {"cmd": "get_stats"}),
        ]
        print("peer: sqlite3 -json of every row of models: %.1f ms" % (peer * 1000))
        worst = 0.0
        for label, req in cases:
            count = ipc(env, req)[0]
            n = len(count["ok"]) if isinstance(count.get("ok"), list) else 1
            stdin = (json.dumps(req) + "\n").encode()
            t = best_of([IPC], stdin, env)
            worst = max(worst, t / peer)
            line = "%-24s %7d rows  ratio %.2f" % (label, n, t / peer)
            if BASELINE:
                base = best_of([os.path.join(BASELINE, "dizor-ipc")], stdin, env)
                line += "  (baseline build %.2f)" % (base / peer)
            print(line, flush=True)
        print("worst ratio %.2f (goal <= 2)" % worst)


if __name__ == "__main__":
    main()
