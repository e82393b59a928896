/*
 * Opens, holds and writes .docx packages, with helpers for runs, field codes and part names. Impl
 * keeps the parts as named bytes in package order. Xml() parses a part when it is first asked for;
 * from then on the tree stands for the part, and PartBytes and ZipBytes write it out again, while
 * parts that were not parsed keep their bytes. Parts are found through relationships, starting
 * from the package's own. Const methods may parse parts too and so change this shared state. A
 * pointer from Xml() holds until its part is replaced.
 */
#include "platform/office/documents/docx_document.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/office/documents/docx_internal.h"
#include "platform/os/files.h"
#include "platform/os/os_error.h"

namespace dorvik {

using docx_internal::XmlNode;

namespace docx_internal {

namespace {

// CreateBlank stores this and the four constants below as the parts of a new package, so the part
// names here, the relationship targets and the names used there must agree. The main document and
// the styles need an Override, as the default for "xml" says no more than plain XML.
const char kBlankContentTypes[] =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

// FromBytes finds the main document by the type of this relationship, so a saved blank document
// can be opened again.
const char kBlankPackageRels[] =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

// The target is relative to the folder of word/document.xml, so it means word/styles.xml.
const char kBlankDocumentRels[] =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// A4, 2.5 cm margins, in twentieths of a point.
const char kBlankDocument[] =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<w:body><w:p/><w:sectPr><w:pgSz w:w="11906" w:h="16838"/>)"
    R"(<w:pgMar w:top="1417" w:right="1417" w:bottom="1417" w:left="1417" w:header="708" w:footer="708" w:gutter="0"/>)"
    R"(</w:sectPr></w:body></w:document>)";

// Sizes are in the format's own units: a w:sz of 22 half-points is 11 pt, 120 after a paragraph is
// 6 pt, and a line of 259 is 259/240, about 1.08 lines. TableGrid sets its own spacing, so that
// its rows do not get the 6 pt.
const char kBlankStyles[] =
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:eastAsia="Calibri" w:cs="Calibri"/>)"
    R"(<w:sz w:val="22"/><w:szCs w:val="22"/><w:lang w:val="en-GB"/></w:rPr></w:rPrDefault>)"
    R"(<w:pPrDefault><w:pPr><w:spacing w:after="120" w:line="259" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"
    R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont"><w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/><w:semiHidden/>)"
    R"(<w:tblPr><w:tblInd w:w="0" w:type="dxa"/><w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/>)"
    R"(<w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>)"
    R"(<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:basedOn w:val="TableNormal"/>)"
    R"(<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr><w:tblPr><w:tblBorders>)"
    R"(<w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/><w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(</w:tblBorders></w:tblPr></w:style>)"
    R"(</w:styles>)";

// Keeps the slash, so that a name can be added directly: "word/document.xml" gives "word/", and a
// name without a folder gives an empty string.
QString FolderOf(const QString& part) {
  qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : part.left(slash + 1);
}

[[noreturn]] void RaiseXml(const QString& part, const QString& error) {
  throw EDocxError("The document part \"" + part.toStdString() +
                   "\" is not valid XML: " + error.toStdString());
}

}  // namespace

// "word/document.xml" gives "word/_rels/document.xml.rels". An empty name gives "_rels/.rels", the
// relationships of the package itself, which is how FromBytes asks for them.
QString RelsPartOf(const QString& part) {
  return FolderOf(part) + QStringLiteral("_rels/") + part.mid(FolderOf(part).size()) +
         QStringLiteral(".rels");
}

// Turns a relationship target into a part name. A target with a leading slash counts from the
// package root, others from the folder of the source part: "../media/image1.png" in
// "word/charts/chart1.xml" gives "word/media/image1.png".
QString ResolveTarget(const QString& source_part, const QString& target) {
  QString path =
      target.startsWith(QLatin1Char('/')) ? target.mid(1) : FolderOf(source_part) + target;
  QStringList resolved;
  for (const QString& piece : path.split(QLatin1Char('/'))) {
    if (piece == QLatin1String("..")) {
      // A ".." above the root is ignored, so the result stays a name within the package.
      if (!resolved.isEmpty()) resolved.removeLast();
    } else if (!piece.isEmpty() && piece != QLatin1String(".")) {
      resolved.append(piece);
    }
  }
  return resolved.join(QLatin1Char('/'));
}

XmlNode* RunProperties(const XmlNode* run) { return run->FirstChild(u"w:rPr"); }

