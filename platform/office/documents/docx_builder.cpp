// Documents built directly: paragraphs of formatted runs, headings, tables, a rule, and the
// content of a QTextDocument. Element order inside w:pPr, w:rPr, w:tblPr and w:tcPr follows the
// schema's sequences, which strict readers insist on.

#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <cmath>

#include "platform/office/documents/docx_internal.h"

namespace dorvik {

using namespace docx_internal;

namespace {

// Converts points to twentieths of a point, the unit of OOXML widths and indents: 72 becomes 1440,
// and 10.03 becomes 201 after rounding.
QString Twips(double points) {
  return QString::number(static_cast<long long>(std::lround(points * 20)));
}

// The mask drops anything above 24 bits, such as an alpha byte, and the padding keeps six digits:
// 0xFF becomes "0000FF".
QString Colour(std::uint32_t rgb) {
  return QStringLiteral("%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}

// Covers the common WordprocessingML shape of an element whose one setting sits in w:val.
XmlNode* AddValued(XmlNode* parent, const QString& name, const QString& value) {
  XmlNode* element = parent->AppendElement(name);
  element->SetAttribute(QStringLiteral("w:val"), value);
  return element;
}

// Returns null when the run sets nothing, so callers write no empty w:rPr. The properties are
// checked in schema order, so a new one must be inserted at its place in the sequence, not added
// at the end.
std::unique_ptr<XmlNode> RunPropertiesOf(const TDocxRun& run) {
  auto properties = std::make_unique<XmlNode>(QStringLiteral("w:rPr"));
  if (!run.font.empty()) {
    QString font = XmlSafeText(QString::fromStdString(run.font));
    XmlNode* fonts = properties->AppendElement(QStringLiteral("w:rFonts"));
    // OOXML picks the font by script, so the same name goes into all four slots; otherwise East
    // Asian or complex-script text would keep the style's font.
    for (const char* slot : {"w:ascii", "w:hAnsi", "w:eastAsia", "w:cs"}) {
      fonts->SetAttribute(QLatin1String(slot), font);
    }
  }
  if (run.bold) properties->AppendElement(QStringLiteral("w:b"));
  if (run.italic) properties->AppendElement(QStringLiteral("w:i"));
  if (run.colour) AddValued(properties.get(), QStringLiteral("w:color"), Colour(*run.colour));
  if (run.size_points > 0) {
    // Font sizes count in half points: 10.5 becomes 21. A size of 0 leaves the choice to the
    // style.
    QString half_points = QString::number(std::lround(run.size_points * 2));
    AddValued(properties.get(), QStringLiteral("w:sz"), half_points);
    AddValued(properties.get(), QStringLiteral("w:szCs"), half_points);
  }
  if (run.underline) AddValued(properties.get(), QStringLiteral("w:u"), QStringLiteral("single"));
  if (run.background) {
    XmlNode* shading = properties->AppendElement(QStringLiteral("w:shd"));
    // "clear" means no pattern over the background, so the fill colour shows alone.
    shading->SetAttribute(QStringLiteral("w:val"), QStringLiteral("clear"));
    shading->SetAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
    shading->SetAttribute(QStringLiteral("w:fill"), Colour(*run.background));
  }
  if (properties->ChildCount() == 0) return nullptr;
  return properties;
}

// Writes one of the runs that make up a field. A w:fldChar takes `content` as its type attribute;
// any other part takes it as text.
void AppendFieldRun(XmlNode* paragraph, const XmlNode* properties, const QString& part,
                    const QString& content) {
  XmlNode* run = paragraph->AppendElement(QStringLiteral("w:r"));
  // A node has one place in the tree, so each run of the field gets its own copy of the
  // properties.
  if (properties != nullptr) run->Append(properties->Clone());
  if (part == QLatin1String("w:fldChar")) {
    run->AppendElement(part)->SetAttribute(QStringLiteral("w:fldCharType"), content);
  } else {
    XmlNode* element = run->AppendElement(part);
    // Without this, readers may strip the blanks that surround the field instruction.
    element->SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    element->Append(XmlNode::Text(content));
  }
}

QString AlignmentValue(TDocxAlignment alignment) {
  switch (alignment) {
    case TDocxAlignment::kLeft:
      return QStringLiteral("left");
    case TDocxAlignment::kCentre:
      return QStringLiteral("center");
    case TDocxAlignment::kRight:
      return QStringLiteral("right");
    case TDocxAlignment::kJustify:
      // OOXML's name for justified text is "both".
      return QStringLiteral("both");
    case TDocxAlignment::kDefault:
      break;
  }
  // An empty result tells MakeParagraph to write no w:jc, which leaves the alignment to the style.
  return QString();
}

// Turns a paragraph description into a detached w:p that the caller places in the body or in a
// table cell.
std::unique_ptr<XmlNode> MakeParagraph(const TDocxParagraph& paragraph) {
  auto p = std::make_unique<XmlNode>(QStringLiteral("w:p"));
  auto properties = std::make_unique<XmlNode>(QStringLiteral("w:pPr"));
  if (!paragraph.style_id.empty()) {
    AddValued(properties.get(), QStringLiteral("w:pStyle"),
              XmlSafeText(QString::fromStdString(paragraph.style_id)));
  }
  if (paragraph.page_break_before) properties->AppendElement(QStringLiteral("w:pageBreakBefore"));
  if (paragraph.left_indent_points != 0) {
    properties->AppendElement(QStringLiteral("w:ind"))
        ->SetAttribute(QStringLiteral("w:left"), Twips(paragraph.left_indent_points));
  }
  QString alignment = AlignmentValue(paragraph.alignment);
  if (!alignment.isEmpty()) AddValued(properties.get(), QStringLiteral("w:jc"), alignment);
  // The properties must come before the runs, and are attached only when something was set.
  if (properties->ChildCount() > 0) p->Append(std::move(properties));
  for (const TDocxRun& run : paragraph.runs) {
    std::unique_ptr<XmlNode> run_properties = RunPropertiesOf(run);
    QString text = QString::fromStdString(run.text);
    // For a merge field the run's text is the field name. "City" gives five runs: begin, the
    // instruction, separate, the visible «City», and end. What stands between separate and end is
    // shown until the field is updated. The runs share one formatting, so the field looks uniform.
    if (run.merge_field) {
      AppendFieldRun(p.get(), run_properties.get(), QStringLiteral("w:fldChar"),
                     QStringLiteral("begin"));
      AppendFieldRun(p.get(), run_properties.get(), QStringLiteral("w:instrText"),
                     QLatin1Char(' ') + XmlSafeText(MergeFieldCodeFor(text)) + QLatin1Char(' '));
      AppendFieldRun(p.get(), run_properties.get(), QStringLiteral("w:fldChar"),
                     QStringLiteral("separate"));
      p->Append(MakeTextRun(QChar(0x00AB) + text + QChar(0x00BB), run_properties.get()));
      AppendFieldRun(p.get(), run_properties.get(), QStringLiteral("w:fldChar"),
                     QStringLiteral("end"));
    } else if (!text.isEmpty()) {
      p->Append(MakeTextRun(text, run_properties.get()));
    }
  }
  return p;
}

// Twentieths of a point between the page's margins.
double TextWidthTwips(TDocxDocument::Impl& impl) {
  XmlNode* section = impl.BodySection();
  XmlNode* size = section != nullptr ? section->FirstChild(u"w:pgSz") : nullptr;
  XmlNode* margins = section != nullptr ? section->FirstChild(u"w:pgMar") : nullptr;
  if (size != nullptr && margins != nullptr) {
    double width = size->Attribute(u"w:w").toDouble() - margins->Attribute(u"w:left").toDouble() -
                   margins->Attribute(u"w:right").toDouble();
    // A Letter page with one-inch margins gives 12240 - 1440 - 1440 = 9360. A page width that does
    // not parse reads as 0, so it ends in the default below unless the margins are negative.
    if (width > 0) return width;
  }
  return 9026;  // A4 with 2.5 cm margins
}

// Builds a detached w:tbl in the order the schema asks for: properties, column grid, then rows.
// The text width serves just the columns that have no width of their own.
std::unique_ptr<XmlNode> MakeTable(const TDocxTable& table, double text_width_twips) {
  size_t columns = table.column_widths_points.size();
  // The widest of the width list and the rows decides, so widths[c] below is in range for every
  // cell, even in uneven rows.
  for (const TDocxRow& row : table.rows) columns = std::max(columns, row.cells.size());
  // Avoids a division by zero and an empty grid for a table without rows or widths.
  if (columns == 0) columns = 1;
  std::vector<QString> widths;
  for (size_t c = 0; c < columns; ++c) {
    // A column without a given width gets an equal part of the full text width: three columns in
    // 9026 give 3009 each.
    widths.push_back(
        c < table.column_widths_points.size()
            ? Twips(table.column_widths_points[c])
            : QString::number(std::lround(text_width_twips / static_cast<double>(columns))));
  }

  auto tbl = std::make_unique<XmlNode>(QStringLiteral("w:tbl"));
  XmlNode* properties = tbl->AppendElement(QStringLiteral("w:tblPr"));
  XmlNode* width = properties->AppendElement(QStringLiteral("w:tblW"));
  // Width 0 of type auto leaves the table's total width to its columns.
  width->SetAttribute(QStringLiteral("w:w"), QStringLiteral("0"));
  width->SetAttribute(QStringLiteral("w:type"), QStringLiteral("auto"));
  if (table.borders) {
    XmlNode* borders = properties->AppendElement(QStringLiteral("w:tblBorders"));
    // The last two are the lines between rows and between columns; without them just the outer
    // frame would be drawn.
    for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
      XmlNode* border = borders->AppendElement(QLatin1String(side));
      border->SetAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
      // Border widths count in eighths of a point, so 4 is half a point.
      border->SetAttribute(QStringLiteral("w:sz"), QStringLiteral("4"));
      border->SetAttribute(QStringLiteral("w:space"), QStringLiteral("0"));
      border->SetAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
    }
  }
  // With "fixed" the column widths hold whatever the cells contain; "autofit" lets the contents
  // change them.
  properties->AppendElement(QStringLiteral("w:tblLayout"))
      ->SetAttribute(QStringLiteral("w:type"),
                     table.fit_to_contents ? QStringLiteral("autofit") : QStringLiteral("fixed"));
  XmlNode* grid = tbl->AppendElement(QStringLiteral("w:tblGrid"));
  for (const QString& w : widths) {
    grid->AppendElement(QStringLiteral("w:gridCol"))->SetAttribute(QStringLiteral("w:w"), w);
  }
  for (size_t r = 0; r < table.rows.size(); ++r) {
    const TDocxRow& row = table.rows[r];
    XmlNode* tr = tbl->AppendElement(QStringLiteral("w:tr"));
    // w:trPr is written only when a height or the heading mark will go into it.
    if (row.height_points > 0 || static_cast<int>(r) < table.heading_rows) {
      XmlNode* row_properties = tr->AppendElement(QStringLiteral("w:trPr"));
      if (row.height_points > 0) {
        AddValued(row_properties, QStringLiteral("w:trHeight"), Twips(row.height_points));
      }
      // Heading rows are counted from the top, and w:tblHeader makes them repeat on each page the
      // table runs over.
      if (static_cast<int>(r) < table.heading_rows) {
        row_properties->AppendElement(QStringLiteral("w:tblHeader"));
      }
    }
    for (size_t c = 0; c < row.cells.size(); ++c) {
      const TDocxCell& cell = row.cells[c];
      XmlNode* tc = tr->AppendElement(QStringLiteral("w:tc"));
      XmlNode* cell_properties = tc->AppendElement(QStringLiteral("w:tcPr"));
      XmlNode* cell_width = cell_properties->AppendElement(QStringLiteral("w:tcW"));
      cell_width->SetAttribute(QStringLiteral("w:w"), widths[c]);
      cell_width->SetAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
      if (cell.vertical == TDocxVerticalAlignment::kCentre) {
        AddValued(cell_properties, QStringLiteral("w:vAlign"), QStringLiteral("center"));
      } else if (cell.vertical == TDocxVerticalAlignment::kBottom) {
        AddValued(cell_properties, QStringLiteral("w:vAlign"), QStringLiteral("bottom"));
      }
      // The format requires a cell to end with a paragraph, so an empty cell still gets one.
      if (cell.paragraphs.empty()) tc->AppendElement(QStringLiteral("w:p"));
      for (const TDocxParagraph& paragraph : cell.paragraphs) tc->Append(MakeParagraph(paragraph));
    }
    // A row described without cells is written with one empty cell, so no w:tr goes out bare.
    if (row.cells.empty()) {
      XmlNode* tc = tr->AppendElement(QStringLiteral("w:tc"));
      tc->AppendElement(QStringLiteral("w:p"));
    }
  }
  return tbl;
}

// Adds the style that AppendHeading refers to, unless the document already has one with this id.
// Requires a level from 1 to 3, since it indexes kHalfPoints with level - 1.
void EnsureHeadingStyle(TDocxDocument::Impl& impl, int level) {
  XmlNode* styles = impl.Styles();
  QString id = QStringLiteral("Heading%1").arg(level);
  for (const auto& child : styles->children()) {
    // An existing style is left as it is, so a template's own heading look survives and repeated
    // headings add no duplicates.
    if (child->Is(u"w:style") && child->Attribute(u"w:styleId") == id) return;
  }
  // In half points: 16, 13 and 12 points for levels 1 to 3.
  static const int kHalfPoints[] = {32, 26, 24};
  XmlNode* style = styles->AppendElement(QStringLiteral("w:style"));
  style->SetAttribute(QStringLiteral("w:type"), QStringLiteral("paragraph"));
  style->SetAttribute(QStringLiteral("w:styleId"), id);
  // The lower-case "heading 1" is the built-in style's name, by which word processors recognise
  // it; the id is just the internal reference.
  AddValued(style, QStringLiteral("w:name"), QStringLiteral("heading %1").arg(level));
  AddValued(style, QStringLiteral("w:basedOn"), QStringLiteral("Normal"));
  AddValued(style, QStringLiteral("w:next"), QStringLiteral("Normal"));
  style->AppendElement(QStringLiteral("w:qFormat"));
  XmlNode* paragraph = style->AppendElement(QStringLiteral("w:pPr"));
  // Keeps a heading on the same page as the paragraph after it.
  paragraph->AppendElement(QStringLiteral("w:keepNext"));
  XmlNode* spacing = paragraph->AppendElement(QStringLiteral("w:spacing"));
  // In twentieths of a point: 12 points before and 6 after.
  spacing->SetAttribute(QStringLiteral("w:before"), QStringLiteral("240"));
  spacing->SetAttribute(QStringLiteral("w:after"), QStringLiteral("120"));
  // Outline levels count from zero, so heading level 1 is written as 0.
  AddValued(paragraph, QStringLiteral("w:outlineLvl"), QString::number(level - 1));
  XmlNode* run = style->AppendElement(QStringLiteral("w:rPr"));
  run->AppendElement(QStringLiteral("w:b"));
  AddValued(run, QStringLiteral("w:sz"), QString::number(kHalfPoints[level - 1]));
  AddValued(run, QStringLiteral("w:szCs"), QString::number(kHalfPoints[level - 1]));
}

// ---- QTextDocument -> paragraphs and tables ----------------------------------------------------

TDocxAlignment AlignmentOf(const QTextBlockFormat& format) {
  // alignment() answers left for a block that sets none, so the property is checked first to tell
  // an explicit left from no choice.
  if (!format.hasProperty(QTextFormat::BlockAlignment)) return TDocxAlignment::kDefault;
  Qt::Alignment alignment = format.alignment();
  // The value is a set of flags that may also hold a vertical part, so bits are tested, not
  // equality.
  if (alignment & Qt::AlignHCenter) return TDocxAlignment::kCentre;
  if (alignment & Qt::AlignRight) return TDocxAlignment::kRight;
  if (alignment & Qt::AlignJustify) return TDocxAlignment::kJustify;
  return TDocxAlignment::kLeft;
}

TDocxParagraph ParagraphOf(const QTextBlock& block) {
  TDocxParagraph paragraph;
  paragraph.alignment = AlignmentOf(block.blockFormat());
  // A fragment is a stretch of text in one character format, so each one that has text left
  // becomes one run.
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    QTextFragment fragment = it.fragment();
    if (!fragment.isValid()) continue;
    QString text = fragment.text();
    // A soft line break inside a block arrives as U+2028.
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    // This character stands in for an inline object such as an image. It is dropped, and a
    // fragment made of nothing else is skipped below.
    text.remove(QChar::ObjectReplacementCharacter);
    if (text.isEmpty()) continue;
    QTextCharFormat format = fragment.charFormat();
    TDocxRun run;
    run.text = text.toStdString();
    // Heavier weights than bold count as bold too; semi-bold does not.
    run.bold = format.fontWeight() >= QFont::Bold;
    run.italic = format.fontItalic();
    run.underline = format.fontUnderline();
    // Copied only when set, so other text keeps the run's default size.
    if (format.hasProperty(QTextFormat::FontPointSize)) run.size_points = format.fontPointSize();
    QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty()) run.font = families.first().toStdString();
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
      run.colour = format.foreground().color().rgb() & 0xFFFFFF;
    }
    // A brush can be set yet be NoBrush, whose colour reads as black; without the style test such
    // text would get black shading.
    if (format.hasProperty(QTextFormat::BackgroundBrush) &&
        format.background().style() != Qt::NoBrush) {
      run.background = format.background().color().rgb() & 0xFFFFFF;
    }
    paragraph.runs.push_back(run);
  }
  return paragraph;
}

