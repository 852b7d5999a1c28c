"""Where the source tree, the build and the sandbox's own package are."""
import os
import sys

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
SANDBOX_PKG = os.path.join(SRC, "sim", "sandbox")
PEERS = os.path.join(SRC, "sim", "peers")
FILES = os.path.join(SRC, "files")
SCRIPTS = os.path.join(SRC, "scripts")

for _p in (SANDBOX_PKG, PEERS, SCRIPTS):
    if _p not in sys.path:
        sys.path.insert(0, _p)


def build_dir(given=None):
    return os.path.abspath(given or os.environ.get("ORN_BUILD")
                           or os.path.join(SRC, "build"))


def binary(build, name):
    return os.path.join(build, "bin", name)
