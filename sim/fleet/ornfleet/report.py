"""Result lines, figures and tables of a run.

Each case prints one line, `PASS <run>/<case>`, `FAIL <run>/<case> <reason>`
or `SKIP <run>/<case> <reason>` (what scripts/run-tests counts); figures are
`<name>: <value> <unit>` lines, also kept for `--figures FILE` (JSON) so
`make bench` can print them; a run ends with one count line."""
import json
import math
import sys
import time


def fmt(value):
    if isinstance(value, float):
        if value != value:
            return "nan"
        if value.is_integer() and abs(value) < 1e15:
            return str(int(value))
        if value == 0:
            return "0"
        decimals = max(0, 2 - math.floor(math.log10(abs(value))))
        return f"{value:.{decimals}f}"
    return str(value)


class Results:
    def __init__(self, run, verbose=False, out=None):
        self.run = run
        self.verbose = verbose
        self.out = out or sys.stdout
        self.counts = {"PASS": 0, "FAIL": 0, "SKIP": 0}
        self.figures = []
        self.t0 = time.monotonic()

    def _line(self, text):
        self.out.write(text + "\n")
        self.out.flush()

    def say(self, text):
        """Progress, prefixed with the run's elapsed time."""
        t = time.monotonic() - self.t0
        for line in text.splitlines() or [""]:
            self._line(f"[{t:6.1f}s] {line}")

    def result(self, kind, case, reason=""):
        self.counts[kind] += 1
        line = f"{kind} {self.run}/{case}"
        if reason and kind != "PASS":
            reason = " ".join(str(reason).split("\n")[0].split())
            line += " " + reason[:400]
        self._line(line)
        return kind == "PASS"

    def check(self, case, ok, reason=""):
        return self.result("PASS" if ok else "FAIL", case, reason)

    def fail(self, case, reason):
        return self.result("FAIL", case, reason)

    def skip(self, case, reason):
        return self.result("SKIP", case, reason)

    def figure(self, name, value, unit):
        self.figures.append({"name": f"{self.run}.{name}", "value": value, "unit": unit})
        self._line(f"{self.run}.{name}: {fmt(value)} {unit}")

    def table(self, title, header, rows):
        """A plain text table: header and rows of cells."""
        cells = [list(map(fmt, header))] + [[fmt(c) for c in r] for r in rows]
        widths = [max(len(r[i]) for r in cells) for i in range(len(header))]
        self._line(title)
        for n, r in enumerate(cells):
            self._line("  " + "  ".join(c.rjust(w) for c, w in zip(r, widths)))
            if n == 0:
                self._line("  " + "  ".join("-" * w for w in widths))

    def write_figures(self, path):
        with open(path, "w") as f:
            json.dump(self.figures, f, indent=1)

    def finish(self):
        c = self.counts
        self._line(f"{c['PASS']} passed, {c['FAIL']} failed, {c['SKIP']} skipped "
                   f"({time.monotonic() - self.t0:.0f}s)")
        return 1 if c["FAIL"] else 0


def slope(xs, ys):
    """Least-squares slope of ys over xs (0 for fewer than two points)."""
    n = len(xs)
    if n < 2:
        return 0.0
    mx, my = sum(xs) / n, sum(ys) / n
    den = sum((x - mx) ** 2 for x in xs)
    if den == 0:
        return 0.0
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / den


def median(values):
    v = sorted(values)
    if not v:
        return None
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def bench(argv):
    """For make bench: runs argv (orn-fleet or orn-soak) with --figures, its
    own lines to standard error, then prints its figures as figure lines.
    Returns its exit status (1 when it left no figures)."""
    import os
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory(prefix="orn-bench-") as tmp:
        path = os.path.join(tmp, "figures.json")
        rc = subprocess.call(argv + ["--figures", path], stdout=sys.stderr)
        try:
            with open(path) as f:
                figures = json.load(f)
        except (OSError, ValueError):
            print(f"{os.path.basename(argv[1])}: no figures", file=sys.stderr)
            return 1
    for fig in figures:
        sys.stdout.write(f"{fig['name']}: {fmt(fig['value'])} {fig['unit']}\n")
    sys.stdout.flush()
    return rc
