/*
 * Holds the built-in docx skill as one Markdown document: a YAML front matter with name,
 * description and license, then instructions. These open with a table that picks a tool by task,
 * then cover reading, creating, editing runs while keeping their formatting, tracked changes and
 * comments written directly in the XML, careful XML editing, and conversions. docx_skill_document
 * returns a view of one raw string literal. The literal has static storage, so the view stays
 * valid for the program's life and nothing is allocated per call.
 */
#include "skills/builtin_documents.h"

namespace tandri {

// The document's replace_in_paragraph returns 1 for each changed paragraph, so the final count is
// of paragraphs, not matches. When the phrase spans runs, only its first occurrence is rewritten.
// For example, runs "Pay ACME" and " Ltd now" join to "Pay ACME Ltd now", where the match covers
// offsets 4 to 12. The first run becomes "Pay " plus "Globex plc", and the second keeps its text
// from offset 4, " now", so each run keeps its own formatting.
std::string_view docx_skill_document() {
  // The md delimiter is needed because the text contains a closing parenthesis followed by a
  // quote, as in the python -c checks, which would end a plain raw literal early. The front matter
  // begins on the literal's first character. The tracked-change example follows the rules the text
  // states: each w:del and w:ins carries its own unique w:id, and deleted text sits in w:delText.
  // The comment example ties its body anchor, reference and comments.xml entry together through
  // the same w:id value, 5.
  return R"md(---
name: docx
description: "Create, edit and analyse Word documents (.docx) with support for tracked changes, comments, preserved formatting and text extraction. Use it for new documents, changes to the content of existing ones, working with tracked changes or comments, and any other word-processing task."
license: Provided with Quorvel AI Tandri under its license terms
---

# Working with Word documents (.docx)

A .docx file is a ZIP archive of XML parts. The main text is `word/document.xml`;
styles, numbering, comments, headers and footers, footnotes and media live in parts of their
own, tied together by `word/_rels/document.xml.rels` and `[Content_Types].xml`. Choose the
approach by the task:

| task | approach |
|---|---|
| read or summarise the text | pandoc or python-docx |
| new document | python-docx (or Markdown/HTML converted with pandoc or LibreOffice) |
| change text, keep formatting | python-docx on runs, or careful edits of the XML |
| tracked changes, comments | edit the XML (`w:ins`, `w:del`, comment parts) |
| convert (.doc, .odt, .pdf) | `libreoffice --headless --convert-to` |

Check the tools first:

```sh
command -v pandoc libreoffice soffice 2>/dev/null
python3 -c "import docx; print('python-docx ok')"
```

Install missing pieces only when allowed (`pip install python-docx`, `apt-get install
pandoc libreoffice-writer`).

## Read a document

```sh
pandoc --track-changes=all report.docx -t markdown -o report.md   # text, tables, changes
unzip -l report.docx                                               # which parts exist
unzip -p report.docx word/document.xml | head -c 2000              # raw XML when needed
```

```python
import docx
document = docx.Document("report.docx")
for paragraph in document.paragraphs:
    print(paragraph.style.name, "|", paragraph.text)
for table in document.tables:
    for row in table.rows:
        print([cell.text for cell in row.cells])
```

`document.paragraphs` covers only the body; headers and footers are under
`document.sections[i].header.paragraphs`, and text boxes and footnotes need the XML.

## Create a document

```python
import docx
from docx.shared import Pt, Cm
from docx.enum.text import WD_ALIGN_PARAGRAPH

document = docx.Document()
section = document.sections[0]
section.left_margin = section.right_margin = Cm(2.5)

document.add_heading("Project report", level=0)
intro = document.add_paragraph("This report covers ")
intro.add_run("three").bold = True
intro.add_run(" work streams.")
document.add_heading("Results", level=1)
document.add_paragraph("First finding", style="List Bullet")
document.add_paragraph("Second finding", style="List Bullet")

table = document.add_table(rows=1, cols=2, style="Table Grid")
table.rows[0].cells[0].text, table.rows[0].cells[1].text = "Stream", "Status"
for name, status in [("Design", "done"), ("Build", "running")]:
    cells = table.add_row().cells
    cells[0].text, cells[1].text = name, status

document.add_picture("chart.png", width=Cm(14))
document.paragraphs[-1].alignment = WD_ALIGN_PARAGRAPH.CENTER
document.add_page_break()
document.save("report.docx")
```

Use the built-in styles ("Heading 1", "List Number", "Quote", "Table Grid") rather than
direct formatting, so the document stays consistent and a table of contents can be built.
To match a house style, start from the user's template: `docx.Document("template.docx")`,
remove its sample body, then add content.

Another quick route for long text: write Markdown and convert it,
`pandoc draft.md -o draft.docx --reference-doc=template.docx`.

## Edit text and keep the formatting

Word splits a paragraph into runs wherever formatting (or spell checking, or editing
history) changes, so a phrase may be spread over several runs. Replacing `paragraph.text`
drops all run formatting. Replace inside runs instead:

```python
import docx

def replace_in_paragraph(paragraph, old, new):
    if old not in paragraph.text:
        return 0
    runs = paragraph.runs
    for run in runs:                      # the simple case: inside one run
        if old in run.text:
            run.text = run.text.replace(old, new)
            return 1
    # Spread over runs: put the new text in the first run of the match, empty the others.
    text = "".join(run.text for run in runs)
    start = text.index(old)
    end = start + len(old)
    position = 0
    for run in runs:
        run_start, run_end = position, position + len(run.text)
        position = run_end
        if run_end <= start or run_start >= end:
            continue
        keep_before = run.text[: max(0, start - run_start)]
        keep_after = run.text[max(0, end - run_start):] if run_end > end else ""
        inserted = new if run_start <= start < run_end else ""
        run.text = keep_before + inserted + keep_after
    return 1

document = docx.Document("contract.docx")
count = sum(replace_in_paragraph(p, "ACME Ltd", "Globex plc") for p in document.paragraphs)
for table in document.tables:
    for row in table.rows:
        for cell in row.cells:
            count += sum(replace_in_paragraph(p, "ACME Ltd", "Globex plc") for p in cell.paragraphs)
document.save("contract-edited.docx")
print(count, "paragraphs changed")
```

Save to a new file, then compare: `pandoc old.docx -t plain > a.txt; pandoc new.docx -t
plain > b.txt; diff a.txt b.txt`.

## Tracked changes

python-docx does not write revisions, so tracked changes are made in the XML. Unpack, edit,
pack:

```sh
mkdir doc && cd doc && unzip -q ../contract.docx
# edit word/document.xml
rm -f ../contract-tracked.docx && zip -q -X -r ../contract-tracked.docx .
```

(Zip from inside the folder so the part names have no leading folder.)

A deletion and an insertion inside a paragraph look like this; copy the run properties
(`w:rPr`) of the original run so the formatting stays the same:

```xml
<w:p>
  <w:r><w:t xml:space="preserve">Payment is due within </w:t></w:r>
  <w:del w:id="101" w:author="Tandri" w:date="2024-05-01T10:00:00Z">
    <w:r><w:delText>30</w:delText></w:r>
  </w:del>
  <w:ins w:id="102" w:author="Tandri" w:date="2024-05-01T10:00:00Z">
    <w:r><w:t>45</w:t></w:r>
  </w:ins>
  <w:r><w:t xml:space="preserve"> days.</w:t></w:r>
</w:p>
```

Rules that keep Word happy: every `w:id` unique in the part; deleted text in `w:delText`,
never `w:t`; `xml:space="preserve"` wherever text begins or ends with a blank; split the
original run at the edges of the change instead of rewriting the whole paragraph; keep
changes minimal so that the reviewer sees exactly what changed.

To accept all changes, drop every `w:del` element with its content and unwrap every `w:ins`
(keep its runs); to reject them, do the opposite. LibreOffice can do it too through a
macro, but the XML route is predictable. `pandoc --track-changes=all` shows the changes for
checking.

## Comments

A comment needs three pieces: the comment text in `word/comments.xml`, the anchor in the
body, and the relationship and content type of the comments part (add them when the
document has no comments yet).

```xml
<!-- word/document.xml, inside the paragraph -->
<w:commentRangeStart w:id="5"/>
<w:r><w:t>the disputed clause</w:t></w:r>
<w:commentRangeEnd w:id="5"/>
<w:r><w:rPr><w:rStyle w:val="CommentReference"/></w:rPr><w:commentReference w:id="5"/></w:r>

<!-- word/comments.xml -->
<w:comments xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <w:comment w:id="5" w:author="Tandri" w:date="2024-05-01T10:00:00Z" w:initials="T">
    <w:p><w:r><w:t>Please confirm this date with the client.</w:t></w:r></w:p>
  </w:comment>
</w:comments>
```

Relationship in `word/_rels/document.xml.rels`:
`<Relationship Id="rIdComments" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments" Target="comments.xml"/>`;
content type in `[Content_Types].xml`:
`<Override PartName="/word/comments.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.comments+xml"/>`.

To read existing comments: `unzip -p file.docx word/comments.xml`, and match their ids to
the `w:commentRangeStart` anchors in the body.

## Editing XML safely

- Parse with a real XML library (`lxml` or `xml.etree.ElementTree`) and keep the namespace
  prefixes: register `w` as `http://schemas.openxmlformats.org/wordprocessingml/2006/main`.
  Plain text substitution on XML is fine only for text that sits inside one `w:t`.
- Escape `&`, `<` and `>` in new text.
- After packing, prove the file still opens: `python3 -c "import docx;
  docx.Document('out.docx')"` and, where available, `libreoffice --headless --convert-to
  pdf out.docx` (a conversion failure means a broken document).

## Conversions

```sh
libreoffice --headless --convert-to docx old.doc          # legacy Word to .docx
libreoffice --headless --convert-to pdf --outdir pdf/ *.docx
pandoc report.docx -o report.md --extract-media=media     # text and images out
```

LibreOffice refuses to run twice with the same profile; for parallel conversions pass
`-env:UserInstallation=file:///tmp/lo-profile-$$`.
)md";
}

}  // namespace tandri