// Builds one run in which tabs and line breaks become elements: "a\tb\nc" gives text, tab, text,
// break, text. The properties are cloned and go in first, where the format wants them; null means
// a run without any.
std::unique_ptr<XmlNode> MakeTextRun(const QString& text, const XmlNode* properties) {
  auto run = std::make_unique<XmlNode>(QStringLiteral("w:r"));
  if (properties != nullptr) run->Append(properties->Clone());
  QString piece;
  // Writes the text gathered so far as one w:t and starts anew. Without xml:space, blanks at
  // either end of the text could be dropped by a reader.
  auto flush = [&] {
    if (piece.isEmpty()) return;
    XmlNode* t = run->AppendElement(QStringLiteral("w:t"));
    t->SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    t->Append(XmlNode::Text(piece));
    piece.clear();
  };
  QString safe = XmlSafeText(text);
  for (qsizetype i = 0; i < safe.size(); ++i) {
    QChar c = safe[i];
    // "\r\n" makes a single break: the \r is skipped and the \n writes it. A \r alone is treated
    // as a \n.
    if (c == QLatin1Char('\r')) {
      if (i + 1 < safe.size() && safe[i + 1] == QLatin1Char('\n')) continue;
      c = QLatin1Char('\n');
    }
    if (c == QLatin1Char('\n')) {
      flush();
      run->AppendElement(QStringLiteral("w:br"));
    } else if (c == QLatin1Char('\t')) {
      flush();
      run->AppendElement(QStringLiteral("w:tab"));
    } else {
      piece += c;
    }
  }
  flush();
  // An empty value still leaves a run, so the field keeps its formatting for the next fill.
  return run;
}

// Roughly the reverse of MakeTextRun, from the run's direct children. A page break gives \f, so it
// can be told from a line break; drawings and field codes give nothing.
QString RunText(const XmlNode* run) {
  QString text;
  for (const auto& child : run->children()) {
    if (child->Is(u"w:t")) {
      for (const auto& piece : child->children()) {
        if (!piece->IsElement()) text += piece->text();
      }
    } else if (child->Is(u"w:tab")) {
      text += QLatin1Char('\t');
    } else if (child->Is(u"w:br")) {
      text += child->Attribute(u"w:type") == QLatin1String("page") ? QLatin1Char('\f')
                                                                   : QLatin1Char('\n');
    } else if (child->Is(u"w:cr")) {
      text += QLatin1Char('\n');
    }
  }
  return text;
}

QString ContainerText(const XmlNode* container) {
  // Complex fields show their result: the runs between "separate" and "end", not the code.
  QString text;
  // A list rather than a flag, because fields can be nested. It lasts through the whole walk, as
  // the marks of one field usually stand in different runs.
  std::vector<bool> in_code;  // one entry per open field: true while before its "separate"
  const std::function<void(const XmlNode*)> walk = [&](const XmlNode* node) {
    for (const auto& child : node->children()) {
      if (!child->IsElement()) continue;
      if (child->Is(u"w:r")) {
        // The marks of a run are taken before its text, so the text is judged by the state after
        // them.
        for (const auto& part : child->children()) {
          if (!part->Is(u"w:fldChar")) continue;
          QString type = part->Attribute(u"w:fldCharType");
          if (type == QLatin1String("begin")) {
            in_code.push_back(true);
          } else if (type == QLatin1String("separate")) {
            // A mark whose "begin" is not in this container finds the list empty and is passed
            // over.
            if (!in_code.empty()) in_code.back() = false;
          } else if (type == QLatin1String("end")) {
            if (!in_code.empty()) in_code.pop_back();
          }
        }
        // One open field still in its code is enough to hide the run. A field nested in another
        // one's code stays hidden even in its own result.
        bool hidden = false;
        for (bool code : in_code) hidden = hidden || code;
        if (!hidden) text += RunText(child.get());
      } else if (child->Is(u"w:p") && child.get() != container) {
        // A paragraph inside a text box of this one is not part of its line.
      } else if (!child->Is(u"w:rPr") && !child->Is(u"w:pPr") && !child->Is(u"w:sdtPr") &&
                 !child->Is(u"w:drawing") && !child->Is(u"w:pict")) {
        walk(child.get());
      }
    }
  };
  walk(container);
  return text;
}

bool IsParagraph(const XmlNode* node) { return node->Is(u"w:p"); }

