#!/usr/bin/python3
"""The conversion benchmark; bench/run.sh builds the tools and starts it.

For each size and flavour it generates one packet and times, on that same file:
  cat      cat to /dev/null: reading the packet, the floor of any load
  cp       cp to a scratch file: reading it and writing as much, the floor of a conversion
  parse    pugixml's load_file with default options: a whole-document parse
  cli      tradulo-cli on the machine's cores
  cli1     tradulo-cli on one core (taskset -c 0)
  phases   the conversion run of tradulo-cli, timed from its start to its first record
           (the load) and to its end (tradulo-runphases)
  window   the real window, offscreen: from the click on OK to its first record and to the
           end of the clean-up (tradulo-windowrun)
  lxml     a Python + lxml iterparse peer (--peer; always in --quick, for the bytes)
  old      another build of tradulo-cli (--baseline), on every core and on one (old1): the same
           runs before and after a change, in one loop
The runs are paired: each round times every step once, one after the other, so that all see
the same machine; the medians of the rounds are reported, and a target's ratio of two steps is
taken round by round (the two ran one after the other) and its median judged, its range over
the rounds shown beside it. Then each step is run once more after a pause of --pause seconds,
so that what a process pays after the machine has been idle (fresh memory, caches gone cold)
shows: those are the "after a pause" figures. Before every timed run what earlier runs wrote
is synced to the disk, untimed. Peak memory comes from GNU time. Every converter must write
the same bytes in every run.

With --instructions nothing is timed: the instructions tradulo-cli executes (every thread's),
and those of the bare parse, are counted under valgrind's callgrind, which the machine's noise
cannot move, on the packet of each flavour (100,000 records unless --records says otherwise);
with --baseline, those of the other tradulo-cli too. The target is the conversion in at most
0.85 times the instructions of the bare parse.

Exit status: 0; 1 when a step fails or outputs differ; 3 with --strict when a target is missed.
"""
import argparse
import hashlib
import os
import platform
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "lxml_peer.py")
PEER_PYTHON = "/usr/bin/python3"  # Debian's, with python3-lxml
GNU_TIME = "/usr/bin/time"
MB = 1e6
MIB = 2 ** 20

LABELS = {
    "cat": "`cat` > /dev/null (read floor)",
    "cp": "`cp` (read + write floor)",
    "parse": "pugixml `load_file` (whole-document parse)",
    "cli": "`tradulo-cli`",
    "cli1": "`tradulo-cli`, one core",
    "load": "load phase of the run (start → first record)",
    "window": "window run (click → end of clean-up)",
    "windowload": "load phase in the window (click → first record)",
    "lxml": "Python + lxml `iterparse` peer",
    "old": "`tradulo-cli` of --baseline",
    "old1": "`tradulo-cli` of --baseline, one core",
}
WRITERS = ["cli", "cli1", "phases", "window", "lxml", "old", "old1"]
VALGRIND = "/usr/bin/valgrind"
INSTRUCTION_TARGET = 0.85  # the whole conversion against the bare parse, in instructions


