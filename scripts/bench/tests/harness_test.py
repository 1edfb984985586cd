#!/usr/bin/env python3
"""The benchmark harness's own logic: repeats, the order of rounds, the
figures and ratios, the process-tree accounting and the lock. Nothing here
is timed: commands are judged by what they consume, not how fast they run."""

import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import unittest.mock

HERE = os.path.dirname(os.path.abspath(__file__))
HARNESS = os.path.join(HERE, "..", "harness.py")
sys.path.insert(0, os.path.join(HERE, ".."))
import harness  # noqa: E402
import pdf_fixture  # noqa: E402


def make_pdf(path, pages):
    """A document whose pages all show one picture in one font, with a
    structure tree and a form in its catalog."""
    page = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 20 20] /Contents 6 0 R "
            b"/Resources << /XObject << /Im 4 0 R >> /Font << /F 5 0 R >> >> >>")
    objs = [b"<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 3 0 R /AcroForm << /Fields [] >> >>",
            b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(b"%d 0 R" % (7 + i) for i in range(pages))),
            b"<< /Type /StructTreeRoot >>",
            pdf_fixture.stream(b"/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                               b"/BitsPerComponent 8", b"\x80"),
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            pdf_fixture.stream(b"", b"q 10 0 0 10 0 0 cm /Im Do Q BT /F 9 Tf (x) Tj ET")] + [page] * pages
    with open(path, "wb") as f:
        f.write(pdf_fixture.pdf(objs))


def census(path):
    """Pages, picture objects, font objects and whether the catalog has a structure tree."""
    doc = json.loads(subprocess.run(["qpdf", "--json=2", "--json-key=qpdf", path], check=True,
                                    capture_output=True).stdout)["qpdf"][1]
    values = [o.get("value") or o.get("stream", {}).get("dict") for o in doc.values() if isinstance(o, dict)]
    dicts = [v for v in values if isinstance(v, dict)]
    kind = lambda k, v: sum(1 for d in dicts if d.get(k) == v)
    return (kind("/Type", "/Page"), kind("/Subtype", "/Image"), kind("/Type", "/Font"),
            any("/StructTreeRoot" in d for d in dicts if d.get("/Type") == "/Catalog"))


