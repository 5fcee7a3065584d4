#!/usr/bin/env python3
"""Runs every benchmark of the package side by side and prints one table of ratios.

    run_bench.py --build BUILD_DIR [--work DIR] [--only line,session,batch,memory,news] [--quick]
                 [--use2vel-today PROGRAM]

The line figures run through bench/pacing_relay (a paced line between two TCP endpoints),
netcall against citnode and lrzsz's sx against rx -c, all at the same time; the batch figures
run bench/batch_run, use2vel and cp on generated boards; memory is read from /usr/bin/time -v;
the news figures (news_bench.py) set newsfetch beside Debian's suck on a private INN.
"""

import argparse
import json
import math
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen  # noqa: E402
import news_bench  # noqa: E402

# --------------------------------------------------------------------------------------------
# Programs and helpers

class Bins:
    def __init__(self, build):
        b = os.path.abspath(build)
        self.netcall = b + "/netcall/netcall"
        self.use2vel = b + "/use2vel/use2vel"
        self.netedit = b + "/netedit/netedit"
        self.newsfetch = b + "/newsfetch/newsfetch"
        self.citnode = b + "/tools/citnode/citnode"
        self.mkboard = b + "/tools/mkboard/mkboard"
        self.relay = b + "/bench/pacing_relay"
        self.sockexec = b + "/bench/sockexec"
        self.batch = b + "/bench/batch_run"
        for p in vars(self).values():
            if not os.access(p, os.X_OK):
                sys.exit("bench: %s is missing; build it first" % p)


