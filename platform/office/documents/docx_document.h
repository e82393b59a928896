#pragma once
// TDocxDocument: an Office Open XML word-processing document (.docx), read, changed and written
// by our own code, standing in for the word processor's automation: merge fields filled from a
// record, form letters and catalogues, a placeholder replaced by another document's body,
// bookmarks, and documents built from headings, paragraphs and tables.
//
// Merge fields are the word processor's MERGEFIELD fields (simple or complex, the field code
// also split over several runs) and typed «Name» text (also split over runs; only names the
// record knows count, so other text in chevrons stays). Names compare as TMergeRecord::Find
// says. A filled field keeps its name in the file: it stays a MERGEFIELD field (typed text
// becomes one) whose shown result is the value, as word processors display it and LibreOffice
// keeps it when it saves the document. A later FillMergeFields refreshes those results in place,
// so text the user added around them stays. Form letters and catalogues write plain values
// instead, as a merge into a new document does.
//
// Not filled: fields nested inside another field's code (an IF's condition), a complex field
// whose code or result spans paragraphs, and the headers and footers of form letters.

#include <QTextDocument>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/office/documents/merge_data.h"
#include "platform/rtl/exceptions.h"

namespace dorvik {

// A document cannot be read (not a .docx, broken package or XML) or written; the message says
// which file or part and why.
class EDocxError : public Exception {
 public:
  using Exception::Exception;
  const char* ClassName() const override { return "EDocxError"; }
};

struct TMergeOptions {
  // Keep each filled field's code in the file, showing the value as its result, so that a later
  // fill refreshes it; false writes the value as plain text.
  bool keep_field_names = true;
  // Drop a paragraph that holds merge fields whose values all came out empty and no other text
  // or object (the word processor's "suppress blank lines"). A cell's last paragraph and a
  // paragraph carrying a section's properties stay.
  bool suppress_blank_paragraphs = false;
};

struct TMergeResult {
  int filled = 0;  // fields given a value (empty values count)
  // Names of merge fields the record does not know, once each, in document order; they are
  // left as they were. (Typed «...» text the record does not know is not a field.)
  std::vector<std::string> unknown_fields;
};

// A merge field as a document holds it: the name from its code and the text it shows now.
struct TMergeFieldInfo {
  std::string name;
  std::string shown;
  bool filled = false;  // it shows a value, not «name»
};

enum class TDocxAlignment { kDefault, kLeft, kCentre, kRight, kJustify };

// A piece of text with one formatting. With `merge_field` set, `text` is a field name and the
// run is a MERGEFIELD field showing «name».
struct TDocxRun {
  std::string text;
  bool bold = false, italic = false, underline = false;
  double size_points = 0;               // 0: the paragraph style's size
  std::string font;                     // empty: the style's font
  std::optional<std::uint32_t> colour;  // 0xRRGGBB; none: automatic
  std::optional<std::uint32_t> background;
  bool merge_field = false;
};

struct TDocxParagraph {
  std::vector<TDocxRun> runs;
  TDocxAlignment alignment = TDocxAlignment::kDefault;
  double left_indent_points = 0;  // may be negative
  std::string style_id;           // a paragraph style of the document ("Heading1"); empty: Normal
  bool page_break_before = false;

  TDocxParagraph() = default;
  // One run of `text` (empty text: an empty paragraph).
  explicit TDocxParagraph(std::string text, bool bold = false, double size_points = 0,
                          TDocxAlignment alignment = TDocxAlignment::kDefault);
};

enum class TDocxVerticalAlignment { kTop, kCentre, kBottom };

struct TDocxCell {
  std::vector<TDocxParagraph> paragraphs;  // none: one empty paragraph
  TDocxVerticalAlignment vertical = TDocxVerticalAlignment::kTop;

  TDocxCell() = default;
  explicit TDocxCell(std::string text, bool bold = false,
                     TDocxAlignment alignment = TDocxAlignment::kDefault);
};

struct TDocxRow {
  std::vector<TDocxCell> cells;  // fewer cells than columns: the row ends early
  double height_points = 0;      // 0: as the content needs
};

struct TDocxTable {
  std::vector<double> column_widths_points;  // empty: the columns share the text width
  std::vector<TDocxRow> rows;
  int heading_rows = 0;  // the first rows repeat at the top of every page
  bool borders = true;   // single lines around every cell
  // The word processor sizes the columns to their contents instead of the widths given.
  bool fit_to_contents = false;
};

// A table's cells as text (a cell's paragraphs joined by '\n'), row by row.
using TDocxTableText = std::vector<std::vector<std::string>>;

class TDocxDocument {
 public:
  // A new document of one empty paragraph (the first block appended takes its place), with the
  // styles Normal (11 pt) and Table Grid, on an A4 page with 2.5 cm margins.
  static TDocxDocument CreateBlank();
  // A new template for a merge file whose header line is `column_names` (names joined by
  // commas): `heading`, then a line for each column, its name and its merge field (named as a
  // word processor names the column, blanks as underscores), for the user to arrange.
  static TDocxDocument CreateMergeFieldTemplate(std::string_view heading,
                                                std::string_view column_names);
  // Reads a .docx from its bytes. Raises EDocxError when they are not a .docx (not a zip
  // starting at its first byte, no main document part, broken XML, a part too large to be real).
  static TDocxDocument FromBytes(std::string_view bytes);
  // Reads a .docx file. Raises EDocxError when it cannot be read or is not a .docx.
  static TDocxDocument FromFile(const std::string& path);
  // True when `bytes` are a zip package holding a main document part (an old binary .doc, an
  // RTF or any other file gives false).
  static bool IsDocx(std::string_view bytes);

