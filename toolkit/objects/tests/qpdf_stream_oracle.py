"""Compares `pdfprobe tk-decode` with qpdf on every stream of the corpus that
qpdf decodes: the stored data and the /Filter and /DecodeParms values come
from qpdf's JSON with no decoding, the expected bytes from its JSON with
specialized decoding (every filter but the lossy image codecs). Prints one
line per mismatch and a summary; exits 1 when any stream differs, 0
otherwise (also when qpdf is missing).

usage: qpdf_stream_oracle.py PDFPROBE CORPUS_DIR
"""
import base64
import concurrent.futures
import csv
import json
import os
import shutil
import subprocess
import sys


def qpdf_objects(path, password, decode_level):
    args = ["qpdf", "--json=2", "--json-stream-data=inline", "--decode-level=" + decode_level]
    if password:
        args.append("--password=" + password)
    args.append(path)
    try:
        run = subprocess.run(args, capture_output=True, timeout=120)
        return json.loads(run.stdout)["qpdf"][1]
    except Exception:
        return None


def pdf_text(value, objects, depth=0):
    """A qpdf JSON value as PDF syntax, references resolved."""
    if depth > 32:
        return "null"
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        text = repr(value)
        return text if "." in text else text + ".0"
    if isinstance(value, list):
        return "[" + " ".join(pdf_text(v, objects, depth + 1) for v in value) + "]"
    if isinstance(value, dict):
        return "<<" + " ".join(k + " " + pdf_text(v, objects, depth + 1) for k, v in value.items()) + ">>"
    if value.startswith("/"):
        return value
    if value.endswith(" R"):
        target = objects.get("obj:" + value, {}).get("value")
        return pdf_text(target, objects, depth + 1)
    if value.startswith("b:"):
        return "<" + value[2:] + ">"
    if value.startswith("u:"):
        return "<" + value[2:].encode("latin-1", "replace").hex() + ">"
    return value


def main():
    probe, corpus = sys.argv[1], sys.argv[2]
    if not shutil.which("qpdf"):
        print("qpdf not installed")
        return 0
    passwords = {}
    with open(os.path.join(corpus, "MANIFEST.tsv"), newline="") as f:
        for row in csv.reader(f, delimiter="\t"):
            if len(row) > 9 and "user=" in row[9]:
                word = row[9].split("user=")[1].split(" ")[0]
                passwords[row[0]] = "" if word == "''" else word

    jobs = []
    seen = set()
    for name in sorted(os.listdir(os.path.join(corpus, "pdf"))):
        path = os.path.join(corpus, "pdf", name)
        raw = qpdf_objects(path, passwords.get("pdf/" + name), "none")
        decoded = qpdf_objects(path, passwords.get("pdf/" + name), "specialized")
        if not raw or not decoded:
            continue
        for key, obj in raw.items():
            stream = obj.get("stream") if isinstance(obj, dict) else None
            if not stream or "data" not in stream or "/Filter" not in stream["dict"]:
                continue
            after = decoded.get(key, {}).get("stream")
            # Only streams qpdf decoded completely.
            if not after or "data" not in after or "/Filter" in after["dict"]:
                continue
            args = [probe, "tk-decode", pdf_text(stream["dict"]["/Filter"], raw)]
            if "/DecodeParms" in stream["dict"]:
                args.append(pdf_text(stream["dict"]["/DecodeParms"], raw))
            stored = base64.b64decode(stream["data"])
            # A stream shared by several files (or repeated in one) runs once.
            signature = (tuple(args[2:]), stored)
            if signature in seen:
                continue
            seen.add(signature)
            jobs.append((name, key, args, stored, base64.b64decode(after["data"])))

    def check(job):
        name, key, args, stored, expected = job
        run = subprocess.run(args, input=stored, capture_output=True, timeout=60)
        return job, run.returncode, run.stdout

    mismatches = 0
    files = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        for (name, key, args, stored, expected), status, out in pool.map(check, jobs):
            files.add(name)
            if status != 0 or out != expected:
                mismatches += 1
                print("MISMATCH %s %s: %s status %d, %d bytes, expected %d" %
                      (name, key, " ".join(args[2:]), status, len(out), len(expected)))
    kinds = {}
    for job in jobs:
        for word in job[2][2].replace("[", " ").replace("]", " ").split():
            kinds[word] = kinds.get(word, 0) + 1
    print("compared %d distinct streams of %d files, %d mismatches" % (len(jobs), len(files), mismatches))
    print("filters: " + ", ".join("%s %d" % (k, v) for k, v in sorted(kinds.items())))
    print("with parameters: %d" % sum(1 for job in jobs if len(job[2]) > 3))
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
