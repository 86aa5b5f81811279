// The BibTeX side of the program: LaTeX text, person names, reading and
// writing BibTeX files, and formatted references.
#pragma once

#include "bib/format.h"
#include "bib/latex.h"
#include "bib/names.h"
#include "bib/reader.h"
#include "bib/writer.h"