// Tells whether there is something that would be lost if the element were judged by its text
// alone. Besides pictures, objects and symbols, a page break counts, though RunText gives a
// character for it. Callers pass runs as well as paragraphs.
bool HasNonTextContent(const XmlNode* paragraph) {
  bool found = false;
  // ForEachElement needs a non-const node; the callback just reads. Returning false ends the walk
  // at the first find.
  const_cast<XmlNode*>(paragraph)->ForEachElement([&](XmlNode* element) {
    if (element->Is(u"w:drawing") || element->Is(u"w:pict") || element->Is(u"w:object") ||
        element->Is(u"w:sym") ||
        (element->Is(u"w:br") && element->Attribute(u"w:type") == QLatin1String("page"))) {
      found = true;
    }
    return !found;
  });
  return found;
}

// Splits the code into tokens, then reads the name and the switches. MERGEFIELD "First name" \b
// "Dear " \* MERGEFORMAT gives the name First name and the text before it "Dear ", with its blank,
// and leaves the format empty.
MergeFieldCode ParseMergeFieldCode(const QString& code) {
  // Tokens: words separated by blanks; a quoted token may hold blanks and \" or \\ escapes.
  QStringList tokens;
  qsizetype i = 0;
  while (i < code.size()) {
    while (i < code.size() && code[i].isSpace()) ++i;
    if (i >= code.size()) break;
    QString token;
    // Word processors may turn straight quotes into curly ones, so all three characters open and
    // close a token.
    if (code[i] == QLatin1Char('"') || code[i] == QChar(0x201C) || code[i] == QChar(0x201D)) {
      ++i;
      while (i < code.size() && code[i] != QLatin1Char('"') && code[i] != QChar(0x201D) &&
             code[i] != QChar(0x201C)) {
        // A backslash escapes just a quote or another backslash; before any other character it is
        // kept as text.
        if (code[i] == QLatin1Char('\\') && i + 1 < code.size() &&
            (code[i + 1] == QLatin1Char('"') || code[i + 1] == QLatin1Char('\\'))) {
          ++i;
        }
        token += code[i++];
      }
      // Steps over the closing quote. If it is missing, the token runs to the end of the code and
      // the outer loop stops.
      ++i;
    } else {
      while (i < code.size() && !code[i].isSpace()) token += code[i++];
    }
    tokens.append(token);
  }
  MergeFieldCode field;
  // Any other field, or one without a name, gives a result with nothing filled in.
  if (tokens.size() < 2 ||
      tokens[0].compare(QLatin1String("MERGEFIELD"), Qt::CaseInsensitive) != 0) {
    return field;
  }
  field.name = tokens[1];
  for (qsizetype t = 2; t < tokens.size(); ++t) {
    QString sw = tokens[t].toLower();
    // A switch at the very end has no argument and is ignored, which also keeps ++t within the
    // list. Unknown switches are passed over.
    bool has_argument = t + 1 < tokens.size();
    if (sw == QLatin1String("\\b") && has_argument) {
      field.before = tokens[++t];
    } else if (sw == QLatin1String("\\f") && has_argument) {
      field.after = tokens[++t];
    } else if (sw == QLatin1String("\\*") && has_argument) {
      QString format = tokens[++t];
      // MERGEFORMAT asks to keep the formatting of the result and is no format for the value, so
      // it is not stored.
      if (format.compare(QLatin1String("MERGEFORMAT"), Qt::CaseInsensitive) != 0) {
        field.format = format;
      }
    }
  }
  return field;
}

// Writes code that ParseMergeFieldCode reads back to the same name. A name without blanks or
// quotes needs no escapes, as the parser takes an unquoted token as it stands.
QString MergeFieldCodeFor(const QString& name) {
  if (name.contains(QLatin1Char(' ')) || name.contains(QLatin1Char('"'))) {
    QString escaped = name;
    // Backslashes come first; otherwise those added for the quotes would be doubled too. The name
    // a "b" becomes "a \"b\"" within its quotes.
    escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    escaped.replace(QLatin1String("\""), QLatin1String("\\\""));
    return QStringLiteral("MERGEFIELD \"%1\"").arg(escaped);
  }
  return QStringLiteral("MERGEFIELD ") + name;
}

}  // namespace docx_internal

// ---- Impl ---------------------------------------------------------------------------------------

using namespace docx_internal;

bool TDocxDocument::Impl::HasPart(const QString& name) const {
  if (trees.count(name) != 0) return true;
  for (const auto& part : parts) {
    if (part.first == name) return true;
  }
  return false;
}

