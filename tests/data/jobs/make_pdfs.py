#!/usr/bin/env python3
"""Writes the small PDF files the command-line job tests read.

Run from this folder: python3 make_pdfs.py. Each file is a complete PDF with
a cross-reference table, so PDF tools accept it too.
"""
import zlib


def pdf(objects, info=None):
    """objects: list of byte strings (object bodies), numbered from 1."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n" % (len(objects) + 1)
    out += b"0000000000 65535 f \n"
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    trailer = b"<< /Size %d /Root 1 0 R" % (len(objects) + 1)
    if info:
        trailer += b" /Info %d 0 R" % info
    out += b"trailer\n" + trailer + b" >>\nstartxref\n%d\n%%%%EOF\n" % xref
    return bytes(out)


def stream(data, compress=False):
    if compress:
        data = zlib.compress(data)
        return b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream"
    return b"<< /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"


def pages(count, first_content):
    """Catalog, page tree and `count` pages; objects 1 .. 2 + count, content at 3 + count."""
    kids = b" ".join(b"%d 0 R" % (3 + i) for i in range(count))
    objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, count)]
    content = 3 + count
    for _ in range(count):
        objs.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents %d 0 R >>" % content)
    objs.append(first_content)
    return objs


# Document information title and authors, a DOI in plain page text, two pages.
objs = pages(2, stream(b"BT /F1 12 Tf 72 720 Td (doi:10.1234/shelf.2020.7) Tj ET"))
objs.append(b"<< /Title (A Study of Shelves) /Author (Mia Lind; Jon Berg) >>")
open("info.pdf", "wb").write(pdf(objs, info=len(objs)))

# An XMP packet with everything; its title wins over the information title.
xmp = """<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
  xmlns:prism="http://prismstandard.org/namespaces/basic/2.0/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">Gr&#252;ne Regale &amp; Kisten</rdf:li></rdf:Alt></dc:title>
<dc:creator><rdf:Seq><rdf:li>J\u00fcrgen \u00d6konom</rdf:li><rdf:li>Ada Lovelace</rdf:li></rdf:Seq></dc:creator>
<prism:doi>10.5555/xmp.1234</prism:doi>
<prism:publicationName>Journal of Shelving</prism:publicationName>
<prism:coverDate>2021-06-01</prism:coverDate>
</rdf:Description>
</rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>""".encode("utf-8")
objs = pages(1, stream(b"BT /F1 12 Tf 72 720 Td (Hello) Tj ET"))
objs[0] = b"<< /Type /Catalog /Pages 2 0 R /Metadata %d 0 R >>" % (len(objs) + 1)
objs.append(b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream")
objs.append(b"<< /Title (Some other title here) >>")
open("xmp.pdf", "wb").write(pdf(objs, info=len(objs)))

# No metadata; the DOI only inside a compressed page stream, split over two
# text-showing strings so that only the collected text holds it whole.
objs = pages(1, stream(b"BT /F1 9 Tf 72 60 Td (doi: 10.485) Tj (50/arXiv.2101.00001) Tj ET", compress=True))
open("textdoi.pdf", "wb").write(pdf(objs))

# No metadata and no DOI at all.
objs = pages(1, stream(b"BT /F1 12 Tf 72 720 Td (A scanned page) Tj ET", compress=True))
open("bare scan.pdf", "wb").write(pdf(objs))
