"""News figures: newsfetch beside Debian's suck on the same private INN, and newsfetch's
peak memory for one small and one very large article.

Used by run_bench.py (--only news); needs inn2 and suck (scripts/bench.sh installs them) and
root (INN runs as news).
"""

import os
import random
import shutil
import socket
import subprocess
import threading
import time

import gen

HERE = os.path.dirname(os.path.abspath(__file__))
START_INN = os.path.join(HERE, "..", "tests", "e2e", "newsfetch", "start-inn.sh")
GROUP = "local.test"


def log(*args):
    print("bench:", *args, flush=True)


def read_line(f):
    return f.readline().decode("latin-1").rstrip("\r\n")


def article_text(n, rng):
    """An article of a newsgroup as people write them: a few headers, some quoting, 1-3 KiB."""
    words = ["modem", "board", "room", "net", "call", "node", "baud", "sysop", "message", "the", "a",
             "of", "and", "to", "is", "in", "that", "it", "with", "for"]
    body = []
    for _ in range(rng.randint(10, 40)):
        line = " ".join(rng.choice(words) for _ in range(rng.randint(3, 12)))
        body.append(("> " if rng.random() < 0.2 else "") + line)
    if n % 50 == 0:
        body.append(".")  # a line that needs dot-stuffing
    mid = "<bench%d@velmora.test>" % n
    head = ["Path: feeder", "From: Poster %d <p%d@velmora.test>" % (n % 97, n % 97),
            "Newsgroups: " + GROUP, "Subject: Re: article %d" % n, "Date: 19 Dec 1992 14:03:22 GMT",
            "Message-ID: " + mid]
    return mid, head + [""] + body


class Inn:
    def __init__(self, work):
        self.dir = os.path.join(work, "inn")
        os.makedirs(work, exist_ok=True)
        os.chmod(work, 0o755)
        out = subprocess.run(["bash", START_INN, self.dir], capture_output=True, text=True)
        if out.returncode != 0:
            raise RuntimeError("INN could not be started: " + out.stderr.strip())
        self.feed_port, self.read_port = (int(p) for p in out.stdout.split())

    def stop(self):
        subprocess.run([os.path.join(self.dir, "stop.sh")], capture_output=True)


def timed(argv, cwd, env=None):
    started = time.monotonic()
    out = subprocess.run(argv, cwd=cwd, env=env, capture_output=True, text=True)
    return time.monotonic() - started, out


def news_board(bins, directory):
    shutil.rmtree(directory, ignore_errors=True)
    gen.make_board(bins.mkboard, directory, gen.board_description(gen.standard_rooms(["News"]), [],
                                                                  usenet=[(GROUP, "News", 0)]))


def newsfetch_run(bins, work, name, port, count, window):
    board = os.path.join(work, name)
    news_board(bins, board)
    env = dict(os.environ, VELMORA_NNTP_USER="reader", VELMORA_NNTP_PASS="secret", VELMORA_NNTP_PLAIN_AUTH="1",
               VELMORA_UNZIP_LIMIT=str(1 << 30))
    seconds, out = timed([bins.newsfetch, "-m", str(count), "-w", str(window), "127.0.0.1:%d" % port], board, env)
    if out.returncode != 0 or "%d articles written" % count not in out.stdout:
        raise RuntimeError("newsfetch %s: status %d: %s" % (name, out.returncode, out.stdout[-300:]))
    return seconds


def suck_run(work, name, port, numbers):
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    for d in ("data", "msgs", "tmp"):
        os.makedirs(os.path.join(root, d))
    with open(os.path.join(root, "data", "sucknewsrc"), "w") as f:
        f.write("%s 0\n" % GROUP)
    argv = ["suck", "127.0.0.1:%d" % port, "-dd", "data", "-dm", "msgs", "-dt", "tmp", "-m", "-M", "-q", "-H",
            "-K", "-U", "reader", "-P", "secret"] + (["-n"] if numbers else [])
    seconds, out = timed(argv, root)
    got = len(os.listdir(os.path.join(root, "msgs")))
    return seconds, got, out