// The tree goes first, because the bytes of a parsed part have been emptied. A name that is not in
// the package gives empty bytes, so callers who must tell the two apart ask HasPart.
QByteArray TDocxDocument::Impl::PartBytes(const QString& name) const {
  auto tree = trees.find(name);
  if (tree != trees.end()) return WriteXml(*tree->second);
  for (const auto& part : parts) {
    if (part.first == name) return part.second;
  }
  return QByteArray();
}

// Returns the part as a tree that can be changed in place, or null if there is no such part. The
// map owns the tree through a pointer, so adding other parts does not move it.
XmlNode* TDocxDocument::Impl::Xml(const QString& name) {
  auto tree = trees.find(name);
  if (tree != trees.end()) return tree->second.get();
  for (auto& part : parts) {
    if (part.first != name) continue;
    QString error;
    std::unique_ptr<XmlNode> root = ParseXml(part.second, &error);
    // Raised before the bytes are cleared, so a part that cannot be parsed stays in the package as
    // it was.
    if (!root) RaiseXml(name, error);
    // From here on the tree is the only copy; the entry stays in `parts` to hold the name and its
    // place in the order.
    part.second.clear();
    XmlNode* result = root.get();
    trees[name] = std::move(root);
    return result;
  }
  return nullptr;
}

// Any tree of the part has to go, since it would hide the new bytes. Pointers that Xml() gave out
// for this part are invalid afterwards.
void TDocxDocument::Impl::SetPart(const QString& name, const QByteArray& bytes) {
  trees.erase(name);
  for (auto& part : parts) {
    if (part.first == name) {
      part.second = bytes;
      return;
    }
  }
  parts.emplace_back(name, bytes);
}

void TDocxDocument::Impl::SetTree(const QString& name, std::unique_ptr<XmlNode> tree) {
  // Every tree needs an entry in `parts`, even an empty one, because ZipBytes goes through that
  // list and would otherwise leave the part out.
  if (!HasPart(name)) parts.emplace_back(name, QByteArray());
  trees[name] = std::move(tree);
}

// Trees are copied node by node, so changes to the copy do not reach this document. The bytes can
// be shared, as QByteArray copies on write.
std::unique_ptr<TDocxDocument::Impl> TDocxDocument::Impl::Clone() const {
  auto copy = std::make_unique<Impl>();
  copy->parts = parts;
  for (const auto& [name, tree] : trees) copy->trees[name] = tree->Clone();
  copy->main_part = main_part;
  copy->blank_placeholder = blank_placeholder;
  return copy;
}

QByteArray TDocxDocument::Impl::ZipBytes() const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  QuaZip zip(&buffer);
  if (!zip.open(QuaZip::mdCreate)) throw EDocxError("Cannot make the document's zip package");
  // The content types go first: some readers look for them there.
  std::vector<const std::pair<QString, QByteArray>*> order;
  for (const auto& part : parts) {
    // Pointers are ordered here instead of the parts themselves, since the method is const; they
    // hold because nothing is added to `parts` meanwhile.
    if (part.first == kContentTypesPart)
      order.insert(order.begin(), &part);
    else
      order.push_back(&part);
  }
  for (const auto* part : order) {
    QuaZipFile file(&zip);
    QuaZipNewInfo info(part->first);
    info.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, 6)) {
      throw EDocxError("Cannot write the part \"" + part->first.toStdString() + "\"");
    }
    // Serialized at this point, so changes made to a parsed part are included.
    QByteArray content = PartBytes(part->first);
    if (file.write(content) != content.size()) {
      throw EDocxError("Cannot write the part \"" + part->first.toStdString() + "\"");
    }
    file.close();
  }
  // Closing writes the zip's directory at the end of the bytes, so errors are checked afterwards
  // and the bytes are complete only now.
  zip.close();
  if (zip.getZipError() != 0) throw EDocxError("Cannot finish the document's zip package");
  return bytes;
}

// Never returns null, so callers use the result unchecked; a document without a body raises an
// error instead.
XmlNode* TDocxDocument::Impl::Body() {
  XmlNode* document = Document();
  XmlNode* body = document != nullptr ? document->FirstChild(u"w:body") : nullptr;
  if (body == nullptr) throw EDocxError("The document has no body");
  return body;
}

// Looks at the last child alone, where the format puts the properties of the last section. Those
// of earlier sections sit in paragraphs and are not meant here.
XmlNode* TDocxDocument::Impl::BodySection() {
  XmlNode* body = Body();
  if (body->ChildCount() == 0) return nullptr;
  XmlNode* last = body->Child(body->ChildCount() - 1);
  return last->Is(u"w:sectPr") ? last : nullptr;
}

