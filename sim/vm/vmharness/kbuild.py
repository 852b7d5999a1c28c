"""Builds the modules a VM run loads: orn_sdwan through scripts/build-kmod
(when kmod/ exists) and the harness's own test module, each against the
kernel tree of the kernel booted."""
import os
import subprocess

CROSS = {"arm64": ["ARCH=arm64", "CROSS_COMPILE=aarch64-linux-gnu-"]}


def build_kmod(src, out, kdir, karch):
    """Returns (path of orn_sdwan.ko or None when kmod/ does not exist yet,
    error text or None). The module is the tests' build, with its test aids
    (ORN_TEST_AIDS), so out must not be the build that is installed."""
    if not os.path.exists(os.path.join(src, "kmod", "Kbuild")):
        return None, None
    env = dict(os.environ, ARCH=karch, ORN_TEST_AIDS="1")
    if kdir:
        env["KDIR"] = kdir
    r = subprocess.run([os.path.join(src, "scripts", "build-kmod"), out], env=env,
                       capture_output=True, text=True)
    ko = os.path.join(out, "orn_sdwan.ko")
    if r.returncode != 0:
        return None, "scripts/build-kmod failed:\n" + _indent(r.stderr or r.stdout)
    if not os.path.exists(ko):
        return None, f"scripts/build-kmod left no {ko}"
    return ko, None


def build_testmod(here, out, kdir, karch):
    """Builds sim/vm/testmod into out unless it is up to date. Returns
    (path of the .ko or None, why it is missing or None)."""
    if not kdir or not os.path.isdir(kdir):
        return None, f"no kernel tree {kdir}"
    srcdir = os.path.join(here, "testmod")
    os.makedirs(out, exist_ok=True)
    ko = os.path.join(out, "orn_vmtest.ko")
    newest = 0.0
    for name in os.listdir(srcdir):
        path = os.path.join(srcdir, name)
        newest = max(newest, os.stat(path).st_mtime)
        dst = os.path.join(out, name)
        with open(path, "rb") as f:
            data = f.read()
        try:
            with open(dst, "rb") as f:
                same = f.read() == data
        except FileNotFoundError:
            same = False
        if not same:
            with open(dst, "wb") as f:
                f.write(data)
    stamp = os.path.join(out, ".kdir")
    try:
        with open(stamp) as f:
            same_kdir = f.read() == kdir
    except FileNotFoundError:
        same_kdir = False
    if same_kdir and os.path.exists(ko) and os.stat(ko).st_mtime >= newest:
        return ko, None
    r = subprocess.run(["make", "-s", "-C", kdir, f"M={out}", *CROSS.get(karch, []), "modules"],
                       capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(ko):
        return None, "make failed:\n" + _indent(r.stdout + r.stderr)
    with open(stamp, "w") as f:
        f.write(kdir)
    return ko, None


def _indent(text):
    return "\n".join("    " + l for l in text.strip().splitlines()[-30:])
