#!/usr/bin/python3
# Writes the hostile archives the hardening tests read. Run from this folder;
# the outputs are checked in.
import struct, zlib

def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()

def archive(members, count=None, zip64_count=None):
    """members: (name, stored bytes, method, declared uncompressed size)."""
    out, central = b"", b""
    for name, data, method, declared in members:
        name = name.encode("latin-1") if isinstance(name, str) else name
        crc = zlib.crc32(data) & 0xFFFFFFFF
        offset = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc,
                           len(data), declared, len(name), 0) + name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc,
                               len(data), declared, len(name), 0, 0, 0, 0, 0, offset) + name
    n = len(members) if count is None else count
    cd_offset = len(out)
    out += central
    if zip64_count is not None:
        z64 = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, zip64_count, zip64_count,
                           len(central), cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, z64, 1)
        n = 0xFFFF
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, min(n, 0xFFFF), min(n, 0xFFFF), len(central),
                       cd_offset, 0)
    return out

shelf = b"zemlo cite 1\ntitle hostile\n\nentry k\n  @type misc\n  title = T\n"

# A member declaring 1000 bytes that inflates to 64 MiB.
big = deflate(b"\0" * (64 << 20))
open("past_declared.zip", "wb").write(archive([("shelf", shelf, 0, len(shelf)), ("docs/bomb.pdf", big, 8, 1000)]))

# An archive of two members whose end records claim 2^62 of them.
open("many_members.zip", "wb").write(
    archive([("shelf", shelf, 0, len(shelf)), ("docs/a.pdf", b"%PDF-1.4 a", 0, 10)], zip64_count=1 << 62))

# Members whose names try to leave the folder they are extracted into.
names = ["docs/../../escaped1", "docs/..\\..\\escaped2", "docs/C:\\escaped3", "docs//abs/escaped4",
         "docs/sub/../../../escaped5", b"docs/ctl\x01\x1b[2J\nname", "docs/..", "docs/.",
         "docs/", "../../escaped6", "/tmp/escaped7"]
open("traversal.zip", "wb").write(
    archive([("shelf", shelf, 0, len(shelf))] + [(n, b"%PDF-1.4 paper", 0, 14) for n in names]))
