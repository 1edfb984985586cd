#!/usr/bin/env python3
"""Benchmark harness: ours against the peers, side by side, on cores of their own.

  harness.py run [OPTIONS] LABEL=COMMAND [LABEL=COMMAND ...]
      Times the commands (shell commands; the first is ours, the rest the
      peers) round after round, alternating their order, pinned to the given
      cores under the machine's benchmark lock, and prints per command the
      median wall time, CPU time (user + system of the whole process tree)
      and peak resident memory (the largest process of the tree), with the
      ratios ours / peer.
  harness.py repeat SRC PAGES [OPTIONS]
      Builds a document of PAGES pages out of SRC repeated (from distinct
      copies of the file, or from the file itself), cached under /tmp by
      content; prints its path.
  harness.py summary FILE.jsonl
      One table of every case recorded in a JSON-lines file (run --json).

Each subcommand's --help gives its options. Environment: BENCH_CORES
(default 6,7), BENCH_ROUNDS (3), BENCH_WARMUP (1), BENCH_JSON (a JSON-lines
file every run appends to, beside its own --json files), BENCH_LOCK
(/tmp/corvane-bench.lock), BENCH_CACHE (/tmp/corvane-bench-cache).
Standard library only; needs qpdf for repeat, taskset to pin and GNU time
(/usr/bin/time) for the peaks.
"""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

LOCK = os.environ.get("BENCH_LOCK", "/tmp/corvane-bench.lock")
CACHE = os.environ.get("BENCH_CACHE", "/tmp/corvane-bench-cache")
# Set in the environment of the commands the harness runs, so that a harness
# started by one of them does not wait for the lock its parent holds.
HELD_ENV = "CORVANE_BENCH_LOCK_HELD"
# Bumped when repeat builds a file differently, so older cache entries go unused.
REPEAT_VERSION = "1"


