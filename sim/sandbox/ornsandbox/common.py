"""What the sandbox and its attach command share: build paths, the device's
environment, shell command lines and the state file."""
import glob
import json
import os
import re
import shlex

DEVSIM_SOCK = "/tmp/.orn-devsim.sock"
DEFAULT_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
STDBUF = "/usr/libexec/coreutils/libstdbuf.so"

_ASSIGN = re.compile(r"[A-Za-z_][A-Za-z0-9_]*=")
_PREFIX = re.compile(r"\s*(?:[A-Za-z_][A-Za-z0-9_]*=[^\s'\"\\`$]*\s+)*")
_KEYWORDS = {"if", "then", "else", "elif", "fi", "case", "esac", "for", "while",
             "until", "do", "done", "{", "}", "!", "function", "select", "exec",
             "[[", "time",
             # builtins with no program behind them
             "exit", "cd", "export", "set", ".", "source", ":", "return", "eval",
             "wait", "trap", "ulimit", "umask", "read", "shift", "unset", "alias",
             "unalias", "readonly", "local", "break", "continue", "times", "type",
             "hash", "command", "getopts", "jobs", "fg", "bg"}


def scaled(seconds):
    """seconds stretched by the run's machine factor (ORN_MACHINE_FACTOR,
    measured by the test harness that started us; 1 when unset)."""
    try:
        return seconds * max(1.0, float(os.environ.get("ORN_MACHINE_FACTOR") or 1))
    except ValueError:
        return seconds


def build_dir(script_path):
    env = os.environ.get("ORN_BUILD")
    if env:
        return os.path.abspath(env)
    # <build>/bin/orn-sandbox, or the source tree's sim/sandbox/orn-sandbox
    here = os.path.dirname(os.path.abspath(script_path))
    if os.path.basename(here) == "bin":
        return os.path.dirname(here)
    return os.path.join(os.path.dirname(os.path.dirname(here)), "build")


def kept_dirs(build):
    """Host folders that must stay visible inside the device even when they
    live under /tmp: the build and the source tree (tests and peers run from
    it). A folder inside another kept one is covered by it."""
    src = os.environ.get("ORN_SRC")
    if not src:
        up = os.path.dirname(os.path.abspath(build))
        if os.path.exists(os.path.join(up, "sim", "sandbox", "orn-sandbox")):
            src = up
    dirs = []
    for d in sorted({os.path.abspath(p) for p in (build, src) if p}, key=len):
        if d in ("/", "/tmp"):
            continue
        if not any(os.path.commonpath([d, k]) == k for k in dirs):
            dirs.append(d)
    return dirs


def libfaketime():
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))
    if not found:
        raise RuntimeError("libfaketime is not installed (scripts/setup installs it)")
    return found[0]


def device_env(base, build, interposer=True, faketime=None, line_buffered=False):
    """The environment a program of the device sees, on top of base."""
    env = dict(base)
    env.pop("TMPDIR", None)  # the host's temporary directory is not there
    env["PATH"] = os.path.join(build, "bin") + ":" + env.get("PATH", DEFAULT_PATH)
    preload = []
    sim = os.path.join(build, "lib", "libornsim.so")
    stdbuf = STDBUF
    # A musl build holds each preload for both C libraries: glibc reads
    # lib/$LIB as lib/<its multiarch folder>, musl as written (sim/devsim).
    both = os.path.join(build, "lib", "$LIB")
    if os.path.isdir(both):
        sim = os.path.join(both, "libornsim.so")
        stdbuf = os.path.join(both, "libstdbuf.so")
    if interposer and os.path.exists(sim):
        preload.append(sim)
    if line_buffered and os.path.exists(STDBUF):
        preload.append(stdbuf)
        env["_STDBUF_O"] = "L"
        env["_STDBUF_E"] = "0"
    if faketime:
        preload.append(os.path.join(both, "libfaketime.so.1") if os.path.isdir(both)
                       else libfaketime())
        env["FAKETIME"] = faketime
        env.setdefault("FAKETIME_DONT_RESET", "1")
        # kivorn, run by a task of a daemon on a fast clock, keeps the host's:
        # its reply wait is for ornmng, and ten times as fast its 10 s would
        # be 1 s, which a busy machine's ornmng can miss
        env.setdefault("FAKETIME_SKIP_CMDS", "kivorn")
    if line_buffered:
        env["PYTHONUNBUFFERED"] = "1"
    if env.get("LD_PRELOAD"):
        preload.append(env["LD_PRELOAD"])
    if preload:
        env["LD_PRELOAD"] = " ".join(preload)
    asan = env.get("ASAN_OPTIONS", "")
    if "verify_asan_link_order" not in asan:
        env["ASAN_OPTIONS"] = ":".join(x for x in (asan, "verify_asan_link_order=0") if x)
    return env


def _simple(cmd):
    """True when cmd is one simple command the shell may replace itself with."""
    if "\n" in cmd:
        return False
    try:
        lex = shlex.shlex(cmd, posix=True, punctuation_chars=";&|()")
        lex.whitespace_split = True
        tokens = list(lex)
    except ValueError:
        return False
    if not tokens or any(t and set(t) <= set(";&|()") for t in tokens):
        return False
    words = [t for t in tokens if not _ASSIGN.match(t)]
    return bool(words) and words[0] not in _KEYWORDS


def shell_argv(cmd):
    """sh -c CMD; a simple command is exec'd so that its pid is the one
    started and its exit status and signals are its own."""
    if _simple(cmd):
        m = _PREFIX.match(cmd)
        rest = cmd[m.end():]
        if not _ASSIGN.match(rest):
            cmd = cmd[:m.end()] + "exec " + rest
    return ["/bin/sh", "-c", cmd]


def command_argv(args):
    """One argument is a shell command line; several are an argument vector."""
    if len(args) == 1:
        return shell_argv(args[0])
    return list(args)


def write_state(path, state):
    tmp = path + ".new"
    with open(tmp, "w") as f:
        json.dump(state, f, indent=1)
    os.rename(tmp, path)


def read_state(path):
    with open(path) as f:
        return json.load(f)
