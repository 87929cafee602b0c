/*
 * Supplies the built-in pptx skill as one function returning a Markdown document that opens with
 * front matter. builtin_skills pairs the document with the folder name "pptx", and install_skill
 * writes it unchanged as SKILL.md. The body guides presentation work through python-pptx, direct
 * XML edits of the unpacked archive, and LibreOffice rendering to PDF and PNG. The program reads
 * back only the front matter, through parse_skill_front_matter. That parser takes the name and
 * description lines and ignores the license line and the whole Markdown body.
 */
#include "skills/builtin_documents.h"

namespace tandri {

// Returns a view of a string literal, which has static storage duration, so the view stays valid
// for the whole run. This matters because builtin_skills keeps the view in a static vector, and
// ensure_default_skills may write it out long after this call. The listing shows the name and
// description taken from the front matter, not the folder name. The double quotes around the
// description stay part of it, because the parser only trims white space.
std::string_view pptx_skill_document() {
  // The delimiter md is needed because the text contains the sequence )" many times, for example
  // at the end of print('python-pptx', pptx.__version__)". That sequence would end a raw string
  // that has an empty delimiter, so the text must never contain )md". The text must start with ---
  // as its very first characters, with no leading newline. The name and description must each stay
  // on one line with no --- inside them. The parser closes the front matter at the first --- after
  // the opening one, even in mid-line.
  return R"md(---
name: pptx
description: "Create, edit and analyse presentations (.pptx): new decks, changes to content, layouts, comments and speaker notes, and any other presentation task."
license: Provided with Quorvel AI Tandri under its license terms
---

# Working with presentations (.pptx)

A .pptx file is a ZIP archive of XML parts: one part per slide (`ppt/slides/slideN.xml`),
slide layouts and masters that the slides build on, a theme with the colours and fonts,
notes slides (`ppt/notesSlides/`), comments (`ppt/comments/` or `ppt/comments/modernComment_*`)
and media. `ppt/presentation.xml` lists the slides in order.

| task | approach |
|---|---|
| read text and notes | python-pptx, or `markitdown`/pandoc-like extraction of your own |
| new deck | python-pptx, ideally from the user's template |
| change text, keep the design | python-pptx on runs in existing shapes |
| reorder, duplicate, delete slides | python-pptx plus small XML changes |
| comments, features python-pptx lacks | edit the XML parts directly |
| look at the result | LibreOffice to PDF, then `pdftoppm` to PNG |

```sh
python3 -c "import pptx; print('python-pptx', pptx.__version__)"
command -v libreoffice soffice pdftoppm 2>/dev/null
```

Install what is missing only when allowed (`pip install python-pptx`, `apt-get install
libreoffice-impress poppler-utils`).

## Read a presentation

```python
from pptx import Presentation
from pptx.util import Emu

deck = Presentation("deck.pptx")
print("slide size", Emu(deck.slide_width).inches, "x", Emu(deck.slide_height).inches, "in")
for number, slide in enumerate(deck.slides, start=1):
    print(f"=== slide {number}: layout '{slide.slide_layout.name}'")
    for shape in slide.shapes:
        kind = shape.shape_type
        text = shape.text_frame.text.replace("\n", " / ") if shape.has_text_frame else ""
        print(f"  [{kind}] {shape.name}: {text[:100]}")
        if shape.has_table:
            for row in shape.table.rows:
                print("   ", [cell.text for cell in row.cells])
    if slide.has_notes_slide:
        print("  notes:", slide.notes_slide.notes_text_frame.text)
```

Group shapes hold further shapes (`shape.shapes`); walk them recursively when text seems to
be missing.

## Look at slides

Text alone does not show overlaps, overflow or empty placeholders. Render:

```sh
libreoffice --headless --convert-to pdf --outdir render/ deck.pptx
pdftoppm -r 50 -png render/deck.pdf render/slide      # slide-01.png, slide-02.png, ...
```

Check every slide you changed: text inside its box, nothing cut off, consistent fonts and
colours, nothing left over from the template ("Click to add title").

## Create a deck

Start from the user's template when there is one (`Presentation("template.pptx")`), so the
masters, theme colours and fonts are theirs. Use the layouts' placeholders instead of
free-floating text boxes: they carry the design.

```python
from pptx import Presentation
from pptx.util import Inches, Pt
from pptx.dml.color import RGBColor
from pptx.chart.data import CategoryChartData
from pptx.enum.chart import XL_CHART_TYPE

deck = Presentation()                      # 16:9 needs the size set explicitly
deck.slide_width, deck.slide_height = Inches(13.333), Inches(7.5)

for layout in deck.slide_layouts:          # find the layouts by name, not by index
    print(layout.name, [p.placeholder_format.type for p in layout.placeholders])
title_layout = deck.slide_layouts[0]
content_layout = deck.slide_layouts[1]

slide = deck.slides.add_slide(title_layout)
slide.shapes.title.text = "Quarterly review"
slide.placeholders[1].text = "Sales and operations, Q2"

slide = deck.slides.add_slide(content_layout)
slide.shapes.title.text = "Highlights"
body = slide.placeholders[1].text_frame
body.text = "Revenue up 12% on Q1"
for line, level in [("Strongest growth in the North", 1), ("Costs flat", 0)]:
    paragraph = body.add_paragraph()
    paragraph.text, paragraph.level = line, level
slide.notes_slide.notes_text_frame.text = "Mention the new distributor in the North."

slide = deck.slides.add_slide(deck.slide_layouts[5])     # title only
slide.shapes.title.text = "Revenue by region"
data = CategoryChartData()
data.categories = ["North", "South", "West"]
data.add_series("Q1", (120, 90, 70))
data.add_series("Q2", (135, 95, 80))
chart = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1.5),
                               Inches(11), Inches(5.5), data).chart
chart.has_legend = True

slide = deck.slides.add_slide(deck.slide_layouts[6])     # blank
box = slide.shapes.add_textbox(Inches(1), Inches(3), Inches(11), Inches(1.5))
run = box.text_frame.paragraphs[0].add_run()
run.text = "Questions?"
run.font.size, run.font.bold = Pt(40), True
run.font.color.rgb = RGBColor(0x1F, 0x4E, 0x79)
deck.save("review.pptx")
```

Pictures: `slide.shapes.add_picture("chart.png", left, top, width=Inches(6))` (give only
the width or only the height to keep the aspect ratio). Tables:
`slide.shapes.add_table(rows, cols, left, top, width, height).table`, then `cell.text`.

## Design that reads well

- One message per slide, stated in the title ("Costs fell 8%" rather than "Costs").
- At most about six bullets of a few words each; move detail to the speaker notes.
- Body text no smaller than 18 pt, titles 28–40 pt; at most two fonts, taken from the theme.
- Align shapes to a grid with equal margins; leave empty space rather than filling it.
- Charts with a title, labelled axes and no decoration that carries no data; highlight the
  one series that matters.
- High contrast between text and background; do not rely on colour alone to carry meaning.

## Change text and keep the formatting

Setting `text_frame.text` or `shape.text` replaces all paragraphs and runs, and with them
their fonts, sizes and colours. To change wording, edit the runs:

```python
from pptx import Presentation

def replace_text(shape, old, new):
    changed = 0
    if shape.shape_type == 6:                      # group
        return sum(replace_text(s, old, new) for s in shape.shapes)
    frames = []
    if shape.has_text_frame:
        frames.append(shape.text_frame)
    if getattr(shape, "has_table", False) and shape.has_table:
        frames += [cell.text_frame for row in shape.table.rows for cell in row.cells]
    for frame in frames:
        for paragraph in frame.paragraphs:
            for run in paragraph.runs:
                if old in run.text:
                    run.text = run.text.replace(old, new)
                    changed += 1
    return changed

deck = Presentation("deck.pptx")
total = sum(replace_text(shape, "2023", "2024") for slide in deck.slides for shape in slide.shapes)
deck.save("deck-2024.pptx")
print(total, "runs changed")
```

A phrase split across runs (different formatting inside it, or editing history) needs the
runs joined first: put the new text in the first run of the phrase and empty the others.
When new text is longer, check that it still fits its box (render the slide), and shorten
the wording before shrinking the font.

## Slides: reorder, duplicate, delete

python-pptx has no direct calls for these, but the slide list is plain XML:

```python
from pptx import Presentation
import copy

deck = Presentation("deck.pptx")
slide_ids = deck.slides._sldIdLst                 # the order of the slides

def move_slide(old_index, new_index):
    element = slide_ids[old_index]
    slide_ids.remove(element)
    slide_ids.insert(new_index, element)

def delete_slide(index):
    element = slide_ids[index]
    deck.part.drop_rel(element.rId)
    slide_ids.remove(element)

R = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"

def duplicate_slide(index):
    source = deck.slides[index]
    target = deck.slides.add_slide(source.slide_layout)
    for shape in list(target.shapes):             # drop the layout's empty placeholders
        shape._element.getparent().remove(shape._element)
    new_ids = {}                                  # pictures, charts, links the shapes use
    for rel_id, rel in source.part.rels.items():
        if "notesSlide" in rel.reltype or "slideLayout" in rel.reltype:
            continue
        if rel.is_external:
            new_ids[rel_id] = target.part.relate_to(rel.target_ref, rel.reltype, is_external=True)
        else:
            new_ids[rel_id] = target.part.relate_to(rel.target_part, rel.reltype)
    for shape in source.shapes:
        element = copy.deepcopy(shape._element)
        for node in element.iter():
            for attribute in (R + "embed", R + "id", R + "link"):
                if node.get(attribute) in new_ids:
                    node.set(attribute, new_ids[node.get(attribute)])
        target.shapes._spTree.append(element)
    return target

move_slide(3, 1)
delete_slide(5)
deck.save("deck-reordered.pptx")
```

The duplicate shares its pictures and charts with the original (a chart edited on one
slide changes on both); render the result to check that everything shows.

## Speaker notes

```python
notes = slide.notes_slide.notes_text_frame        # created when the slide has none
notes.text = "Open with the customer story, then the numbers."
```

Reading: `slide.notes_slide.notes_text_frame.text` when `slide.has_notes_slide`.

## Comments

python-pptx does not handle comments. Read and write them in the XML:

```sh
mkdir deck && cd deck && unzip -q ../deck.pptx
ls ppt/comments 2>/dev/null; cat ppt/commentAuthors.xml 2>/dev/null
```

Classic comments live in `ppt/comments/commentN.xml`, tied to a slide through the slide's
relationships file (`ppt/slides/_rels/slideN.xml.rels`), with authors in
`ppt/commentAuthors.xml`:

```xml
<p:cmLst xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main">
  <p:cm authorId="0" dt="2024-05-01T10:00:00.000" idx="1">
    <p:pos x="10" y="10"/>
    <p:text>Check these figures against the final report.</p:text>
  </p:cm>
</p:cmLst>
```

A new comments part also needs its relationship from the slide
(`Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/comments"`) and a
content-type override (`application/vnd.openxmlformats-officedocument.presentationml.comments+xml`)
in `[Content_Types].xml`. Newer files may use "modern" comments
(`ppt/comments/modernComment_*.xml`); follow whichever form the file already uses. Pack from
inside the unpacked folder: `rm -f ../out.pptx && zip -q -X -r ../out.pptx .`, then check
that it opens with `python3 -c "import pptx; pptx.Presentation('out.pptx')"` and renders.

## Layouts and masters

- `deck.slide_layouts` belong to the first master; `deck.slide_masters` lists all. Pick a
  layout by `layout.name`, as the order differs between templates.
- To change the look of every slide, change the master or the layout (its placeholders and
  background), not each slide.
- Placeholder positions and sizes are inherited from the layout until a slide overrides
  them; setting `shape.left`/`top`/`width`/`height` on a slide breaks that link for that
  shape only.
- Theme colours and fonts are in `ppt/theme/theme1.xml`; use them (`MSO_THEME_COLOR`) instead
  of fixed RGB values so the deck follows the template.

## Conversions

```sh
libreoffice --headless --convert-to pptx old.ppt
libreoffice --headless --convert-to pdf --outdir out/ deck.pptx
libreoffice --headless --convert-to odp deck.pptx
```

For parallel conversions give each LibreOffice its own profile:
`-env:UserInstallation=file:///tmp/lo-profile-$$`.

## Before handing a deck over

- Every slide rendered and looked at; no overflowing or overlapping text.
- No empty placeholders or template leftovers; slide numbers and footers as the user wants.
- Speaker notes where the slides are terse.
- Saved under a new name unless the user asked to overwrite the original.
)md";
}

}  // namespace tandri
