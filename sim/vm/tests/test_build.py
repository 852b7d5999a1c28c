"""What the harness builds before a boot: module order, the archive, the
cache, the fast-boot kernel image."""
import os
import stat
import subprocess
import sys
import time

import pytest
from orn_machine import scaled

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from vmharness import initramfs, kernel  # noqa: E402

DEP = """\
kernel/fs/9p/9p.ko: kernel/net/9p/9pnet.ko kernel/fs/netfs/netfs.ko
kernel/net/9p/9pnet.ko:
kernel/net/9p/9pnet_virtio.ko: kernel/net/9p/9pnet.ko kernel/drivers/virtio/virtio_ring.ko
kernel/drivers/virtio/virtio_ring.ko:
kernel/fs/netfs/netfs.ko:
kernel/drivers/virtio/virtio_pci.ko.xz: kernel/drivers/virtio/virtio_ring.ko
kernel/a/loop-a.ko: kernel/a/loop_b.ko
kernel/a/loop_b.ko: kernel/a/loop-a.ko
"""


@pytest.fixture
def moddir(tmp_path):
    (tmp_path / "modules.dep").write_text(DEP)
    (tmp_path / "modules.builtin").write_text("kernel/fs/overlayfs/overlay.ko\n")
    return str(tmp_path)


def names(order):
    return [n for n, _ in order]


def test_dependencies_come_first_and_once(moddir):
    order = names(initramfs.load_order(moddir, ["virtio_pci", "9pnet_virtio", "9p"]))
    assert order == ["virtio_ring", "virtio_pci", "9pnet", "9pnet_virtio", "netfs", "9p"]


def test_builtin_modules_are_left_out(moddir):
    assert names(initramfs.load_order(moddir, ["overlay", "9pnet"])) == ["9pnet"]


@pytest.mark.parametrize("wanted,optional,error", [
    (["nosuch"], set(), "neither"),
    (["loop_a"], set(), "loop"),
])
def test_unloadable_sets_are_errors(moddir, wanted, optional, error):
    with pytest.raises(initramfs.InitramfsError, match=error):
        initramfs.load_order(moddir, wanted, optional)


def test_missing_optional_module_is_skipped(moddir):
    assert names(initramfs.load_order(moddir, ["nosuch", "netfs"], {"nosuch"})) == ["netfs"]


@pytest.fixture
def inputs(tmp_path):
    mods = tmp_path / "mods"
    (mods / "kernel").mkdir(parents=True)
    for m in ("virtio_pci", "9pnet_virtio", "9p"):
        (mods / "kernel" / f"{m}.ko").write_bytes(b"\x7fELF" + m.encode())
    (mods / "modules.dep").write_text("".join(f"kernel/{m}.ko:\n"
                                              for m in ("virtio_pci", "9pnet_virtio", "9p")))
    init = tmp_path / "init"
    init.write_text("#!/bin/busybox sh\necho hi\n")
    return str(mods), str(init), str(tmp_path / "cache")


def test_archive_unpacks_with_console_node_and_modules(inputs, tmp_path):
    mods, init, cache = inputs
    path, fresh = initramfs.build("/bin/busybox", init, mods, cache)
    assert fresh
    root = tmp_path / "root"
    root.mkdir()
    with open(path, "rb") as f:
        data = subprocess.run(["gzip", "-dc"], stdin=f, capture_output=True, check=True).stdout
    subprocess.run(["cpio", "-i", "-d", "--quiet", "--no-absolute-filenames"], input=data,
                   cwd=root, check=True)
    st = os.lstat(root / "dev" / "console")
    assert stat.S_ISCHR(st.st_mode) and os.major(st.st_rdev) == 5 and os.minor(st.st_rdev) == 1
    assert os.access(root / "init", os.X_OK)
    assert os.readlink(root / "bin" / "sh") == "busybox"
    assert (root / "modules" / "load-order").read_text() == "virtio_pci\n9pnet_virtio\n9p\n"
    assert (root / "modules" / "9p.ko").read_bytes() == b"\x7fELF9p"


def test_cache_is_reused_until_an_input_changes(inputs):
    mods, init, cache = inputs
    first, fresh1 = initramfs.build("/bin/busybox", init, mods, cache)
    again, fresh2 = initramfs.build("/bin/busybox", init, mods, cache)
    assert (again, fresh1, fresh2) == (first, True, False)
    with open(init, "a") as f:
        f.write("echo changed\n")
    changed, fresh3 = initramfs.build("/bin/busybox", init, mods, cache)
    assert fresh3 and changed != first
    assert not os.path.exists(first)


def test_missing_busybox_is_a_clear_error(inputs):
    mods, init, cache = inputs
    with pytest.raises(initramfs.InitramfsError, match="busybox-static"):
        initramfs.build("/nonexistent/busybox", init, mods, cache)


DEBIAN = sorted(p for p in os.listdir("/boot") if p.startswith("vmlinuz-")) \
    if os.path.isdir("/boot") else []


@pytest.mark.skipif(not DEBIAN, reason="no kernel image in /boot")
def test_debian_kernel_unpacks_to_a_pvh_elf(tmp_path):
    image = os.path.join("/boot", DEBIAN[-1])
    out = kernel.bootable(image, str(tmp_path))
    assert out != image
    with open(out, "rb") as f:
        assert kernel.has_pvh_note(f.read())
    assert kernel.bootable(image, str(tmp_path)) == out


def test_other_images_boot_as_they_are(tmp_path):
    image = tmp_path / "Image"
    image.write_bytes(b"MZ" + b"\0" * 4096)
    assert kernel.bootable(str(image), str(tmp_path / "c")) == str(image)


@pytest.mark.parametrize("program,idle", [
    (["sleep", "60"], True),
    (["/usr/bin/python3", "-c", "while True: pass"], False),
])
def test_idle_watch_tells_a_waiting_process_from_a_busy_one(program, idle):
    from vmharness.qemu import IdleWatch
    proc = subprocess.Popen(program)
    try:
        # A busy loop gets far more than 2% of a core even on a loaded host.
        watch = IdleWatch(proc.pid, window=0.3, share=0.02)
        t0 = time.monotonic()
        seen = False
        while not seen and time.monotonic() - t0 < scaled(1.5):
            seen = watch.idle(time.monotonic() - t0)
            time.sleep(0.05)
        assert seen == idle
        assert watch.idle_run == (2 if idle else 0)
    finally:
        proc.kill()
        proc.wait()


def test_idle_watch_of_a_process_that_is_gone_never_fires():
    from vmharness.qemu import IdleWatch
    proc = subprocess.Popen(["true"])
    proc.wait()
    watch = IdleWatch(proc.pid, window=0.0, share=1.0)
    assert not any(watch.idle(t) for t in (0.0, 1.0, 2.0, 3.0))
