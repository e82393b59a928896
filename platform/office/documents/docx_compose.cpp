// Documents made of other documents: form letters and catalogues, a placeholder replaced by
// another body, bookmarks and the content from one on, appended documents. Blocks that come
// from another package bring their styles, lists, images and links along; blocks that are
// repeated get fresh bookmark and drawing ids, since both must be unique in a document.

#include <functional>
#include <map>
#include <optional>
#include <set>

#include "platform/office/documents/docx_internal.h"

namespace dorvik {

using namespace docx_internal;

namespace {

using Blocks = std::vector<std::unique_ptr<XmlNode>>;

// A paragraph is empty when dropping it loses nothing. Properties, proofing marks and runs without
// text are ignored, but a section break in the properties, a drawing or a page break keeps it. So
// does an element other than a run, such as a bookmark or a hyperlink.
bool IsEmptyParagraph(const XmlNode* block) {
  if (!block->Is(u"w:p")) return false;
  for (const auto& child : block->children()) {
    if (child->Is(u"w:pPr")) {
      if (child->FirstChild(u"w:sectPr") != nullptr) return false;
      continue;
    }
    if (child->IsElement() && !child->Is(u"w:proofErr")) {
      // RunText alone is not enough, since a run that holds just a drawing gives an empty text.
      if (!child->Is(u"w:r") || !RunText(child.get()).isEmpty() || HasNonTextContent(child.get())) {
        return false;
      }
    }
  }
  return true;
}

// Copies of a body's blocks, without its section properties; without an empty last paragraph
// when `drop_empty_last` is set.
Blocks BodyBlocks(TDocxDocument::Impl& impl, bool drop_empty_last) {
  // The copies have no parent, so callers can change them and then move them into a tree while the
  // body stays as it is.
  Blocks blocks;
  for (const auto& child : impl.Body()->children()) {
    if (child->IsElement() && !child->Is(u"w:sectPr")) blocks.push_back(child->Clone());
  }
  if (drop_empty_last && !blocks.empty() && IsEmptyParagraph(blocks.back().get())) {
    blocks.pop_back();
  }
  return blocks;
}

// Visits each block itself first and then the elements below it. The inner callback returns true
// to keep the walk going.
void ForEachIn(Blocks& blocks, const std::function<void(XmlNode*)>& visit) {
  for (auto& block : blocks) {
    visit(block.get());
    block->ForEachElement([&](XmlNode* element) {
      visit(element);
      return true;
    });
  }
}

// Paragraph ids of newer word processors must be unique too; copies simply go without them.
void DropParagraphIds(Blocks& blocks) {
  ForEachIn(blocks, [](XmlNode* element) {
    element->RemoveAttribute(u"w14:paraId");
    element->RemoveAttribute(u"w14:textId");
  });
}

// Takes the highest id of drawing properties and pictures, whatever prefix the docPr element has.
// A missing or unreadable id counts as 0, and a tree without drawings gives 0, so the next free id
// is then 1.
int MaxDrawingId(XmlNode* root) {
  int max_id = 0;
  root->ForEachElement([&](XmlNode* element) {
    if (element->name().endsWith(QLatin1String(":docPr")) || element->Is(u"pic:cNvPr")) {
      max_id = std::max(max_id, element->Attribute(u"id").toInt());
    }
    return true;
  });
  return max_id;
}

// Gives the drawings of `blocks` ids from `next` on; returns the next free id.
int RenumberDrawings(Blocks& blocks, int next) {
  // Ids are handed out in the order of the walk, whatever the old ones were: three drawings from
  // next = 5 get 5, 6 and 7, and 8 is returned.
  ForEachIn(blocks, [&](XmlNode* element) {
    if (element->name().endsWith(QLatin1String(":docPr"))) {
      element->SetAttribute(QStringLiteral("id"), QString::number(next++));
    }
  });
  return next;
}

// Gives the bookmarks of `blocks` ids from `next` on and leaves out those named in `taken`
// (both their start and end); returns the next free id.
int RenumberBookmarks(Blocks& blocks, int next, const std::set<QString>& taken) {
  // The map is filled from the starts before any id changes, so that an end, which has an id but
  // no name, can follow its start. With ids 3 and 4, next = 10 and the second name taken, it holds
  // 3 -> "10" and 4 -> "", and 11 is returned.
  std::map<QString, QString> ids;  // old id -> new id, "" for a dropped bookmark
  ForEachIn(blocks, [&](XmlNode* element) {
    if (!element->Is(u"w:bookmarkStart")) return;
    QString old_id = element->Attribute(u"w:id");
    bool drop = taken.count(element->Attribute(u"w:name")) != 0;
    ids[old_id] = drop ? QString() : QString::number(next++);
  });
  // Collected during the walk and detached after it, since removing nodes on the way would change
  // the children being walked.
  std::vector<XmlNode*> dropped;
  ForEachIn(blocks, [&](XmlNode* element) {
    if (!element->Is(u"w:bookmarkStart") && !element->Is(u"w:bookmarkEnd")) return;
    auto id = ids.find(element->Attribute(u"w:id"));
    // Every start was entered above, so an id that is not in the map belongs to an end.
    if (id == ids.end()) {
      if (element->Is(u"w:bookmarkEnd")) dropped.push_back(element);  // its start is elsewhere
      return;
    }
    if (id->second.isEmpty())
      dropped.push_back(element);
    else
      element->SetAttribute(QStringLiteral("w:id"), id->second);
  });
  for (XmlNode* element : dropped) {
    if (element->parent() != nullptr) element->Detach();
  }
  return next;
}

std::set<QString> BookmarkNames(XmlNode* root) {
  std::set<QString> names;
  for (XmlNode* start : root->Descendants(u"w:bookmarkStart")) {
    names.insert(start->Attribute(u"w:name"));
  }
  return names;
}

// ---- Bringing styles, lists and related parts over from another package ----------------------

XmlNode* FindStyle(XmlNode* styles, const QString& id) {
  for (const auto& child : styles->children()) {
    if (child->Is(u"w:style") && child->Attribute(u"w:styleId") == id) return child.get();
  }
  return nullptr;
}

// Copies one style and, by recursion, the styles it is based on, followed by or linked to. A style
// id the target already has stays as the target defines it, so imported text takes the target's
// look there. An id the source lacks is passed over.
void ImportStyle(XmlNode* target, XmlNode* source, const QString& id) {
  if (id.isEmpty() || FindStyle(target, id) != nullptr) return;
  XmlNode* style = FindStyle(source, id);
  if (style == nullptr) return;
  // Appended before its references are followed: a style often names itself in w:next, and two can
  // name each other in w:link. The check at the top then finds them and ends the recursion.
  target->Append(style->Clone());
  for (const char16_t* link : {u"w:basedOn", u"w:next", u"w:link"}) {
    if (XmlNode* reference = style->FirstChild(link)) {
      ImportStyle(target, source, reference->Attribute(u"w:val"));
    }
  }
}

// Gathers the paragraph, run and table styles the blocks name and imports each once. The target's
// styles are asked for last, since Styles() creates the part if there is none, which is needless
// when nothing is to be imported.
void ImportStyles(TDocxDocument::Impl& target, TDocxDocument::Impl& source, Blocks& blocks) {
  std::set<QString> ids;
  ForEachIn(blocks, [&](XmlNode* element) {
    if (element->Is(u"w:pStyle") || element->Is(u"w:rStyle") || element->Is(u"w:tblStyle")) {
      ids.insert(element->Attribute(u"w:val"));
    }
  });
  if (ids.empty()) return;
  QString source_part = source.RelatedPart(kStylesType);
  XmlNode* source_styles = source_part.isEmpty() ? nullptr : source.Xml(source_part);
  if (source_styles == nullptr) return;
  XmlNode* target_styles = target.Styles();
  for (const QString& id : ids) ImportStyle(target_styles, source_styles, id);
}

// Looks at direct children of that name and gives 0 when there are none, so a caller that adds 1
// starts at 1.
int MaxNumberAttribute(XmlNode* numbering, QStringView element_name, QStringView attribute) {
  int max_value = 0;
  for (const auto& child : numbering->children()) {
    if (child->Is(element_name))
      max_value = std::max(max_value, child->Attribute(attribute).toInt());
  }
  return max_value;
}

// Gives each list the blocks use a new number in the target, with its own copy of the abstract
// list behind it, then points the blocks at the new numbers. The old numbers cannot be kept,
// because they may already stand for other lists in the target.
void ImportNumbering(TDocxDocument::Impl& target, TDocxDocument::Impl& source, Blocks& blocks) {
  std::set<QString> num_ids;
  ForEachIn(blocks, [&](XmlNode* element) {
    // A w:numId of 0 means "no list", which a paragraph uses to switch off the list of its style,
    // so it has to stay 0.
    if (element->Is(u"w:numId") && element->Attribute(u"w:val").toInt() != 0) {
      num_ids.insert(element->Attribute(u"w:val"));
    }
  });
  if (num_ids.empty()) return;
  QString source_part = source.RelatedPart(kNumberingType);
  XmlNode* source_numbering = source_part.isEmpty() ? nullptr : source.Xml(source_part);
  if (source_numbering == nullptr) return;
  XmlNode* target_numbering = target.Numbering();
  std::map<QString, QString> renamed;
  for (const QString& old_id : num_ids) {
    XmlNode* num = nullptr;
    for (const auto& child : source_numbering->children()) {
      if (child->Is(u"w:num") && child->Attribute(u"w:numId") == old_id) num = child.get();
    }
    if (num == nullptr || num->FirstChild(u"w:abstractNumId") == nullptr) continue;
    QString abstract_id = num->FirstChild(u"w:abstractNumId")->Attribute(u"w:val");
    XmlNode* abstract = nullptr;
    for (const auto& child : source_numbering->children()) {
      if (child->Is(u"w:abstractNum") && child->Attribute(u"w:abstractNumId") == abstract_id) {
        abstract = child.get();
      }
    }
    if (abstract == nullptr) continue;
    // The highest numbers are looked up again for each list, as the turn before has added one. If
    // the target has abstract lists up to 2 and lists up to 3, the first turn gives 3 and 4, the
    // next one 4 and 5.
    QString new_abstract = QString::number(
        MaxNumberAttribute(target_numbering, u"w:abstractNum", u"w:abstractNumId") + 1);
    QString new_num =
        QString::number(MaxNumberAttribute(target_numbering, u"w:num", u"w:numId") + 1);
    // Every abstract list comes before the first list that uses one.
    size_t position = target_numbering->ChildCount();
    // If the target has no w:num yet, the position stays at the end.
    for (size_t i = 0; i < target_numbering->ChildCount(); ++i) {
      if (target_numbering->Child(i)->Is(u"w:num")) {
        position = i;
        break;
      }
    }
    std::unique_ptr<XmlNode> abstract_copy = abstract->Clone();
    abstract_copy->SetAttribute(QStringLiteral("w:abstractNumId"), new_abstract);
    target_numbering->Insert(position, std::move(abstract_copy));
    std::unique_ptr<XmlNode> num_copy = num->Clone();
    num_copy->SetAttribute(QStringLiteral("w:numId"), new_num);
    num_copy->FirstChild(u"w:abstractNumId")->SetAttribute(QStringLiteral("w:val"), new_abstract);
    target_numbering->Append(std::move(num_copy));
    renamed[old_id] = new_num;
  }
  // Each element is changed once, from its old number. If 1 became 4 and 4 became 5, an element
  // with 1 gets 4 and is not moved on to 5.
  ForEachIn(blocks, [&](XmlNode* element) {
    if (!element->Is(u"w:numId")) return;
    auto found = renamed.find(element->Attribute(u"w:val"));
    if (found != renamed.end()) element->SetAttribute(QStringLiteral("w:val"), found->second);
  });
}

// An Override for the exact part wins over a Default for its extension, wherever it stands, so a
// Default is just remembered while the search goes on. For "word/media/image1.png" the extension
// is "png". The result is empty if neither entry exists.
QString ContentTypeOf(TDocxDocument::Impl& impl, const QString& part) {
  XmlNode* types = impl.Xml(kContentTypesPart);
  if (types == nullptr) return QString();
  QString extension = part.mid(part.lastIndexOf(QLatin1Char('.')) + 1);
  QString by_default;
  for (const auto& child : types->children()) {
    if (child->Is(u"Override") && child->Attribute(u"PartName") == QLatin1Char('/') + part) {
      return child->Attribute(u"ContentType");
    }
    if (child->Is(u"Default") &&
        child->Attribute(u"Extension").compare(extension, Qt::CaseInsensitive) == 0) {
      by_default = child->Attribute(u"ContentType");
    }
  }
  return by_default;
}

// A part name of the target not used yet, like `wanted` ("word/media/image1.png" ->
// "word/media/image1_2.png").
QString FreePartName(TDocxDocument::Impl& target, const QString& wanted) {
  if (!target.HasPart(wanted)) return wanted;
  qsizetype dot = wanted.lastIndexOf(QLatin1Char('.'));
  qsizetype slash = wanted.lastIndexOf(QLatin1Char('/'));
  // A dot before the last slash belongs to a folder name and starts no extension.
  QString stem = dot > slash ? wanted.left(dot) : wanted;
  QString extension = dot > slash ? wanted.mid(dot) : QString();
  for (int n = 2;; ++n) {
    QString name = stem + QStringLiteral("_%1").arg(n) + extension;
    if (!target.HasPart(name)) return name;
  }
}

// The reverse of ResolveTarget: the path from the folder of `from_part` to `to_part`. From
// "word/charts/chart1.xml" to "word/media/image1.png" one folder is shared, so one step up gives
// "../media/image1.png".
QString RelativeTarget(const QString& from_part, const QString& to_part) {
  QStringList from = from_part.split(QLatin1Char('/'));
  from.removeLast();
  QStringList to = to_part.split(QLatin1Char('/'));
  // The last piece of `to` is the part's own name, so it is never counted as a shared folder.
  int common = 0;
  while (common < from.size() && common < to.size() - 1 && from[common] == to[common]) ++common;
  QStringList pieces;
  for (qsizetype i = common; i < from.size(); ++i) pieces.append(QStringLiteral(".."));
  for (qsizetype i = common; i < to.size(); ++i) pieces.append(to[i]);
  return pieces.join(QLatin1Char('/'));
}

// Copies a part of `source` (and what it relates to) into `target`; returns its new name.
QString CopyPart(TDocxDocument::Impl& target, TDocxDocument::Impl& source, const QString& part,
                 std::map<QString, QString>& copied) {
  auto done = copied.find(part);
  if (done != copied.end()) return done->second;
  QString name = FreePartName(target, part);
  // Noted before the related parts are followed, so that parts that relate back to each other do
  // not recurse for ever.
  copied[part] = name;
  target.SetPart(name, source.PartBytes(part));
  QString type = ContentTypeOf(source, part);
  // A type the target already works out from the extension needs no entry of its own.
  if (!type.isEmpty() && ContentTypeOf(target, name) != type) target.SetContentType(name, type);
  for (const Relationship& r : source.Relationships(part)) {
    if (r.external) {
      target.AddRelationship(name, r.type, r.target, true);
      continue;
    }
    QString related = ResolveTarget(part, r.target);
    if (!source.HasPart(related)) continue;
    // Related parts may get a new name on the way, so the target path is worked out from the two
    // new names instead of being copied.
    QString new_related = CopyPart(target, source, related, copied);
    // Keep the relationship's id: the copied part refers to it.
    XmlNode* rels = target.Xml(RelsPartOf(name));
    if (rels == nullptr) {
      // AddRelationship makes the missing rels part but picks an id of its own. The new element is
      // the last one there, so the old id can be put back on it.
      target.AddRelationship(name, r.type, RelativeTarget(name, new_related), false);
      rels = target.Xml(RelsPartOf(name));
      rels->Child(rels->ChildCount() - 1)->SetAttribute(QStringLiteral("Id"), r.id);
    } else {
      XmlNode* relationship = rels->AppendElement(QStringLiteral("Relationship"));
      relationship->SetAttribute(QStringLiteral("Id"), r.id);
      relationship->SetAttribute(QStringLiteral("Type"), r.type);
      relationship->SetAttribute(QStringLiteral("Target"), RelativeTarget(name, new_related));
    }
  }
  return name;
}

// Finds attributes with the r: prefix, such as r:id or r:embed, and adds the relationship behind
// each old id to the target's main part, together with the part it leads to. A value without a
// relationship in the source is left alone.
void ImportRelationships(TDocxDocument::Impl& target, TDocxDocument::Impl& source, Blocks& blocks) {
  std::map<QString, Relationship> by_id;
  for (const Relationship& r : source.Relationships(source.main_part)) by_id[r.id] = r;
  std::map<QString, QString> renamed;  // old id -> new id
  std::map<QString, QString> copied;   // source part -> target part
  ForEachIn(blocks, [&](XmlNode* element) {
    for (const auto& [attribute, value] : element->attributes()) {
      if (!attribute.startsWith(QLatin1String("r:"))) continue;
      // One old id gets one new relationship, however often the blocks use it.
      if (renamed.count(value) != 0) continue;
      auto found = by_id.find(value);
      if (found == by_id.end()) continue;
      const Relationship& r = found->second;
      if (r.external) {
        renamed[value] = target.AddRelationship(target.main_part, r.type, r.target, true);
      } else {
        QString part = ResolveTarget(source.main_part, r.target);
        if (!source.HasPart(part)) continue;
        QString new_part = CopyPart(target, source, part, copied);
        renamed[value] = target.AddRelationship(target.main_part, r.type,
                                                RelativeTarget(target.main_part, new_part), false);
      }
    }
  });
  ForEachIn(blocks, [&](XmlNode* element) {
    // Changes are gathered first, as setting an attribute while the list of attributes is being
    // walked could disturb the walk.
    std::vector<std::pair<QString, QString>> changes;
    for (const auto& [attribute, value] : element->attributes()) {
      if (!attribute.startsWith(QLatin1String("r:"))) continue;
      auto found = renamed.find(value);
      if (found != renamed.end()) changes.emplace_back(attribute, found->second);
    }
    for (const auto& [attribute, value] : changes) element->SetAttribute(attribute, value);
  });
}

// Prepares blocks of `source` for `target`: no section breaks, related styles, lists and parts
// brought over, bookmarks and drawings renumbered (bookmarks `target` names already left out).
void ImportBlocks(TDocxDocument::Impl& target, TDocxDocument::Impl& source, Blocks& blocks) {
  // Section breaks have to go first: they refer to headers and footers by relationship id, and
  // ImportRelationships would otherwise bring those parts along.
  ForEachIn(blocks, [](XmlNode* element) {
    if (element->Is(u"w:pPr")) {
      if (XmlNode* section = element->FirstChild(u"w:sectPr")) section->Detach();
    }
  });
  DropParagraphIds(blocks);
  // Within one document the styles, lists and parts are already there, under the ids the blocks
  // use.
  if (&target != &source) {
    ImportStyles(target, source, blocks);
    ImportNumbering(target, source, blocks);
    ImportRelationships(target, source, blocks);
  }
  // Both calls look at the target as it is before the blocks go in, so callers must insert the
  // blocks afterwards.
  RenumberBookmarks(blocks, target.NextBookmarkId(), BookmarkNames(target.Body()));
  RenumberDrawings(blocks, MaxDrawingId(target.Document()) + 1);
}

// Moves the rows of a table into the table right before it, so that a catalogue with one table per
// record becomes a single table. The first table's properties and grid stay; those of the later
// ones are discarded.
void JoinAdjacentTables(XmlNode* container) {
  for (size_t i = 0; i + 1 < container->ChildCount();) {
    XmlNode* table = container->Child(i);
    XmlNode* next = container->Child(i + 1);
    if (!table->Is(u"w:tbl") || !next->Is(u"w:tbl")) {
      ++i;
      continue;
    }
    // The index stays where it is after a join, so with tables A, B and C in a row, the rows of B
    // and then those of C end up in A.
    std::unique_ptr<XmlNode> taken = container->Take(i + 1);
    while (taken->ChildCount() > 0) {
      std::unique_ptr<XmlNode> child = taken->Take(0);
      if (child->Is(u"w:tr")) table->Append(std::move(child));
    }
  }
}

std::unique_ptr<XmlNode> PageBreakParagraph() {
  auto paragraph = std::make_unique<XmlNode>(QStringLiteral("w:p"));
  paragraph->AppendElement(QStringLiteral("w:r"))
      ->AppendElement(QStringLiteral("w:br"))
      ->SetAttribute(QStringLiteral("w:type"), QStringLiteral("page"));
  return paragraph;
}

// The main document merged once per record into one body: plain values, blank paragraphs of
// empty fields dropped; page breaks between records for letters.
void Merge(TDocxDocument::Impl& result, const std::vector<TMergeRecord>& records, bool letters) {
  XmlNode* body = result.Body();
  // A catalogue drops the trailing empty paragraph, which would otherwise stand between the tables
  // of two records and keep them from being joined.
  Blocks model = BodyBlocks(result, !letters);
  std::unique_ptr<XmlNode> section;
  // The section properties must be the last child of the body, so they are taken out here and put
  // back after the last record.
  if (result.BodySection() != nullptr) section = result.BodySection()->Detach();
  body->RemoveChildren();
  TMergeOptions options;
  options.keep_field_names = false;
  options.suppress_blank_paragraphs = true;
  int next_drawing = MaxDrawingId(result.Document()) + 1;
  std::set<QString> model_bookmarks;
  for (auto& block : model) {
    for (XmlNode* start : block->Descendants(u"w:bookmarkStart")) {
      model_bookmarks.insert(start->Attribute(u"w:name"));
    }
    if (block->Is(u"w:bookmarkStart")) model_bookmarks.insert(block->Attribute(u"w:name"));
  }
  for (size_t i = 0; i < records.size(); ++i) {
    // FillMergeFieldsIn works on one container, so the clones stand in a scratch body and are
    // moved out again, first child first, once they are filled.
    XmlNode scratch(QStringLiteral("w:body"));
    for (const auto& block : model) scratch.Append(block->Clone());
    TMergeResult ignored;
    FillMergeFieldsIn(&scratch, records[i], options, ignored);
    Blocks copy;
    while (scratch.ChildCount() > 0) copy.push_back(scratch.Take(0));
    if (i > 0) {
      // A bookmark name may stand once in a document: the first copy keeps them.
      RenumberBookmarks(copy, 0, model_bookmarks);
      DropParagraphIds(copy);
      next_drawing = RenumberDrawings(copy, next_drawing);
      if (letters) body->Append(PageBreakParagraph());
    }
    for (auto& block : copy) body->Append(std::move(block));
  }
  if (!letters) JoinAdjacentTables(body);
  // Word processors expect a paragraph after a last table. Without records, this also gives the
  // body its one paragraph.
  if (body->ChildCount() == 0 || !body->Child(body->ChildCount() - 1)->Is(u"w:p")) {
    body->AppendElement(QStringLiteral("w:p"));
  }
  if (section) body->Append(std::move(section));
}

// Where a text was found: the paragraph and, in its direct children, the cut points.
struct TextPlace {
  XmlNode* paragraph = nullptr;
  qsizetype start = 0, end = 0;
};

}  // namespace

namespace {

// Searches the paragraphs of the body, table cells included, and stops at the first match. The
// text has to lie within one paragraph, headers and footers are not searched, and an empty text is
// never found.
std::optional<TextPlace> FindText(TDocxDocument::Impl& impl, const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  for (XmlNode* paragraph : impl.Body()->Descendants(u"w:p")) {
    if (auto found = FindInParagraph(paragraph, text)) {
      return TextPlace{paragraph, found->first, found->second};
    }
  }
  return std::nullopt;
}

// Unlike IsEmptyParagraph, this counts a run without text as content.
bool HasContent(const XmlNode* paragraph) {
  for (const auto& child : paragraph->children()) {
    if (child->IsElement() && !child->Is(u"w:pPr") && !child->Is(u"w:proofErr")) return true;
  }
  return false;
}

// Removes the bookmark `name` (start and end); a paragraph left with nothing else goes too.
void RemoveBookmark(TDocxDocument::Impl& impl, const QString& name) {
  XmlNode* body = impl.Body();
  for (XmlNode* start : body->Descendants(u"w:bookmarkStart")) {
    if (start->Attribute(u"w:name") != name) continue;
    // An end mark has no name, so it is matched by this id.
    QString id = start->Attribute(u"w:id");
    // Parents are noted before the marks are detached, as a detached node no longer has one.
    std::vector<XmlNode*> parents;
    for (XmlNode* end : body->Descendants(u"w:bookmarkEnd")) {
      if (end->Attribute(u"w:id") == id) {
        parents.push_back(end->parent());
        end->Detach();
      }
    }
    parents.push_back(start->parent());
    start->Detach();
    for (XmlNode* parent : parents) {
      // Paragraphs in table cells are left, since a cell must have one.
      if (parent->Is(u"w:p") && parent->parent() == body && !HasContent(parent)) {
        parent->Detach();
        // When start and end share a paragraph, it is in the list twice. Stopping here avoids
        // touching it after it has been freed.
        break;
      }
    }
    return;
  }
}

}  // namespace

// Fills a clone, so this document stays usable as the model for further runs.
TDocxDocument TDocxDocument::FormLetters(const std::vector<TMergeRecord>& records) const {
  TDocxDocument result = Clone();
  Merge(*result.impl_, records, true);
  return result;
}

TDocxDocument TDocxDocument::Catalogue(const std::vector<TMergeRecord>& records) const {
  TDocxDocument result = Clone();
  Merge(*result.impl_, records, false);
  return result;
}

bool TDocxDocument::ContainsText(std::string_view text) const {
  return FindText(*impl_, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
      .has_value();
}

// Replaces the first match alone and returns whether there was one. If the text is not found,
// nothing has been changed or imported.
bool TDocxDocument::ReplaceText(std::string_view placeholder, const TDocxDocument& content) {
  std::optional<TextPlace> place = FindText(
      *impl_, QString::fromUtf8(placeholder.data(), static_cast<qsizetype>(placeholder.size())));
  if (!place) return false;
  // The blocks are copies, so the content may be this document itself. The import leaves the body
  // alone, which keeps the found paragraph valid.
  Blocks blocks = BodyBlocks(*content.impl_, true);
  ImportBlocks(*impl_, *content.impl_, blocks);

  XmlNode* paragraph = place->paragraph;
  // Both indexes are included in the cut: with first = last = 2, child 1 goes to `before` and
  // child 3 to `after`.
  auto [first, last] = CutRuns(paragraph, place->start, place->end);
  // The paragraph splits into the text before, the inserted blocks and the text after.
  XmlNode* properties = paragraph->FirstChild(u"w:pPr");
  auto before = std::make_unique<XmlNode>(QStringLiteral("w:p"));
  auto after = std::make_unique<XmlNode>(QStringLiteral("w:p"));
  if (properties != nullptr) {
    std::unique_ptr<XmlNode> plain = properties->Clone();
    // A section ends with the paragraph that holds its break, so the break stays with the last
    // piece, `after`, and is not doubled in `before`.
    if (XmlNode* section = plain->FirstChild(u"w:sectPr")) section->Detach();
    before->Append(std::move(plain));
    after->Append(properties->Clone());
  }
  // Children within the cut are left out except for bookmark marks. These move to `before`, so
  // that a bookmark that begins or ends there does not lose one of its two marks.
  for (size_t i = 0; i < paragraph->ChildCount(); ++i) {
    XmlNode* child = paragraph->Child(i);
    if (child->Is(u"w:pPr")) continue;
    if (i < first)
      before->Append(child->Clone());
    else if (i > last)
      after->Append(child->Clone());
    else if (child->Is(u"w:bookmarkStart") || child->Is(u"w:bookmarkEnd"))
      before->Append(child->Clone());
  }
  XmlNode* parent = paragraph->parent();
  size_t index = parent->IndexOf(paragraph);
  // This keeps the old paragraph alive until the method returns; `properties` still points into it
  // below.
  std::unique_ptr<XmlNode> replaced = parent->Take(index);
  bool keeps_section = properties != nullptr && properties->FirstChild(u"w:sectPr") != nullptr;
  if (HasContent(before.get())) parent->Insert(index++, std::move(before));
  bool ends_in_table = !blocks.empty() && !blocks.back()->Is(u"w:p");
  for (auto& block : blocks) parent->Insert(index++, std::move(block));
  bool next_is_paragraph = index < parent->ChildCount() && parent->Child(index)->Is(u"w:p");
  // The rest is needed even without text when it holds a section break, or when the inserted
  // blocks end in a table and no paragraph follows, as at the end of a table cell.
  if (HasContent(after.get()) || keeps_section || (ends_in_table && !next_is_paragraph) ||
      (blocks.empty() && index == 0)) {
    parent->Insert(index, std::move(after));
  }
  return true;
}

void TDocxDocument::AddBookmarkAtEnd(std::string_view name) {
  QString bookmark = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // An older bookmark of this name goes first, since a name may stand once. The new one is empty
  // and marks the present end, so ContentFromBookmark later returns what was appended after it.
  RemoveBookmark(*impl_, bookmark);
  QString id = QString::number(impl_->NextBookmarkId());
  auto paragraph = std::make_unique<XmlNode>(QStringLiteral("w:p"));
  XmlNode* start = paragraph->AppendElement(QStringLiteral("w:bookmarkStart"));
  start->SetAttribute(QStringLiteral("w:id"), id);
  start->SetAttribute(QStringLiteral("w:name"), XmlSafeText(bookmark));
  paragraph->AppendElement(QStringLiteral("w:bookmarkEnd"))
      ->SetAttribute(QStringLiteral("w:id"), id);
  impl_->AppendBlock(std::move(paragraph));
}

std::optional<TDocxDocument> TDocxDocument::ContentFromBookmark(std::string_view name) const {
  QString bookmark = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  XmlNode* body = impl_->Body();
  XmlNode* start = nullptr;
  for (XmlNode* candidate : body->Descendants(u"w:bookmarkStart")) {
    if (candidate->Attribute(u"w:name") == bookmark) {
      start = candidate;
      break;
    }
  }
  if (start == nullptr) return std::nullopt;
  // Climbs to the body's own child that holds the bookmark. For a start in a table cell this is
  // the table, which then goes into the result whole.
  XmlNode* block = start;
  while (block->parent() != body) block = block->parent();

  // The clone brings along styles, lists, images and page set-up; its blocks are replaced below.
  TDocxDocument result = Clone();
  XmlNode* result_body = result.impl_->Body();
  std::unique_ptr<XmlNode> section;
  if (result.impl_->BodySection() != nullptr) section = result.impl_->BodySection()->Detach();
  size_t block_index = body->IndexOf(block);
  Blocks tail;
  if (block->Is(u"w:p") && start->parent() == block) {
    // From the bookmark on within its paragraph, with the paragraph's properties.
    auto paragraph = std::make_unique<XmlNode>(QStringLiteral("w:p"));
    if (XmlNode* properties = block->FirstChild(u"w:pPr")) paragraph->Append(properties->Clone());
    // Starting at the bookmark leaves out the text before it. An end whose start lies before the
    // cut is copied too, which is one way RenumberBookmarks meets an end without a start.
    for (size_t i = block->IndexOf(start); i < block->ChildCount(); ++i) {
      paragraph->Append(block->Child(i)->Clone());
    }
    tail.push_back(std::move(paragraph));
    ++block_index;
  }
  for (size_t i = block_index; i < body->ChildCount(); ++i) {
    if (!body->Child(i)->Is(u"w:sectPr")) tail.push_back(body->Child(i)->Clone());
  }
  result_body->RemoveChildren();
  for (auto& piece : tail) result_body->Append(std::move(piece));
  if (section) result_body->Append(std::move(section));
  return result;
}

bool TDocxDocument::AppendFromBookmark(const TDocxDocument& source, std::string_view name) {
  std::optional<TDocxDocument> content = source.ContentFromBookmark(name);
  if (!content) return false;
  // This comes after the content is taken, as `source` may be this document, and before the
  // import, as ImportBlocks leaves out bookmarks whose names the target already has.
  RemoveBookmark(*impl_, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  Blocks blocks = BodyBlocks(*content->impl_, false);
  ImportBlocks(*impl_, *content->impl_, blocks);
  for (auto& block : blocks) impl_->AppendBlock(std::move(block));
  return true;
}

void TDocxDocument::AppendDocument(const TDocxDocument& other) {
  // All copies are made before the first one is appended, so a document can be appended to itself.
  // A blank document adds nothing, because its one empty paragraph is dropped.
  Blocks blocks = BodyBlocks(*other.impl_, true);
  ImportBlocks(*impl_, *other.impl_, blocks);
  for (auto& block : blocks) impl_->AppendBlock(std::move(block));
}

}  // namespace dorvik
