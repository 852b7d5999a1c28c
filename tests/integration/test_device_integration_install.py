"""What a firmware tree takes: scripts/install's layout, the feed package's
file list, and shellcheck over every shipped script."""
import os
import re
import shutil
import stat
import subprocess

import pytest

from conftest import BUILD, SRC

FILES = os.path.join(SRC, "files")
INSTALL = os.path.join(SRC, "scripts", "install")
BINARIES = ["ornapd", "ornmng", "kivorn", "ornapctl"]


def shipped_scripts():
    """Every shipped file that is a shell script, and scripts/install."""
    found = [INSTALL]
    for dirpath, _, names in os.walk(FILES):
        for n in names:
            path = os.path.join(dirpath, n)
            with open(path, "rb") as f:
                if f.read(2) == b"#!":
                    found.append(path)
    return sorted(found)


def test_shellcheck_passes_on_every_shipped_script():
    if not shutil.which("shellcheck"):
        pytest.skip("shellcheck is not installed (scripts/setup installs it)")
    scripts = shipped_scripts()
    names = {os.path.relpath(p, SRC) for p in scripts}
    # the service, hotplug and helper scripts are all seen
    assert {"files/etc/init.d/ornapd", "files/etc/init.d/ornmng",
            "files/etc/hotplug.d/iface/40-orn", "files/usr/sbin/orn-lan"} <= names
    res = subprocess.run(["shellcheck", "--severity=style", *scripts],
                         capture_output=True, text=True)
    assert res.returncode == 0, res.stdout + res.stderr


@pytest.fixture
def fake_build(tmp_path):
    """A build folder with the four programs, the test-only pieces beside
    them, and a stand-in module."""
    build = tmp_path / "build"
    (build / "bin").mkdir(parents=True)
    (build / "lib").mkdir()
    (build / "kmod").mkdir()
    for name in BINARIES + ["orn-devsim", "orn-sandbox"]:
        p = build / "bin" / name
        p.write_text(f"#!/bin/sh\necho {name}\n")
        p.chmod(0o755)
    (build / "lib" / "libornsim.so").write_bytes(b"\x7fELF")
    (build / "kmod" / "orn_sdwan.ko").write_bytes(b"module")
    return build


def run_install(*args, env=None):
    return subprocess.run([INSTALL, *args], capture_output=True, text=True,
                          env=dict(os.environ, **(env or {})))