  TDocxDocument(TDocxDocument&&) noexcept;
  TDocxDocument& operator=(TDocxDocument&&) noexcept;
  ~TDocxDocument();
  TDocxDocument Clone() const;

  // The .docx file's bytes.
  std::string ToBytes() const;
  // Writes the .docx to `path` through a temporary file in the same folder and a rename, so a
  // reader never sees half a file and a failed write leaves the old one; the file is 0600 (it
  // holds customer data). Raises EDocxError when it cannot be written.
  void SaveToFile(const std::string& path) const;

  // ---- Merge fields -------------------------------------------------------------------------
  // Fills the merge fields of the body, headers and footers from `record`.
  TMergeResult FillMergeFields(const TMergeRecord& record, const TMergeOptions& options = {});
  // The merge fields of the body in document order.
  std::vector<TMergeFieldInfo> MergeFields() const;

  // One letter per record from this main document, a page break between letters; fields
  // filled as plain text, and paragraphs of only empty fields dropped. No records: a document
  // with one empty paragraph.
  TDocxDocument FormLetters(const std::vector<TMergeRecord>& records) const;
  // This document merged once per record, one after another without breaks (a catalogue);
  // values as plain text, paragraphs of only empty fields dropped. A body that ends in an
  // empty paragraph repeats without it, and tables that end up next to each other (a one-row
  // table per record) are joined into one table.
  TDocxDocument Catalogue(const std::vector<TMergeRecord>& records) const;

  // ---- Placeholders, bookmarks, other documents ------------------------------------------------
  // Replaces the first occurrence of `placeholder` in the body (also when split over runs of
  // one paragraph) with the body of `content` (without an empty last paragraph); text before
  // and after it in its paragraph stays in paragraphs of their own. Styles, lists, images and
  // links of `content` come along. False, and nothing changed, when the text is not found.
  bool ReplaceText(std::string_view placeholder, const TDocxDocument& content);
  // True when the body holds the text (also split over runs of one paragraph).
  bool ContainsText(std::string_view text) const;

  bool HasBookmark(std::string_view name) const;
  std::vector<std::string> Bookmarks() const;
  // Adds an empty paragraph holding the bookmark `name` at the end of the body; an existing
  // bookmark of that name is removed first.
  void AddBookmarkAtEnd(std::string_view name);
  // The content of this body from the bookmark `name` to its end (the bookmark included), as a
  // document of its own; nullopt when there is no such bookmark.
  std::optional<TDocxDocument> ContentFromBookmark(std::string_view name) const;
  // Appends `source`'s content from its bookmark `name` on (the bookmark included) to the end
  // of this body. A bookmark of that name already here is removed first, with its paragraph
  // when that holds nothing else. False, and nothing changed, when `source` lacks the bookmark.
  bool AppendFromBookmark(const TDocxDocument& source, std::string_view name);
  // Appends the body of `other` (without an empty last paragraph) at the end of this body,
  // with its styles, lists, images and links. Bookmarks whose names this document already
  // holds are left out.
  void AppendDocument(const TDocxDocument& other);

  // ---- Building ------------------------------------------------------------------------------
  void AppendParagraph(const TDocxParagraph& paragraph);
  // A paragraph of the style "Heading<level>" (1 to 3), added to the styles when missing.
  void AppendHeading(std::string_view text, int level);
  void AppendTable(const TDocxTable& table);
  // A paragraph drawn as a horizontal line across the text width.
  void AppendHorizontalRule();
  // The paragraphs and tables of a rich text (fonts, sizes, bold, italic, underline, colours,
  // alignment), as the RTF layer reads them.
  void AppendRichText(const QTextDocument& text);

  // ---- Reading -------------------------------------------------------------------------------
  // The main document part's XML as it will be written.
  std::string DocumentXml() const;
  // The XML of any part ("word/styles.xml"); empty when there is none.
  std::string PartXml(const std::string& part_name) const;
  // The body's text: one line per paragraph; a table row is one line of its cells separated by
  // '\t'; a page break is '\f', a line break '\n', a tab '\t'. Fields show their results.
  std::string PlainText() const;
  // The body's tables (top level), in order.
  std::vector<TDocxTableText> Tables() const;

  struct Impl;

 private:
  explicit TDocxDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorvik
