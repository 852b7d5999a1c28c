"""What a firmware tree takes: the layout of the build's install rules (make
install, the feed package), the feed package's file list, and shellcheck over
every shipped script."""
import os
import re
import shutil
import stat
import subprocess

import pytest

from conftest import BUILD, SRC

FILES = os.path.join(SRC, "files")
BINARIES = ["ornapd", "ornmng", "kivorn", "ornapctl"]


def shipped_scripts():
    """Every shipped file that is a shell script."""
    found = []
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


def run_install(*args, build=BUILD, destdir=None, env=None):
    """cmake --install of BUILD, as make install and the feed package run it
    (with --prefix, /usr unless ARGS name another)."""
    env = dict(os.environ, **(env or {}))
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    if "--prefix" not in args:
        args = ("--prefix", "/usr") + args
    return subprocess.run(["cmake", "--install", str(build), *args], capture_output=True,
                          text=True, env=env)


def tree(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for n in names:
            p = os.path.join(dirpath, n)
            out["/" + os.path.relpath(p, root)] = stat.S_IMODE(os.stat(p).st_mode)
    return out


PROGRAMS = {
    "/usr/sbin/ornapd": 0o755,
    "/usr/sbin/ornmng": 0o755,
    "/usr/bin/kivorn": 0o755,
    "/usr/bin/ornapctl": 0o755,
}
AGENT = {
    "/usr/sbin/ornapd": 0o755,
    "/usr/bin/ornapctl": 0o755,
    "/usr/sbin/orn-lan": 0o755,
    "/usr/libexec/orn/ornapd-run": 0o755,
    "/etc/init.d/ornapd": 0o755,
    "/etc/hotplug.d/iface/40-orn": 0o644,
    "/etc/config/orn": 0o644,
}
MNG = {
    "/usr/sbin/ornmng": 0o755,
    "/usr/bin/kivorn": 0o755,
    **{f"/usr/libexec/kivorn/{h}": 0o755
       for h in ("sysreboot", "sysreset", "upgrade", "ledon", "ledoff", "ledflash")},
    "/etc/init.d/ornmng": 0o755,
}
KMOD = {
    "/etc/modules.d/50-orn-sdwan": 0o644,
    "/lib/modules/5.4.0-test/orn_sdwan.ko": 0o644,
}

needs_programs = pytest.mark.skipif(
    not all(os.access(os.path.join(BUILD, "bin", b), os.X_OK) for b in BINARIES),
    reason="the programs are not built")


@needs_programs
def test_install_lays_out_the_firmware_tree(tmp_path):
    dest = tmp_path / "root"
    res = run_install(destdir=dest, env={"KVER": "5.4.0-test"})
    assert res.returncode == 0, res.stderr
    paths = tree(dest)
    # exactly these: no simulator, interposer, peer or anything else of the build
    want = {**AGENT, **MNG}
    if os.path.exists(os.path.join(BUILD, "kmod", "orn_sdwan.ko")):
        want.update(KMOD)
    assert paths == want
    for path in PROGRAMS:
        name = os.path.basename(path)
        assert (dest / path[1:]).read_bytes() == \
            open(os.path.join(BUILD, "bin", name), "rb").read(), name
    # under /usr the shipped scripts go as they are
    for rel in ("etc/init.d/ornapd", "usr/libexec/kivorn/upgrade", "usr/sbin/orn-lan"):
        assert (dest / rel).read_bytes() == open(os.path.join(FILES, rel), "rb").read(), rel


@needs_programs
@pytest.mark.parametrize("component,want", [("ornapd", AGENT), ("ornmng", MNG)])
def test_each_package_takes_only_its_own_files(tmp_path, component, want):
    dest = tmp_path / "root"
    res = run_install("--component", component, destdir=dest)
    assert res.returncode == 0, res.stderr
    assert tree(dest) == want


@needs_programs
def test_another_prefix_is_written_into_the_scripts(tmp_path):
    dest = tmp_path / "root"
    res = run_install("--prefix", "/opt/orn", destdir=dest, env={"KVER": "5.4.0-test"})
    assert res.returncode == 0, res.stderr
    paths = tree(dest)
    assert "/opt/orn/sbin/ornmng" in paths and "/opt/orn/libexec/kivorn/upgrade" in paths
    assert not any(p.startswith("/usr/") for p in paths)
    init = (dest / "etc/init.d/ornmng").read_text()
    assert "/opt/orn/sbin/ornmng" in init and "/usr/sbin/ornmng" not in init
    assert "/opt/orn/libexec/orn/ornapd-run" in (dest / "etc/init.d/ornapd").read_text()
    wrapper = (dest / "opt/orn/libexec/orn/ornapd-run").read_text()
    assert 'PATH="$PATH:/opt/orn/sbin:/opt/orn/bin:/usr/sbin' in wrapper


@needs_programs
def test_install_keeps_the_devices_own_configuration(tmp_path):
    dest = tmp_path / "root"
    (dest / "etc/config").mkdir(parents=True)
    (dest / "etc/config/orn").write_text("config ornapd 'agent'\n\toption port '9000'\n")
    assert run_install("--component", "ornapd", destdir=dest).returncode == 0
    assert "9000" in (dest / "etc/config/orn").read_text()


@needs_programs
def test_make_install_takes_destdir_prefix_and_kver(tmp_path):
    dest = tmp_path / "root"
    # the install command make runs once the build is done (make -n: the
    # build itself is not redone under the running tests)
    plan = subprocess.run(["make", "-n", "-s", "-C", SRC, "install", f"BUILD={BUILD}",
                           f"DESTDIR={dest}", "PREFIX=/opt/orn", "KVER=5.4.0-test"],
                          capture_output=True, text=True)
    [cmd] = [line for line in plan.stdout.splitlines() if "cmake --install" in line]
    res = subprocess.run(["sh", "-c", cmd], capture_output=True, text=True)
    assert res.returncode == 0, res.stdout + res.stderr
    paths = tree(dest)
    assert "/opt/orn/sbin/ornapd" in paths and "/etc/init.d/ornmng" in paths
    if os.path.exists(os.path.join(BUILD, "kmod", "orn_sdwan.ko")):
        assert "/lib/modules/5.4.0-test/orn_sdwan.ko" in paths


@pytest.mark.parametrize("args,build,msg", [
    ([], "/nonexistent", "/nonexistent"),
    (["--prefix", "usr"], BUILD, "absolute"),
])
def test_install_refuses_what_it_cannot_do(tmp_path, args, build, msg):
    dest = tmp_path / "root"
    res = run_install(*args, build=build, destdir=dest)
    assert res.returncode != 0
    assert msg in res.stdout + res.stderr
    assert not dest.exists()


def test_a_real_module_goes_under_its_own_kernel_version(tmp_path):
    ko = os.path.join(BUILD, "kmod", "orn_sdwan.ko")
    if not os.path.exists(ko) or not shutil.which("modinfo"):
        pytest.skip("the kernel module is not built")
    vermagic = subprocess.run(["modinfo", "-F", "vermagic", ko], capture_output=True,
                              text=True).stdout.split()[0]
    dest = tmp_path / "root"
    res = run_install("--component", "kmod", destdir=dest)
    assert res.returncode == 0, res.stderr
    assert tree(dest) == {f"/lib/modules/{vermagic}/orn_sdwan.ko": 0o644,
                          "/etc/modules.d/50-orn-sdwan": 0o644}


def test_the_feed_package_ships_every_file_and_only_existing_ones():
    """The install rules name the files of files/ and the feed package runs
    them per package: a file renamed on one side breaks the firmware build
    or ships a package without it."""
    rules = open(os.path.join(SRC, "cmake", "install.cmake")).read()
    named = set(re.findall(r"\b((?:etc|usr)/[\w./-]+)", rules))
    named |= {f"usr/libexec/kivorn/{h}" for h in re.search(
        r"foreach\(hook ([\w ]+)\)", rules).group(1).split()}
    named = {n for n in named if "${" not in n and not n.endswith("/")}
    for rel in named:
        assert os.path.isfile(os.path.join(FILES, rel)), rel
    shipped = {os.path.relpath(os.path.join(d, n), FILES)
               for d, _, ns in os.walk(FILES) for n in ns}
    assert shipped == named
    feed = open(os.path.join(SRC, "openwrt", "Makefile")).read()
    # the feed's kernel package makes its own modules.d entry
    assert "AutoLoad,50,orn_sdwan" in feed
    assert "cmake --install $(ORN_BUILD) \\\n\t\t--component $(1)" in feed
    for pkg in ("ornapd", "ornmng"):
        body = feed.split(f"define Package/{pkg}/install\n")[1].split("endef")[0]
        assert f"$(call Orn/Install,{pkg},$(1))" in body, pkg
    for pkg in ("Package/ornapd", "Package/ornmng", "KernelPackage/orn-sdwan"):
        assert f"define {pkg}\n" in feed