// The blocks of a frame (and of frames inside it that are no tables), as paragraphs.
void ParagraphsOfFrame(QTextFrame* frame, std::vector<TDocxParagraph>& paragraphs) {
  for (QTextFrame::iterator it = frame->begin(); !it.atEnd(); ++it) {
    // Child frames are walked without asking whether they are tables, so a table nested in a cell
    // yields its text as plain paragraphs, in document order.
    if (QTextFrame* child = it.currentFrame())
      ParagraphsOfFrame(child, paragraphs);
    else if (it.currentBlock().isValid())
      paragraphs.push_back(ParagraphOf(it.currentBlock()));
  }
}

TDocxTable TableOf(QTextTable* table) {
  TDocxTable result;
  QTextTableFormat format = table->format();
  for (const QTextLength& length : format.columnWidthConstraints()) {
    if (length.type() != QTextLength::FixedLength) {
      // Widths are matched to columns by position, so one column that is not fixed voids the whole
      // list: fixed, percentage, fixed gives an empty list, and MakeTable then shares out the text
      // width evenly.
      result.column_widths_points.clear();
      break;
    }
    result.column_widths_points.push_back(length.rawValue());
  }
  for (int r = 0; r < table->rows(); ++r) {
    TDocxRow row;
    for (int c = 0; c < table->columns(); ++c) {
      QTextTableCell cell = table->cellAt(r, c);
      TDocxCell out;
      // cellAt returns the same merged cell for every position it covers. Its text is taken at the
      // top-left position alone; the others become empty cells, so the text is not repeated and
      // each row keeps its full count of cells.
      if (cell.row() == r && cell.column() == c) {
        for (QTextFrame::iterator it = cell.begin(); !it.atEnd(); ++it) {
          if (QTextFrame* child = it.currentFrame())
            ParagraphsOfFrame(child, out.paragraphs);
          else if (it.currentBlock().isValid())
            out.paragraphs.push_back(ParagraphOf(it.currentBlock()));
        }
      }
      row.cells.push_back(out);
    }
    result.rows.push_back(row);
  }
  return result;
}

}  // namespace

