"""Tasks from sacsim: the command runs through the shell, its answer comes
back in the next heartbeat, the header magic is kept."""
import os
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "agent_sac"))
from conftest import TIME_SCALE, wait_for  # noqa: E402
import saclib  # noqa: E402
from saclib import log_lines, rx  # noqa: E402

pytestmark = pytest.mark.skipif(not saclib.folder_built("sac"), reason="agent/sac not built")

T = 20 * TIME_SCALE
SIP = "[sac]\nsip=192.168.1.2\n"


def running(device_factory, args="-d 1 -p 5247 -h 2 -t 100", **kw):
    dev = saclib.make_device(device_factory, crb=SIP, **kw)
    saclib.start_sacsim(dev, "--discovery", "ignore")
    saclib.start_agent(dev, args)
    wait_for(lambda: saclib.state(dev) == "RUN", timeout=T)
    # sacsim learns the agent from its discovery broadcast
    wait_for(lambda: rx(dev, "disreq"), timeout=T)
    return dev


def answers(dev):
    return rx(dev, "task")


def test_task_runs_and_answer_arrives_with_the_new_magic(device_factory):
    dev = running(device_factory)
    reply = saclib.sacsim_send(dev, "taskx magic=42 -- echo hello world")
    assert reply[0].startswith("ok"), reply
    wait_for(lambda: answers(dev), timeout=T)
    a = answers(dev)[0]
    assert a["errors"] == [] and a["text"] == "hello world\n"
    assert a["apid"] == 1 and a["length"] == len("hello world\n") + 1
    assert a["hdr"]["cfg"] == 42
    assert any("recv task:apid=1 taskid=" in m and "cmds=echo hello world" in m
               for m in log_lines(dev, "recv task:"))
    # The settings store keeps the magic for the next start.
    wait_for(lambda: "magic=42" in (dev.root / "etc/config/orncrb.ini").read_text(), timeout=T)
    assert "cfg=42," in saclib.dump(dev)


@pytest.mark.parametrize("fields,cmd", [
    ("cmdlen=0", "echo a"),
    ("cmdlen=20 nul=0 pad=7", "echo aaaaaaaaaaaaaaa"[:7]),   # 27 bytes: 27 < 20 + 8
    ("cmdlen=20 nul=0", "echo aaaaaaaaaaaaaaa"),          # 20 characters, no NUL within
])
def test_malformed_request_answers_bad_cmdlen_and_keeps_magic(device_factory, fields, cmd):
    dev = running(device_factory)
    saclib.sacsim_send(dev, f"taskx magic=7 {fields} -- {cmd}")
    wait_for(lambda: answers(dev), timeout=T)
    assert answers(dev)[0]["text"] == "bad cmdlen"
    assert "cfg=0," in saclib.dump(dev)


def test_cmdlen_that_counts_the_nul_runs(device_factory):
    dev = running(device_factory)
    saclib.sacsim_send(dev, "taskx cmdlen=21 -- echo aaaaaaaaaaaaaaa")
    wait_for(lambda: answers(dev), timeout=T)
    assert answers(dev)[0]["text"] == "aaaaaaaaaaaaaaa\n"


def test_long_output_is_cut_to_119_characters(device_factory):
    dev = running(device_factory)
    saclib.sacsim_send(dev, "task printf '%0200d' 0")
    wait_for(lambda: answers(dev), timeout=T)
    a = answers(dev)[0]
    assert a["text"] == "0" * 119 and a["length"] == 120 and a["hdr"]["len"] == 128


def test_second_task_before_the_heartbeat_replaces_the_first(device_factory):
    # no heartbeat between the two tasks, however long they take to send
    dev = running(device_factory, args="-d 1 -p 5247 -h %d -t 100" % (30 * TIME_SCALE))
    first = saclib.sacsim_send(dev, "task echo first")[0]
    second = saclib.sacsim_send(dev, "task echo second")[0]
    wait_for(lambda: answers(dev), timeout=T)
    time.sleep(0.5 * TIME_SCALE)
    got = answers(dev)
    assert [a["text"] for a in got] == ["second\n"], (first, second, got)
    assert f"taskid={got[0]['taskid']}" in second


def test_secrets_in_the_task_log_line_are_masked(device_factory):
    dev = running(device_factory)
    saclib.sacsim_send(dev, "task echo key=s3cret WPAPSK=abc >/dev/null; echo ran")
    wait_for(lambda: answers(dev), timeout=T)
    assert answers(dev)[0]["text"] == "ran\n"
    lines = log_lines(dev, "recv task:")
    assert lines and all("s3cret" not in m and "abc" not in m for m in lines), lines
    assert "key=******** WPAPSK=********" in lines[0]


def test_task_before_run_is_dropped(device_factory):
    dev = saclib.make_device(device_factory)
    saclib.start_sacsim(dev, "--discovery", "ignore")
    saclib.start_agent(dev)
    wait_for(lambda: rx(dev, "disreq"), timeout=T)
    saclib.sacsim_send(dev, "task echo never")
    wait_for(lambda: len(log_lines(dev, "sac lost")) >= 6, timeout=T)
    assert not log_lines(dev, "recv task:")
    assert answers(dev) == []


@pytest.mark.skipif(not (saclib.have_binary("ornmng") and saclib.have_binary("kivorn")),
                    reason="ornmng or kivorn not built")
def test_kivorn_task_against_a_real_ornmng(device_factory):
    dev = running(device_factory)
    dev.spawn("ornmng")
    wait_for(lambda: (dev.tmp / ".ornmng.sock").exists(), timeout=T)
    saclib.sacsim_send(dev, "task kivorn sys show")
    wait_for(lambda: answers(dev), timeout=T)
    text = answers(dev)[0]["text"]
    assert text and not text.startswith("call cmd failed")
    assert text == dev.run("kivorn sys show").stdout[:119]