XmlNode* TDocxDocument::Impl::AppendBlock(std::unique_ptr<XmlNode> block) {
  XmlNode* body = Body();
  // The empty paragraph of a blank document gives way to the first block. The flag is cleared even
  // if the paragraph has been filled meanwhile, so a later block never removes anything.
  if (blank_placeholder) {
    blank_placeholder = false;
    if (body->ChildCount() > 0 && body->Child(0)->Is(u"w:p") && body->Child(0)->ChildCount() == 0) {
      body->Take(0);
    }
  }
  // Section properties must stay last, so the block goes in just before them.
  if (BodySection() != nullptr) return body->Insert(body->ChildCount() - 1, std::move(block));
  return body->Append(std::move(block));
}

// Reads the list afresh on each call and returns copies, which do not show relationships added
// later. A part without a rels part has none.
std::vector<Relationship> TDocxDocument::Impl::Relationships(const QString& part) {
  std::vector<Relationship> found;
  XmlNode* rels = Xml(RelsPartOf(part));
  if (rels == nullptr) return found;
  for (const auto& child : rels->children()) {
    // Compared by its ending, so that an element with a namespace prefix is found too.
    if (!child->IsElement() || !child->name().endsWith(QLatin1String("Relationship"))) continue;
    Relationship r;
    r.id = child->Attribute(u"Id");
    r.type = child->Attribute(u"Type");
    r.target = child->Attribute(u"Target");
    r.external = child->Attribute(u"TargetMode") == QLatin1String("External");
    found.push_back(r);
  }
  return found;
}

QString TDocxDocument::Impl::AddRelationship(const QString& part, const QString& type,
                                             const QString& target, bool external) {
  QString rels_part = RelsPartOf(part);
  XmlNode* rels = Xml(rels_part);
  if (rels == nullptr) {
    auto root = std::make_unique<XmlNode>(QStringLiteral("Relationships"));
    root->SetAttribute(QStringLiteral("xmlns"), kPackageRelationshipsNamespace);
    SetTree(rels_part, std::move(root));
    rels = Xml(rels_part);
    // A package without a type for the "rels" extension would not be valid once it holds such a
    // part.
    EnsureDefaultContentType(
        QStringLiteral("rels"),
        QStringLiteral("application/vnd.openxmlformats-package.relationships+xml"));
  }
  std::set<QString> ids;
  for (const Relationship& r : Relationships(part)) ids.insert(r.id);
  // Starts after the number of ids and goes up to the first free one. With rId1 and rId3 it tries
  // rId3, finds it taken and returns rId4.
  int number = static_cast<int>(ids.size()) + 1;
  QString id;
  do {
    id = QStringLiteral("rId%1").arg(number++);
  } while (ids.count(id) != 0);
  XmlNode* relationship = rels->AppendElement(QStringLiteral("Relationship"));
  relationship->SetAttribute(QStringLiteral("Id"), id);
  relationship->SetAttribute(QStringLiteral("Type"), type);
  relationship->SetAttribute(QStringLiteral("Target"), target);
  if (external)
    relationship->SetAttribute(QStringLiteral("TargetMode"), QStringLiteral("External"));
  return id;
}

// Returns the name of the first part of this type that the main document relates to, or an empty
// string. It does not check that the part exists.
QString TDocxDocument::Impl::RelatedPart(const QString& type) {
  for (const Relationship& r : Relationships(main_part)) {
    if (r.type == type && !r.external) return ResolveTarget(main_part, r.target);
  }
  return QString();
}

// An entry the package already has for the extension is kept, whatever its type. Extensions are
// compared without regard to case, as the package format asks.
void TDocxDocument::Impl::EnsureDefaultContentType(const QString& extension,
                                                   const QString& content_type) {
  XmlNode* types = Xml(kContentTypesPart);
  if (types == nullptr) return;
  for (const auto& child : types->children()) {
    if (child->Is(u"Default") &&
        child->Attribute(u"Extension").compare(extension, Qt::CaseInsensitive) == 0) {
      return;
    }
  }
  XmlNode* entry = types->Insert(0, std::make_unique<XmlNode>(QStringLiteral("Default")));
  entry->SetAttribute(QStringLiteral("Extension"), extension);
  entry->SetAttribute(QStringLiteral("ContentType"), content_type);
}

