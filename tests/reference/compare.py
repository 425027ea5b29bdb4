#!/usr/bin/python3
"""tradulo-cli held to the reference converter on generated packets.

    python3 tests/reference/compare.py --cli build/release/cli/tradulo-cli \
        [--seeds 1,2,3] [--count 500] [--clock-seed] [--large] [--huge 300000] \
        [--wine] [--failures build/reference-failures] [--jobs 2]

For each seed, packets 0 .. count-1 (tests/reference/packets.py) are converted by both; they
must give the same output bytes, the same exit status and the same failure ("Problemas na
Base " or "Só é possível converter XML Gerado pelo QUILAR"). --clock-seed adds a seed taken from
the clock, printed so that a failure can be run again. --large adds packets past 256 KiB (the
reader's piece) and past 16 MiB (where its second thread starts); --huge N one packet of N
records. A disagreement keeps the packet, both outputs, both messages and a command that
repeats it in the failures folder, and the run exits 1. A disagreement that a known fault's
model explains (known_faults.py) is counted apart and does not fail the run.

--wine runs a Windows tradulo-cli.exe under Wine (scripts/wine-run.sh), many conversions per
Wine process (a batch file run by cmd), given Z: paths.
"""
import argparse
import dataclasses
import itertools
import multiprocessing
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import known_faults  # noqa: E402
import packets  # noqa: E402
import reference  # noqa: E402

PIECE = 256 << 10
TIMEOUT = 120  # seconds a conversion may take before it counts as hanging
SECOND_THREAD = 16 << 20


@dataclasses.dataclass
class Outcome:
    status: int
    output: bytes
    failure: str
    message: str


def failure_of(status, stderr):
    first = stderr.split("\n", 1)[0]
    if status == 1 and first in (reference.LOAD_FAILURE, reference.RECORD_FAILURE):
        return first
    return ""


def same(reference_result, program):
    return (reference_result.status == program.status
            and reference_result.output == program.output
            and reference_result.failure == program.failure)


def explain(data, program):
    """The fewest known faults whose models together give what the program gave, or None."""
    names = list(known_faults.KNOWN_FAULTS)  # the likeliest first
    for size in range(1, len(names) + 1):
        for chosen in itertools.combinations(names, size):
            merged = {}
            for name in chosen:
                options = known_faults.KNOWN_FAULTS[name]
                for field in dataclasses.fields(options):
                    if getattr(options, field.name) != field.default:
                        merged[field.name] = getattr(options, field.name)
            if same(reference.convert(data, reference.Options(**merged)), program):
                return list(chosen)
    return None


def describe(result):
    if result.status == 0:
        return "exit 0, %d bytes" % len(result.output)
    return "exit %d, %s, %d bytes (%s)" % (result.status, result.failure.strip() or "?",
                                           len(result.output),
                                           getattr(result, "cause", "") or
                                           getattr(result, "message", "").strip())


def first_difference(a, b):
    for index, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return index
    return min(len(a), len(b)) if len(a) != len(b) else -1


CMD_COULD_NOT_START = 9009  # cmd's status for a command it cannot start


def windows_path(path):
    """A path of this machine as Wine's programs see it (its root is the drive Z:)."""
    return "Z:" + path.replace("/", "\\")