class BigArticleServer:
    """A news server of one newsgroup holding one article of `size` bytes, written as it is sent."""

    def __init__(self, size):
        self.size = size
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            conn, _ = self.sock.accept()
            try:
                self.session(conn)
            except OSError:
                pass
            conn.close()

    def session(self, conn):
        f = conn.makefile("rb")
        conn.sendall(b"200 bench server\r\n")
        line_text = (b"x" * 70 + b"\r\n")
        while True:
            words = read_line(f).split()
            if not words:
                return
            verb = words[0].upper()
            if verb == "GROUP":
                conn.sendall(b"211 1 1 1 %s\r\n" % GROUP.encode())
            elif verb == "LISTGROUP":
                conn.sendall(b"211 list\r\n1\r\n.\r\n")
            elif verb == "ARTICLE":
                conn.sendall(b"220 1 <big@velmora.test>\r\nFrom: a@velmora.test\r\nSubject: big\r\n"
                             b"Newsgroups: " + GROUP.encode() + b"\r\n\r\n")
                block = line_text * 1000
                sent = 0
                while sent < self.size:
                    conn.sendall(block)
                    sent += len(block)
                conn.sendall(b".\r\n")
            elif verb == "QUIT":
                conn.sendall(b"205 bye\r\n")
                return
            else:
                conn.sendall(b"500 what\r\n")


def peak_rss(argv, cwd, env):
    out = subprocess.run(["/usr/bin/time", "-v"] + argv, cwd=cwd, env=env, capture_output=True, text=True)
    for line in out.stderr.splitlines():
        if "Maximum resident set size" in line:
            return int(line.split(":")[1]), out
    raise RuntimeError("no peak RSS for %s" % argv[0])


def memory_figures(bins, work, sizes):
    rows = []
    for size, limit in sizes:
        server = BigArticleServer(size)
        board = os.path.join(work, "news-mem-%d-%d" % (size, limit))
        news_board(bins, board)
        env = dict(os.environ, VELMORA_UNZIP_LIMIT=str(limit))
        kib, out = peak_rss([bins.newsfetch, "127.0.0.1:%d" % server.port], board, env)
        kept = "1 articles written" in out.stdout
        rows.append((size, limit, kib, kept))
        shutil.rmtree(board, ignore_errors=True)
    return rows


def run_news(bins, work, quick, table):
    counts = (300, 2000) if quick else (3000, 20000)
    raw = {"fetch": [], "memory": []}
    inn = Inn(os.path.join(work, "news"))
    try:
        fed = 0
        for count in counts:
            log("feeding INN up to %d articles" % count)
            feed_more(inn.feed_port, fed, count)
            fed = count
            one = newsfetch_run(bins, work, "news-fetch-w1-%d" % count, inn.read_port, count, 1)
            piped = newsfetch_run(bins, work, "news-fetch-%d" % count, inn.read_port, count, 32)
            suck_s, suck_got, _ = suck_run(work, "news-suck-%d" % count, inn.read_port, False)
            suckn_s, suckn_got, out = suck_run(work, "news-suckn-%d" % count, inn.read_port, True)
            if suckn_got != count:
                raise RuntimeError("suck -n fetched %d of %d: %s" % (suckn_got, count, out.stderr[-300:]))
            raw["fetch"].append(dict(count=count, newsfetch=piped, one_at_a_time=one, suck=suck_s,
                                     suck_got=suck_got, suck_n=suckn_s))
            table.add("news", "newsfetch, %d articles from INN" % count, "%.2f s" % piped,
                      "suck -n %.2f s" % suckn_s, piped / suckn_s, "<= 1", piped <= suckn_s)
            table.add("news", "  one command at a time (-w 1)", "%.2f s" % one, "suck %.2f s" % suck_s,
                      one / suck_s, "-", None)
    finally:
        inn.stop()
    big = (40 if quick else 300) << 20
    sizes = [(1 << 20, 32 << 20), (big, 1 << 30), (big, 32 << 20)]
    rows = memory_figures(bins, work, sizes)
    raw["memory"] = rows
    small = rows[0][2]
    for size, limit, kib, kept in rows:
        table.add("news", "newsfetch peak RSS, article of %d MiB %s" % (size >> 20, "kept" if kept else
                  "left on the server"), "%.2f MiB" % (kib / 1024), "1 MiB article %.2f MiB" % (small / 1024),
                  kib / small, "within 10 %", kib <= small * 1.10)
    return raw


def feed_more(port, have, want):
    """Feeds articles have+1 .. want (the same articles a fresh feed of `want` would give)."""
    rng = random.Random(1)
    s = socket.create_connection(("127.0.0.1", port))
    f = s.makefile("rb")
    assert read_line(f).startswith("200")
    for n in range(1, want + 1):
        mid, lines = article_text(n, rng)
        if n <= have:
            continue
        s.sendall(("IHAVE %s\r\n" % mid).encode())
        if not read_line(f).startswith("335"):
            raise RuntimeError("INN refused article %d" % n)
        wire = "".join(("." if l.startswith(".") else "") + l + "\r\n" for l in lines) + ".\r\n"
        s.sendall(wire.encode())
        if not read_line(f).startswith("235"):
            raise RuntimeError("INN did not take article %d" % n)
    s.sendall(b"QUIT\r\n")
    s.close()
