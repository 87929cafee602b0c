/*
 * Supplies the built-in xlsx skill as a Markdown document whose front matter gives its name and
 * description. builtin_skills pairs it with the folder name "xlsx", and install_skill writes it
 * unchanged as SKILL.md when the skills folder is empty. Its body steers spreadsheet work toward
 * pandas for data, openpyxl for the workbook, and headless LibreOffice for recalculating formulas
 * and converting formats. The program reads back only the front matter, through
 * parse_skill_front_matter; the body is never parsed.
 */
#include "skills/builtin_documents.h"

namespace tandri {

// The returned view points at a literal with static storage duration, so it outlives every caller,
// including the static list in builtin_skills. The listing reports the description exactly as it
// stands between description: and the end of its line, after trimming. Its surrounding double
// quotes therefore become part of the value and appear in to_json output.
std::string_view xlsx_skill_document() {
  // The delimiter md is required because the text holds )" sequences, such as the ends of
  // f"=SUM(B{r}:E{r})" and "=SUM(B2:B9)". The text must therefore not contain )md". The
  // description has to stay on one line, because the parser reads the front matter line by line
  // and ignores any continuation line. A --- anywhere inside the description would close the front
  // matter at that point and cut the description short.
  return R"md(---
name: xlsx
description: "Create, edit and analyse spreadsheets (.xlsx, .xlsm, .csv, .tsv and similar) with formulas, formatting, data analysis and charts. Use it for new spreadsheets, reading and analysing data, changing existing spreadsheets while keeping their formulas, and recalculating formulas."
license: Provided with Quorvel AI Tandri under its license terms
---

# Working with spreadsheets

Two libraries cover nearly everything:

- **pandas** for data: reading sheets and CSV/TSV files, cleaning, grouping, joining,
  statistics, writing tables out.
- **openpyxl** for the workbook itself: formulas, formatting, column widths, merged cells,
  number formats, charts, several sheets, keeping what is already there.

LibreOffice (`libreoffice --headless`) recalculates formulas and converts between formats
(.xls, .ods, .csv, .pdf).

```sh
python3 -c "import pandas, openpyxl; print(pandas.__version__, openpyxl.__version__)"
command -v libreoffice soffice 2>/dev/null
```

Install missing pieces only when allowed (`pip install pandas openpyxl`,
`apt-get install libreoffice-calc`).

## Look before you change anything

```python
import openpyxl
workbook = openpyxl.load_workbook("budget.xlsx")          # formulas as text
for sheet in workbook.worksheets:
    print(sheet.title, sheet.dimensions, sheet.max_row, sheet.max_column)
    for row in sheet.iter_rows(min_row=1, max_row=5, values_only=True):
        print(row)
```

```python
import pandas as pd
sheets = pd.read_excel("budget.xlsx", sheet_name=None)   # every sheet as a DataFrame
for name, frame in sheets.items():
    print(name, frame.shape)
    print(frame.head())
```

Find out where the header row is, whether there are merged cells, totals rows, hidden
sheets (`sheet.sheet_state`), defined names (`workbook.defined_names`) and which cells hold
formulas (`cell.data_type == "f"`), before deciding how to edit.

## Formulas: values versus text

openpyxl never calculates. `load_workbook(path)` gives formulas as text (`"=SUM(B2:B9)"`);
`load_workbook(path, data_only=True)` gives the values cached by the program that last saved
the file, and `None` for cells that were never calculated (for example in a file written by
openpyxl itself).

Two rules follow:

1. **Never save a workbook opened with `data_only=True`** over the original: every formula
   in it would be replaced by its cached value.
2. After writing formulas, recalculate before reading results back or handing the file
   over, so that cached values exist:

```sh
libreoffice --headless --convert-to xlsx --outdir recalculated/ budget.xlsx
```

LibreOffice calculates every formula that has no cached value, which covers everything
openpyxl wrote. A workbook last saved by Excel keeps its cached values on load unless
LibreOffice is set to recalculate always: in the profile's `registrymodifications.xcu`, set
`OOXMLRecalcMode` under `/org.openoffice.Office.Calc/Formula/Load` to 0, or pass a fresh
profile (`-env:UserInstallation=file:///tmp/lo-profile`) that you prepared that way.

Read the calculated values from the converted copy with `data_only=True`, and check for
errors:

```python
import openpyxl
workbook = openpyxl.load_workbook("recalculated/budget.xlsx", data_only=True)
errors = [(sheet.title, cell.coordinate, cell.value)
          for sheet in workbook.worksheets
          for row in sheet.iter_rows() for cell in row
          if isinstance(cell.value, str) and cell.value.startswith("#")]
print(errors or "no formula errors")   # #REF!, #DIV/0!, #VALUE!, #NAME?, #N/A
```

Prefer formulas over values computed in Python when the user will keep working in the
sheet: a total written as `=SUM(C2:C40)` stays right when a number changes; a pasted 1234.5
does not.

## Create a workbook

```python
import openpyxl
from openpyxl.styles import Font, PatternFill, Alignment, Border, Side
from openpyxl.utils import get_column_letter

workbook = openpyxl.Workbook()
sheet = workbook.active
sheet.title = "Sales"

header = ["Region", "Q1", "Q2", "Q3", "Q4", "Total"]
sheet.append(header)
data = [("North", 120, 135, 150, 160), ("South", 90, 95, 110, 120), ("West", 70, 80, 85, 99)]
for row in data:
    sheet.append(list(row))
for r in range(2, sheet.max_row + 1):
    sheet.cell(row=r, column=6, value=f"=SUM(B{r}:E{r})")
total_row = sheet.max_row + 1
sheet.cell(row=total_row, column=1, value="Total").font = Font(bold=True)
for c in range(2, 7):
    letter = get_column_letter(c)
    sheet.cell(row=total_row, column=c, value=f"=SUM({letter}2:{letter}{total_row - 1})")

bold = Font(bold=True, color="FFFFFF")
fill = PatternFill("solid", fgColor="4472C4")
thin = Side(style="thin", color="BFBFBF")
for cell in sheet[1]:
    cell.font, cell.fill = bold, fill
    cell.alignment = Alignment(horizontal="center")
for row in sheet.iter_rows(min_row=1, max_row=total_row, max_col=6):
    for cell in row:
        cell.border = Border(top=thin, bottom=thin, left=thin, right=thin)
for row in sheet.iter_rows(min_row=2, min_col=2, max_col=6):
    for cell in row:
        cell.number_format = "#,##0"
sheet.column_dimensions["A"].width = 14
sheet.freeze_panes = "A2"
workbook.save("sales.xlsx")
```

Then recalculate with LibreOffice as shown above if anyone will read the values without
opening the file in a spreadsheet program.

## Edit an existing workbook and keep it intact

- Open with `openpyxl.load_workbook(path)` (no `data_only`), change only the cells you
  must, and save under a new name unless told otherwise.
- `.xlsm` files: `load_workbook(path, keep_vba=True)` and save as `.xlsm`, or the macros are
  lost.
- openpyxl drops what it does not understand: pivot tables, slicers, some chart types,
  form controls, external links. If the workbook has them, edit the XML inside the ZIP
  instead (`xl/worksheets/sheetN.xml`, shared strings in `xl/sharedStrings.xml`), or tell the
  user what would be lost before going ahead.
- Inserting rows or columns with `sheet.insert_rows` does not update formulas that refer to
  cells below; adjust those formulas yourself or append at the end.
- Keep the existing look: copy `font`, `fill`, `border`, `number_format` and `alignment`
  from a neighbouring cell (`copy(cell.font)` from the `copy` module) onto new cells.

## Analyse data

```python
import pandas as pd
frame = pd.read_excel("orders.xlsx", sheet_name="Orders", header=0)
frame.columns = [str(c).strip() for c in frame.columns]
frame["Date"] = pd.to_datetime(frame["Date"], errors="coerce")
frame["Amount"] = pd.to_numeric(frame["Amount"], errors="coerce")
print(frame.describe(include="all"))
monthly = (frame.dropna(subset=["Date"])
                .groupby([frame["Date"].dt.to_period("M"), "Region"])["Amount"]
                .sum().unstack(fill_value=0))
print(monthly)
with pd.ExcelWriter("orders-analysis.xlsx", engine="openpyxl") as writer:
    monthly.to_excel(writer, sheet_name="Monthly")
```

Report the numbers you found in the answer too, not only in the file, and say how rows with
missing or malformed values were treated.

CSV and TSV: `pd.read_csv(path, sep=None, engine="python")` sniffs the separator; pass
`encoding="utf-8-sig"` for files written by Excel with a byte-order mark, `dtype=str` to keep
leading zeros (postcodes, ids), and `decimal=","` for European number formats.

## Charts

```python
from openpyxl.chart import BarChart, LineChart, Reference
chart = BarChart()
chart.title = "Sales per quarter"
chart.y_axis.title = "Units"
data = Reference(sheet, min_col=2, max_col=5, min_row=1, max_row=4)   # with header row
categories = Reference(sheet, min_col=1, min_row=2, max_row=4)
chart.add_data(data, titles_from_data=True)
chart.set_categories(categories)
chart.width, chart.height = 18, 9
sheet.add_chart(chart, "H2")
```

Charts refer to cell ranges, so they follow the data when it changes.

## Good habits for finished workbooks

- One table per sheet, headers in the first row, no blank rows inside the data.
- Inputs and assumptions in clearly labelled cells, calculations referring to them rather
  than to typed-in constants.
- Consistent number formats (currency, percentages with `0.0%`, dates with `yyyy-mm-dd`).
- Freeze the header row, set sensible column widths, and leave no formula errors.

## Conversions

```sh
libreoffice --headless --convert-to xlsx old.xls
libreoffice --headless --convert-to csv --outdir out/ data.xlsx    # first sheet only
libreoffice --headless --convert-to pdf report.xlsx
```

For every sheet as CSV use pandas:
`for name, f in pd.read_excel(p, sheet_name=None).items(): f.to_csv(f"{name}.csv", index=False)`.
)md";
}

}  // namespace tandri