@unittest.skipUnless(shutil.which("qpdf"), "qpdf not installed")
class Repeat(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.cache = os.path.join(self.dir, "cache")
        self.src = os.path.join(self.dir, "two.pdf")
        make_pdf(self.src, 2)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_pages_and_sharing(self):
        cases = [
            # pages, distinct, keep catalog -> pages, pictures, fonts, structure tree
            (5, True, True, (5, 3, 3, True)),     # three copies, the last cut short, none shared
            (5, False, True, (5, 1, 1, True)),    # the file with itself shares its picture and font
            (5, False, False, (5, 1, 1, False)),  # an empty start drops the catalog's tree
            (1, True, False, (1, 1, 1, False)),   # fewer pages than the file
            (4, True, True, (4, 2, 2, True)),     # whole copies only
        ]
        for pages, distinct, keep, want in cases:
            with self.subTest(pages=pages, distinct=distinct, keep=keep):
                self.assertEqual(census(harness.repeat(self.src, pages, distinct, keep, self.cache)), want)

    def test_cached_by_content(self):
        first = harness.repeat(self.src, 3, cache=self.cache)
        stamp = os.stat(first).st_mtime_ns
        again = subprocess.run([sys.executable, HARNESS, "repeat", self.src, "3", "--cache", self.cache],
                               check=True, capture_output=True, text=True).stdout.strip()
        self.assertEqual(again, first)
        self.assertEqual(os.stat(again).st_mtime_ns, stamp)
        make_pdf(self.src, 1)  # same name, other content
        other = harness.repeat(self.src, 3, cache=self.cache)
        self.assertNotEqual(other, first)
        self.assertEqual(census(other)[:2], (3, 3))
        self.assertEqual(sorted(os.listdir(self.cache)), sorted(os.path.basename(p) for p in (first, other)))


@unittest.skipUnless(shutil.which("qpdf"), "qpdf not installed")
class FixtureFiles(unittest.TestCase):
    """The benchmark scripts' small files read back as written."""

    def check(self, data):
        with tempfile.NamedTemporaryFile(suffix=".pdf") as f:
            f.write(data)
            f.flush()
            return subprocess.run(["qpdf", "--check", f.name], capture_output=True, text=True)

    def test_table_and_stream_files(self):
        page = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"
        catalog, pages = b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [7 0 R] /Count 1 >>"
        # Numbers left out of a dict are free entries; the trailer keeps its extra keys.
        sparse = pdf_fixture.pdf({1: catalog, 2: pages, 7: page}, trailer=b" /ID [<01> <01>]")
        self.assertIn(b"0000000000 00000 f \n", sparse)
        self.assertIn(b"/ID [<01> <01>]", sparse)
        # A cross-reference stream over objects kept in an object stream.
        data = bytearray(b"%PDF-1.5\n")
        entries = {1: (1, len(data), 0)}
        data += b"1 0 obj\n" + catalog + b"\nendobj\n"
        head, body = b"2 0 7 %d " % (len(pages) + 1), pages + b"\n" + page
        entries.update({3: (1, len(data), 0), 2: (2, 3, 0), 7: (2, 3, 1)})
        data += b"3 0 obj\n" + pdf_fixture.stream(b"/Type /ObjStm /N 2 /First %d" % len(head), head + body) + \
            b"\nendobj\n"
        packed = pdf_fixture.xref_stream(data, entries, 8)
        for name, data in (("sparse", sparse), ("streams", packed)):
            with self.subTest(name):
                done = self.check(data)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertIn("No syntax or stream encoding errors", done.stdout)

    def test_misplaced_offsets(self):
        objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"]
        sound, damaged = pdf_fixture.pdf(objs), pdf_fixture.pdf(objs, misplace=3)
        self.assertEqual(len(sound), len(damaged))
        at = lambda data, n: int(data.split(b"xref\n")[1].splitlines()[1 + n][:10])
        self.assertEqual([at(damaged, n) - at(sound, n) for n in (1, 2, 3)], [0, 0, 3])
        self.assertEqual(sound[at(sound, 3):at(sound, 3) + 7], b"3 0 obj")


class FakeRunner:
    """Stands in for run_once: records the order and hands out scripted samples."""

    def __init__(self, samples):
        self.samples = samples  # command -> list of Samples, in the order they are asked for
        self.order = []

    def __call__(self, command, cores, timeout, env):
        self.order.append(command)
        return self.samples[command].pop(0)


class Rounds(unittest.TestCase):
    def test_order_alternates_and_warmup_is_dropped(self):
        cmds = [harness.Command(x, x) for x in "abc"]
        s = lambda w: harness.Sample(w, w, 1024, 0)
        runner = FakeRunner({x: [s(9), s(1), s(2), s(3)] for x in "abc"})
        harness.run_case(cmds, 3, 1, [], 0, False, runner)
        self.assertEqual("".join(runner.order), "abc" "cba" "abc" "cba")
        self.assertEqual([[x.wall for x in c.samples] for c in cmds], [[1, 2, 3]] * 3)

    def test_prepare_fills_each_runs_folder_first(self):
        # Each run, warm-up too, finds what --prepare left in its own folder.
        seen = []
        runner = lambda command, cores, timeout, env: seen.append(
            (command, os.listdir(env["BENCH_TMP"]), env["BENCH_ROUND"])) or harness.Sample(0, 0, 0, 0)
        cmds = [harness.Command(x, x) for x in "ab"]
        harness.run_case(cmds, 1, 1, [], 0, False, runner, prepare="echo $BENCH_ROUND > round")
        self.assertEqual(seen, [("a", ["round"], "-1"), ("b", ["round"], "-1"), ("b", ["round"], "0"),
                                ("a", ["round"], "0")])
        with self.assertRaises(SystemExit) as stop:
            harness.run_case(cmds, 1, 0, [], 0, False, runner, prepare="echo no copy >&2; exit 4")
        self.assertIn("--prepare exited 4: no copy", str(stop.exception))

    def test_json_files(self):
        # A script's own record and the caller's $BENCH_JSON, each once.
        cases = [
            # --json files, $BENCH_JSON -> files written
            ([], "", []),
            (["a.jsonl"], "", ["a.jsonl"]),
            ([], "all.jsonl", ["all.jsonl"]),
            (["a.jsonl"], "all.jsonl", ["a.jsonl", "all.jsonl"]),
            (["a.jsonl"], os.path.abspath("a.jsonl"), ["a.jsonl"]),
        ]
        for given, env, want in cases:
            with self.subTest(given=given, env=env), \
                    unittest.mock.patch.dict(os.environ, {"BENCH_JSON": env}):
                self.assertEqual(harness.json_files(given), want)

    def test_medians_and_ratios(self):
        ours, peer = harness.Command("ours", "o"), harness.Command("peer", "p")
        # own: ours' seconds of the job, over the peer's wall; files: both print
        # it, one over the other; pages: ours only, no ratio.
        ours.figures.update(own="json:seconds", pages="json:pages", files="re:files (\\d+)")
        peer.figures["files"] = "re:files (\\d+)"
        out = lambda v: b'files 300\n{"seconds": %g, "pages": 3}\n' % v
        ours.samples = [harness.Sample(w, c, kb, 0, out(f))
                        for w, c, kb, f in ((1.0, 3.0, 2048, 0.5), (3.0, 1.0, 4096, 0.9), (2.0, 2.0, 1024, 0.7))]
        peer.samples = [harness.Sample(4.0, 8.0, 1024, 0, b"files 100"), harness.Sample(4.0, 8.0, 1024, 1)]
        recs = harness.summarise("c", [ours, peer], [6, 7])
        self.assertEqual((recs[0]["wall"], recs[0]["cpu"], recs[0]["rss_mb"], recs[0]["figures"]["own"]),
                         (2.0, 2.0, 2.0, 0.7))
        v = recs[1]["vs_ours"]
        self.assertEqual((v["wall"], v["cpu"], v["rss"], v["files"]), (0.5, 0.25, 2.0, 3.0))
        self.assertAlmostEqual(v["own"], 0.7 / 4.0)
        self.assertNotIn("pages", v)
        self.assertEqual((recs[1]["failed"], recs[1]["cores"]), (1, "6,7"))
        table = harness.format_table("c", recs, 1)
        self.assertRegex(table, r"peer .* 0\.50x +0\.25x +2\.00x +3\.00x +0\.17x +\(1 of 2 runs failed\)")

    def test_summary_keeps_cases_of_one_name_apart(self):
        # jbig2 comparisons reuse a name with other commands; each ours record starts a case.
        cmds = lambda o, p: [harness.Command(o, ""), harness.Command(p, "")]
        recs = []
        for ours, peer, wall in (("render", "mutool", 1.0), ("decode", "jbig2dec", 3.0)):
            a, b = cmds(ours, peer)
            a.samples, b.samples = [harness.Sample(wall, wall, 1024, 0)], [harness.Sample(2.0, 2.0, 1024, 0)]
            recs += harness.summarise("twenty", [a, b], [])
        with tempfile.NamedTemporaryFile("w", suffix=".jsonl") as f:
            f.write("".join(json.dumps(r) + "\n" for r in recs))
            f.flush()
            out = subprocess.run([sys.executable, HARNESS, "summary", f.name], check=True, capture_output=True,
                                 text=True).stdout.splitlines()
        self.assertRegex(out[2], r"^ +mutool .* 0\.50x")
        self.assertRegex(out[3], r"^twenty +decode")
        self.assertRegex(out[4], r"^ +jbig2dec .* 1\.50x")

    def test_figures(self):
        out = b'{"seconds": {"3": 1.25, "4": 2, "5": "x"}}\nnot json\nopen took 2.5 s\n'
        for rule, want in (("json:seconds.3", 1.25), ("json:seconds.6", None), ("json:pages", None),
                           ("json:seconds.3+seconds.4", 3.25), ("json:seconds.3+seconds.6", None),
                           ("json:seconds.3+seconds.5", None),
                           ("re:took ([0-9.]+) s", "2.5"), ("re:never", None)):
            with self.subTest(rule=rule):
                self.assertEqual(harness.parse_figure(rule, out), want)


class Run(unittest.TestCase):
    """Real processes, unpinned, under a lock file of the test's own."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.env = dict(os.environ, BENCH_LOCK=os.path.join(self.dir, "lock"), BENCH_JSON="")
        self.env.pop(harness.HELD_ENV, None)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_group(self, argv, timeout):
        """Runs argv in a process group of its own, all of which a time-out
        ends (a harness stuck on the lock must not outlive the test)."""
        proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                start_new_session=True)
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.communicate()
            raise
        return subprocess.CompletedProcess(argv, proc.returncode, out, err)

    def run_harness(self, *args, timeout=120):
        return self.run_group([sys.executable, HARNESS, "run", "--cores", "none", "--rounds", "1", "--warmup", "0",
                               *args], timeout)

    def test_process_tree_is_counted_whole(self):
        # A grandchild spends 0.3 s of CPU and touches 64 MB; the shell between
        # does not wait for it by exec, so only the tree's rusage sees it.
        child = ("import time; b = bytearray(64 << 20); t = time.process_time()\n"
                 "while time.process_time() - t < 0.3: pass\n"
                 "print('{\"seconds\": 1.5, \"pages\": 7}')")
        with open(os.path.join(self.dir, "child.py"), "w") as f:
            f.write(child)
        out = os.path.join(self.dir, "o.jsonl")
        done = self.run_harness("--json", out, "--figure", "ours=json:seconds", "--expect", "ours=json:pages=7",
                                "ours=%s %s/child.py && true" % (sys.executable, self.dir), "peer=true")
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out) as f:
            recs = {r["label"]: r for r in map(json.loads, f)}
        self.assertGreaterEqual(recs["ours"]["cpu"], 0.3)
        self.assertGreaterEqual(recs["ours"]["rss_mb"], 64)
        self.assertEqual(recs["ours"]["figures"]["own"], 1.5)
        # The harness's own size does not show in a small command's peak.
        self.assertLess(recs["peer"]["rss_mb"], 10)
        self.assertIn("ours", done.stdout)

    def test_failures(self):
        cases = [
            # arguments -> exit code, text expected on stderr
            (["ours=echo '{\"pages\": 6}'", "--expect", "ours=json:pages=7"], 1, "json:pages = 6, not 7"),
            (["ours=true", "peer=echo gave up >&2; exit 3"], 1, "peer exited 3:\n  gave up"),
            (["ours=true", "peer=exit 3", "--ignore-failure"], 0, ""),
            (["ours=sleep 30", "--timeout", "0.5"], 1, "ours exited -9"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                done = self.run_harness(*args)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertIn(text, done.stderr)

    def test_nested_under_the_lock_does_not_wait(self):
        # The whole job under `flock LOCK`, and a harness started by a
        # harness's command: neither waits for the lock its ancestor holds.
        inner = "%s %s run --cores none --rounds 1 --warmup 0 --no-idle-check inner=true" % (sys.executable, HARNESS)
        if shutil.which("flock"):
            done = self.run_group(["flock", self.env["BENCH_LOCK"], sys.executable, HARNESS, "run", "--cores", "none",
                                   "--rounds", "1", "--warmup", "0", "only=true"], 60)
            self.assertEqual(done.returncode, 0, done.stderr)
        done = self.run_harness("outer=" + inner, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
