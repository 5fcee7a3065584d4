"""Generators for the benchmarks: board descriptions for mkboard, Citadel message files,
an incoming spool file of N messages and a news transcript of N articles."""

import os
import random
import subprocess

TERMINATOR = b"\x80"
NODE_NAME = "Citadel Bench"
NODE_PHONE = "5551234"


def board_description(rooms, nodes=None, max_baud=9600, usenet=None, extra=()):
    """rooms: list of (name, flags, [(count, size[, type])...]); nodes: list of
    (name, phone, baud, [netroom names]). Rooms 1 and 2 must be Mail and SYSTEM."""
    lines = ["board Bench Board", "maxbaud %d" % max_baud, "local Home Base|1234"]
    for name, flags, batches in rooms:
        lines.append("room %s|%d" % (name, flags))
        for batch in batches:
            lines.append("messages " + "|".join(str(v) for v in batch))
    for name, phone, baud, netrooms in nodes or []:
        lines.append("node %s|%s|%d" % (name, phone, baud))
        for room in netrooms:
            lines.append("netroom %s" % room)
    for group, room, last in usenet or []:
        lines.append("usenet %s|%s|%d" % (group, room, last))
    lines.extend(extra)
    return "\n".join(lines) + "\n"


def make_board(mkboard, directory, description):
    os.makedirs(os.path.dirname(directory) or ".", exist_ok=True)
    path = directory + ".desc"
    with open(path, "w") as f:
        f.write(description)
    subprocess.run([mkboard, directory, path], check=True, stdout=subprocess.DEVNULL)


def standard_rooms(shared, batches_of=lambda name: []):
    """Lobby, Mail, SYSTEM and then the rooms named in `shared` (beyond Lobby)."""
    rooms = [("Lobby", 1, batches_of("Lobby")), ("Mail", 0, []), ("SYSTEM", 0, [])]
    for name in shared:
        if name != "Lobby":
            rooms.append((name, 1, batches_of(name)))
    return rooms


def citadel_message(author, room, body, number):
    t = TERMINATOR
    return (b"A" + author.encode() + t + b"D93Dec21" + t + b"C2:05 pm" + t +
            b"N" + NODE_NAME.encode() + t + b"O4321" + t + b"R" + room.encode() + t +
            b"S0 0" + t + b"M" + body + t)


def body_text(size, seed):
    """A message body of `size` bytes: lines of words, ending with a line feed."""
    rng = random.Random(seed)
    words = [b"network", b"room", b"message", b"board", b"modem", b"line", b"Citadel",
             b"node", b"call", b"the", b"a", b"of", b"to", b"and", b"in", b"sysop"]
    out = bytearray()
    line = 0
    while len(out) < size:
        w = rng.choice(words)
        out += w
        line += len(w)
        if line > 64:
            out += b"\n"
            line = 0
        else:
            out += b" "
    out = out[:size]
    if size:
        out[-1:] = b"\n"
    return bytes(out)


def citadel_room(room, total_size, count):
    """A Citadel message file of exactly total_size bytes in `count` messages."""
    head = len(citadel_message("Ann", room, b"", 0))
    per = total_size // count
    parts = []
    for i in range(count):
        size = per if i < count - 1 else total_size - per * (count - 1)
        parts.append(citadel_message("Ann", room, body_text(size - head, i), i))
    data = b"".join(parts)
    assert len(data) == total_size, (len(data), total_size)
    return data


def spool_in(path, count, rooms, body_size=200):
    """SPOOL.IN of `count` messages spread over `rooms` in turn, each file followed by the
    extra terminator the receiving side writes after a room."""
    bodies = [body_text(body_size, i) for i in range(16)]
    with open(path, "wb", buffering=1 << 20) as f:
        per_room = (count + len(rooms) - 1) // len(rooms)
        written = 0
        for r, room in enumerate(rooms):
            n = min(per_room, count - written)
            chunk = []
            for i in range(n):
                body = bodies[i % 16].replace(b"\n", b"\r\n")
                chunk.append(citadel_message("Ann", room, body, i))
                if len(chunk) == 1024:
                    f.write(b"".join(chunk))
                    chunk = []
            f.write(b"".join(chunk) + TERMINATOR)
            written += n
    return count


def news_transcript(path, count, group, first=1000, body_lines=6):
    """msgs.tmp: an NNTP session with `count` articles of `group`."""
    rng = random.Random(7)
    with open(path, "wb", buffering=1 << 20) as f:
        f.write(b"200 news.example server ready\n")
        f.write(("211 %d %d %d %s\n" % (count, first, first + count - 1, group)).encode())
        for i in range(count):
            n = first + i
            lines = ["220 %d <%d@example.org> article" % (n, n),
                     "Path: example!news",
                     "From: writer%d@example.org (Writer %d)" % (i % 97, i % 97),
                     "Newsgroups: %s" % group,
                     "Subject: Re: topic %d" % (i % 211),
                     "Date: Tue, 21 Dec 1993 14:%02d:09 GMT" % (i % 60),
                     "Message-ID: <%d@example.org>" % n,
                     ""]
            for j in range(body_lines):
                lines.append("\t" * (j == 0) + " ".join(rng.choice(
                    ["usenet", "article", "the", "group", "reply", "post", "of", "a"])
                    for _ in range(10)))
            lines.append(".")
            f.write(("\n".join(lines) + "\n").encode())
    return count