void TDocxDocument::Impl::SetContentType(const QString& part, const QString& content_type) {
  XmlNode* types = Xml(kContentTypesPart);
  if (types == nullptr) return;
  // Content types name parts with a leading slash, while `parts` keeps them without it.
  QString part_name = QLatin1Char('/') + part;
  for (const auto& child : types->children()) {
    if (child->Is(u"Override") && child->Attribute(u"PartName") == part_name) {
      child->SetAttribute(QStringLiteral("ContentType"), content_type);
      return;
    }
  }
  XmlNode* entry = types->AppendElement(QStringLiteral("Override"));
  entry->SetAttribute(QStringLiteral("PartName"), part_name);
  entry->SetAttribute(QStringLiteral("ContentType"), content_type);
}

// Returns the styles of the document and creates them if there are none. A new part needs all
// three steps below: the tree itself, the relationship by which it is found, and its content type.
XmlNode* TDocxDocument::Impl::Styles() {
  QString part = RelatedPart(kStylesType);
  if (!part.isEmpty()) {
    if (XmlNode* styles = Xml(part)) return styles;
  }
  part = QStringLiteral("word/styles.xml");
  auto root = std::make_unique<XmlNode>(QStringLiteral("w:styles"));
  root->SetAttribute(QStringLiteral("xmlns:w"), kWordNamespace);
  SetTree(part, std::move(root));
  AddRelationship(main_part, kStylesType, QStringLiteral("styles.xml"), false);
  SetContentType(
      part,
      QStringLiteral("application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"));
  return Xml(part);
}

// Works like Styles(). A blank document has no numbering part, so the first call on one adds it to
// the package; callers should ask when they have a list to store.
XmlNode* TDocxDocument::Impl::Numbering() {
  QString part = RelatedPart(kNumberingType);
  if (!part.isEmpty()) {
    if (XmlNode* numbering = Xml(part)) return numbering;
  }
  part = QStringLiteral("word/numbering.xml");
  auto root = std::make_unique<XmlNode>(QStringLiteral("w:numbering"));
  root->SetAttribute(QStringLiteral("xmlns:w"), kWordNamespace);
  SetTree(part, std::move(root));
  AddRelationship(main_part, kNumberingType, QStringLiteral("numbering.xml"), false);
  SetContentType(
      part, QStringLiteral(
                "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"));
  return Xml(part);
}

// Goes by the relationships of the main document, not by part names, and leaves out those whose
// part is not in the package.
std::vector<QString> TDocxDocument::Impl::HeaderFooterParts() {
  std::vector<QString> found;
  for (const Relationship& r : Relationships(main_part)) {
    if (!r.external && (r.type == kHeaderType || r.type == kFooterType)) {
      QString part = ResolveTarget(main_part, r.target);
      if (HasPart(part)) found.push_back(part);
    }
  }
  return found;
}

// One more than the highest id in the document, or 0 without bookmarks: ids 0 and 7 give 8. Ends
// are counted too, so that a new bookmark does not pair up with an end that was left alone.
int TDocxDocument::Impl::NextBookmarkId() {
  int next = 0;
  Document()->ForEachElement([&](XmlNode* element) {
    if (element->Is(u"w:bookmarkStart") || element->Is(u"w:bookmarkEnd")) {
      next = std::max(next, element->Attribute(u"w:id").toInt() + 1);
    }
    return true;
  });
  return next;
}

// ---- TDocxDocument ------------------------------------------------------------------------------