TDocxParagraph::TDocxParagraph(std::string text, bool bold, double size_points,
                               TDocxAlignment alignment)
    : alignment(alignment) {
  // Empty text gives a paragraph without runs, which keeps its alignment; bold and size have
  // nothing to apply to.
  if (text.empty()) return;
  TDocxRun run;
  run.text = std::move(text);
  run.bold = bold;
  run.size_points = size_points;
  runs.push_back(run);
}

TDocxCell::TDocxCell(std::string text, bool bold, TDocxAlignment alignment) {
  // Adds a paragraph even for empty text, so the alignment is kept; size 0 means none is set.
  paragraphs.emplace_back(std::move(text), bold, 0, alignment);
}

void TDocxDocument::AppendParagraph(const TDocxParagraph& paragraph) {
  impl_->AppendBlock(MakeParagraph(paragraph));
}

void TDocxDocument::AppendHeading(std::string_view text, int level) {
  // Level 0 becomes 1 and level 7 becomes 3, which keeps the size lookup in EnsureHeadingStyle in
  // range.
  level = std::clamp(level, 1, 3);
  EnsureHeadingStyle(*impl_, level);
  TDocxParagraph paragraph{std::string(text)};
  // Must spell the id exactly as EnsureHeadingStyle does, or the paragraph would refer to a style
  // that does not exist.
  paragraph.style_id = "Heading" + std::to_string(level);
  AppendParagraph(paragraph);
}

