#!/usr/bin/env python3
"""Writes a generated BibTeX file for the benchmarks: N articles with three
authors, a title, a journal macro, year, volume, number, pages, a DOI and a
short abstract each (100,000 give about 40 MB).

Usage: genbib.py OUT N [KEY_DIGITS]
"""
import random
import sys

out, n = sys.argv[1], int(sys.argv[2])
digits = int(sys.argv[3]) if len(sys.argv) > 3 else 7
rnd = random.Random(7)
words = ("graph learning signal sparse quantum protein model network optimal "
         "bayesian inference stochastic robust adaptive kernel spectral manifold "
         "neural dynamic convex flow lattice entropy channel coding").split()
surnames = ("Smith M{\\\"u}ller Garc{\\'i}a Nguyen Lind Berg Novak Kowalski "
            "Rossi Dubois Tanaka Okafor Hansen Silva Ivanova").split()
number = "%%0%dd" % digits
with open(out, "w") as f:
    f.write("% generated for the benchmarks\n@string{jt = \"Journal of Things\"}\n\n")
    for i in range(n):
        a = rnd.sample(surnames, 3)
        title = " ".join(rnd.choice(words) for _ in range(9)).capitalize()
        abstract = " ".join(rnd.choice(words) for _ in range(12))
        f.write("@article{key" + number % i + ",\n"
                "  author   = {%s, Anna and %s, Bo and %s, C.},\n"
                "  title    = {%s},\n"
                "  journal  = jt,\n"
                "  year     = {%d},\n"
                "  volume   = {%d},\n"
                "  number   = {%d},\n"
                "  pages    = {%d--%d},\n"
                "  doi      = {10.%d/bench." % (a[0], a[1], a[2], title, 1950 + i % 70, i % 60 + 1,
                                              i % 12 + 1, i % 900, i % 900 + 14, 1000 + i % 9000)
                + number % i + "},\n"
                "  abstract = {%s},\n"
                "}\n\n" % abstract)