class BenchError(Exception):
    pass


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--records", default=None,
                        help="comma-separated record counts (default 1000000,4000000; "
                             "100000 with --instructions)")
    parser.add_argument("--flavour", default="both", choices=["utf8", "cp1252", "both"])
    parser.add_argument("--runs", type=int, default=3, help="paired rounds (default 3)")
    parser.add_argument("--pause", type=float, default=5.0,
                        help="seconds of idleness before each run after a pause (default 5)")
    parser.add_argument("--seed", type=int, default=20240611)
    parser.add_argument("--scratch", default=os.path.join(tempfile.gettempdir(), "tradulo-bench"),
                        help="folder for the packets and outputs (default $TMPDIR/tradulo-bench)")
    parser.add_argument("--keep", action="store_true", help="keep the generated packets")
    parser.add_argument("--no-window", action="store_true", help="leave out the window's run")
    parser.add_argument("--peer", action="store_true", help="also time the lxml peer")
    parser.add_argument("--quick", action="store_true",
                        help="2,000 records, both flavours, one round, no pause, the peer: "
                             "checks the bytes, not the targets")
    parser.add_argument("--strict", action="store_true", help="exit 3 when a target is missed")
    parser.add_argument("--baseline", metavar="CLI",
                        help="another tradulo-cli to time in the same rounds (before and after)")
    parser.add_argument("--instructions", action="store_true",
                        help="count instructions under callgrind instead of timing")
    args = parser.parse_args()
    if args.records is None:
        args.records = "100000" if args.instructions else "1000000,4000000"
    if args.quick:
        args.records, args.flavour, args.runs, args.pause, args.peer = "2000", "both", 1, 0, True
    args.sizes = [int(n) for n in args.records.split(",") if n.strip()]
    args.flavours = ["utf8", "cp1252"] if args.flavour == "both" else [args.flavour]
    if args.runs < 1 or not args.sizes:
        parser.error("nothing to measure")
    return args


def tool(build_dir, relative):
    path = os.path.join(build_dir, relative)
    if not os.access(path, os.X_OK):
        raise BenchError(f"{path} is missing: build it first (bench/run.sh does)")
    return path


