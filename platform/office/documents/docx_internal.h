#pragma once
// The inside of TDocxDocument, shared by the sources of the documents layer.
//
// A .docx is a zip package of parts:
//
// | part                              | holds                                                  |
// |-----------------------------------|--------------------------------------------------------|
// | [Content_Types].xml               | the content type of each part (by extension or name)   |
// | _rels/.rels                       | the package's relationships: which part is the main one|
// | word/document.xml (main part)     | w:document > w:body > paragraphs (w:p), tables (w:tbl),|
// |                                   | block content controls (w:sdt), last the w:sectPr      |
// | word/_rels/document.xml.rels      | the main part's relationships (r:id): styles,          |
// |                                   | numbering, headers, footers, images, hyperlinks        |
// | word/styles.xml                   | w:style elements by w:styleId                          |
// | word/numbering.xml                | w:abstractNum (list formats) and w:num (list ids)      |
// | word/header*.xml, word/footer*.xml| headers and footers                                    |
// | word/media/*                      | images                                                 |
//
// Parts are kept as bytes in package order; XML parts that are read or changed are parsed once
// into trees (xml_tree_internal.h) and written back by ToBytes.

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/office/documents/docx_document.h"
#include "platform/office/documents/xml_tree_internal.h"

namespace dorvik {

namespace docx_internal {

inline const QString kContentTypesPart = QStringLiteral("[Content_Types].xml");
inline const QString kPackageRelsPart = QStringLiteral("_rels/.rels");
inline const QString kStylesType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles");
inline const QString kNumberingType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering");
inline const QString kOfficeDocumentType = QStringLiteral(
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument");
inline const QString kHeaderType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/header");
inline const QString kFooterType =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer");
inline const QString kPackageRelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");
inline const QString kContentTypesNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

// The largest part read from a package: a real document's parts are far smaller, and a zip
// that claims more is not expanded.
constexpr qint64 kMaxPartSize = 512LL * 1024 * 1024;

// The relationships part of `part`: "word/document.xml" -> "word/_rels/document.xml.rels".
QString RelsPartOf(const QString& part);
// A relationship target (relative to the folder of `source_part`) as a part name.
QString ResolveTarget(const QString& source_part, const QString& target);

struct Relationship {
  QString id, type, target;
  bool external = false;
};

// Run and paragraph helpers over the tree.
// The run properties of a run (w:rPr), or nullptr.
XmlNode* RunProperties(const XmlNode* run);
// A run holding `text` (line feeds as w:br, tabs as w:tab) with a copy of `properties`.
std::unique_ptr<XmlNode> MakeTextRun(const QString& text, const XmlNode* properties);
// The text a run shows: w:t, w:tab '\t', w:br '\n' (page breaks '\f'), w:cr '\n'.
QString RunText(const XmlNode* run);
// The text of a paragraph or other container: runs anywhere below, fields by their results.
QString ContainerText(const XmlNode* container);
// True for w:p elements and the like that hold runs.
bool IsParagraph(const XmlNode* node);
// A paragraph holds something besides blank text: an image, an object, a page break.
bool HasNonTextContent(const XmlNode* paragraph);

// Parses a field code: MERGEFIELD name [switches]. Empty name when it is no merge field.
struct MergeFieldCode {
  QString name;
  QString before, after;  // \b and \f texts
  QString format;         // \* argument: Upper, Lower, FirstCap, Caps, MERGEFORMAT...
};
MergeFieldCode ParseMergeFieldCode(const QString& code);
// The field code of a merge field named `name` (quoted when it holds blanks).
QString MergeFieldCodeFor(const QString& name);

// Where `text` stands among the runs that are direct children of `paragraph` (outside fields):
// its start and end in the paragraph's text, or nullopt (merge_fields.cpp).
std::optional<std::pair<qsizetype, qsizetype>> FindInParagraph(XmlNode* paragraph,
                                                               const QString& text);
// Cuts the runs of `container` at the text positions `start` and `end` (as FindInParagraph
// gives them) and returns the first and last child index of the text between.
std::pair<size_t, size_t> CutRuns(XmlNode* container, qsizetype start, qsizetype end);

// Fills the merge fields of the paragraphs below `root` (merge_fields.cpp).
void FillMergeFieldsIn(XmlNode* root, const TMergeRecord& record, const TMergeOptions& options,
                       TMergeResult& result);

}  // namespace docx_internal

struct TDocxDocument::Impl {
  // Parts in package order; an entry's bytes are stale while its tree is in `trees`.
  std::vector<std::pair<QString, QByteArray>> parts;
  std::map<QString, std::unique_ptr<docx_internal::XmlNode>> trees;
  QString main_part = QStringLiteral("word/document.xml");
  // A new blank document's one empty paragraph, which the first appended block replaces.
  bool blank_placeholder = false;

  bool HasPart(const QString& name) const;
  QByteArray PartBytes(const QString& name) const;
  // The parsed tree of an XML part, parsed on first use; nullptr when the part does not exist.
  // Raises EDocxError when its XML is broken.
  docx_internal::XmlNode* Xml(const QString& name);
  // Adds or replaces a part (its tree, if parsed, is dropped).
  void SetPart(const QString& name, const QByteArray& bytes);
  void SetTree(const QString& name, std::unique_ptr<docx_internal::XmlNode> tree);
  std::unique_ptr<Impl> Clone() const;
  QByteArray ZipBytes() const;

  docx_internal::XmlNode* Document() { return Xml(main_part); }
  // w:body of the main part. Raises EDocxError when there is none.
  docx_internal::XmlNode* Body();
  // The body's section properties (its last child w:sectPr), or nullptr.
  docx_internal::XmlNode* BodySection();
  // Inserts a block (paragraph, table) at the end of the body, before its w:sectPr.
  docx_internal::XmlNode* AppendBlock(std::unique_ptr<docx_internal::XmlNode> block);

  std::vector<docx_internal::Relationship> Relationships(const QString& part);
  // Adds a relationship from `part` and returns its new id.
  QString AddRelationship(const QString& part, const QString& type, const QString& target,
                          bool external);
  // The part a relationship type of the main part points to ("word/styles.xml"); empty if none.
  QString RelatedPart(const QString& type);
  // Declares `part`'s content type (an override, unless its extension's default says the same).
  void SetContentType(const QString& part, const QString& content_type);
  void EnsureDefaultContentType(const QString& extension, const QString& content_type);
  // The styles part, made (with its relationship and content type) when missing.
  docx_internal::XmlNode* Styles();
  // The numbering part, made when missing.
  docx_internal::XmlNode* Numbering();

  // The header and footer parts the main part refers to.
  std::vector<QString> HeaderFooterParts();
  // Bookmarks and drawing ids must be unique in the document: the next free number.
  int NextBookmarkId();
};

}  // namespace dorvik