TDocxDocument::TDocxDocument(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here rather than in the class, because unique_ptr needs the complete Impl to delete
// it. A document that was moved from has no Impl and can just be destroyed or assigned to.
TDocxDocument::TDocxDocument(TDocxDocument&&) noexcept = default;
TDocxDocument& TDocxDocument::operator=(TDocxDocument&&) noexcept = default;
TDocxDocument::~TDocxDocument() = default;

TDocxDocument TDocxDocument::Clone() const { return TDocxDocument(impl_->Clone()); }

TDocxDocument TDocxDocument::CreateBlank() {
  auto impl = std::make_unique<Impl>();
  // main_part is not set here and keeps the default it has in Impl.
  impl->SetPart(kContentTypesPart, kBlankContentTypes);
  impl->SetPart(kPackageRelsPart, kBlankPackageRels);
  impl->SetPart(QStringLiteral("word/document.xml"), kBlankDocument);
  impl->SetPart(QStringLiteral("word/_rels/document.xml.rels"), kBlankDocumentRels);
  impl->SetPart(QStringLiteral("word/styles.xml"), kBlankStyles);
  // The body needs a paragraph to be valid, but AppendBlock should replace it and not write below
  // it.
  impl->blank_placeholder = true;
  return TDocxDocument(std::move(impl));
}

// Makes one line per column of the comma-separated list, with a bold caption and a merge field.
// "Name,First name" gives the fields Name and First_name; the caption keeps the blank. An empty
// list leaves the heading and the empty paragraph.
TDocxDocument TDocxDocument::CreateMergeFieldTemplate(std::string_view heading,
                                                      std::string_view column_names) {
  TDocxDocument document = CreateBlank();
  document.AppendParagraph(TDocxParagraph(std::string(heading), true, 16));
  document.AppendParagraph(TDocxParagraph());
  while (!column_names.empty()) {
    const std::size_t comma = column_names.find(',');
    const std::string column(column_names.substr(0, comma));
    // Without a further comma, the whole rest was the last column and the loop ends.
    column_names =
        comma == std::string_view::npos ? std::string_view() : column_names.substr(comma + 1);
    TDocxRun caption;
    caption.text = column + ": ";
    caption.bold = true;
    TDocxRun field;
    field.text = column;
    std::replace(field.text.begin(), field.text.end(), ' ', '_');
    field.merge_field = true;
    TDocxParagraph line;
    line.runs = {caption, field};
    document.AppendParagraph(line);
  }
  return document;
}

// Opens the package in full, so it costs as much as FromBytes and agrees with it by design of the
// call. Errors other than EDocxError, such as lack of memory, are passed on.
bool TDocxDocument::IsDocx(std::string_view bytes) {
  if (bytes.substr(0, 2) != "PK") return false;
  try {
    FromBytes(bytes);
    return true;
  } catch (const EDocxError&) {
    return false;
  }
}

TDocxDocument TDocxDocument::FromBytes(std::string_view bytes) {
  // A zip reader finds a package behind other bytes too; a .docx starts with its first part, and
  // whatever IsDocx says no to is not opened as one.
  if (bytes.substr(0, 2) != "PK") {
    throw EDocxError("The document is not a .docx file (it is no zip package)");
  }
  QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer(&data);
  QuaZip zip(&buffer);
  if (!zip.open(QuaZip::mdUnzip)) {
    throw EDocxError("The document is not a .docx file (it is no zip package)");
  }
  auto impl = std::make_unique<Impl>();
  for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
    QuaZipFileInfo64 info;
    if (!zip.getCurrentFileInfo(&info)) throw EDocxError("The document's zip package is damaged");
    if (info.name.endsWith(QLatin1Char('/'))) continue;  // a folder entry
    // The size stated in the package is checked first, which refuses a large part before it is
    // read. The statement may be wrong, so the bytes are counted again below.
    if (static_cast<qint64>(info.uncompressedSize) > kMaxPartSize) {
      throw EDocxError("The document part \"" + info.name.toStdString() + "\" is too large");
    }
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly)) {
      throw EDocxError("The document part \"" + info.name.toStdString() + "\" cannot be read");
    }
    QByteArray content;
    char chunk[65536];
    for (;;) {
      qint64 got = file.read(chunk, sizeof chunk);
      if (got < 0) {
        throw EDocxError("The document part \"" + info.name.toStdString() + "\" is damaged");
      }
      if (got == 0) break;
      // Checked before the chunk is added, so `content` never grows beyond the limit.
      if (content.size() + got > kMaxPartSize) {
        throw EDocxError("The document part \"" + info.name.toStdString() + "\" is too large");
      }
      content.append(chunk, got);
    }
    file.close();
    // A wrong checksum shows when the file is closed, after all of it has been read.
    if (file.getZipError() != 0) {
      throw EDocxError("The document part \"" + info.name.toStdString() + "\" is damaged");
    }
    // Names are kept without a leading slash, the form that ResolveTarget returns, so that lookups
    // match.
    QString name = info.name.startsWith(QLatin1Char('/')) ? info.name.mid(1) : info.name;
    impl->parts.emplace_back(name, content);
  }
  zip.close();
  if (!impl->HasPart(kContentTypesPart)) {
    throw EDocxError("The document is not a .docx file (it has no content types)");
  }
  for (const Relationship& r : impl->Relationships(QString())) {
    if (r.type == kOfficeDocumentType) impl->main_part = ResolveTarget(QString(), r.target);
  }
  // The main document is parsed at once, so a file without a usable body is refused here. Parts
  // that are not needed yet are parsed later, and an error in one of them is raised at that point.
  XmlNode* document = impl->Xml(impl->main_part);
  if (document == nullptr || !document->Is(u"w:document") ||
      document->FirstChild(u"w:body") == nullptr) {
    throw EDocxError("The document is not a .docx file (it has no word-processing body)");
  }
  return TDocxDocument(std::move(impl));
}