def run_timed(command, scratch, env=None):
    """Runs one command under GNU time; returns (wall s, peak RSS bytes, stdout)."""
    time_file = os.path.join(scratch, "time.out")
    started = time.perf_counter()
    done = subprocess.run([GNU_TIME, "-f", "%M", "-o", time_file] + command,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    wall = time.perf_counter() - started
    if done.returncode != 0:
        raise BenchError(f"{' '.join(command)} failed (exit {done.returncode}):\n"
                         + done.stderr.decode(errors="replace"))
    with open(time_file) as report:
        rss_kb = int(report.read().strip().splitlines()[-1])
    os.remove(time_file)
    return wall, rss_kb * 1024, done.stdout.decode(errors="replace")


def digest(path):
    hasher = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            hasher.update(block)
    return hasher.hexdigest()


def number(pattern, text, step):
    found = re.search(pattern + r"=([0-9.]+)", text)
    if not found:
        raise BenchError(f"{step} printed no {pattern}")
    return float(found.group(1))


class Packet:
    """One generated packet and the steps timed on it."""

    def __init__(self, args, tools, records, flavour):
        self.args, self.tools, self.records, self.flavour = args, tools, records, flavour
        scratch = args.scratch
        self.path = os.path.join(scratch, f"packet-{flavour}-{records}.xml")
        subprocess.run([tools["gen"], "--records", str(records), "--flavour", flavour,
                        "--seed", str(args.seed), "--output", self.path], check=True)
        self.size = os.path.getsize(self.path)
        self.output = os.path.join(scratch, f"out-{flavour}-{records}.txt")
        self.copy = os.path.join(scratch, f"copy-{flavour}-{records}.xml")
        self.reference = None  # the digest every converter must write
        self.output_size = 0
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.steps = {
            "cat": (["sh", "-c", 'exec cat "$1" > /dev/null', "cat", self.path], None),
            "cp": (["cp", self.path, self.copy], None),
            "parse": ([tools["parse"], self.path], None),
            "cli": ([tools["cli"], self.path, self.output], None),
            "cli1": (["taskset", "-c", "0", tools["cli"], self.path, self.output], None),
            "phases": ([tools["phases"], self.path, self.output], None),
        }
        if "window" in tools:
            self.steps["window"] = ([tools["window"], self.path, self.output], env)
        if args.peer:
            self.steps["lxml"] = ([PEER_PYTHON, PEER, self.path, self.output], None)
        if args.baseline:
            self.steps["old"] = ([args.baseline, self.path, self.output], None)
            self.steps["old1"] = (["taskset", "-c", "0", args.baseline, self.path, self.output],
                                  None)

    def run(self, step):
        """Times one run of a step: {figure: seconds}, peak RSS."""
        command, env = self.steps[step]
        # What earlier steps wrote goes to the disk first, so that no step pays for another's.
        os.sync()
        wall, rss, out = run_timed(command, self.args.scratch, env)
        if step == "cp":
            os.remove(self.copy)
        figures = {step: wall}
        if step == "phases":
            figures = {"load": number("load_seconds", out, step)}
        elif step == "window":
            figures = {"window": number("window_seconds", out, step),
                       "windowload": number("window_load_seconds", out, step)}
        if step in WRITERS:
            self.check_output(step)
        return figures, rss

    def check_output(self, step):
        current = digest(self.output)
        self.output_size = os.path.getsize(self.output)
        os.remove(self.output)
        if self.reference is None:
            self.reference = (step, current)
        elif current != self.reference[1]:
            raise BenchError(f"OUTPUTS DIFFER: {step} and {self.reference[0]} wrote different "
                             f"bytes from {self.path}")

    def measure(self):
        subprocess.run(["cat", self.path], stdout=subprocess.DEVNULL, check=True)  # cached
        warm, cold, rss = {}, {}, {}
        load_before = os.getloadavg()[0]
        for round_number in range(self.args.runs):
            # Paired: every step once per round, the order turned round each time.
            order = list(self.steps)
            order = order[round_number % len(order):] + order[:round_number % len(order)]
            for step in order:
                figures, peak = self.run(step)
                for name, value in figures.items():
                    warm.setdefault(name, []).append(value)
                rss[step] = max(rss.get(step, 0), peak)
        if self.args.pause > 0:
            for step in self.steps:
                time.sleep(self.args.pause)
                figures, peak = self.run(step)
                for name, value in figures.items():
                    cold[name] = value
                rss[step] = max(rss[step], peak)
        self.load = (load_before, os.getloadavg()[0])
        self.rounds = warm
        self.warm = {name: statistics.median(values) for name, values in warm.items()}
        self.cold = cold
        self.rss = rss
        if not self.args.keep:
            os.remove(self.path)
        return self


def machine_text():
    model = "?"
    memory = 0
    try:
        with open("/proc/cpuinfo") as info:
            model = next(l.split(":", 1)[1].strip() for l in info if l.startswith("model name"))
        with open("/proc/meminfo") as info:
            memory = int(next(l.split()[1] for l in info if l.startswith("MemTotal"))) / 2**20
    except (OSError, StopIteration):
        pass
    return (f"{model}, {os.cpu_count()} cores, {memory:.0f} GiB, {platform.system()} "
            f"{platform.release()}")


def print_packet(packet, args):
    print(f"\n### {packet.records:,} records, {packet.flavour}: input {packet.size / MB:.1f} MB, "
          f"output {packet.output_size / MB:.1f} MB (load average {packet.load[0]:.2f} → "
          f"{packet.load[1]:.2f})\n")
    pause = f"after {args.pause:g} s idle" if args.pause > 0 else "after a pause"
    print(f"| Step | s, median of {args.runs} paired | s, {pause} | peak RSS MiB |")
    print("|---|--:|--:|--:|")
    rss_of = {"load": "phases", "windowload": "window"}
    for name, label in LABELS.items():
        if name not in packet.warm:
            continue
        cold = packet.cold.get(name)
        step = rss_of.get(name, name)
        rss = packet.rss.get(step)
        print(f"| {label} | {packet.warm[name]:.3f} | "
              f"{'–' if cold is None else f'{cold:.3f}'} | "
              f"{'–' if rss is None or name in rss_of else f'{rss / MIB:.0f}'} |")


def paired(packet, upper, lower):
    """The ratio of two steps round by round: its median and its range over the rounds."""
    ratios = [a / b for a, b in zip(packet.rounds[upper], packet.rounds[lower])]
    return statistics.median(ratios), (min(ratios), max(ratios))


def ratio_rows(packets):
    """(name, value, range over the rounds or None, target text, passed) for the targets, from
    the same runs: a ratio of two steps is taken in each round, the two having run one after
    the other, and its median judged."""
    rows = []

    def add(name, value, limit, at_most=True, spread=None):
        passed = value <= limit if at_most else value >= limit
        rows.append((name, value, spread, ("≤ " if at_most else "≥ ") + f"{limit:g}", passed))

    def add_paired(name, packet, upper, lower, limit, at_most=True):
        value, spread = paired(packet, upper, lower)
        add(name, value, limit, at_most, spread)

    by_key = {(p.flavour, p.records): p for p in packets}
    for packet in packets:
        tag = f"{packet.flavour}, {packet.records:,}"
        warm, cold = packet.warm, packet.cold
        add_paired(f"cli / cp ({tag})", packet, "cli", "cp", 2)
        add_paired(f"parse / cli ({tag})", packet, "parse", "cli", 3, at_most=False)
        add_paired(f"cli one core / cp ({tag})", packet, "cli1", "cp", 3.5)
        if "old" in warm:
            add_paired(f"cli / baseline cli ({tag})", packet, "cli", "old", 1)
            add_paired(f"cli one core / baseline cli one core ({tag})", packet, "cli1", "old1", 1)
        add(f"cli peak RSS, MiB ({tag})", packet.rss["cli"] / MIB, 64)
        add_paired(f"load phase / cat ({tag})", packet, "load", "cat", 3)
        if "window" in warm:
            add_paired(f"window load phase / cat ({tag})", packet, "windowload", "cat", 3)
            add_paired(f"window / cli ({tag})", packet, "window", "cli", 1.1)
            add(f"window peak RSS, MiB ({tag})", packet.rss["window"] / MIB, 64 + 64)
        if cold:
            add(f"cli after a pause / cp after a pause ({tag})", cold["cli"] / cold["cp"], 2)
    for flavour in dict.fromkeys(p.flavour for p in packets):
        sizes = sorted(n for f, n in by_key if f == flavour)
        if len(sizes) > 1:
            small, big = by_key[(flavour, sizes[0])], by_key[(flavour, sizes[-1])]
            scale = sizes[-1] / sizes[0]
            add(f"cli {sizes[-1]:,} / {sizes[0]:,} ({flavour})",
                big.warm["cli"] / small.warm["cli"], round(scale * 1.1, 2))
    return rows


def count_instructions(command, scratch):
    """The instructions a command executes, every thread's, counted by callgrind."""
    out_file = os.path.join(scratch, "callgrind.out")
    done = subprocess.run([VALGRIND, "--tool=callgrind", f"--callgrind-out-file={out_file}"]
                          + command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if done.returncode != 0:
        raise BenchError(f"callgrind: {' '.join(command)} failed (exit {done.returncode}):\n"
                         + done.stderr.decode(errors="replace"))
    total = None
    with open(out_file) as report:
        for line in report:
            if line.startswith(("summary:", "totals:")):
                total = int(line.split()[1])
    os.remove(out_file)
    if total is None:
        raise BenchError(f"callgrind wrote no total for {' '.join(command)}")
    return total


def measure_instructions(args, tools):
    """Instructions of tradulo-cli (and of --baseline) against the bare parse, per packet."""
    if not os.access(VALGRIND, os.X_OK):
        raise BenchError(f"{VALGRIND} is missing (apt-get install valgrind)")
    rows = []
    for flavour in args.flavours:
        for records in args.sizes:
            packet = os.path.join(args.scratch, f"packet-{flavour}-{records}.xml")
            output = os.path.join(args.scratch, f"out-{flavour}-{records}.txt")
            subprocess.run([tools["gen"], "--records", str(records), "--flavour", flavour,
                            "--seed", str(args.seed), "--output", packet], check=True)
            counts = {"parse": count_instructions([tools["parse"], packet], args.scratch)}
            digests = {}
            for step, cli in [("cli", tools["cli"]), ("old", args.baseline)]:
                if cli:
                    counts[step] = count_instructions([cli, packet, output], args.scratch)
                    digests[step] = digest(output)
                    os.remove(output)
            if len(set(digests.values())) > 1:
                raise BenchError(f"OUTPUTS DIFFER: tradulo-cli and the baseline from {packet}")
            if not args.keep:
                os.remove(packet)
            rows.append((flavour, records, counts))
    print("\n| Packet | `tradulo-cli`, M | bare parse, M | ratio | target |"
          + (" baseline, M | baseline ratio |" if args.baseline else "")
          + "\n|---|--:|--:|--:|--:|" + ("--:|--:|" if args.baseline else ""))
    missed = []
    for flavour, records, counts in rows:
        ratio = counts["cli"] / counts["parse"]
        met = ratio <= INSTRUCTION_TARGET
        if not met:
            missed.append(f"{flavour} {records:,}")
        line = (f"| {records:,} {flavour} | {counts['cli'] / 1e6:.1f} | "
                f"{counts['parse'] / 1e6:.1f} | {ratio:.2f} | ≤ {INSTRUCTION_TARGET:g}"
                f"{'' if met or args.quick else ' (**missed**)'} |")
        if args.baseline:
            line += f" {counts['old'] / 1e6:.1f} | {counts['old'] / counts['parse']:.2f} |"
        print(line)
    return missed


def main():
    args = parse_args()
    os.makedirs(args.scratch, exist_ok=True)
    try:
        tools = {
            "gen": tool(args.build_dir, "bench/tradulo-genpacket"),
            "parse": tool(args.build_dir, "bench/tradulo-parsefloor"),
            "phases": tool(args.build_dir, "bench/tradulo-runphases"),
            "cli": tool(args.build_dir, "cli/tradulo-cli"),
        }
        if args.instructions:
            print(f"Instructions (callgrind, every thread) on packets of seed {args.seed}; "
                  f"M = 10^6 instructions")
            missed = measure_instructions(args, tools)
            if args.strict and missed and not args.quick:
                print(f"\nbench: instruction target missed: {', '.join(missed)}",
                      file=sys.stderr)
                return 3
            return 0
        if not args.no_window:
            tools["window"] = tool(args.build_dir, "bench/tradulo-windowrun")
        if not os.access(GNU_TIME, os.X_OK):
            raise BenchError(f"{GNU_TIME} is missing (apt-get install time)")
        print(f"Machine: {machine_text()}")
        print(f"Packets: seed {args.seed}, scratch {args.scratch}; MB = 10^6 bytes, "
              f"MiB = 2^20 bytes")
        packets = []
        for flavour in args.flavours:
            for records in args.sizes:
                packet = Packet(args, tools, records, flavour).measure()
                packets.append(packet)
                print_packet(packet, args)
                sys.stdout.flush()
    except BenchError as error:
        print(f"\nbench: FAILED: {error}", file=sys.stderr)
        return 1
    print(f"\nOutputs of {', '.join(s for s in WRITERS if s in packets[0].steps)}: "
          "identical bytes in every run.")
    rows = ratio_rows(packets)
    if args.quick:
        print("\n(quick mode: the ratios below are not judged)")
    print("\n| Ratio (same runs) | median of the rounds | range | target | met |\n"
          "|---|--:|--:|--:|:-:|")
    for name, value, spread, target, passed in rows:
        met = "–" if args.quick else ("yes" if passed else "**no**")
        shown = "–" if spread is None else f"{spread[0]:.2f}–{spread[1]:.2f}"
        print(f"| {name} | {value:.2f} | {shown} | {target} | {met} |")
    missed = [name for name, _, _, _, passed in rows if not passed]
    if args.strict and missed and not args.quick:
        print(f"\nbench: targets missed: {', '.join(missed)}", file=sys.stderr)
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
