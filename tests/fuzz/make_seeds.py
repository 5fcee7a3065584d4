#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/seed-*.

Seeds are small well-formed files of each kind, so that the fuzzer starts from inputs that
reach deep into the readers. Run it again after changing a seed; the files are committed."""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(d, "seed-" + name), "wb") as f:
        f.write(data)


def crlf(text):
    return text.replace("\n", "\r\n")


# --- text files of the board --------------------------------------------------------------
def velmo_sys(name="Velmora BBS", base="Lobby", baud="2400", home="C:\\VELMO\\", msg="C:\\VELMO\\MSG\\"):
    return crlf("; board settings\nSOMETHING=1\n#NAME=%s\nBASE=%s\nA=1\nB=2\nC=3\nBAUD=%s\nD=4\nHOME=%s\nMSG=%s\n"
                "AFTER=ignored\n" % (name, base, baud, home, msg))


put("fuzz_velmo_sys", "board", velmo_sys())
put("fuzz_velmo_sys", "relative", velmo_sys(home=".\\", msg="msg"))
put("fuzz_velmo_sys", "short", crlf("#Velmora\nLobby\n"))
put("fuzz_velmo_sys", "long-values", velmo_sys(name="N" * 40, base="B" * 30, baud="99999", home="D:" + "x" * 90))

put("fuzz_netlist", "two-nodes", crlf("Velmora BBS,US 555 0100\nFar Board,555-1234,2400,1993,12,21\n"
                                      "Tech Hub,tcp.example:2323,9600,0,0,0\n"))
put("fuzz_netlist", "header-only", crlf("Velmora BBS,US 555 0100\n"))
put("fuzz_netlist", "missing-fields", crlf("Velmora\nNode,,\n,phone\nLast,1,x,-5,99,32\n"))
put("fuzz_netlist", "many-nodes", crlf("Velmora,ID\n" + "".join("Node %d,%d,1200,1993,1,%d\n" % (i, i, i % 28 + 1)
                                                             for i in range(24))))

put("fuzz_netrooms", "two-rooms", crlf("Lobby,005,0,12\nTech Talk,123,1,45678\n"))
put("fuzz_netrooms", "odd", crlf("A room name longer than twenty,1,1,-1\n,,,\nMail,001,0,2147483647\n"))

put("fuzz_roomlist", "board", crlf("Lobby,1,1,12,Welcome\nMail,0,0,0\nSYSTEM,0,3,9\nTech,17,100,250,A note, with commas\n"
                                   "<deleted>,0,0,0\nNews,5,-1,2147483647\n"))
put("fuzz_roomlist", "long-lines", crlf("R" * 300 + ",1,2,3\n" + "x,1,2,3," + "n" * 80 + "\n"))

put("fuzz_userlist", "users", b"\x00\x01" + crlf("Sysop,pw,1,2,3,4,24,x\nGuest,,1,2,3,4,-5\nCaller,p,1,2,3,4,99999999999\n").encode())
put("fuzz_userlist", "commas", b"\x00\x00" + crlf("a,,,,,,,,,,,,,40\n").encode())

put("fuzz_usenet_log", "two-groups", crlf("comp.sys.ibm.pc\nPC Talk\n1180\nrec.humor\nJokes\n42\n"))
put("fuzz_usenet_log", "one-group", crlf("alt.test\nTest\n"))


# --- room files ------------------------------------------------------------------------------
def record(number, body, type_=2, author="Sysop", recipient="", date="Tue Dec 21 14:05:09 1993",
           room="Tech", origin="", subject="Subject"):
    head = "%c%04d\n%s\n%s\n%s\n%s\n%s\n%s\n\n\n\n" % (chr(type_), number, author, recipient, date, room, origin, subject)
    return (head + body).encode("latin-1")


def room_input(room, flags, first, last, sent, gateway, full, records, index=None, rebuild=True,
               large=False):
    data = b"\xff".join(records)
    if index is None:
        offsets, pos = [], 0
        for r in records:
            offsets.append(pos)
            pos += len(r) + 1
        index = b"".join(struct.pack(">I", o)[1:] for o in offsets)
    # FuzzedDataProvider takes integers from the end of the input (the last byte first, most
    # significant first, a full-range int32 as its offset from INT32_MIN), strings from the front.
    def i32(v):
        return struct.pack("<I", (v + 2 ** 31) % 2 ** 32)
    tail = bytes([0x4C if large else 0, 1 if rebuild else 0, 1 if full else 0, 1 if gateway else 0]) + i32(sent) + i32(last) + i32(first) + bytes([flags, room])
    # ConsumeRandomLengthString: a backslash followed by anything else ends the string.
    escaped = index.replace(b"\\", b"\\\\") + b"\\n"
    return escaped + data + tail


recs = [record(10, "First message.\n"), record(11, "Second one\nwith two lines.\n", type_=1),
        record(12, "Third.\n", type_=6)]
put("fuzz_room_files", "tech", room_input(3, 1, 10, 12, 10, False, False, recs))
put("fuzz_room_files", "tech-full-disk", room_input(3, 17, 10, 12, 0, True, True, recs))
put("fuzz_room_files", "tech-large", room_input(3, 1, 1, 12, 10, False, False, recs, large=True))
put("fuzz_room_files", "tech-large-rebuilt", room_input(3, 1, 1, 12, 10, False, True, recs, large=True, rebuild=True))
put("fuzz_room_files", "mail", room_input(1, 0, 1, 2, 0, False, False,
                                          [record(1, "scrambled?\n", recipient="Sysop@Far Board", room="Mail"),
                                           record(2, "local\n", recipient="Sysop", room="Mail")]))
put("fuzz_room_files", "bad-index", room_input(3, 1, 1, 3, 0, False, False, recs, index=b"\x00\x00\x00\x7f\xff\xff\x00",
                                               rebuild=False))

# --- Citadel message files ------------------------------------------------------------------
T = "\x80"


def cit(room, body, author="Far Sysop", extra=""):
    return ("A%s%sD93Dec21%sC2:05 pm%sNFar Board%sOUS 555 0199%sR%s%sS0 0%s%sM%s%s"
            % (author, T, T, T, T, T, room, T, T, extra, body, T))


put("fuzz_spool_in", "tech-and-mail", cit("Tech", "Hello there.\nSecond line.\n") +
    cit("Mail", "For you.\n", extra="TSysop" + T) + cit("Nowhere", "Lost.\n") + cit("Local", "Refused.\n"))
put("fuzz_spool_in", "deleted-unshared-unknown", cit("<deleted>", "Into a slot not in use.\n") +
    cit("Local", "Not shared.\n") + cit("Nowhere", "Unknown.\n") + cit("Tech", "Shared.\n"))
put("fuzz_spool_in", "fields", "XVia Node" + T + "QOdd" + T + " padding" + T + cit("tech", "x\x1ay\n") + "   ")

# --- articles ---------------------------------------------------------------------------------
put("fuzz_articles", "two-articles", crlf(
    "200 news server ready\n211 2 101 102 comp.test\n"
    "220 101 <a@b> article\nPath: x!y\nFrom: A. Reader <a@b>\nNewsgroups: comp.test,comp.other\n"
    "Subject: Hello\nDate: Tue, 21 Dec 1993 14:05:09 GMT\n\nBody line.\n>quoted\n\tTabbed\n.\n"
    "220 102 <c@d> article\nFrom: B\nSubject: Second\n\nText.\n.\n"))
put("fuzz_articles", "skipped", crlf("x\n211 1 90 99 comp.test\n220 99 <e@f>\nPath: only\n\nNo header.\n.\n"
                                     "220 50 <g@h>\nFrom: old\n\nOld.\n.\n"))


# --- the remote on the line -------------------------------------------------------------------
def step(kind, payload=b"", wait=None, delay=0, bad=False, carrier=False, number=1):
    h = kind | (4 if wait is not None else 0) | (8 if (bad or carrier) else 0) | (delay << 4)
    out = bytes([h])
    if wait is not None:
        out += bytes([wait])
    if isinstance(payload, str):
        payload = payload.encode("latin-1")
    if kind == 0:
        out += bytes([len(payload)]) + payload
    elif kind in (1, 2):
        out += bytes([number, len(payload)]) + payload
    return out


def raw(data, wait=None, delay=0):
    return step(0, data, wait, delay)


def block(data, wait=None, eot=True, number=1, bad=False, delay=0):
    return step(2 if eot else 1, data, wait, delay, bad, number=number)


ACK, NAK, EOT, C, W, SYN = 0x06, 0x15, 0x04, ord("C"), ord("W"), 0x16
wire_msg = cit("Tech", "Hello from afar.\r").replace(T, "\0")


def receiving(wx=False):
    ask = W if wx else C
    lead = b"\x16\x16" if wx else b""
    s = raw(b"\x06", wait=EOT)                               # role reversal accepted
    s += raw(lead, wait=ask) if wx else b""
    s += block("\x01", wait=None if wx else ask)            # GOOD
    s += raw(lead, wait=ask) if wx else b""
    s += block("\x05Tech", wait=None if wx else ask)        # send the room Tech
    s += raw(b"\x06", wait=EOT)                             # our GOOD taken
    s += raw(lead, wait=ask) if wx else b""
    s += block(wire_msg, wait=None if wx else ask, eot=False)
    s += raw(b"\x04", wait=ACK)
    s += raw(lead, wait=ask) if wx else b""
    s += block("\x06", wait=None if wx else ask)            # check mail
    s += raw(b"C", wait=EOT) + raw(b"\x06", wait=EOT)        # its answer: GOOD, then the code-0 block
    s += raw(lead, wait=ask) if wx else b""
    s += block("\x00", wait=None if wx else ask)            # finished
    return s


put("fuzz_itl_receive", "reply", bytes([0]) + block("\x01", wait=C))
put("fuzz_itl_receive", "reply-retry", bytes([0]) + block("\x01", wait=C, bad=True) + block("\x01", wait=NAK))
put("fuzz_itl_receive", "file", bytes([1]) + block(wire_msg, wait=C, eot=False) +
    block("more\r", wait=ACK, eot=False, number=2) + block("more\r", wait=ACK, eot=False, number=2) + raw(b"\x04", wait=ACK))
put("fuzz_itl_receive", "file-wx", bytes([1 | 4]) + raw(b"\x16\x16", wait=W) + block(wire_msg, eot=False) +
    raw(b"\x04", wait=ACK))
put("fuzz_itl_receive", "shared-rooms", bytes([2]) + receiving())
put("fuzz_itl_receive", "shared-rooms-wx", bytes([2 | 4]) + receiving(wx=True))
put("fuzz_itl_receive", "shared-rooms-refused", bytes([2]) + raw(b"\x06", wait=EOT) + block("\x00", wait=C))
put("fuzz_itl_receive", "unknown-request", bytes([2 | 8]) + raw(b"\x06", wait=EOT) + block("\x01", wait=C) +
    block("\x63odd", wait=C))
call = (raw(b"\xf8\xf2\xba", wait=0x45)                     # stabilised
        + raw(b"\x06", wait=EOT)                             # I.D. taken
        + raw(b"C", delay=1)
        + raw(b"\x06", wait=EOT)                             # protocol request taken
        + block("\x01", wait=C)                              # protocol agreed
        + block("\x01", wait=C)                              # room Tech accepted
        + raw(b"\x06", wait=0x01, delay=1)                   # its one block
        + raw(b"\x06", wait=EOT))                            # end of the file
put("fuzz_itl_receive", "call", bytes([3]) + call + receiving())
mail_call = (call
             + block("\x01", wait=C)                      # Mail accepted
             + raw(b"\x06", wait=0x01, delay=1)           # its one block
             + raw(b"\x06", wait=EOT)                     # end of the file
             + block("\x01", wait=C)                      # check mail: good
             + block("\x00", wait=C))                     # mail confirmed
put("fuzz_itl_receive", "call-with-mail", bytes([3 | 16]) + mail_call + receiving())
put("fuzz_itl_receive", "call-no-carrier", bytes([3]) + step(3, delay=0))
put("fuzz_dates", "board", "Tue Dec 21 14:05:09 1993")
put("fuzz_dates", "usenet", "Mon, 3 Jan 2005 10:20:30 +0000")
put("fuzz_dates", "citadel", "93Dec21\0" "2:05 pm")
put("fuzz_dates", "citadel-bad", "9xFoo99\0" "25:61 xm")
# --- keys at the door: 0xFF is a pause between keys ----------------------------------------
P = "\xff"
put("fuzz_netedit", "arrows", P.join(["k", "j", "j", "\0H", "\0P", "\x1b[A", "\x1b[B", "z", "\x1b", "\x1b"]))
put("fuzz_netedit", "add-node", P.join(["a", "New\r", "123\r", "2400bps\r", "y", " ", "\x1b", "s"]))
put("fuzz_netedit", "delete-node", P.join(["j", "d", "x", "j", "D", "\x1b", "s"]))
put("fuzz_netedit", "net-rooms", P.join(["r", "a", "tech\r", "\r", "y", " ", "j", "r", "a", "USENET\r", "y",
                                         "12\r", "y", " ", "\x1b", "\x1b", "\x1b"]))
print("seeds written to", CORPUS, file=sys.stderr)