class Runner:
    """Runs tradulo-cli on packets: one process each on Linux, batches under Wine."""

    def __init__(self, cli, wine, scratch):
        self.cli = cli
        self.wine = wine
        self.scratch = scratch

    def run_one(self, path):
        out = path + ".out"
        try:
            done = subprocess.run([self.cli, path, out], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return self.outcome(-1, out, b"(still running after %d s: stopped)" % TIMEOUT)
        return self.outcome(done.returncode, out, done.stderr)

    def outcome(self, status, out, stderr):
        try:
            with open(out, "rb") as produced:
                output = produced.read()
        except FileNotFoundError:
            output = b""
        message = stderr.decode("utf-8", "replace")
        return Outcome(status, output, failure_of(status, message), message)

    def run_batch(self, paths):
        """Under Wine: one cmd.exe runs every conversion and notes each exit status."""
        windows = windows_path
        batch = os.path.join(self.scratch, "lote-%d.bat" % os.getpid())
        lines = ["@echo off"]
        for path in paths:
            lines.append('"%s" "%s" "%s" 2>"%s"' % (windows(self.cli), windows(path),
                                                    windows(path + ".out"),
                                                    windows(path + ".err")))
            lines.append('echo %%ERRORLEVEL%% >"%s"' % windows(path + ".rc"))
        with open(batch, "w", newline="\r\n") as script:
            script.write("\n".join(lines) + "\n")
        try:
            subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine-run.sh"), "cmd", "/c",
                            windows(batch)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT * 5)
        except subprocess.TimeoutExpired:
            pass  # what did not run is a disagreement below
        results = []
        for path in paths:
            try:
                with open(path + ".rc") as rc:
                    status = int(rc.read().strip())
                with open(path + ".err", "rb") as err:
                    stderr = err.read()
            except (FileNotFoundError, ValueError):
                status, stderr = -1, b"(the batch did not run it)"
            if status in (-1, CMD_COULD_NOT_START):
                # Wine's cmd now and then fails to start a program it started a moment before:
                # that conversion is run again on its own, without cmd.
                status, stderr = self.run_alone_under_wine(path)
            results.append(self.outcome(status, path + ".out", stderr))
        return results

    def run_alone_under_wine(self, path):
        windows = windows_path
        try:
            done = subprocess.run(["bash", os.path.join(ROOT, "scripts", "wine-run.sh"), self.cli,
                                   windows(path), windows(path + ".out")],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            return -1, b"(still running after %d s: stopped)" % TIMEOUT
        return done.returncode, done.stderr


@dataclasses.dataclass
class Verdict:
    name: str
    kind: str          # "same", "known", "differ"
    detail: str = ""
    known: tuple = ()
    family: str = ""


def judge(name, data, program, failures, cli, wine):
    try:
        expected = reference.convert(data)
    except Exception as error:  # a fault of the reference: kept like any disagreement
        expected = reference.Result(-1, b"", "", "the reference raised %r" % error)
    if same(expected, program):
        return Verdict(name, "same")
    known = explain(data, program)
    if known:
        return Verdict(name, "known", known=tuple(known))
    folder = os.path.join(failures, name)
    os.makedirs(folder, exist_ok=True)
    packet_path = os.path.join(folder, "packet.xml")
    with open(packet_path, "wb") as target:
        target.write(data)
    with open(os.path.join(folder, "reference.txt"), "wb") as target:
        target.write(expected.output)
    with open(os.path.join(folder, "tradulo-cli.txt"), "wb") as target:
        target.write(program.output)
    at = first_difference(expected.output, program.output)
    detail = "reference: %s; tradulo-cli: %s; first differing byte %d" % (
        describe(expected), describe(program), at)
    with open(os.path.join(folder, "README.txt"), "w") as target:
        target.write(detail + "\n\ntradulo-cli's messages:\n" + program.message + "\n")
        target.write("Again:\n  python3 %s --cli %s%s --packet %s\n" % (
            os.path.relpath(os.path.join(HERE, "compare.py"), ROOT), shlex.quote(cli),
            " --wine" if wine else "", shlex.quote(packet_path)))
    return Verdict(name, "differ", detail)


def check_paths(paths, cli, wine, failures, scratch):
    runner = Runner(cli, wine, scratch)
    if wine:
        outcomes = runner.run_batch(paths)
    else:
        outcomes = [runner.run_one(path) for path in paths]
    verdicts = []
    for path, program in zip(paths, outcomes):
        with open(path, "rb") as source:
            data = source.read()
        name = os.path.splitext(os.path.basename(path))[0]
        verdicts.append(judge(name, data, program, failures, cli, wine))
    return verdicts


def check_generated(job):
    seed, indices, size, cli, wine, failures, scratch = job
    folder = tempfile.mkdtemp(dir=scratch)
    paths = []
    families = {}
    for index in indices:
        name, data = packets.packet(seed, index, size)
        path = os.path.join(folder, name + ".xml")
        with open(path, "wb") as target:
            target.write(data)
        paths.append(path)
        families[name] = name.split("-", 2)[2]
    verdicts = check_paths(paths, cli, wine, failures, scratch)
    for verdict in verdicts:
        verdict.family = families[verdict.name]
    shutil.rmtree(folder, ignore_errors=True)
    return verdicts


def check_huge(seed, records, cli, failures, scratch):
    """One packet of `records` records."""
    name, data = packets.huge_packet(seed, records)
    path = os.path.join(scratch, name + ".xml")
    with open(path, "wb") as target:
        target.write(data)
    del data
    verdict = check_paths([path], cli, False, failures, scratch)[0]
    verdict.family = "huge"
    size = os.path.getsize(path)
    os.remove(path)
    return verdict, size


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--cli", default=os.path.join(ROOT, "build", "release", "cli",
                                                      "tradulo-cli"))
    parser.add_argument("--seeds", default="1")
    parser.add_argument("--count", type=int, default=100, help="packets per seed")
    parser.add_argument("--clock-seed", action="store_true")
    parser.add_argument("--large", action="store_true")
    parser.add_argument("--huge", type=int, default=0)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--batch", type=int, default=0, help="packets per batch")
    parser.add_argument("--failures", default=os.path.join(ROOT, "build",
                                                           "reference-failures"))
    parser.add_argument("--no-known", action="store_true",
                        help="count every disagreement, known faults too")
    parser.add_argument("--packet", action="append", default=[],
                        help="a packet file to check instead of generated ones")
    args = parser.parse_args()
    if args.no_known:
        known_faults.KNOWN_FAULTS.clear()
    cli = os.path.abspath(args.cli)
    if not os.path.exists(cli):
        sys.exit("compare: %s is missing: build it first" % cli)
    started = time.time()
    scratch = tempfile.mkdtemp(prefix="tradulo-reference.")
    failures = os.path.abspath(args.failures)
    try:
        if args.packet:
            verdicts = check_paths([os.path.abspath(p) for p in args.packet], cli, args.wine,
                                   failures, scratch)
            return report(verdicts, started, [])
        seeds = [s for s in args.seeds.split(",") if s]
        if args.clock_seed:
            clock = str(int(time.time()))
            print("compare: seed from the clock: %s (again: --seeds %s --count %d)"
                  % (clock, clock, args.count), flush=True)
            seeds.append(clock)
        batch = args.batch or (150 if args.wine else 25)
        jobs = []
        for seed in seeds:
            for first in range(0, args.count, batch):
                indices = range(first, min(args.count, first + batch))
                jobs.append((seed, indices, 0, cli, args.wine, failures, scratch))
            if args.large:
                jobs.append((seed, range(100000, 100004), PIECE + 4096, cli, args.wine,
                             failures, scratch))
                jobs.append((seed, range(200000, 200001), SECOND_THREAD + (1 << 20), cli,
                             args.wine, failures, scratch))
        verdicts = []
        with multiprocessing.Pool(max(1, args.jobs)) as pool:
            for batch_verdicts in pool.imap_unordered(check_generated, jobs):
                verdicts += batch_verdicts
        extra = []
        if args.huge:
            verdict, size = check_huge(seeds[-1], args.huge, cli, failures, scratch)
            verdicts.append(verdict)
            extra.append("one of them of %d records, %.0f MB" % (args.huge, size / 1e6))
        return report(verdicts, started, extra)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def report(verdicts, started, extra):
    by_kind = {"same": 0, "known": 0, "differ": 0}
    known = {}
    families = {}
    for verdict in verdicts:
        by_kind[verdict.kind] += 1
        for name in verdict.known:
            known[name] = known.get(name, 0) + 1
        if verdict.kind == "differ":
            families[verdict.family] = families.get(verdict.family, 0) + 1
            print("compare: DIFFER %s: %s" % (verdict.name, verdict.detail))
    for name, count in sorted(known.items()):
        print("compare: known fault %s on %d packets" % (name, count))
    for name in sorted(set(known_faults.KNOWN_FAULTS) - set(known)):
        print("compare: known fault %s was not seen: is it mended? (known_faults.py)" % name)
    print("compare: %d packets%s in %.0f s: %d the same, %d known faults, %d differ%s" % (
        len(verdicts), " (%s)" % ", ".join(extra) if extra else "", time.time() - started,
        by_kind["same"], by_kind["known"], by_kind["differ"],
        " (%s)" % ", ".join("%s %d" % item for item in sorted(families.items()))
        if families else ""))
    return 1 if by_kind["differ"] else 0


if __name__ == "__main__":
    sys.exit(main())
