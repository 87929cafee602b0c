/*
 * Holds the built-in pdf skill as a Markdown document with YAML front matter (name, description,
 * license), followed by instructions. These move from checking which tools exist, through
 * inspection, text extraction, OCR for scanned pages and table extraction, to merging and
 * splitting, creating PDFs, filling forms, batch runs and pitfalls. pdf_skill_document returns a
 * view of one raw string literal with static storage, so the view stays valid for the program's
 * life and nothing is allocated per call.
 */
#include "skills/builtin_documents.h"

namespace tandri {

// The form section places text by PDF points, with the origin at the bottom left and 72 points per
// inch. On an A4 page, 842 points tall, an answer 1 inch from the left and 2 inches from the top
// goes at x = 72, y = 842 − 144 = 698. Check boxes take a state name from /_States_ such as /Yes,
// and set_need_appearances_writer(True) asks viewers to redraw the filled fields.
std::string_view pdf_skill_document() {
  // As in the docx skill, the md delimiter keeps the closing parenthesis and quote in the python
  // -c checks from ending the literal. The batch script in the text keeps going past a failing
  // file: it records the path with a shortened traceback and uses an empty string for pages whose
  // extract_text returns nothing. It writes each result beside its PDF with a .txt suffix and
  // prints the failure count at the end.
  return R"md(---
name: pdf
description: PDF toolkit for extracting text and tables, creating new PDFs, merging and splitting documents and filling in forms. Use it when a PDF form has to be filled in, or when PDF documents have to be processed, generated or analysed, one or many at a time.
license: Provided with Quorvel AI Tandri under its license terms
---

# Working with PDF files

A PDF is a page-description format, not a text format: text is stored as positioned glyphs,
tables are just lines and text runs, and a scanned PDF holds only images. Pick the tool by
what the task needs, and always check the result (page count, extracted text, a rendered
page) before reporting success.

## Check what is available first

```sh
command -v pdftotext pdfinfo pdftoppm qpdf pdftk libreoffice tesseract 2>/dev/null
python3 -c "import pypdf; print('pypdf', pypdf.__version__)"
python3 -c "import pdfplumber; print('pdfplumber ok')"
python3 -c "import reportlab; print('reportlab ok')"
```

Install what is missing only when the environment allows it (for example
`pip install pypdf pdfplumber reportlab`, or `apt-get install poppler-utils qpdf`). Inside
a container started by `docker_run`, `python:3.11-alpine` has pip; `ubuntu:latest` has apt.

## Inspect a document

```sh
pdfinfo report.pdf                 # pages, page size, producer, encryption
pdffonts report.pdf                # no fonts at all usually means a scanned document
pdfimages -list report.pdf | head  # embedded images per page
```

```python
from pypdf import PdfReader
reader = PdfReader("report.pdf")
print(len(reader.pages), reader.metadata)
print(reader.is_encrypted)
```

## Extract text

- Quick and faithful to the layout: `pdftotext -layout report.pdf out.txt`
  (`-f 3 -l 5` limits the pages; `-` as output prints to standard output).
- From Python, page by page:

```python
from pypdf import PdfReader
for number, page in enumerate(PdfReader("report.pdf").pages, start=1):
    print(f"--- page {number} ---")
    print(page.extract_text())
```

- Scanned pages (no text layer): render and run OCR.

```sh
pdftoppm -r 300 -png scan.pdf page        # page-1.png, page-2.png, ...
for f in page-*.png; do tesseract "$f" "${f%.png}" -l eng; done
cat page-*.txt > scan.txt
```

## Extract tables

pdfplumber keeps the geometry of each character and can rebuild tables from ruling lines
or from text alignment:

```python
import pdfplumber, csv
with pdfplumber.open("invoice.pdf") as pdf:
    rows = []
    for page in pdf.pages:
        for table in page.extract_tables():
            rows.extend(table)
with open("invoice.csv", "w", newline="") as out:
    csv.writer(out).writerows(rows)
```

When a table has no ruling lines, pass
`table_settings={"vertical_strategy": "text", "horizontal_strategy": "text"}`. For analysis,
load the rows into pandas (`pandas.DataFrame(rows[1:], columns=rows[0])`), then clean the
numbers (thousands separators, currency signs, parentheses for negatives) before computing.

## Merge, split, rotate, reorder

```sh
qpdf --empty --pages a.pdf b.pdf c.pdf -- merged.pdf
qpdf report.pdf --pages . 1-3 -- first-three.pdf
qpdf --split-pages report.pdf page-%d.pdf
qpdf report.pdf --rotate=+90:2,4 -- rotated.pdf
qpdf --decrypt --password=secret locked.pdf unlocked.pdf
```

With pypdf:

```python
from pypdf import PdfReader, PdfWriter
writer = PdfWriter()
for name in ["a.pdf", "b.pdf"]:
    for page in PdfReader(name).pages:
        writer.add_page(page)
writer.pages[0].rotate(90)
with open("merged.pdf", "wb") as out:
    writer.write(out)
```

Keep the original file untouched and write the result to a new name unless the user asked
for an in-place change.

## Create a PDF

- From formatted text the simplest path is another format plus a converter:
  `libreoffice --headless --convert-to pdf --outdir out/ letter.docx` (also .odt, .xlsx,
  .pptx, .html), or `pandoc notes.md -o notes.pdf` where a LaTeX engine is installed.
- Programmatically with reportlab:

```python
from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import getSampleStyleSheet
from reportlab.platypus import SimpleDocTemplate, Paragraph, Spacer, Table, TableStyle
from reportlab.lib import colors

styles = getSampleStyleSheet()
story = [Paragraph("Quarterly summary", styles["Title"]), Spacer(1, 12),
         Paragraph("Revenue grew in every region.", styles["BodyText"])]
table = Table([["Region", "Revenue"], ["North", "1,200"], ["South", "950"]])
table.setStyle(TableStyle([("GRID", (0, 0), (-1, -1), 0.5, colors.grey),
                           ("BACKGROUND", (0, 0), (-1, 0), colors.lightgrey)]))
story.append(table)
SimpleDocTemplate("summary.pdf", pagesize=A4).build(story)
```

Use `Paragraph` (not `canvas.drawString`) for running text so that lines wrap. Non-Latin
text needs a TrueType font registered with `pdfmetrics.registerFont(TTFont(...))`.

## Fill in a form

1. Find out what kind of form it is:

```python
from pypdf import PdfReader
fields = PdfReader("form.pdf").get_fields() or {}
for name, field in fields.items():
    print(repr(name), field.get("/FT"), field.get("/V"), field.get("/_States_", ""))
```

2. Fillable (AcroForm) fields: set the values by field name. Check boxes and radio buttons
   take one of the states listed in `/_States_` (often `/Yes` or `/On`), not `True`.

```python
from pypdf import PdfReader, PdfWriter
reader = PdfReader("form.pdf")
writer = PdfWriter()
writer.append(reader)
values = {"full_name": "Ada Lovelace", "date": "2024-05-01", "agree": "/Yes"}
for page in writer.pages:
    writer.update_page_form_field_values(page, values, auto_regenerate=False)
writer.set_need_appearances_writer(True)   # viewers redraw the filled fields
with open("form-filled.pdf", "wb") as out:
    writer.write(out)
```

   `pdftk form.pdf fill_form data.fdf output filled.pdf flatten` is an alternative where
   pdftk exists; `flatten` turns the fields into plain page content.

3. A form without fields (a printed form saved as PDF): write the answers onto the pages.
   Render a page (`pdftoppm -r 72 -png -f 1 -l 1 form.pdf p`) to find coordinates (PDF
   points, origin at the bottom left, 72 points per inch), draw the text into an overlay
   with reportlab at the same page size, then merge the overlay page onto the form page with
   `page.merge_page(overlay_page)` in pypdf.

4. Verify: extract the field values again (`get_fields()`), and render the filled page to a
   PNG to look at it when the task matters.

## Many files at once

Loop in a script rather than one tool call per file, collect failures instead of stopping
at the first, and report a summary:

```python
import pathlib, traceback
from pypdf import PdfReader
failed = []
for path in sorted(pathlib.Path("in").glob("**/*.pdf")):
    try:
        text = "\n".join(page.extract_text() or "" for page in PdfReader(path).pages)
        path.with_suffix(".txt").write_text(text)
    except Exception:
        failed.append((path, traceback.format_exc(limit=1)))
print(f"done, {len(failed)} failed")
for path, error in failed:
    print(path, error)
```

## Pitfalls

- Extracted text may lose reading order in multi-column layouts; `pdftotext -layout` or
  pdfplumber's word positions help to rebuild it.
- Ligatures and hyphenation show up in extracted text (`ﬁ`, words split at line ends);
  normalise with `unicodedata.normalize("NFKC", text)` when comparing.
- Encrypted files need the password before anything else; owner-password-only files often
  open in pypdf with an empty password (`reader.decrypt("")`).
- Large documents: process page by page and write results as you go instead of holding
  everything in memory.
)md";
}

}  // namespace tandri
