#!/usr/bin/env bash
# Fuzzes the zip reader and the inflaters with libFuzzer (clang), a few minutes each.
# Not part of the tests. FUZZ_SECONDS sets the time per target (default 150).
# Findings land in bench/out/fuzz/artifacts; the script fails when there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/setup-deps # clang and libFuzzer
out=bench/out/fuzz
seconds=${FUZZ_SECONDS:-150}
mkdir -p "$out/artifacts" "$out/corpus-zip" "$out/corpus-inflate"

for target in zip inflate; do
  clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I src src/archive/*.cpp src/base/*.cpp "fuzz/${target}_fuzz.cpp" -lz -lbz2 -llzma -lzstd \
    -o "$out/${target}_fuzz"
done

# Seeds: small archives of every method, and raw Deflate and Deflate64 streams.
python3 - "$out" <<'PY'
import os, random, struct, subprocess, sys, tempfile, zipfile, zlib
out = sys.argv[1]
rnd = random.Random(1)
data = b"".join(rnd.choice([b"facet normal 0 0 1\n", b"vertex 1 2 3\n", bytes(rnd.randrange(256) for _ in range(40))])
                for _ in range(300))
with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "part.stl")
    open(src, "wb").write(data)
    for name, m in [("stored", zipfile.ZIP_STORED), ("deflate", zipfile.ZIP_DEFLATED),
                    ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)]:
        with zipfile.ZipFile(os.path.join(out, "corpus-zip", name + ".zip"), "w", m) as z:
            z.write(src, "dir/part.stl")
            z.writestr("dir/", b"")
    for method in ["Deflate64", "XZ"]:
        path = os.path.join(out, "corpus-zip", method + ".zip")
        if os.path.exists(path): os.remove(path)
        subprocess.run(["7zz", "a", "-tzip", "-mm=" + method, path, src], check=True, capture_output=True)
        if method == "Deflate64":
            z = zipfile.ZipFile(path)
            info = z.infolist()[0]
            raw = open(path, "rb").read()
            n, m = struct.unpack("<HH", raw[info.header_offset + 26:info.header_offset + 30])
            start = info.header_offset + 30 + n + m
            open(os.path.join(out, "corpus-inflate", "d64"), "wb").write(b"\x01" + raw[start:start + info.compress_size])
    zst = subprocess.run(["zstd", "-c", src], check=True, capture_output=True).stdout
    with zipfile.ZipFile(os.path.join(out, "corpus-zip", "zstd.zip"), "w") as z:
        info = zipfile.ZipInfo("part.stl")
        z.writestr(info, zst)
    # Patch the method to 93 (zstd) in both headers; sizes and CRC are left to the fuzzer.
    raw = bytearray(open(os.path.join(out, "corpus-zip", "zstd.zip"), "rb").read())
    for sig in (b"PK\x03\x04", b"PK\x01\x02"):
        at = raw.find(sig)
        off = 8 if sig == b"PK\x03\x04" else 10
        raw[at + off:at + off + 2] = struct.pack("<H", 93)
    open(os.path.join(out, "corpus-zip", "zstd.zip"), "wb").write(raw)
for level in (0, 1, 6, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    open(os.path.join(out, "corpus-inflate", "deflate%d" % level), "wb").write(b"\x00" + c.compress(data) + c.flush())
PY

status=0
for target in zip inflate; do
  echo "== fuzzing $target for ${seconds}s"
  "$out/${target}_fuzz" "$out/corpus-$target" -max_total_time="$seconds" -max_len=65536 \
    -rss_limit_mb=4096 -malloc_limit_mb=4096 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/${target}-" 2>&1 | tail -n 12 || status=1
done
if compgen -G "$out/artifacts/*" >/dev/null; then
  echo "findings in $out/artifacts"
  status=1
fi
exit $status