def warn(msg):
    print("harness: " + msg, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- the lock

def _lock_key(path):
    st = os.stat(path)
    return os.major(st.st_dev), os.minor(st.st_dev), st.st_ino


def _ancestors():
    pids, pid = set(), os.getpid()
    while pid > 1:
        pids.add(pid)
        try:
            with open("/proc/%d/status" % pid) as f:
                pid = int(next(l for l in f if l.startswith("PPid:")).split()[1])
        except (OSError, StopIteration, ValueError):
            break
    return pids


def lock_held_here(path):
    """True when this process already runs under the lock: a harness above it
    took it, or the whole job was started as `flock LOCK ...` (the lock's
    holder is an ancestor, or this process inherited the locked file)."""
    if os.environ.get(HELD_ENV) == path:
        return True
    try:
        key = _lock_key(path)
    except OSError:
        return False
    for fd in os.listdir("/proc/self/fd"):
        with contextlib.suppress(OSError):
            if _lock_key("/proc/self/fd/" + fd) == key:
                return True
    ancestors = _ancestors()
    with contextlib.suppress(OSError), open("/proc/locks") as f:
        for line in f:
            parts = line.split()
            if "->" in parts or len(parts) < 6 or parts[1] != "FLOCK":
                continue
            maj, mnr, ino = parts[5].split(":")
            if (int(maj, 16), int(mnr, 16), int(ino)) == key and int(parts[4]) in ancestors:
                return True
    return False


@contextlib.contextmanager
def bench_lock(path):
    """Holds the machine's benchmark lock (flock) so that no two benchmarks share cores."""
    if lock_held_here(path):
        yield
        return
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            warn("waiting for the benchmark lock %s" % path)
            fcntl.flock(fd, fcntl.LOCK_EX)
        os.environ[HELD_ENV] = path
        yield
    finally:
        os.environ.pop(HELD_ENV, None)
        os.close(fd)


# ---------------------------------------------------------- idle cores

def parse_cores(text):
    """"6,7" or "4-7" or "none" -> sorted list of core numbers (empty: no pinning)."""
    if text in ("", "none", "0-"):
        return []
    cores = set()
    for part in text.split(","):
        a, _, b = part.partition("-")
        cores.update(range(int(a), int(b or a) + 1))
    return sorted(cores)


def _core_ticks(cores):
    busy = total = 0
    with open("/proc/stat") as f:
        for line in f:
            name, *vals = line.split()
            if name.startswith("cpu") and name[3:].isdigit() and int(name[3:]) in cores:
                v = [int(x) for x in vals[:8]]
                total += sum(v)
                busy += sum(v) - v[3] - v[4]  # less idle and iowait
    return busy, total


def _process_ticks():
    out = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        with contextlib.suppress(OSError, ValueError, IndexError):
            with open("/proc/%s/stat" % pid) as f:
                s = f.read()
            comm = s[s.index("(") + 1:s.rindex(")")]
            rest = s[s.rindex(")") + 2:].split()
            # Fields from the state (3rd) on: utime 14th, stime 15th, processor 39th.
            out[int(pid)] = (comm, int(rest[11]) + int(rest[12]), int(rest[36]))
    return out


def check_idle(cores, threshold, seconds=1.0):
    """Samples the cores for a second; warns, naming the processes on them,
    when they are busier than threshold percent. Returns the busy percent."""
    b0, t0 = _core_ticks(cores)
    p0 = _process_ticks()
    time.sleep(seconds)
    b1, t1 = _core_ticks(cores)
    p1 = _process_ticks()
    busy = 100.0 * (b1 - b0) / max(1, t1 - t0)
    if busy > threshold:
        hz = os.sysconf("SC_CLK_TCK")
        users = []
        for pid, (comm, ticks, cpu) in p1.items():
            if pid in p0 and cpu in cores and pid != os.getpid():
                pct = 100.0 * (ticks - p0[pid][1]) / hz / seconds
                if pct >= threshold:
                    users.append((pct, pid, comm))
        names = ", ".join("%s (pid %d) %.0f%%" % (c, p, pct) for pct, p, c in sorted(users, reverse=True)[:5])
        warn("cores %s were %.0f%% busy before the start%s; the figures may not hold"
             % (",".join(map(str, cores)), busy, ": " + names if names else ""))
    return busy


# ------------------------------------------------------------- one run

class Sample:
    """One timed run of one command."""

    def __init__(self, wall, cpu, rss_kb, status, stdout=b"", stderr=b""):
        self.wall, self.cpu, self.rss_kb, self.status = wall, cpu, rss_kb, status
        self.stdout, self.stderr = stdout, stderr


GNU_TIME = "/usr/bin/time"
_warned = []


def run_once(command, cores, timeout, env):
    """Runs a shell command pinned to cores and returns its Sample. The CPU time
    comes from wait4: the process's own rusage plus that of every descendant
    it waited for, so a compound command counts whole. The peak RSS comes from
    GNU time between us and the command: a process forked from this Python
    inherits its resident size as its high-water mark, which a small parent
    does not add."""
    argv = ["sh", "-c", command]
    if cores:
        argv = ["taskset", "-c", ",".join(map(str, cores))] + argv
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
            tempfile.NamedTemporaryFile("r") as rss:
        if os.access(GNU_TIME, os.X_OK):
            argv = [GNU_TIME, "-f", "%M", "-o", rss.name] + argv
        elif not _warned:
            warn("no %s: the peaks include this harness's own %d MB"
                 % (GNU_TIME, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024))
            _warned.append(True)
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
                                start_new_session=True)
        timer = None
        if timeout:
            timer = threading.Timer(timeout, lambda: _kill_group(proc.pid))
            timer.start()
        try:
            _, status, usage = os.wait4(proc.pid, 0)
        except BaseException:
            # Its own session does not get the terminal's Ctrl-C: stop it with us.
            _kill_group(proc.pid)
            raise
        wall = time.monotonic() - start
        if timer:
            timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        # GNU time puts a line on a failed command before the figure.
        lines = rss.read().split()
        rss_kb = int(lines[-1]) if lines and lines[-1].isdigit() else usage.ru_maxrss
        out.seek(0)
        err.seek(0)
        return Sample(wall, usage.ru_utime + usage.ru_stime, rss_kb, proc.returncode, out.read(), err.read())