def wait_file(path, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read().strip()
            if text:
                return text
        time.sleep(0.02)
    raise RuntimeError("bench: %s did not appear" % path)


def peak_rss_kib(time_output):
    with open(time_output) as f:
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", f.read())
    return int(m.group(1)) if m else None


def log(*args):
    print("bench:", *args, file=sys.stderr, flush=True)


# --------------------------------------------------------------------------------------------
# Line traces: find the data blocks of a transfer and the time it took

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else (crc << 1)
            crc &= 0xFFFF
    return crc


def read_trace(path):
    a, b = [], []
    with open(path) as f:
        for line in f:
            d, t, byte = line.split()
            (a if d == "a" else b).append((int(t), int(byte)))
    return a, b


def transfer_window(data, reverse, byte_us, delay_us):
    """The longest run of consecutive XMODEM data blocks in `data` (a list of (us, byte)):
    (blocks, repeats, start_us, end_us), start when the run's first byte (or its SYN pair)
    began on the line, end when the first answer after its last byte reached the sender."""
    raw = bytes(b for _, b in data)
    frames = []
    i = 0
    while i + 133 <= len(raw):
        if raw[i] == 1 and raw[i + 1] == 255 - raw[i + 2] and \
                crc16(raw[i + 3:i + 131]) == (raw[i + 131] << 8 | raw[i + 132]):
            frames.append((i, raw[i + 1]))
            i += 133
        else:
            i += 1
    def same(x, y):  # a block sent again after a lost answer carries the same data
        return raw[x[0] + 3:x[0] + 131] == raw[y[0] + 3:y[0] + 131]

    best, run = [], []
    for f in frames:
        # Blocks of one transfer follow each other directly (WXMODEM puts SYN SYN between);
        # anything else between them, an EOT above all, ends the transfer.
        joined = run and all(c == 0x16 for c in raw[run[-1][0] + 133:f[0]]) and f[0] - run[-1][0] - 133 <= 2
        if run and not (joined and (f[1] == (run[-1][1] + 1) % 256 or (f[1] == run[-1][1] and same(f, run[-1])))):
            run = []
        if not run and f[1] != 1:
            continue
        run.append(f)
        if len(run) > len(best):
            best = list(run)
    if not best:
        return None
    first = best[0][0]
    if first >= 2 and raw[first - 2] == 0x16 and raw[first - 1] == 0x16:
        first -= 2
    start = data[first][0] - byte_us - delay_us
    last_byte_at = data[best[-1][0] + 132][0]
    end = next((t for t, _ in reverse if t >= last_byte_at), None)
    if end is None:
        return None
    repeats = sum(1 for x, y in zip(best, best[1:]) if x[1] == y[1])
    # The whole room: from the request block before the data (the frame just before the run)
    # to the answer to the EOT that follows the data.
    whole = None
    before = [f for f in frames if f[0] < best[0][0]]
    eot = raw.find(b"\x04", best[-1][0] + 133)
    if before and eot >= 0:
        eot_at = data[eot][0]
        answered = next((t for t, _ in reverse if t >= eot_at), None)
        if answered is not None:
            whole = (data[before[-1][0]][0] - byte_us - delay_us, answered)
    return len(best) - repeats, repeats, start, end, whole


def ceiling(bps, wx, delay_ms, blocks, payload, pause_after_header_ms, pause_after_start_ms):
    """The best fraction of the line rate a receiver with these fixed pauses leaves, for a
    transfer of `blocks` blocks carrying `payload` bytes: every block is its bytes, the answer's
    byte and the delay both ways; the receiver reads a block's first byte, pauses (the rest of
    the block keeps arriving meanwhile) and is ready no earlier than the block's end. The first
    block also waits for the receiver's pause after its start letter (C or W), which the sender
    answers at once."""
    bt = 10000.0 / bps  # ms a byte
    block = 133 + (2 if wx else 0)
    head = 1 if pause_after_header_ms else 0
    ready = max(block * bt, head * bt + pause_after_header_ms)
    cycle = ready + bt + 2 * delay_ms
    # Times from the moment block 1 begins on the line; the start letter began bt + delay before.
    first = max(-bt - delay_ms + pause_after_start_ms + pause_after_header_ms,
                block * bt + delay_ms, bt + delay_ms + pause_after_header_ms) + bt + delay_ms
    total = first + (blocks - 1) * cycle
    return payload * bt / total


# --------------------------------------------------------------------------------------------
# 1. Line efficiency

PAYLOAD = {2400: 16 * 1024, 9600: 64 * 1024}
MESSAGES_PER_ROOM = 16


def spool_calibrated_board(bins, directory, payload, bps):
    """A board whose Lobby spools to about `payload` bytes for node 0 (Citadel Bench)."""
    body = payload // MESSAGES_PER_ROOM - 70
    for _ in range(3):
        shutil.rmtree(directory, ignore_errors=True)
        desc = gen.board_description(
            [("Lobby", 1, [(MESSAGES_PER_ROOM, body)]), ("Mail", 0, []), ("SYSTEM", 0, [])],
            [(gen.NODE_NAME, gen.NODE_PHONE, bps, ["Lobby"])])
        gen.make_board(bins.mkboard, directory, desc)
        subprocess.run([bins.batch, "spool", directory], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(directory + "/TMP/SPOOL000.000", "rb") as f:
            size = len(f.read().replace(b"\r\n", b"\n"))
        os.remove(directory + "/TMP/SPOOL000.000")
        if size == payload:
            break
        body += (payload - size) // MESSAGES_PER_ROOM
    return directory


def netcall_call(bins, work, name, bps, protocol, delay_ms, payload, relay=True, board=None,
                 node_rooms=None, node_args=()):
    """One whole call of netcall to citnode, through the relay when `relay`. Returns a dict."""
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d + "/rooms")
    if board is None:
        board = spool_calibrated_board(bins, d + "/board", payload, bps)
    if node_rooms is None and payload:
        node_rooms = {"Lobby": gen.citadel_room("Lobby", payload, MESSAGES_PER_ROOM)}
    for room, data in (node_rooms or {}).items():
        with open(d + "/rooms/" + room, "wb") as f:
            f.write(data)
    node = subprocess.Popen([bins.citnode, "--listen", "0", "--port-file", d + "/cport",
                             "--rooms", d + "/rooms", "--out", d + "/recv",
                             "--transcript", d + "/transcript", "--quiet",
                             "--accept-timeout", "120", "--timeout", "60"] + list(node_args),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    target = "127.0.0.1:" + wait_file(d + "/cport")
    relay_proc = None
    if relay:
        relay_proc = subprocess.Popen([bins.relay, "--listen", "0", "--port-file", d + "/rport",
                                       "--to", target, "--bps", str(bps), "--delay-ms", str(delay_ms),
                                       "--trace", d + "/trace"])
        target = "127.0.0.1:" + wait_file(d + "/rport")
    with open(d + "/phonebook", "w") as f:
        f.write("%s %s\n" % (gen.NODE_PHONE, target))
    env = dict(os.environ, VELMORA_COM1="modem", VELMORA_PHONEBOOK=d + "/phonebook",
               VELMORA_PROTOCOL=protocol)
    started = time.monotonic()
    with open(d + "/netcall.out", "wb") as out:
        status = subprocess.run(["/usr/bin/time", "-v", "-o", d + "/time", bins.netcall, "1", str(bps)],
                                cwd=board, env=env, stdout=out, stderr=subprocess.STDOUT).returncode
    wall = time.monotonic() - started
    node_status = node.wait(timeout=120)
    if relay_proc:
        relay_proc.wait(timeout=60)
    result = {"name": name, "status": status, "node_status": node_status, "wall": wall,
              "rss_kib": peak_rss_kib(d + "/time"), "dir": d}
    if relay:
        byte_us = 10_000_000 / bps
        a, b = read_trace(d + "/trace")
        sent = transfer_window(a, b, byte_us, delay_ms * 1000)
        received = transfer_window(b, a, byte_us, delay_ms * 1000)
        sent_payload = os.path.getsize(d + "/recv/Lobby") if os.path.exists(d + "/recv/Lobby") else 0
        result["send"] = window_figures(sent, sent_payload, bps)
        result["receive"] = window_figures(received, payload, bps)
    return result


def window_figures(window, payload, bps):
    if not window or not payload:
        return None
    blocks, repeats, start, end, whole = window
    seconds = (end - start) / 1e6
    figures = {"payload": payload, "blocks": blocks, "repeats": repeats, "seconds": seconds,
               "efficiency": payload / seconds / (bps / 10)}
    if whole:
        figures["whole_seconds"] = (whole[1] - whole[0]) / 1e6
        figures["whole_efficiency"] = payload / figures["whole_seconds"] / (bps / 10)
    return figures


def lrzsz_transfer(bins, work, name, bps, delay_ms, payload):
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    with open(d + "/room", "wb") as f:
        f.write(gen.citadel_room("Lobby", payload, MESSAGES_PER_ROOM))
    rx = subprocess.Popen([bins.sockexec, "--listen", "0", d + "/xport", "--", "rx", "-c", "-q",
                           "received"], cwd=d, stderr=subprocess.DEVNULL)
    relay = subprocess.Popen([bins.relay, "--listen", "0", "--port-file", d + "/rport",
                              "--to", "127.0.0.1:" + wait_file(d + "/xport"), "--bps", str(bps),
                              "--delay-ms", str(delay_ms), "--trace", d + "/trace"])
    port = wait_file(d + "/rport")
    sx = subprocess.run([bins.sockexec, "--connect", "127.0.0.1:" + port, "--", "sx", "-q",
                         "room"], cwd=d, stderr=subprocess.DEVNULL)
    rx_status = rx.wait(timeout=120)
    relay.wait(timeout=60)
    a, b = read_trace(d + "/trace")
    window = transfer_window(a, b, 10_000_000 / bps, delay_ms * 1000)
    ok = sx.returncode == 0 and rx_status == 0
    return {"name": name, "ok": ok, "send": window_figures(window, payload, bps)}


def line_cases():
    cases = []
    for bps in (2400, 9600):
        for protocol in ("xmodem", "wxmodem"):
            cases.append(("netcall", "netcall-%d-%s" % (bps, protocol), bps, protocol, 0))
        cases.append(("lrzsz", "lrzsz-%d" % bps, bps, "xmodem", 0))
    # The same with a delay each way, as on a long-distance line.
    cases.append(("netcall", "netcall-2400-xmodem-delay", 2400, "xmodem", 50))
    cases.append(("lrzsz", "lrzsz-2400-delay", 2400, "xmodem", 50))
    return cases


# --------------------------------------------------------------------------------------------
# 2. Session overhead: a call that moves no message, beside the pauses the protocol prescribes

# netcall's full-length pauses in a call with no net room and a node with nothing to send:
PRESCRIBED_PAUSES = [
    ("carrier detected", 1.0),
    ("stabilisation, first attempt", 1.0),
    ("I.D., try 0 (the answer cannot be there yet when the block has just gone out)", 1.0),
    ("I.D., try 1 (sees the ACK)", 1.0),
    ("receiving pass: after ACK ACK", 2.0),
    ("receiving pass: before the request is read", 0.5),
    ("after the end block", 1.0),
    ("hang-up at the end of the call", 2.0),
    ("hang-up after the schedule's rotation", 2.0),
]


def session_overhead(bins, work, repeats):
    d = os.path.join(work, "session")
    os.makedirs(d, exist_ok=True)
    desc = gen.board_description(gen.standard_rooms([]), [(gen.NODE_NAME, gen.NODE_PHONE, 9600, [])])
    walls, rss = [], []
    for i in range(repeats):
        board = d + "/board%d" % i
        shutil.rmtree(board, ignore_errors=True)
        gen.make_board(bins.mkboard, board, desc)
        r = netcall_call(bins, d, "call%d" % i, 9600, "xmodem", 0, 0, relay=False, board=board,
                         node_rooms={})
        if r["status"] != 0 or r["node_status"] != 0:
            raise RuntimeError("bench: the empty call failed, see " + r["dir"])
        walls.append(r["wall"])
        rss.append(r["rss_kib"])
    return {"walls": walls, "wall": min(walls), "prescribed": sum(p for _, p in PRESCRIBED_PAUSES),
            "rss_kib": max(rss)}


# --------------------------------------------------------------------------------------------
# 3. Batch scaling

# Every system call that names a file or works on a descriptor (strace's %file and %desc),
# sorted into kinds; calls on terminals, pipes, sockets and /dev, /proc or /sys are not the
# programs' file work and are left out.
CALL_KINDS = {"open": ("open", "openat", "openat2", "creat"), "close": ("close",),
              "read": ("read", "pread64", "readv", "preadv", "preadv2"),
              "write": ("write", "pwrite64", "writev", "pwritev", "pwritev2"),
              "stat": ("stat", "lstat", "fstat", "newfstatat", "statx", "access", "faccessat", "faccessat2"),
              "seek": ("lseek",), "sync": ("fsync", "fdatasync", "sync_file_range"),
              "rename": ("rename", "renameat", "renameat2")}
KIND_OF = {call: kind for kind, calls in CALL_KINDS.items() for call in calls}
NOT_FILES = ("/proc/", "/sys/", "pipe:", "socket:", "anon_inode:")


def is_file(target):
    """A path or descriptor of a file: not a device (the RAM file system under /dev/shm is)."""
    if not target or target.startswith(NOT_FILES):
        return False
    return not target.startswith("/dev/") or target.startswith("/dev/shm/")


def strace_counts(argv, cwd, board, env=None):
    """File-related system calls of a run, by kind ("other": unlink, truncate, statfs, fchmod,
    directory reads and the rest), and "all" of them."""
    with tempfile.NamedTemporaryFile(prefix="strace", delete=False) as t:
        out = t.name
    env = dict(env or os.environ, VELMORA_BENCH_NOCOUNT="1")
    subprocess.run(["strace", "-f", "-qq", "-y", "-o", out, "-e", "trace=%file,%desc"] + argv,
                   cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    counts = {kind: 0 for kind in list(CALL_KINDS) + ["other", "all"]}
    pattern = re.compile(r"^\d+\s+(\w+)\((.*)")
    with open(out, errors="replace") as f:
        for line in f:
            m = pattern.match(line)
            if not m or "resumed>" in line:
                continue
            call, rest = m.groups()
            # The file: the descriptor's (strace -y shows it as 7</path>) or the path named.
            fd = re.match(r"-?\d+<([^>]*)>", rest)
            named = re.search(r'"([^"]*)"', rest)
            target = fd.group(1) if fd else (named.group(1) if named else "")
            if not is_file(target):
                continue
            kind = KIND_OF.get(call, "other")
            counts[kind] += 1
            counts["all"] += 1
    os.remove(out)
    return counts


def batch_run(bins, op, board, *extra, setup_only=False):
    """(seconds, messages, argv, scrolls) of one batch_run."""
    argv = [bins.batch, op, board] + [str(e) for e in extra] + (["--setup-only"] if setup_only else [])
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    m = re.search(rb"seconds=([\d.]+) messages=(\d+)", r.stderr)
    return float(m.group(1)), int(m.group(2)), argv, r.stdout.count(b"Scrolling room.")


def cp_seconds(paths, work, at_least=32 << 20):
    """What a plain cp takes for the bytes of these files: the files' bytes repeated into one
    file of at least 32 MiB are copied (best of three, less cp's start on an empty file), and
    the rate is applied to the bytes themselves."""
    chunk = b"".join(open(p, "rb").read() for p in paths) or b"\0"
    source = os.path.join(work, "cp-source")
    with open(source, "wb") as f:
        for _ in range(max(1, at_least // len(chunk))):
            f.write(chunk)
    size = os.path.getsize(source)
    empty = os.path.join(work, "cp-empty")
    open(empty, "w").close()

    def best(path):
        result = None
        for _ in range(3):
            target = os.path.join(work, "cp-target")
            if os.path.exists(target):
                os.remove(target)
            started = time.monotonic()
            subprocess.run(["cp", path, target], check=True)
            took = time.monotonic() - started
            result = took if result is None else min(result, took)
        os.remove(target)
        return result

    rate = size / max(best(source) - best(empty), 1e-6)
    os.remove(source)
    os.remove(empty)
    return len(chunk) / rate


def per_op(counts, base, messages):
    return {k: (counts[k] - base.get(k, 0)) / messages for k in counts}


FULL_ROOM = (560, 200)  # messages and body bytes: just under the scroll limit of a room


def spool_scaling(bins, work, sizes, count_ops=True):
    """Boards of n full rooms, all shared with the node, spooled for it."""
    results = []
    for n in sizes:
        # Rooms 0 to n-1 are full; the mail in room 1 is addressed to the node.
        names = ["Lobby", "Mail", "SYSTEM"] + ["Room%02d" % i for i in range(3, max(n, 3))]
        rooms, extra = [], []
        for i, name in enumerate(names):
            full = i < n
            rooms.append((name, 0 if i == 1 else 1, [FULL_ROOM] if full and i != 1 else []))
        if n > 1:
            body = "x" * (FULL_ROOM[1] - 1)
            extra = ["mail Sysop@%s|Mail %d|%s" % (gen.NODE_NAME, k, body) for k in range(FULL_ROOM[0])]
        board = os.path.join(work, "spool%d" % n)
        shutil.rmtree(board, ignore_errors=True)
        desc = gen.board_description(rooms, [(gen.NODE_NAME, gen.NODE_PHONE, 2400, names)])
        gen.make_board(bins.mkboard, board, desc + "\n".join(extra) + "\n")
        room_files = [os.path.join(board, f) for f in sorted(os.listdir(board)) if f.startswith(("ROOM.", "INDEX."))]

        def clean():
            for f in os.listdir(board + "/TMP"):
                os.remove(board + "/TMP/" + f)

        times = []
        for _ in range(9):  # short runs on a shared machine: the best of several
            clean()
            s, m, argv, scrolls = batch_run(bins, "spool", board)
            times.append(s)
        in_bytes = sum(os.path.getsize(f) for f in room_files)
        spool_bytes = sum(os.path.getsize(board + "/TMP/" + f) for f in os.listdir(board + "/TMP"))
        ops = None
        if count_ops and n == sizes[-1]:
            clean()
            counts = strace_counts(argv, board, board)
            clean()
            base = strace_counts(argv + ["--setup-only"], board, board)
            ops = per_op(counts, base, m)
        clean()
        results.append({"label": "%d rooms, %s messages" % (n, "{:,}".format(m)), "messages": m,
                        "seconds": min(times), "bytes": in_bytes, "cp": cp_seconds(room_files, work),
                        "ops": ops, "prescribed": prescribed_spool(len(names), m, in_bytes, spool_bytes)})
    return results


TRANSLATE_ROOMS = ["Lobby", "Tech", "Chat", "News"]


def translate_scaling(bins, work, sizes, count_ops=True):
    results = []
    for n in sizes:
        board = os.path.join(work, "translate%d" % n)
        shutil.rmtree(board, ignore_errors=True)
        gen.make_board(bins.mkboard, board, gen.board_description(
            gen.standard_rooms(TRANSLATE_ROOMS), [(gen.NODE_NAME, gen.NODE_PHONE, 2400, TRANSLATE_ROOMS)]))
        source = os.path.join(work, "SPOOL.IN.%d" % n)
        gen.spool_in(source, n, TRANSLATE_ROOMS)
        pristine = board + ".pristine"
        shutil.rmtree(pristine, ignore_errors=True)
        shutil.copytree(board, pristine)
        times, m, argv = [], 0, None
        for attempt in range(3 if n < sizes[-1] else 2):
            shutil.rmtree(board)
            shutil.copytree(pristine, board)
            shutil.copy(source, board + "/TMP/SPOOL.IN")
            s, m, argv, scrolls = batch_run(bins, "translate", board)
            times.append(s)
        translate_scrolls = scrolls
        ops = None
        if count_ops and n == sizes[1]:
            shutil.rmtree(board)
            shutil.copytree(pristine, board)
            shutil.copy(source, board + "/TMP/SPOOL.IN")
            counts = strace_counts(argv, board, board)
            shutil.rmtree(board)  # the same start for the run that only reads the board
            shutil.copytree(pristine, board)
            shutil.copy(source, board + "/TMP/SPOOL.IN")
            base = strace_counts(argv + ["--setup-only"], board, board)
            ops = per_op(counts, base, m)
        results.append({"label": "{:,} messages".format(n), "messages": m, "seconds": min(times),
                        "bytes": os.path.getsize(source), "scrolls": translate_scrolls,
                        # Per message: the record and its index entry written to the room files,
                        # which stay open; a free-space query; roomlist rewritten whole (its
                        # status looked at, written beside, flushed, renamed); the progress
                        # mark written in place.
                        "prescribed": prescribed_append(1, 4, 1, os.path.getsize(source), 0, translate_scrolls, m,
                                                        syncs=1, stats=1, others=1),
                        "calls_goal": 15,
                        "cp": cp_seconds([source], work), "ops": ops})
        shutil.rmtree(pristine)
        os.remove(source)
    return results


# The largest transcript is bigger than use2vel's default unpacking limit (32 MiB).
USE2VEL_ENV = dict(os.environ, VELMORA_UNZIP_LIMIT=str(1 << 30))


def use2vel_run(bins, board, time_output=None):
    """(seconds, scrolls) of one use2vel run."""
    argv = [bins.use2vel]
    if time_output:
        argv = ["/usr/bin/time", "-v", "-o", time_output] + argv
    started = time.monotonic()
    r = subprocess.run(argv, cwd=board, env=USE2VEL_ENV, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                       check=True)
    took = time.monotonic() - started
    return took, r.stdout.count(b"Scrolling room.")


def imported(board):
    """The News room's last message number: the articles imported into the fresh room."""
    with open(board + "/roomlist", "rb") as f:
        for line in f.read().decode("latin-1").splitlines():
            fields = line.split(",")
            if fields[0] == "News":
                return int(fields[3])
    return 0


def use2vel_board(bins, work, n):
    board = os.path.join(work, "use2vel%d" % n)
    shutil.rmtree(board, ignore_errors=True)
    gen.make_board(bins.mkboard, board, gen.board_description(
        gen.standard_rooms(["News"]), [], usenet=[("comp.bench.test", "News", 0)]))
    gen.news_transcript(board + "/msgs.tmp", n, "comp.bench.test")
    shutil.copy(board + "/msgs.tmp", board + ".msgs.tmp")  # what use2vel reads, for cp
    subprocess.run(["zip", "-q", "-j", "-m", board + "/msgs.zip", board + "/msgs.tmp"], check=True)
    pristine = board + ".pristine"
    shutil.rmtree(pristine, ignore_errors=True)
    shutil.copytree(board, pristine)
    return board, pristine


def use2vel_scaling(bins, work, sizes, count_ops=True):
    results = []
    for n in sizes:
        board, pristine = use2vel_board(bins, work, n)
        # The bytes use2vel reads: the unpacked transcript.
        transcript = board + ".msgs.tmp"
        size = os.path.getsize(transcript)
        cp = cp_seconds([transcript], work)
        times = []
        for attempt in range(3 if n < sizes[-1] else 2):
            shutil.rmtree(board)
            shutil.copytree(pristine, board)
            took, scrolls = use2vel_run(bins, board, board + "/../use2vel%d.time" % n)
            if imported(board) != n:
                raise RuntimeError("bench: use2vel imported %d of %d articles in %s" % (imported(board), n, board))
            times.append(took)
        rss = peak_rss_kib(board + "/../use2vel%d.time" % n)
        ops = None
        if count_ops and n == sizes[1]:
            shutil.rmtree(board)
            shutil.copytree(pristine, board)
            counts = strace_counts([bins.use2vel], board, board, USE2VEL_ENV)
            # The same run on a transcript without articles gives the fixed part.
            empty, empty_pristine = use2vel_board(bins, work, 0)
            base = strace_counts([bins.use2vel], empty, empty, USE2VEL_ENV)
            ops = per_op(counts, base, n)
            shutil.rmtree(empty_pristine)
        zipped = os.path.getsize(pristine + "/msgs.zip")
        results.append({"label": "{:,} articles".format(n), "messages": n, "seconds": min(times),
                        "bytes": size, "cp": cp, "scrolls": scrolls,
                        # unpacking reads the archive and writes the transcript; the import reads it
                        "prescribed": prescribed_append(1, 1, 0, zipped + size, 2 * size, scrolls, n,
                                                        files_read=2, others=1),
                        "calls_goal": 15,
                        "ops": ops, "rss_kib": rss})
        os.remove(transcript)
        shutil.rmtree(pristine)
    return results


def scroll_scaling(bins, work, sizes):
    """Rooms of n messages of 80 body bytes scrolled once; the figure is per message kept."""
    results = []
    for n in sizes:
        board = os.path.join(work, "scroll%d" % n)
        shutil.rmtree(board, ignore_errors=True)
        gen.make_board(bins.mkboard, board, gen.board_description(
            [("Lobby", 1, [(n, 80)]), ("Mail", 0, []), ("SYSTEM", 0, [])], [(gen.NODE_NAME, gen.NODE_PHONE, 2400, [])]))
        pristine = board + ".pristine"
        shutil.rmtree(pristine, ignore_errors=True)
        shutil.copytree(board, pristine)
        times, m, argv = [], 0, None
        for _ in range(3):
            shutil.rmtree(board)
            shutil.copytree(pristine, board)
            s, m, argv, scrolls = batch_run(bins, "scroll", board, 0)
            times.append(s)
        data = os.path.getsize(pristine + "/ROOM.000")
        kept = os.path.getsize(board + "/ROOM.000")
        results.append({"label": "room of {:,}, {:,} kept".format(n, m), "messages": m,
                        "seconds": min(times), "bytes": kept,
                        "cp": cp_seconds([pristine + "/ROOM.000"], work) * kept / data, "ops": None,
                        "data_bytes": data})
        shutil.rmtree(pristine)
    return results


# --------------------------------------------------------------------------------------------
# 4. netedit's memory

def netedit_rss(bins, work, name, nodes, rooms):
    board = os.path.join(work, name)
    shutil.rmtree(board, ignore_errors=True)
    room_list = [("Lobby", 1, []), ("Mail", 0, []), ("SYSTEM", 0, [])] + \
                [("Room%02d" % i, 1, []) for i in range(3, rooms)]
    node_list = [("Node%02d" % i, "555%04d" % i, 2400, [r[0] for r in room_list if r[0] != "SYSTEM"])
                 for i in range(nodes)]
    gen.make_board(bins.mkboard, board, gen.board_description(room_list, node_list, extra=["user Sysop|0"]))
    ours, theirs = socket.socketpair()
    env = dict(os.environ, VELMORA_COM1="fd:%d" % theirs.fileno(), VELMORA_DRIVE_C=board)
    proc = subprocess.Popen(["/usr/bin/time", "-v", "-o", board + ".time", bins.netedit, "e", "2400", "1", "0", "0",
                             "C:\\", "C:\\", "Board", "Operator", "!", "bench", "!", "Lobby", "!"],
                            cwd=board, env=env, pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    theirs.close()
    ours.settimeout(0.2)

    screen = bytearray()

    def drain(seconds):
        end = time.time() + seconds
        while time.time() < end:
            try:
                got = ours.recv(65536)
                if not got:
                    return
                screen.extend(got)
            except socket.timeout:
                pass
            except OSError:
                return

    drain(1.0)
    for key in (b"R", b"\x1b", b"\x1b", b"\x1b"):
        try:
            ours.sendall(key)
        except OSError:
            break
        drain(0.6)
    ours.close()  # the caller hangs up
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    if b"Node" not in screen:
        raise RuntimeError("bench: netedit showed no node list, see " + board)
    return peak_rss_kib(board + ".time")


# --------------------------------------------------------------------------------------------
# The table

def fmt_ratio(value):
    return "%.3f" % value if value is not None else "-"


class Table:
    def __init__(self):
        self.rows = []

    def add(self, section, figure, measured, reference, ratio, goal, met):
        self.rows.append((section, figure, measured, reference, fmt_ratio(ratio), goal,
                          "-" if met is None else ("yes" if met else "NO")))

    def render(self):
        head = ("part", "figure", "measured", "beside", "ratio", "goal", "met")
        widths = [max(len(str(r[i])) for r in self.rows + [head]) for i in range(len(head))]
        lines = ["  ".join(str(c).ljust(w) for c, w in zip(head, widths)),
                 "  ".join("-" * w for w in widths)]
        section = None
        for r in self.rows:
            if section is not None and r[0] != section:
                lines.append("")
            section = r[0]
            lines.append("  ".join(str(c).ljust(w) for c, w in zip(r, widths)).rstrip())
        return "\n".join(lines)


def line_rows(table, results):
    by = {r["name"]: r for r in results}
    for bps in (2400, 9600):
        for suffix, delay in (("", 0), ("-delay", 50)):
            lr = by.get("lrzsz-%d%s" % (bps, suffix))
            lz = lr["send"]["efficiency"] if lr and lr.get("send") else None
            label = "%d bit/s%s" % (bps, ", %d ms each way" % delay if delay else "")
            if lz is not None:
                table.add("line", "lrzsz sx -> rx -c, %s, %d KiB" % (label, PAYLOAD[bps] // 1024),
                          "%.0f B/s" % (lr["send"]["payload"] / lr["send"]["seconds"]),
                          "line %d B/s" % (bps // 10), lz, "(reference)", None)
            for protocol in ("xmodem", "wxmodem"):
                r = by.get("netcall-%d-%s%s" % (bps, protocol, suffix))
                if not r:
                    continue
                wx = protocol == "wxmodem"
                pname = "WXMODEM" if wx else "XMODEM-CRC"
                s, v = r.get("send"), r.get("receive")
                if s:
                    # With a delay each way no stop-and-wait protocol reaches 0.90 (the framing
                    # ceiling beside it says how far it can): there lrzsz is the measure.
                    table.add("line", "netcall sends, data blocks, %s, %s" % (pname, label),
                              "%.0f B/s" % (s["payload"] / s["seconds"]),
                              "line %d B/s, framing %.3f" % (bps // 10, ceiling(bps, wx, delay, s["blocks"], s["payload"], 0, 0)),
                              s["efficiency"], "-" if delay else ">= 0.90", None if delay else s["efficiency"] >= 0.90)
                    if s.get("whole_efficiency"):
                        table.add("line", "  the whole room, request to the EOT's ACK",
                                  "%.0f B/s" % (s["payload"] / s["whole_seconds"]),
                                  "line %d B/s" % (bps // 10), s["whole_efficiency"], "-", None)
                    if lz:
                        table.add("line", "  netcall / lrzsz, sending %s, %s" % (pname, label),
                                  "%.3f" % s["efficiency"], "%.3f" % lz, s["efficiency"] / lz, ">= 0.95",
                                  s["efficiency"] / lz >= 0.95)
                else:
                    table.add("line", "netcall sends, %s, %s" % (pname, label), "failed", r["dir"], None,
                              ">= 0.90", False)
                if v:
                    # netcall pauses 1 s after its start letter, 30 ms after each block's first
                    # byte and, in WXMODEM, 30 ms more after the SYN pair's end.
                    c = ceiling(bps, wx, delay, v["blocks"], v["payload"], 60 if wx else 30, 1000)
                    table.add("line", "netcall receives, %s, %s" % (pname, label),
                              "%.0f B/s" % (v["payload"] / v["seconds"]), "line %d B/s" % (bps // 10),
                              v["efficiency"], "-", None)
                    table.add("line", "  receiving / ceiling of its fixed pauses",
                              "%.3f" % v["efficiency"], "ceiling %.3f" % c, v["efficiency"] / c, ">= 0.95",
                              v["efficiency"] / c >= 0.95)
                    if lz:
                        table.add("line", "  netcall receiving / lrzsz", "%.3f" % v["efficiency"],
                                  "%.3f" % lz, v["efficiency"] / lz, "-", None)
                else:
                    table.add("line", "netcall receives, %s, %s" % (pname, label), "failed", r["dir"], None,
                              ">= 0.95 of ceiling", False)


def batch_rows(table, name, results, unit="message"):
    small, large = results[0], results[-1]
    per_small = small["seconds"] / small["messages"]
    per_large = large["seconds"] / large["messages"]
    for r in results:
        table.add("batch", "%s, %s" % (name, r["label"]),
                  "%.1f us/%s" % (r["seconds"] / r["messages"] * 1e6, unit),
                  "cp %.0f MB/s" % (r["bytes"] / r["cp"] / 1e6),
                  r["cp"] / r["seconds"], "throughput / cp", None)
    ratio = per_large / per_small
    table.add("batch", "  %s: time per %s, largest / smallest" % (name, unit),
              "%.1f us" % (per_large * 1e6), "%.1f us" % (per_small * 1e6), ratio, "<= 1.2", ratio <= 1.2)
    for r in results:
        if r.get("ops"):
            # Every file-related call of the operation beside what the formats demand at the
            # least (the floor), then the kinds the formats fix one by one. A figure meets its
            # goal or it does not: no allowance is made.
            got, floor = r["ops"]["all"], r["prescribed"]["all"]
            limit = r.get("calls_goal")
            kinds = ", ".join("%s %.2f" % (k, r["ops"][k]) for k in list(CALL_KINDS) + ["other"] if r["ops"][k] >= 0.005)
            table.add("batch", "  %s: file-related system calls per %s" % (name, unit), "%.2f" % got,
                      "floor %.2f" % floor, got / floor if floor else None,
                      "<= %d" % limit if limit else "-", got <= limit if limit else None)
            table.add("batch", "    of which " + kinds, "", "", None, "", None)
            # The kinds the formats fix one by one, beside what one message needs of each (the
            # files a run opens once and the reads that find a file's end are left out there):
            # where the excess lies, not goals of their own.
            for kind in ("open", "read", "write", "rename"):
                got = r["ops"][kind]
                want = r["prescribed"][kind]
                table.add("batch", "  %s: %ss per %s" % (name, kind, unit),
                          "%.3f" % got, "formats %.3f" % want, got / want if want else None, "-", None)


BUFFER = 4096  # a buffered file is read and written this much at a time

# A scroll, as the formats demand it: open the data file, create ROOM.TMP, copy the kept part
# through buffers, rename it over the data file, open the room, rebuild the index (read the kept
# part again, write the index beside the old one, flushed to disk, and rename it over), open
# the room again, rewrite roomlist (written beside, flushed, renamed). Every file opened is closed.
SCROLL = {"open": 1 + 1 + 2 + 1 + 2 + 1, "read": 2 * 113634 / BUFFER, "write": 113634 / BUFFER + 1 + 1,
          "rename": 3, "sync": 2}
SCROLL["all"] = 2 * SCROLL["open"] + SCROLL["read"] + SCROLL["write"] + SCROLL["rename"] + SCROLL["sync"]


def prescribed_append(opens, writes, renames, read_bytes, written_bytes, scrolls, messages,
                      files_read=1, syncs=0, stats=0, others=0):
    """Per message: the fixed opens, writes and renames of one append, what reading and writing
    the bytes through buffers takes (each file read to the read that finds its end), and each
    scroll's share; "all" adds the closes of what was opened, the flushes to disk, the looks at
    a file's status and the other calls (a free-space query) the append needs."""
    share = scrolls / messages
    p = {"open": opens + share * SCROLL["open"],
         "read": (math.ceil(read_bytes / BUFFER) + files_read) / messages + share * SCROLL["read"],
         "write": writes + written_bytes / BUFFER / messages + share * SCROLL["write"],
         "rename": renames + share * SCROLL["rename"]}
    p["all"] = (2 * opens + syncs + stats + others + writes + renames + share * SCROLL["all"] +
                p["read"] - share * SCROLL["read"] + written_bytes / BUFFER / messages)
    return p


def prescribed_spool(rooms, messages, room_bytes, spool_bytes):
    """Per message: each room's two files opened, its spool file created and opened again to
    see whether it holds anything (one read); data and index read through buffers, each to
    the read that finds its end, and the spool written through a buffer."""
    p = {"open": 4 * rooms / messages, "read": (room_bytes / BUFFER + 4 * rooms) / messages,
         "write": spool_bytes / BUFFER / messages, "rename": 0}
    p["all"] = 2 * p["open"] + p["read"] + p["write"]
    return p


def unzip_seconds(archive, work):
    """Best of three: unzip of the archive into a fresh directory on the same disk."""
    best = None
    for _ in range(3):
        out = os.path.join(work, "unzipped")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        started = time.monotonic()
        subprocess.run(["unzip", "-q", "-o", archive, "-d", out], check=True)
        took = time.monotonic() - started
        best = took if best is None else min(best, took)
        shutil.rmtree(out)
    return best


def use2vel_on_disk(bins, disk, n, today=None):
    """The n-article import on the work directory's disk (a real one, where a flush reaches
    the device), beside unzip of the same archive, and beside today's use2vel when given."""
    board, pristine = use2vel_board(bins, disk, n)
    runs = []
    for program in [bins.use2vel] + ([today] if today else []):
        times = []
        for _ in range(2 if program == bins.use2vel else 1):  # the slower one once
            shutil.rmtree(board)
            shutil.copytree(pristine, board)
            started = time.monotonic()
            subprocess.run([program], cwd=board, env=USE2VEL_ENV, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, check=True)
            times.append(time.monotonic() - started)
            if imported(board) != n:
                raise RuntimeError("bench: %s imported %d of %d articles" % (program, imported(board), n))
        runs.append(min(times))
    result = {"label": "{:,} articles".format(n), "messages": n, "seconds": runs[0],
              "today": runs[1] if today else None, "unzip": unzip_seconds(pristine + "/msgs.zip", disk)}
    shutil.rmtree(board)
    shutil.rmtree(pristine)
    os.remove(board + ".msgs.tmp")
    return result


def use2vel_disk_rows(table, r):
    table.add("batch", "use2vel import, %s on disk" % r["label"], "%.2f s" % r["seconds"],
              "unzip %.2f s" % r["unzip"], r["seconds"] / r["unzip"], "(context)", None)
    if r["today"]:
        table.add("batch", "  today's use2vel, %s on disk" % r["label"], "%.2f s" % r["today"],
                  "unzip %.2f s" % r["unzip"], r["today"] / r["unzip"], "(context)", None)
        speedup = r["today"] / r["seconds"]
        table.add("batch", "  on disk, today's use2vel / this one", "%.2f s" % r["today"],
                  "%.2f s" % r["seconds"], speedup, ">= 4", speedup >= 4)


def translate_10mb(batch, work):
    """Seconds per message of translating a SPOOL.IN of 10 MB (four shared rooms) with this
    batch_run, on the file system of `work`."""
    board = os.path.join(work, "translate10mb")
    source = board + ".SPOOL.IN"
    if not os.path.exists(board + ".pristine"):
        os.makedirs(work, exist_ok=True)
        gen.make_board(translate_10mb.mkboard, board + ".pristine", gen.board_description(
            gen.standard_rooms(TRANSLATE_ROOMS), [(gen.NODE_NAME, gen.NODE_PHONE, 2400, TRANSLATE_ROOMS)]))
        gen.spool_in(source, 1000, TRANSLATE_ROOMS)
        per = os.path.getsize(source) / 1000
        gen.spool_in(source, int(10e6 / per), TRANSLATE_ROOMS)
    shutil.rmtree(board, ignore_errors=True)
    shutil.copytree(board + ".pristine", board)
    shutil.copy(source, board + "/TMP/SPOOL.IN")
    r = subprocess.run([batch, "translate", board], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    m = re.search(rb"seconds=([\d.]+) messages=(\d+)", r.stderr)
    return float(m.group(1)) / int(m.group(2)), int(m.group(2))


def disk_rows(table, name, disk, ram, unit="message"):
    per_disk = disk["seconds"] / disk["messages"]
    per_ram = ram["seconds"] / ram["messages"]
    table.add("batch", "  %s, %s, on disk beside RAM" % (name, disk["label"]),
              "%.1f us/%s" % (per_disk * 1e6, unit), "%.1f us/%s" % (per_ram * 1e6, unit),
              per_disk / per_ram, "(context)", None)


def run_batch(bins, work, disk, sizes, quick, table, raw, started, use2vel_today=None,
              baseline=None, rows=("spool", "translate", "use2vel", "scroll", "10mb")):
    spool = translate = use2vel = scroll = None
    if "spool" in rows:
        spool = spool_scaling(bins, work, (1, 8, 64) if not quick else (1, 4, 8))
        log("spool done after %.0f s" % (time.monotonic() - started))
    if "translate" in rows:
        translate = translate_scaling(bins, work, sizes)
        log("translation done after %.0f s" % (time.monotonic() - started))
    if "use2vel" in rows:
        use2vel = use2vel_scaling(bins, work, sizes)
        log("use2vel done after %.0f s" % (time.monotonic() - started))
    if "scroll" in rows:
        scroll = scroll_scaling(bins, work, (100, 1000, 10000))
        log("scroll done after %.0f s" % (time.monotonic() - started))
    # The middle size of each once more on the work directory's disk, where every whole-file
    # rewrite is flushed to the disk.
    on_disk = {}
    use2vel_disk = None
    if work != disk:
        if spool:
            on_disk["spool"] = spool_scaling(bins, disk, (8,) if not quick else (4,), count_ops=False)[0]
        if translate:
            on_disk["translate"] = translate_scaling(bins, disk, sizes[1:2], count_ops=False)[0]
        if use2vel:
            on_disk["use2vel"] = use2vel_scaling(bins, disk, sizes[1:2], count_ops=False)[0]
        if scroll:
            on_disk["scroll"] = scroll_scaling(bins, disk, (1000,))[0]
        log("batch on disk done after %.0f s" % (time.monotonic() - started))
        if use2vel:
            use2vel_disk = use2vel_on_disk(bins, disk, sizes[-1], use2vel_today)
            log("use2vel on disk done after %.0f s" % (time.monotonic() - started))
    # A 10 MB SPOOL.IN on disk, and beside it a build of an earlier version when one is given.
    big = before = None
    if "10mb" in rows:
        translate_10mb.mkboard = bins.mkboard
        big, big_messages = translate_10mb(bins.batch, disk)
        before = translate_10mb(baseline + "/bench/batch_run", disk)[0] if baseline else None
        log("10 MB translation on disk done after %.0f s" % (time.monotonic() - started))
    if spool:
        batch_rows(table, "spooling full rooms", spool)
    if "spool" in on_disk:
        disk_rows(table, "spooling full rooms", on_disk["spool"], spool[1])
    if translate:
        batch_rows(table, "translating SPOOL.IN", translate)
    if "translate" in on_disk:
        disk_rows(table, "translating SPOOL.IN", on_disk["translate"], translate[1])
    if big:
        table.add("batch", "  translating a 10 MB SPOOL.IN on disk ({:,} messages)".format(big_messages),
                  "%.1f us/message" % (big * 1e6), "before %.1f us/message" % (before * 1e6) if before else "-",
                  before / big if before else None, ">= 3 times faster" if before else "-",
                  before / big >= 3 if before else None)
    if use2vel:
        batch_rows(table, "use2vel import", use2vel, unit="article")
    if "use2vel" in on_disk:
        disk_rows(table, "use2vel import", on_disk["use2vel"], use2vel[1], unit="article")
    if use2vel_disk:
        use2vel_disk_rows(table, use2vel_disk)
    if scroll:
        batch_rows(table, "room scroll, per message kept", scroll)
    if "scroll" in on_disk:
        disk_rows(table, "room scroll, per message kept", on_disk["scroll"], scroll[1])
    raw["batch"] = {"spool": spool, "translate": translate, "use2vel": use2vel, "scroll": scroll,
                    "on_disk": on_disk, "use2vel_on_disk": use2vel_disk, "translate_10mb": {"us_per_message": big * 1e6, "messages": big_messages,
                                                           "before_us_per_message": before * 1e6 if before else None}
                                         if big else None}


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", required=True)
    p.add_argument("--work")
    p.add_argument("--only", default="line,session,batch,memory,news")
    p.add_argument("--quick", action="store_true", help="small sizes, to try the benchmark itself")
    p.add_argument("--json", help="also write the raw results here")
    p.add_argument("--baseline-build", help="a release build (with -DVELMORA_BENCH=ON) of an earlier "
                   "version: its translation of a 10 MB SPOOL.IN on disk is set beside this one's")
    p.add_argument("--batch-dir", help="where the batch boards go (default: a RAM file system "
                   "when there is one, so that the disk's flushes do not hide what the programs do)")
    p.add_argument("--batch-rows", default="spool,translate,use2vel,scroll,10mb",
                   help="which batch rows to run (a comma-separated subset)")
    p.add_argument("--use2vel-today", help="a use2vel built from an earlier version, to set this one's "
                   "import on disk beside it")
    args = p.parse_args()
    bins = Bins(args.build)
    only = set(args.only.split(","))
    work = args.work or tempfile.mkdtemp(prefix="velmora-bench-")
    os.makedirs(work, exist_ok=True)
    log("working in", work)
    if args.quick:
        PAYLOAD[2400], PAYLOAD[9600] = 2048, 4096
    sizes = (200, 2000, 20000) if args.quick else (1000, 10000, 100000)

    raw = {}
    table = Table()
    started = time.monotonic()

    # The line cases and the empty calls run together: they mostly wait on the paced line.
    line_results, session = [], None
    threads = []
    lock = threading.Lock()
    errors = []

    def run_case(case):
        kind, name, bps, protocol, delay = case
        try:
            if kind == "netcall":
                r = netcall_call(bins, work, name, bps, protocol, delay, PAYLOAD[bps])
            else:
                r = lrzsz_transfer(bins, work, name, bps, delay, PAYLOAD[bps])
            with lock:
                line_results.append(r)
        except Exception as e:  # reported in the table as a failed case
            with lock:
                errors.append("%s: %s" % (name, e))

    if "line" in only:
        for case in line_cases():
            t = threading.Thread(target=run_case, args=(case,))
            t.start()
            threads.append(t)
    session_box = {}

    def run_session():
        try:
            session_box["r"] = session_overhead(bins, work, 1 if args.quick else 3)
        except Exception as e:
            errors.append("session: %s" % e)

    if "session" in only or "memory" in only:
        t = threading.Thread(target=run_session)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    session = session_box.get("r")
    log("line and session figures done after %.0f s" % (time.monotonic() - started))

    if line_results:
        line_rows(table, line_results)
        raw["line"] = line_results
    if session and "session" in only:
        over = session["wall"] - session["prescribed"]
        table.add("session", "call moving no message: wall time", "%.2f s" % session["wall"],
                  "pauses %.1f s" % session["prescribed"], session["wall"] / session["prescribed"], "-", None)
        table.add("session", "  added by the implementation", "%.2f s" % over, "goal 1 s", over / 1.0,
                  "< 1 s", over < 1.0)
        raw["session"] = session

    if "batch" in only:
        batch_dir = args.batch_dir
        if not batch_dir and os.path.isdir("/dev/shm") and shutil.disk_usage("/dev/shm").free > (2 << 30):
            batch_dir = tempfile.mkdtemp(prefix="velmora-bench-", dir="/dev/shm")
        batch_dir = batch_dir or work
        os.makedirs(batch_dir, exist_ok=True)
        log("batch boards in", batch_dir)
        try:
            run_batch(bins, batch_dir, work, sizes, args.quick, table, raw, started, args.use2vel_today,
                      args.baseline_build, tuple(args.batch_rows.split(",")))
        finally:
            if batch_dir != work and not args.batch_dir:
                shutil.rmtree(batch_dir, ignore_errors=True)

    if "memory" in only:
        rows = []
        if session:
            rows.append(("netcall", "call moving no message", session["rss_kib"]))
        big = [r for r in line_results if r["name"] == "netcall-9600-xmodem"]
        if big:
            rows.append(("netcall", "64 KiB each way at 9600 bit/s", big[0]["rss_kib"]))
        if "batch" in raw and raw["batch"]["use2vel"]:
            u = raw["batch"]["use2vel"]
            rows.append(("use2vel", u[0]["label"], u[0]["rss_kib"]))
            rows.append(("use2vel", u[-1]["label"], u[-1]["rss_kib"]))
        else:
            for n, tag in ((sizes[0], "small"), (sizes[-1], "large")):
                board, pristine = use2vel_board(bins, work, n)
                use2vel_run(bins, board, work + "/u-%s.time" % tag)
                shutil.rmtree(pristine)
                rows.append(("use2vel", "{:,} articles".format(n), peak_rss_kib(work + "/u-%s.time" % tag)))
        rows.append(("netedit", "1 node, 4 rooms", netedit_rss(bins, work, "netedit-small", 1, 4)))
        rows.append(("netedit", "20 nodes, 64 rooms", netedit_rss(bins, work, "netedit-large", 20, 64)))
        for program in ("netcall", "use2vel", "netedit"):
            mine = [r for r in rows if r[0] == program and r[2]]
            for _, case, kib in mine:
                table.add("memory", "%s peak RSS, %s" % (program, case), "%.2f MiB" % (kib / 1024),
                          "limit 8 MiB", kib / 8192, "< 1", kib < 8192)
            if len(mine) == 2:
                ratio = mine[1][2] / mine[0][2]
                table.add("memory", "  %s largest / smallest" % program, "%d KiB" % mine[1][2],
                          "%d KiB" % mine[0][2], ratio, "within 10 %", abs(ratio - 1) <= 0.10)
        raw["memory"] = rows

    if "news" in only:
        try:
            raw["news"] = news_bench.run_news(bins, work, args.quick, table)
        except Exception as e:  # no INN or suck here: said, and the other figures stand
            errors.append("news: %s" % e)

    print()
    print(table.render())
    print()
    print("(%.0f s in all; work files in %s)" % (time.monotonic() - started, work))
    for e in errors:
        print("failed:", e)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(raw, f, indent=1, default=str)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