void TDocxDocument::AppendTable(const TDocxTable& table) {
  impl_->AppendBlock(MakeTable(table, TextWidthTwips(*impl_)));
  // A table may not end the body: the word processor keeps a paragraph after it.
  impl_->AppendBlock(std::make_unique<XmlNode>(QStringLiteral("w:p")));
}

// The rule is an empty paragraph with a bottom border, which therefore spans the text width.
void TDocxDocument::AppendHorizontalRule() {
  auto paragraph = std::make_unique<XmlNode>(QStringLiteral("w:p"));
  XmlNode* border = paragraph->AppendElement(QStringLiteral("w:pPr"))
                        ->AppendElement(QStringLiteral("w:pBdr"))
                        ->AppendElement(QStringLiteral("w:bottom"));
  border->SetAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
  // Six eighths of a point, so a line of 0.75 points.
  border->SetAttribute(QStringLiteral("w:sz"), QStringLiteral("6"));
  border->SetAttribute(QStringLiteral("w:space"), QStringLiteral("1"));
  border->SetAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
  impl_->AppendBlock(std::move(paragraph));
}

// Walks the top level of the text in order: blocks become paragraphs, tables become tables, and
// other frames are flattened into the paragraphs they contain.
void TDocxDocument::AppendRichText(const QTextDocument& text) {
  QTextFrame* root = text.rootFrame();
  for (QTextFrame::iterator it = root->begin(); !it.atEnd(); ++it) {
    if (QTextFrame* frame = it.currentFrame()) {
      // A table is also a QTextFrame, so the cast has to come before the general frame case or its
      // cells would be flattened.
      if (auto* table = qobject_cast<QTextTable*>(frame)) {
        impl_->AppendBlock(MakeTable(TableOf(table), TextWidthTwips(*impl_)));
      } else {
        std::vector<TDocxParagraph> paragraphs;
        ParagraphsOfFrame(frame, paragraphs);
        for (const TDocxParagraph& paragraph : paragraphs) AppendParagraph(paragraph);
      }
    } else if (it.currentBlock().isValid()) {
      AppendParagraph(ParagraphOf(it.currentBlock()));
    }
  }
}

}  // namespace dorvik