def _kill_group(pid):
    with contextlib.suppress(ProcessLookupError):
        os.killpg(pid, signal.SIGKILL)


# ------------------------------------------------ the command's own figure

def parse_figure(rule, stdout):
    """A command's own figure from its output. rule "json:KEY[.KEY...]" reads
    the last JSON line, "json:KEY[.KEY]+KEY[.KEY]..." the sum of those
    numbers in it; "re:REGEX" the first group (or the match) of the last
    match. Returns None when it is not there."""
    text = stdout.decode("utf-8", "replace")
    kind, _, what = rule.partition(":")
    if kind == "json":
        for line in reversed(text.splitlines()):
            line = line.strip()
            if not line.startswith("{"):
                continue
            try:
                doc = json.loads(line)
            except ValueError:
                continue
            values = []
            for path in what.split("+"):
                value = doc
                for key in path.split("."):
                    if not isinstance(value, dict) or key not in value:
                        return None
                    value = value[key]
                values.append(value)
            if len(values) == 1:
                return values[0]
            numbers = [as_number(v) for v in values]
            return None if None in numbers else sum(numbers)
        return None
    if kind == "re":
        matches = list(re.finditer(what, text, re.M))
        if not matches:
            return None
        m = matches[-1]
        return m.group(1) if m.groups() else m.group(0)
    raise ValueError("figure %r: use json:KEY or re:REGEX" % rule)


