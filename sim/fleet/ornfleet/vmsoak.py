"""The tunnel module's part of the soak: tests/vm/soak/tunnel.sh in the VM
for a number of seconds of real time, on the debug kernel (kmemleak) when
one is built, else on Debian's kernel."""
import os
import subprocess
import threading
import time

from . import paths

SCRIPT = os.path.join(paths.SRC, "tests", "vm", "soak", "tunnel.sh")


class VmSoak:
    def __init__(self, build, work, seconds, kernel="auto"):
        self.build, self.work, self.seconds, self.kernel = build, work, seconds, kernel
        self.lines = []
        self.used = "debian" if kernel == "debian" else "debug"
        self.rc = None
        self.thread = None
        self.t0 = None

    def wrapper(self):
        """The script the VM runs: the soak with its duration (the guest
        takes nothing else from here); its name names the results."""
        os.makedirs(self.work, exist_ok=True)
        path = os.path.join(self.work, "soak-vm.sh")
        with open(path, "w") as f:
            f.write("#!/bin/bash\n# orn-soak's VM run\n"
                    f"SOAK_SECONDS={int(self.seconds)} exec bash {SCRIPT}\n")
        os.chmod(path, 0o755)
        return path

    def command(self, wrapper):
        limit = str(int(self.seconds) + 600)
        if self.kernel in ("auto", "debug"):
            cmd = [os.path.join(paths.SRC, "scripts", "test-debugkernel"), "--build", self.build,
                   "--jobs", "1", "--test-timeout", limit, wrapper]
            if self.kernel == "auto":
                cmd.insert(1, "--cached")
            return cmd
        return [os.path.join(paths.SRC, "sim", "vm", "run-suite"), "--arch", "x86_64",
                "--build", self.build, "--test-timeout", limit, wrapper]

    def _run(self, cmd, env):
        p = subprocess.Popen(cmd, env=env, cwd=paths.SRC, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True, errors="replace")
        for line in p.stdout:
            self.lines.append(line.rstrip("\n"))
        return p.wait()

    def start(self):
        env = dict(os.environ, ORN_BUILD=self.build, ORN_SRC=paths.SRC)
        tools = os.path.join(paths.SRC, "tests", "vm", "tools", "build.sh")
        subprocess.run(["sh", tools], env=env, stdout=subprocess.DEVNULL)
        wrapper = self.wrapper()
        self.t0 = time.monotonic()

        def body():
            rc = self._run(self.command(wrapper), env)
            # no debug kernel built: the same run on Debian's kernel
            if self.kernel == "auto" and any(
                    line.startswith("SKIP debugkernel no cached") for line in self.lines):
                self.lines = [line for line in self.lines
                              if not line.startswith(("SKIP debugkernel", "0 passed"))]
                self.lines.append("vm: no debug kernel built: Debian's kernel, no kmemleak")
                self.kernel = self.used = "debian"
                rc = self._run(self.command(wrapper), env)
            self.rc = rc
        self.thread = threading.Thread(target=body, daemon=True)
        self.thread.start()

    def finish(self, results):
        """Waits for the run; its result lines go out as they are, counted."""
        self.thread.join()
        wall = time.monotonic() - self.t0
        # the run's own summary lines are on the console only
        for line in self.lines:
            if line.startswith("vm: ") and ", log " in line:
                try:
                    with open(line.rsplit(", log ", 1)[1].strip(), errors="replace") as f:
                        for text in f:
                            if text.startswith(("faults:", "bursts:")):
                                results._line(text.rstrip("\n"))
                except OSError:
                    pass
        for line in self.lines:
            word = line.split(" ", 1)[0]
            if word in ("PASS", "FAIL", "SKIP"):
                results.counts[word] += 1
                results._line(line)
            elif line.startswith(("vm:", "    ")) or "|" in line[:6]:
                results._line(line)
        if self.rc not in (0, None) and not any(line.startswith("FAIL") for line in self.lines):
            results.fail("vm/run", f"the VM run ended with status {self.rc}: "
                         + " / ".join(self.lines[-5:]))
        results.say(f"VM run on the {self.used} kernel: {wall:.0f} s")