def tree(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            out["/" + os.path.relpath(p, root)] = stat.S_IMODE(os.stat(p).st_mode)
    return out


EXPECTED = {
    "/usr/sbin/ornapd": 0o755,
    "/usr/sbin/ornmng": 0o755,
    "/usr/bin/kivorn": 0o755,
    "/usr/bin/ornapctl": 0o755,
    "/usr/sbin/orn-lan": 0o755,
    "/usr/libexec/orn/ornapd-run": 0o755,
    **{f"/usr/libexec/kivorn/{h}": 0o755
       for h in ("sysreboot", "sysreset", "upgrade", "ledon", "ledoff", "ledflash")},
    "/etc/init.d/ornapd": 0o755,
    "/etc/init.d/ornmng": 0o755,
    "/etc/hotplug.d/iface/40-orn": 0o644,
    "/etc/config/orn": 0o644,
    "/etc/modules.d/50-orn-sdwan": 0o644,
    "/lib/modules/5.4.0-test/orn_sdwan.ko": 0o644,
}


def test_install_lays_out_the_firmware_tree(fake_build, tmp_path):
    dest = tmp_path / "root"
    res = run_install(f"DESTDIR={dest}", f"BUILD={fake_build}", "KVER=5.4.0-test")
    assert res.returncode == 0, res.stderr
    # exactly these: no simulator, interposer or anything else of the build
    assert tree(dest) == EXPECTED
    assert (dest / "usr/sbin/ornapd").read_text() == "#!/bin/sh\necho ornapd\n"
    assert (dest / "etc/init.d/ornapd").read_bytes() == \
        open(os.path.join(FILES, "etc/init.d/ornapd"), "rb").read()
    assert (dest / "etc/modules.d/50-orn-sdwan").read_text().split() == ["orn_sdwan"]


def test_install_takes_its_settings_from_the_environment_as_make_passes_them(fake_build,
                                                                             tmp_path):
    dest = tmp_path / "root"
    res = run_install(env={"DESTDIR": str(dest), "BUILD": str(fake_build),
                           "KVER": "5.4.0-test"})
    assert res.returncode == 0, res.stderr
    assert tree(dest) == EXPECTED


def test_another_prefix_is_written_into_the_scripts(fake_build, tmp_path):
    dest = tmp_path / "root"
    res = run_install(f"DESTDIR={dest}", f"BUILD={fake_build}", "PREFIX=/opt/orn",
                      "KVER=5.4.0-test")
    assert res.returncode == 0, res.stderr
    paths = tree(dest)
    assert "/opt/orn/sbin/ornmng" in paths and "/opt/orn/libexec/kivorn/upgrade" in paths
    assert not any(p.startswith("/usr/") for p in paths)
    init = (dest / "etc/init.d/ornmng").read_text()
    assert "/opt/orn/sbin/ornmng" in init and "/usr/sbin/ornmng" not in init
    assert "/opt/orn/libexec/orn/ornapd-run" in (dest / "etc/init.d/ornapd").read_text()
    wrapper = (dest / "opt/orn/libexec/orn/ornapd-run").read_text()
    assert 'PATH="$PATH:/opt/orn/sbin:/opt/orn/bin:/usr/sbin' in wrapper


def test_install_keeps_the_devices_own_configuration(fake_build, tmp_path):
    dest = tmp_path / "root"
    (dest / "etc/config").mkdir(parents=True)
    (dest / "etc/config/orn").write_text("config ornapd 'agent'\n\toption port '9000'\n")
    assert run_install(f"DESTDIR={dest}", f"BUILD={fake_build}", "KVER=x").returncode == 0
    assert "9000" in (dest / "etc/config/orn").read_text()


def test_without_a_module_nothing_of_it_is_installed(fake_build, tmp_path):
    (fake_build / "kmod" / "orn_sdwan.ko").unlink()
    dest = tmp_path / "root"
    assert run_install(f"DESTDIR={dest}", f"BUILD={fake_build}").returncode == 0
    paths = tree(dest)
    assert not any(p.startswith("/lib/") or "modules.d" in p for p in paths)


@pytest.mark.parametrize("args,msg", [
    (["BUILD=/nonexistent"], "ornapd is missing"),
    (["PREFIX=usr"], "absolute"),
    (["--prefix=/usr"], "usage"),
])
def test_install_refuses_what_it_cannot_do(tmp_path, args, msg):
    dest = tmp_path / "root"
    res = run_install(f"DESTDIR={dest}", *args)
    assert res.returncode != 0
    assert msg in res.stderr
    assert not dest.exists()


def test_a_real_module_goes_under_its_own_kernel_version(tmp_path):
    ko = os.path.join(BUILD, "kmod", "orn_sdwan.ko")
    if not os.path.exists(ko) or not shutil.which("modinfo"):
        pytest.skip("the kernel module is not built")
    if not all(os.access(os.path.join(BUILD, "bin", b), os.X_OK) for b in BINARIES):
        pytest.skip("the programs are not built")
    vermagic = subprocess.run(["modinfo", "-F", "vermagic", ko], capture_output=True,
                              text=True).stdout.split()[0]
    dest = tmp_path / "root"
    res = run_install(f"DESTDIR={dest}", f"BUILD={BUILD}")
    assert res.returncode == 0, res.stderr
    assert (dest / "lib/modules" / vermagic / "orn_sdwan.ko").exists()
    assert not [p for p in tree(dest) if "libornsim" in p or "devsim" in p]


def test_the_feed_package_ships_every_file_and_only_existing_ones():
    """openwrt/Makefile installs from files/: a file renamed on one side
    breaks the firmware build or ships a package without it."""
    text = open(os.path.join(SRC, "openwrt", "Makefile")).read()
    named = set(re.findall(r"\$\(ORN_FILES\)/(\S+)", text))
    assert named, "no files named"
    for rel in named:
        assert os.path.isfile(os.path.join(FILES, rel)), rel
    shipped = {os.path.relpath(os.path.join(d, n), FILES)
               for d, _, ns in os.walk(FILES) for n in ns}
    # modules.d comes from the kernel package's AUTOLOAD
    assert shipped - named == {"etc/modules.d/50-orn-sdwan"}
    assert "AutoLoad,50,orn_sdwan" in text
    for pkg in ("Package/ornapd", "Package/ornmng", "KernelPackage/orn-sdwan"):
        assert f"define {pkg}\n" in text