def as_number(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        return None


# ----------------------------------------------------------------- a case

class Command:
    def __init__(self, label, command):
        self.label, self.command = label, command
        self.figures = {}   # name -> rule
        self.expects = []   # (rule, value)
        self.samples = []


def round_order(commands, r):
    """Ours first in even rounds, last in odd ones, so a drift of the machine
    falls on both sides alike."""
    return list(commands) if r % 2 == 0 else list(reversed(commands))


def run_case(commands, rounds, warmup, cores, timeout, ignore_failure, runner=run_once, prepare=None):
    """Runs every command warmup + rounds times, alternating; keeps the timed
    samples. prepare: a shell command run untimed in each run's folder first."""
    env = dict(os.environ)
    for r in range(warmup + rounds):
        for cmd in round_order(commands, r):
            with tempfile.TemporaryDirectory(prefix="bench_") as tmp:
                env["BENCH_TMP"] = tmp
                env["BENCH_ROUND"] = str(r - warmup)
                if prepare:
                    done = subprocess.run(["sh", "-c", prepare], cwd=tmp, env=env, stdin=subprocess.DEVNULL,
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    if done.returncode != 0:
                        raise SystemExit("harness: --prepare exited %d: %s"
                                         % (done.returncode, done.stderr.decode("utf-8", "replace").strip()))
                s = runner(cmd.command, cores, timeout, env)
            if s.status != 0 and not ignore_failure:
                tail = s.stderr.decode("utf-8", "replace").strip().splitlines()[-5:]
                raise SystemExit("harness: %s exited %d%s" % (cmd.label, s.status,
                                                              ":\n  " + "\n  ".join(tail) if tail else ""))
            for rule, value in cmd.expects:
                got = parse_figure(rule, s.stdout)
                same = (as_number(got) == as_number(value)) if as_number(value) is not None else (str(got) == value)
                if not same:
                    raise SystemExit("harness: %s gave %s = %r, not %s" % (cmd.label, rule, got, value))
            if r >= warmup:
                cmd.samples.append(s)


def summarise(case, commands, cores):
    """Medians per command, and ours / peer ratios on each peer's record."""
    records = []
    for i, cmd in enumerate(commands):
        s = cmd.samples
        rec = {
            "case": case, "label": cmd.label, "ours": i == 0, "command": cmd.command,
            "cores": ",".join(map(str, cores)) or "any", "rounds": len(s),
            "failed": sum(1 for x in s if x.status != 0),
            "wall": statistics.median(x.wall for x in s),
            "cpu": statistics.median(x.cpu for x in s),
            "rss_mb": statistics.median(x.rss_kb for x in s) / 1024.0,
            "walls": [round(x.wall, 4) for x in s],
            "cpus": [round(x.cpu, 4) for x in s],
            "rss_mbs": [round(x.rss_kb / 1024.0, 1) for x in s],
            "figures": {},
        }
        for name, rule in cmd.figures.items():
            vals = [as_number(parse_figure(rule, x.stdout)) for x in s]
            vals = [v for v in vals if v is not None]
            rec["figures"][name] = statistics.median(vals) if vals else None
        records.append(rec)
    ours = records[0]
    for rec in records[1:]:
        ratio = lambda a, b: a / b if b else None
        rec["vs_ours"] = {"wall": ratio(ours["wall"], rec["wall"]), "cpu": ratio(ours["cpu"], rec["cpu"]),
                          "rss": ratio(ours["rss_mb"], rec["rss_mb"])}
        for name, value in ours["figures"].items():
            if name in rec["figures"]:
                # A figure both print (e.g. the size of what they wrote): one over the other.
                theirs = rec["figures"][name]
                rec["vs_ours"][name] = ratio(value, theirs) if None not in (value, theirs) else None
            elif name == "own":
                # Ours' own seconds of the job (e.g. the open, without start-up) over the peer's wall time.
                rec["vs_ours"][name] = ratio(value, rec["wall"]) if value is not None else None
    return records


def _x(v):
    return "%.2fx" % v if v is not None else "-"


def _fig(v):
    if v is None:
        return "-"
    return "%.3f" % v if abs(v) < 100 else "%.1f" % v if abs(v) < 10000 else "%.0f" % v


def format_table(case, records, warmup, busy=None):
    figs = sorted({n for r in records for n in r["figures"]})
    ours = records[0]
    head = "== %s: %d round%s" % (case, ours["rounds"], "s" if ours["rounds"] != 1 else "")
    head += " (+%d warm-up)" % warmup if warmup else ""
    head += ", cores %s" % ours["cores"]
    if busy is not None:
        head += ", %.0f%% busy before" % busy
    head += "; x: ours / this"
    width = max(12, *(len(r["label"]) for r in records))
    cols = "%-*s %8s %8s %8s %6s" % (width, "", "wall s", "cpu s", "peak MB", "spread")
    cols += "".join(" %9s" % n[:9] for n in figs)
    # The ratio columns: ours over the peer of the line (ours' own figures over the peer's wall time).
    rated = sorted({n for r in records[1:] for n in r["vs_ours"] if n not in ("wall", "cpu", "rss")})
    cols += " | %7s %7s %7s" % ("x wall", "x cpu", "x peak") + "".join(" %7s" % ("x " + n)[:7] for n in rated)
    lines = [head, cols]
    for r in records:
        spread = (max(r["walls"]) - min(r["walls"])) / r["wall"] * 100 if r["wall"] else 0
        line = "%-*s %8.3f %8.3f %8.1f %5.0f%%" % (width, r["label"], r["wall"], r["cpu"], r["rss_mb"], spread)
        line += "".join(" %9s" % _fig(r["figures"].get(n)) for n in figs)
        if "vs_ours" in r:
            v = r["vs_ours"]
            line += " | %7s %7s %7s" % (_x(v["wall"]), _x(v["cpu"]), _x(v["rss"]))
            line += "".join(" %7s" % _x(v.get(n)) for n in rated)
        else:
            line += " |"
        if r["failed"]:
            line += "  (%d of %d runs failed)" % (r["failed"], r["rounds"])
        lines.append(line)
    return "\n".join(lines)


def _label_map(pairs, what, labels):
    """LABEL[.NAME]=RULE options -> [(label, name, rule)]."""
    out = []
    for p in pairs:
        key, sep, rule = p.partition("=")
        label, _, name = key.partition(".")
        if not sep or label not in labels:
            raise SystemExit("harness: %s %r: LABEL must be one of %s" % (what, p, ", ".join(labels)))
        out.append((label, name, rule))
    return out


def json_files(given):
    """The JSON-lines files a run appends to: those given with --json (a
    script's own record) and $BENCH_JSON (the caller's), each once."""
    files = list(given)
    env = os.environ.get("BENCH_JSON")
    if env and os.path.abspath(env) not in map(os.path.abspath, files):
        files.append(env)
    return files


def cmd_run(args):
    commands = []
    for pair in args.commands:
        label, sep, command = pair.partition("=")
        if not sep or not label or not command:
            raise SystemExit("harness: %r is not LABEL=COMMAND" % pair)
        if any(c.label == label for c in commands):
            raise SystemExit("harness: label %r given twice" % label)
        commands.append(Command(label, command))
    if len(commands) < 1:
        raise SystemExit("harness: no command")
    by_label = {c.label: c for c in commands}
    for label, name, rule in _label_map(args.figure, "--figure", by_label):
        by_label[label].figures[name or "own"] = rule
    for label, _, rule in _label_map(args.expect, "--expect", by_label):
        rule, sep, value = rule.rpartition("=")
        if not sep:
            raise SystemExit("harness: --expect needs LABEL=RULE=VALUE")
        by_label[label].expects.append((rule, value))
    for c in commands:
        for rule in list(c.figures.values()) + [rule for rule, _ in c.expects]:
            if rule.partition(":")[0] not in ("json", "re"):
                raise SystemExit("harness: figure %r of %s: use json:KEY or re:REGEX" % (rule, c.label))
    cores = parse_cores(args.cores)
    with bench_lock(args.lock) if args.lock != "none" else contextlib.nullcontext():
        busy = check_idle(cores, args.idle_threshold) if cores and args.idle_check else None
        run_case(commands, args.rounds, args.warmup, cores, args.timeout, args.ignore_failure,
                 prepare=args.prepare)
    records = summarise(args.case, commands, cores)
    if busy is not None:
        for r in records:
            r["busy_before"] = round(busy, 1)
    print(format_table(args.case, records, args.warmup, busy), flush=True)
    for path in json_files(args.json):
        with open(path, "a") as f:
            for r in records:
                f.write(json.dumps(r) + "\n")


# ------------------------------------------------------------------ repeat

def page_count(path):
    out = subprocess.run(["qpdf", "--show-npages", path], capture_output=True, text=True)
    if out.returncode not in (0, 3) or not out.stdout.strip().isdigit():
        raise SystemExit("harness: qpdf cannot count the pages of %s: %s" % (path, out.stderr.strip()))
    return int(out.stdout)


def repeat_plan(n, pages):
    """(copy index, page range) pieces that make pages pages out of an n-page file."""
    pieces = [(i, "1-z") for i in range(pages // n)]
    if pages % n:
        pieces.append((len(pieces), "1-%d" % (pages % n)))
    return pieces


def repeat(src, pages, distinct=True, keep_catalog=True, cache=CACHE):
    """The cached path of src repeated to pages pages, building it when missing.
    distinct: every repeat from its own copy of the file (distinct names, so
    qpdf shares no object between them, as in a long document that shares
    nothing); otherwise the file itself, whose repeats share its fonts and
    pictures. keep_catalog: the first copy is qpdf's primary input, so its
    catalog (structure tree, form, outline) stays."""
    if pages < 1:
        raise SystemExit("harness: repeat needs at least one page")
    h = hashlib.sha256()
    with open(src, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    key = "%s-%s-%s-%d-v%s" % (h.hexdigest()[:20], "copies" if distinct else "self",
                               "catalog" if keep_catalog else "empty", pages, REPEAT_VERSION)
    os.makedirs(cache, exist_ok=True)
    out = os.path.join(cache, key + ".pdf")
    if os.path.exists(out):
        return out
    n = page_count(src)
    with tempfile.TemporaryDirectory(prefix="build_", dir=cache) as work:
        pieces = repeat_plan(n, pages)
        names = []
        for i in range(len(pieces) if distinct else 1):
            name = os.path.join(work, "c%06d.pdf" % i)
            try:
                os.link(src, name)  # a distinct name is all qpdf needs; no bytes copied
            except OSError:
                shutil.copyfile(src, name)
            names.append(name)
        args = [names[0], "--pages"] if keep_catalog else ["--empty", "--pages"]
        for i, pages_range in pieces:
            args += [names[i if distinct else 0], pages_range]
        args += ["--", os.path.join(work, "out.pdf")]
        with open(os.path.join(work, "args"), "w") as f:
            f.write("\n".join(args) + "\n")
        done = subprocess.run(["qpdf", "--warning-exit-0", "@" + os.path.join(work, "args")],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit("harness: qpdf could not repeat %s: %s" % (src, done.stderr.strip()[-500:]))
        got = page_count(os.path.join(work, "out.pdf"))
        if got != pages:
            raise SystemExit("harness: the repeat of %s has %d pages, not %d" % (src, got, pages))
        os.replace(os.path.join(work, "out.pdf"), out)
    return out


def cmd_repeat(args):
    print(repeat(args.src, args.pages, args.copies == "distinct", args.catalog == "keep", args.cache))


# ----------------------------------------------------------------- summary

def cmd_summary(args):
    # A case's records follow one another, ours first; a name may come back
    # with other commands, so a record of ours starts a new case.
    cases = []
    with open(args.file) as f:
        for line in f:
            if line.strip():
                r = json.loads(line)
                if r["ours"] or not cases:
                    cases.append([])
                cases[-1].append(r)
    cw = max([4] + [len(c[0]["case"]) for c in cases])
    lw = max([7] + [len(r["label"]) for c in cases for r in c])
    print("%-*s  %-*s %8s %8s %8s | %7s %7s %7s" % (cw, "case", lw, "command", "wall s", "cpu s", "peak MB",
                                                   "x wall", "x cpu", "x peak"))
    for recs in cases:
        for i, r in enumerate(recs):
            line = "%-*s  %-*s %8.3f %8.3f %8.1f |" % (cw, recs[0]["case"] if i == 0 else "", lw, r["label"],
                                                       r["wall"], r["cpu"], r["rss_mb"])
            if "vs_ours" in r:
                v = r["vs_ours"]
                line += " %7s %7s %7s" % (_x(v["wall"]), _x(v["cpu"]), _x(v["rss"]))
            if r["failed"]:
                line += "%s  (%d of %d runs failed)" % ("" if "vs_ours" in r else " " * 24, r["failed"], r["rounds"])
            print(line)


# -------------------------------------------------------------------- main

def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="sub", required=True)

    run = sub.add_parser("run", formatter_class=argparse.RawDescriptionHelpFormatter,
                         help="time commands side by side (the first is ours)",
                         description="""\
Times LABEL=COMMAND shell commands side by side: the first is ours, the others
the peers (a peer may be compound: "qpdf --split-pages IN $BENCH_TMP/p.pdf &&
mutool draw ..."). Each round runs every command once, ours first in even
rounds and last in odd ones; warm-up rounds are not counted. Every command
is pinned with taskset to --cores, under the machine's benchmark lock (an
exclusive flock on %s; a harness started under `flock` of that file, or by
another harness, does not take it again), after a second's look at the
cores that warns when something else keeps them busy.

Per command: the median wall time, CPU time (user + system of the process
and every descendant it waited for) and peak RSS (of the largest process of
the tree), the wall time's spread (max - min over the median), any figure the
command prints itself (--figure), and on each peer's line the ratios
ours / that peer ("x" columns): wall, CPU, peak; ours' figure "own" (the
seconds it gives for the job itself, e.g. an open without the program's
start) over the peer's wall time; a figure both print, one over the other.

Each run gets an empty directory of its own in $BENCH_TMP (removed after
it; --prepare fills it first, untimed) and its round number in $BENCH_ROUND
(negative in warm-up). A command that exits non-zero stops the case, unless
--ignore-failure.""" % LOCK,
                         epilog="""\
example:
  harness.py run --case report-3000 --figure ours=json:seconds --expect ours=json:pages=3000 \\
    "ours=appprobe open-time long.pdf" \\
    "qpdf+mutool=qpdf --split-pages long.pdf \\$BENCH_TMP/p.pdf && mutool draw -q -w 160 -h 160 -o \\$BENCH_TMP/%d.png long.pdf"
""")
    run.add_argument("commands", nargs="+", metavar="LABEL=COMMAND")
    run.add_argument("--case", default="case", help="the case's name in the table and the JSON lines")
    run.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", 3)),
                     help="timed rounds (default 3, or $BENCH_ROUNDS)")
    run.add_argument("--warmup", type=int, default=int(os.environ.get("BENCH_WARMUP", 1)),
                     help="uncounted rounds before them (default 1, or $BENCH_WARMUP)")
    run.add_argument("--cores", default=os.environ.get("BENCH_CORES", "6,7"),
                     help="cores to pin to, e.g. 6,7 or 4-7; 'none' leaves the commands unpinned "
                          "(default 6,7, or $BENCH_CORES)")
    run.add_argument("--lock", default=LOCK, help="the lock file ('none': no lock; default %(default)s)")
    run.add_argument("--no-idle-check", dest="idle_check", action="store_false",
                     help="skip the look at the cores before the start")
    run.add_argument("--idle-threshold", type=float, default=5.0,
                     help="busy percent of the cores above which to warn (default 5)")
    run.add_argument("--figure", action="append", default=[], metavar="LABEL[.NAME]=RULE",
                     help="a figure the command prints: json:KEY[.KEY] (last JSON line of its output; "
                          "KEY+KEY sums) or re:REGEX (group 1 of the last match); NAME defaults to 'own'")
    run.add_argument("--expect", action="append", default=[], metavar="LABEL=RULE=VALUE",
                     help="stop unless every run's figure RULE equals VALUE (e.g. ours=json:pages=117)")
    run.add_argument("--prepare", metavar="COMMAND",
                     help="a shell command run untimed in $BENCH_TMP before each run (e.g. a fresh copy of a "
                          "file the command changes)")
    run.add_argument("--timeout", type=float, default=0, help="kill a run (its process group) after S seconds")
    run.add_argument("--ignore-failure", action="store_true",
                     help="count a non-zero exit (or a timeout) as a run, e.g. a peer that gives up")
    run.add_argument("--json", action="append", default=[], metavar="FILE",
                     help="append one JSON line per command to FILE (may be given again); "
                          "$BENCH_JSON is appended to as well")
    run.set_defaults(func=cmd_run)

    rep = sub.add_parser("repeat", help="a document repeated to PAGES pages, cached; prints its path",
                         description="""\
Builds SRC repeated to PAGES pages (the last repeat cut short) with qpdf and
prints the path of the result, cached under %s by SRC's content, so that a
second run reuses it. --copies distinct (the default) joins distinct copies
of the file (each its own name, so each repeat's objects are its own and no
picture or font is shared, as in a real long document); --copies self joins
the file with itself (the repeats share its fonts and pictures). --catalog
keep (the default) makes the first copy qpdf's primary input, keeping its
catalog: structure tree, form, outline; drop starts from an empty document.""" % CACHE)
    rep.add_argument("src")
    rep.add_argument("pages", type=int)
    rep.add_argument("--copies", choices=("distinct", "self"), default="distinct")
    rep.add_argument("--catalog", choices=("keep", "drop"), default="keep")
    rep.add_argument("--cache", default=CACHE, help="cache folder (default %(default)s, or $BENCH_CACHE)")
    rep.set_defaults(func=cmd_repeat)

    summ = sub.add_parser("summary", help="one table of the cases in a JSON-lines file")
    summ.add_argument("file")
    summ.set_defaults(func=cmd_summary)

    args = ap.parse_args(argv)
    args.func(args)


if __name__ == "__main__":
    main()
