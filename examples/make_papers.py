#!/usr/bin/env python3
"""Writes the papers of the sample shelf: small one-page PDFs, made here.

    python3 examples/make_papers.py <folder>

Each paper is a stand-in written for trying zemlo cite out, not a real
publication: a page of Helvetica text with a title, authors, a journal line,
a DOI and an abstract, and the same title, authors, DOI, journal and date in
an XMP packet and in the document information dictionary, the way
publishers' PDFs carry them. `zemlo-cite --add` reads them like any paper.
The page text is compressed; the XMP packet is not, as in most PDFs.
"""
import os
import sys
import textwrap
import zlib

PAPERS = [
    {
        "file": "wennberg2024-shelves.pdf",
        "title": "Shelves of Papers: Keeping a Personal Library in One File",
        "authors": ["Ines Wennberg", "Tomas Reyes"],
        "journal": "Journal of Personal Information Management",
        "date": "2024-03-11",
        "doi": "10.5555/zemlo.2024.001",
        "abstract": "A reader who keeps references in one program and the papers themselves in "
        "folders loses one or the other sooner or later. We describe a library kept as a "
        "single zip archive holding a BibTeX-style text and every paper, and report on a "
        "year of keeping a hundred thousand references that way: opening, searching and "
        "saving stay fast, and the file survives copying, mailing and backups whole.",
    },
    {
        "file": "thakur2023-doi.pdf",
        "title": "Reading DOIs out of PDF Page Streams",
        "authors": ["Priya Thakur"],
        "journal": "Document Engineering Notes",
        "date": "2023-09-02",
        "doi": "10.5555/zemlo.2023.017",
        "abstract": "Many PDF files carry no metadata at all, yet print their DOI on the first "
        "page. We show that inflating the page streams and joining the strings of their text "
        "operators finds the DOI of most such files in a few milliseconds, without laying the "
        "page out, and list the spellings a reader must accept: doi:, DOI, https://doi.org/ "
        "and a DOI broken over two strings.",
    },
    {
        "file": "valdes2022-keys.pdf",
        "title": "Citation Keys People Can Remember",
        "authors": ["Oskar Vald\u00e9s", "Amara Okafor", "Wen Zhao"],
        "journal": "Journal of Scholarly Tools",
        "date": "2022-05-20",
        "doi": "10.5555/zemlo.2022.042",
        "abstract": "We asked forty writers to cite papers from memory and compared the keys they "
        "typed with the keys their reference managers had made. Keys built from the first "
        "author's surname folded to ASCII, the year and a letter for clashes were recalled "
        "most often; keys with title words were recalled least.",
    },
    {
        "file": "vidal2021-atlas.pdf",
        "title": "Glyph Atlases for Fast Text on Small Screens",
        "authors": ["L\u00e9a Vidal"],
        "journal": "Graphics Notes",
        "date": "2021-11-30",
        "doi": "10.5555/zemlo.2021.108",
        "abstract": "Drawing every glyph of a window as a textured quad from one atlas lets a "
        "program redraw a screen of text in one geometry call. We measure the cost of shaping, "
        "rasterising at four sub-pixel phases and packing shelves of glyphs, and find that a "
        "line cache makes redrawing unchanged text almost free.",
    },
    {
        "file": "yamada2020-deflate.pdf",
        "title": "Deflate, Once More, by Hand",
        "authors": ["Mei Yamada", "Jonas Berg"],
        "journal": "Compression Letters",
        "date": "2020-02-14",
        "doi": "10.5555/zemlo.2020.064",
        "abstract": "A decoder for the deflate format fits in a few hundred lines. We write one "
        "from the format's description, test it against every stored, fixed and dynamic block "
        "shape we could make, and show that table-driven decoding of two codes at once runs "
        "within a factor of two of the usual library.",
    },
]


def pdf_string(text):
    """A PDF literal string in WinAnsi (Latin-1 for these texts)."""
    raw = text.encode("latin-1")
    return b"(" + raw.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") + b")"


def xml_escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def page_text(paper):
    lines = []  # (font, size, text)
    for line in textwrap.wrap(paper["title"], 48):
        lines.append((b"/F2", 18, line))
    lines.append((b"/F1", 12, ", ".join(paper["authors"])))
    lines.append((b"/F1", 10, "%s, %s" % (paper["journal"], paper["date"][:4])))
    lines.append((b"/F1", 10, "doi:" + paper["doi"]))
    lines.append((b"/F2", 11, "Abstract"))
    for line in textwrap.wrap(paper["abstract"], 88):
        lines.append((b"/F1", 10, line))
    lines.append((b"/F1", 8, "A stand-in paper made by examples/make_papers.py for the zemlo cite sample shelf."))

    out = bytearray(b"BT\n")
    y = 770
    previous = None
    for font, size, text in lines:
        gap = size * 1.35
        if previous is not None and (font != previous[0] or size != previous[1]):
            gap += 8
        y -= gap
        out += b"%s %d Tf 1 0 0 1 72 %.1f Tm %s Tj\n" % (font, size, y, pdf_string(text))
        previous = (font, size)
    out += b"ET\n"
    return bytes(out)


def xmp_packet(paper):
    creators = "".join("<rdf:li>%s</rdf:li>" % xml_escape(a) for a in paper["authors"])
    return ("""<?xpacket begin="\ufeff" id="W5M0MpCehiHzreSzNTczkc9d"?>
<x:xmpmeta xmlns:x="adobe:ns:meta/">
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
<rdf:Description rdf:about="" xmlns:dc="http://purl.org/dc/elements/1.1/"
  xmlns:prism="http://prismstandard.org/namespaces/basic/2.0/">
<dc:title><rdf:Alt><rdf:li xml:lang="x-default">%s</rdf:li></rdf:Alt></dc:title>
<dc:creator><rdf:Seq>%s</rdf:Seq></dc:creator>
<dc:identifier>doi:%s</dc:identifier>
<prism:doi>%s</prism:doi>
<prism:publicationName>%s</prism:publicationName>
<prism:coverDate>%s</prism:coverDate>
</rdf:Description>
</rdf:RDF>
</x:xmpmeta>
<?xpacket end="w"?>""" % (xml_escape(paper["title"]), creators, paper["doi"], paper["doi"],
                          xml_escape(paper["journal"]), paper["date"])).encode("utf-8")


def write_pdf(path, objects):
    """objects: object bodies numbered from 1; 1 is the catalog, the last the information."""
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, len(objects), xref)
    with open(path, "wb") as f:
        f.write(out)


def make(paper, folder):
    content = zlib.compress(page_text(paper))
    xmp = xmp_packet(paper)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        b" /Resources << /Font 5 0 R >> >>",
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
        b" /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> >>",
        b"<< /Type /Metadata /Subtype /XML /Length %d >>\nstream\n" % len(xmp) + xmp + b"\nendstream",
        b"<< /Title %s /Author %s /Subject %s /Producer (zemlo cite examples) >>" % (
            pdf_string(paper["title"]), pdf_string("; ".join(paper["authors"])),
            pdf_string("doi:" + paper["doi"])),
    ]
    write_pdf(os.path.join(folder, paper["file"]), objects)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_papers.py <folder>\n")
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for paper in PAPERS:
        make(paper, folder)
        print(os.path.join(folder, paper["file"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