TDocxDocument TDocxDocument::FromFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw EDocxError("Cannot read the document \"" + path + "\": " + std::strerror(errno));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  // FromBytes does not know the file, so its path is put in front of the message. An empty file
  // ends up here too.
  try {
    return FromBytes(bytes.str());
  } catch (const EDocxError& error) {
    throw EDocxError("\"" + path + "\": " + error.Message());
  }
}

std::string TDocxDocument::ToBytes() const {
  QByteArray bytes = impl_->ZipBytes();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TDocxDocument::SaveToFile(const std::string& path) const {
  // The package is complete in memory before the file is touched, so an error in building it
  // leaves an existing file alone.
  std::string bytes = ToBytes();
  try {
    WriteFileReplacing(path, bytes);
  } catch (const EOSError& error) {
    // Turned into EDocxError, so that callers have a single type to catch for a failed save.
    throw EDocxError("Cannot write the document: " + error.Message());
  }
}

std::string TDocxDocument::DocumentXml() const {
  return impl_->PartBytes(impl_->main_part).toStdString();
}

// A part that has been parsed is written anew from its tree, so its bytes can differ from those in
// the opened file. An unknown name gives an empty string.
std::string TDocxDocument::PartXml(const std::string& part_name) const {
  return impl_->PartBytes(QString::fromStdString(part_name)).toStdString();
}

namespace {

// Adds one entry per row, with the paragraphs of a cell joined by \n. Rows can have different
// numbers of cells, as merged cells are not filled up, and a table inside a cell is left out.
void TableText(const XmlNode* table, std::vector<std::vector<std::string>>& rows) {
  for (const auto& row : table->children()) {
    if (!row->Is(u"w:tr")) continue;
    std::vector<std::string> cells;
    for (const auto& cell : row->children()) {
      if (!cell->Is(u"w:tc")) continue;
      QStringList paragraphs;
      for (const auto& block : cell->children()) {
        if (block->Is(u"w:p")) paragraphs.append(ContainerText(block.get()));
      }
      cells.push_back(paragraphs.join(QLatin1Char('\n')).toStdString());
    }
    rows.push_back(cells);
  }
}

// Writes one line per paragraph and per table row, and goes into content controls and custom XML,
// which wrap ordinary blocks.
void BlocksText(const XmlNode* container, QString& text) {
  for (const auto& block : container->children()) {
    if (block->Is(u"w:p")) {
      text += ContainerText(block.get()) + QLatin1Char('\n');
    } else if (block->Is(u"w:tbl")) {
      std::vector<std::vector<std::string>> rows;
      TableText(block.get(), rows);
      for (const auto& row : rows) {
        QStringList cells;
        // Line breaks in a cell become blanks, so that a row stays on one line: the cells "A\nB"
        // and "C" give "A B", a tab and "C".
        for (const auto& cell : row)
          cells.append(QString::fromStdString(cell).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
      }
    } else if (block->Is(u"w:sdt")) {
      if (XmlNode* content = block->FirstChild(u"w:sdtContent")) BlocksText(content, text);
    } else if (block->Is(u"w:customXml")) {
      BlocksText(block.get(), text);
    }
  }
}

}  // namespace

std::string TDocxDocument::PlainText() const {
  QString text;
  BlocksText(impl_->Body(), text);
  return text.toStdString();
}

// Lists the tables that stand directly in the body. A table without rows still gets an entry, so
// positions in the result match those tables.
std::vector<TDocxTableText> TDocxDocument::Tables() const {
  std::vector<TDocxTableText> tables;
  for (const auto& block : impl_->Body()->children()) {
    if (!block->Is(u"w:tbl")) continue;
    tables.emplace_back();
    TableText(block.get(), tables.back());
  }
  return tables;
}

bool TDocxDocument::HasBookmark(std::string_view name) const {
  for (const std::string& bookmark : Bookmarks()) {
    if (bookmark == name) return true;
  }
  return false;
}

// Names are given as they are stored, including those a word processor adds itself, such as
// _GoBack. The result is empty if there are none.
std::vector<std::string> TDocxDocument::Bookmarks() const {
  std::vector<std::string> names;
  for (XmlNode* start : impl_->Body()->Descendants(u"w:bookmarkStart")) {
    names.push_back(start->Attribute(u"w:name").toStdString());
  }
  return names;
}

}  // namespace dorvik
