#!/usr/bin/env python3
"""Fills a vault that the app has set up with the library benchmark's data, straight into its
database: 100,000 models, half of them in 2,000 projects (25 each), every model with a small
real thumbnail picked from 40 PNG files in the vault. Usage: library_seed.py <vault root>"""
import os, random, sqlite3, subprocess, sys, time, uuid

MODELS, PROJECTS, IN_PROJECTS = 100_000, 2_000, 50_000
PICTURES = 40
EXTS = ["stl", "stl", "obj", "3mf", "glb", "svg", "dxf", "png"]
CATS = {"stl": "THREE_D", "obj": "THREE_D", "3mf": "THREE_D", "glb": "THREE_D",
        "svg": "LASER_VECTOR", "dxf": "LASER_VECTOR", "png": "LASER_RASTER"}
WORDS = "gear bracket vase owl dragon box hinge clip knob lamp stand holder sign coaster".split()
MAKERS = ["functional", "decorative", "mechanical", "miniature", "prop", "tool", "art", "other"]


def pictures(vault):
    folder = os.path.join(vault, "thumbnails", "bench")
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(PICTURES):
        path = os.path.join(folder, "p%02d.png" % i)
        hue = i * 360 // PICTURES
        subprocess.run(["convert", "-size", "256x192", "xc:hsl(%d,60%%,55%%)" % hue, path], check=True)
        paths.append(path)
    return paths


def main(vault):
    rnd = random.Random(11)
    thumbs = pictures(vault)
    db = sqlite3.connect(os.path.join(vault, "db", "vault.db"))
    t0 = 1_700_000_000

    def ts(i):
        return time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t0 + i)) + ".%03d+00:00" % rnd.randrange(1, 999)

    projects = [str(uuid.uuid4()) for _ in range(PROJECTS)]
    db.executemany("INSERT INTO projects (id, name, created_at, folder_path, notes) VALUES (?,?,?,?,'')",
                   [(p, "Project %d" % i, ts(i), os.path.join(vault, "projects", p)) for i, p in enumerate(projects)])
    rows, links = [], []
    for i in range(MODELS):
        mid = str(uuid.uuid4())
        ext = EXTS[i % len(EXTS)]
        name = "%s %s %d" % (rnd.choice(WORDS), rnd.choice(WORDS), i)
        in_project = i % 2 == 0
        folder = os.path.join(vault, "projects", projects[(i // 2) % PROJECTS]) if in_project else \
            os.path.join(vault, "models", mid)
        t = ts(i)
        rows.append((mid, name, None, CATS[ext], ext, name + "." + ext, os.path.join(folder, "files", mid + "." + ext),
                     thumbs[i % PICTURES], '{"file_size":%d}' % rnd.randrange(1, 10**7), rnd.choice(MAKERS), t, t))
        if in_project:
            links.append((str(uuid.uuid4()), projects[(i // 2) % PROJECTS], mid))
    db.executemany("INSERT INTO models (id, name, description, category, extension, original_filename, file_path, "
                   "thumbnail_path, metadata, maker_category, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
                   rows)
    db.executemany("INSERT INTO project_models (id, project_id, model_id) VALUES (?,?,?)", links)
    db.commit()
    db.close()
    assert len(links) == IN_PROJECTS


if __name__ == "__main__":
    main(sys.argv[1])
