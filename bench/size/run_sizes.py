#!/usr/bin/python3
"""Sizes of what goes onto the AArch64 device, stripped as it is installed.

Reads the AArch64 build (ORN_ARM64_BUILD, default <checkout>/build-arm64) and
builds it first with `make build ARCH=arm64` when it is not there. Programs
are stripped whole; the module loses its debug information only, as a
module install with INSTALL_MOD_STRIP does (the loader needs its symbols).
Two figures each: the stripped file, which the linker pads to AArch64's 64 KiB
segment alignment, and text + data + bss, what grows with the code.

Beside them the programs of the static AArch64 musl build (ORN_MUSL_ARM64_BUILD,
default <checkout>/build-musl-arm64, made with `make build LIBC=musl
ARCH=arm64`): musl, libc++ and libcrypto linked in, what a device without a
shared C++ library flashes (arm64_musl_static_*)."""
import os
import shutil
import subprocess
import sys
import tempfile

import ornbench

SRC = os.environ.get("ORN_SRC") or ornbench.SRC
BUILD = os.environ.get("ORN_ARM64_BUILD") or os.path.join(SRC, "build-arm64")
MUSL_BUILD = os.environ.get("ORN_MUSL_ARM64_BUILD") or os.path.join(SRC, "build-musl-arm64")
STRIP = "aarch64-linux-gnu-strip"
SIZE = "aarch64-linux-gnu-size"
PROGRAMS = ("ornapd", "ornmng", "kivorn", "ornapctl")
MODULE = "orn_sdwan.ko"


def stripped_size(path, args, tmp):
    copy = os.path.join(tmp, os.path.basename(path))
    shutil.copyfile(path, copy)
    subprocess.run([STRIP] + args + [copy], check=True)
    return os.path.getsize(copy)


def section_size(path):
    """text + data + bss, from binutils' size (Berkeley format)."""
    out = subprocess.run([SIZE, path], check=True, capture_output=True, text=True).stdout
    return int(out.splitlines()[1].split()[3])


def built(build, items, *make_args):
    """Builds build with make when one of the items is missing."""
    if all(os.path.exists(path) for _, path, _ in items):
        return True
    print(f"size bench: building {build}", file=sys.stderr)
    r = subprocess.run(["make", "--no-print-directory", "build", *make_args, f"BUILD={build}"],
                       cwd=SRC, stdout=sys.stderr)
    return r.returncode == 0


def main():
    items = [(p, os.path.join(BUILD, "bin", p), ["--strip-all"]) for p in PROGRAMS]
    items.append((MODULE, os.path.join(BUILD, "kmod", MODULE), ["--strip-debug"]))
    musl = [(p, os.path.join(MUSL_BUILD, "bin", p), ["--strip-all"]) for p in PROGRAMS]
    if not built(BUILD, items, "ARCH=arm64") or not built(MUSL_BUILD, musl, "LIBC=musl",
                                                          "ARCH=arm64"):
        return 1
    ok = True
    with tempfile.TemporaryDirectory(prefix="orn-size-") as tmp:
        for prefix, chosen in (("arm64", items), ("arm64_musl_static", musl)):
            for name, path, args in chosen:
                if not os.path.exists(path):
                    print(f"size bench: {path} is not built", file=sys.stderr)
                    ok = False
                    continue
                ornbench.figure(f"{prefix}_stripped_size.{name}", stripped_size(path, args, tmp),
                                "bytes")
                ornbench.figure(f"{prefix}_text_data_bss.{name}", section_size(path), "bytes")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
