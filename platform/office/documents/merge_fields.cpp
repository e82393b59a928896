// Merge fields: finding them in paragraphs, filling them from a record, listing them.
//
// Three kinds are read, in this order within each run container (a paragraph, a hyperlink...):
//  1. simple fields (w:fldSimple w:instr="MERGEFIELD ...");
//  2. complex fields: a run with w:fldChar "begin", runs of w:instrText (the code, possibly in
//     many pieces), a w:fldChar "separate", the result runs, a w:fldChar "end";
//  3. typed «Name» text, whose chevrons and name may lie in several runs.
// A field filled keeping its name stays a field (typed text becomes a complex field) whose
// result is the value: word processors show a field's last result, and LibreOffice keeps the
// code and the result when it saves the document again, so a later fill finds the field.

#include <limits>
#include <optional>
#include <set>

#include "platform/office/documents/docx_internal.h"

namespace dorvik {

using namespace docx_internal;

namespace {

const QChar kBarrier(0xFFFC);  // stands in the text map for anything that is not text
const QChar kOpenChevron(0x00AB);
const QChar kCloseChevron(0x00BB);

bool IsRun(const XmlNode* node) { return node->Is(u"w:r"); }

// Elements that hold runs and sit inside a paragraph.
bool IsInlineContainer(const XmlNode* node) {
  return node->Is(u"w:hyperlink") || node->Is(u"w:smartTag") || node->Is(u"w:ins") ||
         node->Is(u"w:customXml") || node->Is(u"w:moveTo");
}

// Markers that keep their place when the runs around them are replaced.
bool IsKeptMarker(const XmlNode* node) {
  return node->Is(u"w:bookmarkStart") || node->Is(u"w:bookmarkEnd") || node->Is(u"w:permStart") ||
         node->Is(u"w:permEnd") || node->Is(u"w:commentRangeStart") ||
         node->Is(u"w:commentRangeEnd");
}

QString FieldCharType(const XmlNode* run) {
  XmlNode* field_char = run->FirstChild(u"w:fldChar");
  return field_char != nullptr ? field_char->Attribute(u"w:fldCharType") : QString();
}

QString InstructionText(const XmlNode* run) {
  QString code;
  for (const auto& child : run->children()) {
    if (!child->Is(u"w:instrText")) continue;
    for (const auto& piece : child->children()) {
      if (!piece->IsElement()) code += piece->text();
    }
  }
  return code;
}

// A field found among the direct children of a run container.
struct FieldSpan {
  enum class Kind { kSimple, kComplex } kind;
  size_t first = 0, last = 0;  // children [first, last] make the field
  size_t separate = 0;         // complex fields: the "separate" run, or `last` when none
  MergeFieldCode code;
  QString code_text;  // the field code as written
};

// The merge fields among the direct children of `container` (not nested ones), in order.
std::vector<FieldSpan> FindFields(const XmlNode* container) {
  std::vector<FieldSpan> found;
  struct Open {
    size_t begin;
    size_t separate = 0;
    bool has_separate = false;
    QString code;
  };
  std::vector<Open> open;
  for (size_t i = 0; i < container->ChildCount(); ++i) {
    const XmlNode* child = container->Child(i);
    if (!child->IsElement()) continue;
    if (open.empty() && child->Is(u"w:fldSimple")) {
      MergeFieldCode code = ParseMergeFieldCode(child->Attribute(u"w:instr"));
      QString text = child->Attribute(u"w:instr");
      if (!code.name.isEmpty()) found.push_back({FieldSpan::Kind::kSimple, i, i, i, code, text});
      continue;
    }
    if (!IsRun(child)) continue;
    QString type = FieldCharType(child);
    if (type == QLatin1String("begin")) {
      open.push_back(Open{i, 0, false, QString()});
    } else if (type == QLatin1String("separate")) {
      if (!open.empty() && !open.back().has_separate) {
        open.back().has_separate = true;
        open.back().separate = i;
      }
    } else if (type == QLatin1String("end")) {
      if (open.empty()) continue;
      Open field = open.back();
      open.pop_back();
      if (!open.empty()) continue;  // nested in another field's code or result
      MergeFieldCode code = ParseMergeFieldCode(field.code);
      if (code.name.isEmpty()) continue;
      found.push_back({FieldSpan::Kind::kComplex, field.begin, i,
                       field.has_separate ? field.separate : i, code, field.code});
    } else if (!open.empty() && !open.back().has_separate) {
      open.back().code += InstructionText(child);
    }
  }
  return found;
}

QString FormatValue(const MergeFieldCode& code, QString value) {
  QString format = code.format.toLower();
  if (format == QLatin1String("upper")) {
    value = value.toUpper();
  } else if (format == QLatin1String("lower")) {
    value = value.toLower();
  } else if (format == QLatin1String("firstcap")) {
    if (!value.isEmpty()) value[0] = value[0].toUpper();
  } else if (format == QLatin1String("caps")) {
    bool start = true;
    for (QChar& c : value) {
      if (start && c.isLetter()) c = c.toUpper();
      start = c.isSpace();
    }
  }
  if (!value.isEmpty()) value = code.before + value + code.after;
  return value;
}

// The text map of a run container's direct children: each character of `text` comes from
// child `child[i]` at `offset[i]` within that run's units (see RunUnits).
struct TextMap {
  QString text;
  std::vector<size_t> child;
  std::vector<qsizetype> offset;
};

// A run's content as units of the text map: w:t characters, a tab, one barrier per other child.
QString RunUnits(const XmlNode* run) {
  QString units;
  for (const auto& part : run->children()) {
    if (part->Is(u"w:rPr")) continue;
    if (part->Is(u"w:t")) {
      for (const auto& piece : part->children()) {
        if (!piece->IsElement()) units += piece->text();
      }
    } else if (part->Is(u"w:tab")) {
      units += QLatin1Char('\t');
    } else if (part->IsElement()) {
      units += kBarrier;
    }
  }
  return units;
}

TextMap MapText(const XmlNode* container) {
  TextMap map;
  int field_depth = 0;
  auto add = [&](QChar c, size_t child, qsizetype offset) {
    map.text += c;
    map.child.push_back(child);
    map.offset.push_back(offset);
  };
  for (size_t i = 0; i < container->ChildCount(); ++i) {
    const XmlNode* child = container->Child(i);
    if (!child->IsElement()) continue;
    if (IsRun(child)) {
      QString type = FieldCharType(child);
      if (type == QLatin1String("begin")) ++field_depth;
      bool inside_field = field_depth > 0;
      if (type == QLatin1String("end") && field_depth > 0) --field_depth;
      QString units = RunUnits(child);
      for (qsizetype k = 0; k < units.size(); ++k) add(inside_field ? kBarrier : units[k], i, k);
    } else if (IsKeptMarker(child) || child->Is(u"w:proofErr") || child->Is(u"w:rPr") ||
               child->Is(u"w:pPr")) {
      // Transparent: the text runs on across it.
    } else {
      add(kBarrier, i, 0);
    }
  }
  return map;
}

qsizetype TextLength(const XmlNode* t) {
  qsizetype length = 0;
  for (const auto& piece : t->children()) {
    if (!piece->IsElement()) length += piece->text().size();
  }
  return length;
}

// Splits run `index` of `container` so that its first `offset` units stay and the rest moves
// to a new run (same properties) right after it. Requires: 0 < offset < the run's units.
void SplitRun(XmlNode* container, size_t index, qsizetype offset) {
  XmlNode* run = container->Child(index);
  auto second = std::make_unique<XmlNode>(QStringLiteral("w:r"));
  if (XmlNode* properties = RunProperties(run)) second->Append(properties->Clone());
  qsizetype position = 0;
  size_t k = 0;
  // Find the child where the cut falls.
  for (; k < run->ChildCount(); ++k) {
    XmlNode* part = run->Child(k);
    if (part->Is(u"w:rPr") || !part->IsElement()) continue;
    qsizetype length = part->Is(u"w:t") ? TextLength(part) : 1;
    if (position + length > offset) {
      if (part->Is(u"w:t") && offset > position) {
        QString text;
        for (const auto& piece : part->children()) {
          if (!piece->IsElement()) text += piece->text();
        }
        qsizetype cut = offset - position;
        part->RemoveChildren();
        part->Append(XmlNode::Text(text.left(cut)));
        part->SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        XmlNode* rest = second->AppendElement(QStringLiteral("w:t"));
        rest->SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        rest->Append(XmlNode::Text(text.mid(cut)));
        ++k;
      }
      break;
    }
    position += length;
  }
  while (k < run->ChildCount()) second->Append(run->Take(k));
  container->Insert(index + 1, std::move(second));
}

// Some producers put a field character and other content into one run; the fields are found
// run by run, so such runs are cut into one run per field character and runs of the rest.
void NormaliseFieldRuns(XmlNode* root) {
  for (XmlNode* run : root->Descendants(u"w:r")) {
    int content = 0;
    bool has_field_char = false;
    for (const auto& part : run->children()) {
      if (!part->IsElement() || part->Is(u"w:rPr")) continue;
      ++content;
      if (part->Is(u"w:fldChar")) has_field_char = true;
    }
    if (!has_field_char || content < 2 || run->parent() == nullptr) continue;
    XmlNode* parent = run->parent();
    size_t index = parent->IndexOf(run);
    std::unique_ptr<XmlNode> old = parent->Take(index);
    const XmlNode* properties = RunProperties(old.get());
    std::unique_ptr<XmlNode> piece;
    auto flush = [&] {
      if (piece) parent->Insert(index++, std::move(piece));
      piece.reset();
    };
    for (const auto& part : old->children()) {
      if (!part->IsElement() || part->Is(u"w:rPr")) continue;
      if (part->Is(u"w:fldChar")) flush();
      if (!piece) {
        piece = std::make_unique<XmlNode>(QStringLiteral("w:r"));
        if (properties != nullptr) piece->Append(properties->Clone());
      }
      piece->Append(part->Clone());
      if (part->Is(u"w:fldChar")) flush();
    }
    flush();
  }
}

struct FillState {
  const TMergeRecord& record;
  const TMergeOptions& options;
  TMergeResult& result;
  std::vector<std::string> unknown;  // in the order met (paragraphs are filled last to first)
  int fields = 0, non_empty = 0;     // of the paragraph being filled
};

std::optional<QString> Lookup(FillState& state, const MergeFieldCode& code) {
  std::optional<std::string> value = state.record.Find(code.name.toStdString());
  if (!value) {
    state.unknown.push_back(code.name.toStdString());
    return std::nullopt;
  }
  QString formatted = FormatValue(code, QString::fromStdString(*value));
  ++state.result.filled;
  ++state.fields;
  if (!formatted.isEmpty()) ++state.non_empty;
  return formatted;
}

// A filled field: a complex field with `code_text` showing the value, or the value alone.
std::vector<std::unique_ptr<XmlNode>> FieldRuns(const QString& code_text, const QString& value,
                                                const XmlNode* properties, bool keep) {
  std::vector<std::unique_ptr<XmlNode>> runs;
  auto field_char = [&](const char* type) {
    auto run = std::make_unique<XmlNode>(QStringLiteral("w:r"));
    if (properties != nullptr) run->Append(properties->Clone());
    run->AppendElement(QStringLiteral("w:fldChar"))
        ->SetAttribute(QStringLiteral("w:fldCharType"), QLatin1String(type));
    runs.push_back(std::move(run));
  };
  if (keep) {
    field_char("begin");
    auto code = std::make_unique<XmlNode>(QStringLiteral("w:r"));
    if (properties != nullptr) code->Append(properties->Clone());
    XmlNode* instruction = code->AppendElement(QStringLiteral("w:instrText"));
    instruction->SetAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    instruction->Append(
        XmlNode::Text(QLatin1Char(' ') + XmlSafeText(code_text.trimmed()) + QLatin1Char(' ')));
    runs.push_back(std::move(code));
    field_char("separate");
  }
  runs.push_back(MakeTextRun(value, properties));
  if (keep) field_char("end");
  return runs;
}

// The run properties of the first run among children [first, last] of `container`.
const XmlNode* FirstRunProperties(const XmlNode* container, size_t first, size_t last) {
  for (size_t i = first; i <= last && i < container->ChildCount(); ++i) {
    const XmlNode* child = container->Child(i);
    if (IsRun(child) && FieldCharType(child).isEmpty() && RunProperties(child) != nullptr) {
      return RunProperties(child);
    }
  }
  return nullptr;
}

// Replaces children [first, last] of `container` with `output`; bookmarks and other range
// markers among them stay, just before it.
void ReplaceChildren(XmlNode* container, size_t first, size_t last,
                     std::vector<std::unique_ptr<XmlNode>> output) {
  std::vector<std::unique_ptr<XmlNode>> markers;
  for (size_t i = last + 1; i-- > first;) {
    std::unique_ptr<XmlNode> child = container->Take(i);
    if (IsKeptMarker(child.get())) markers.insert(markers.begin(), std::move(child));
  }
  size_t at = first;
  for (auto& marker : markers) container->Insert(at++, std::move(marker));
  for (auto& node : output) container->Insert(at++, std::move(node));
}

void FillTyped(XmlNode* container, FillState& state) {
  qsizetype limit = std::numeric_limits<qsizetype>::max();
  for (int guard = 0; guard < 100000; ++guard) {
    TextMap map = MapText(container);
    qsizetype from = std::min(limit, map.text.size()) - 1;
    if (from < 0) return;
    qsizetype close = map.text.lastIndexOf(kCloseChevron, from);
    if (close < 0) return;
    qsizetype open = close > 0 ? map.text.lastIndexOf(kOpenChevron, close - 1) : -1;
    if (open < 0) return;
    QString inner = map.text.mid(open + 1, close - open - 1);
    limit = close;
    if (inner.contains(kBarrier) || inner.contains(QLatin1Char('\t')) ||
        inner.contains(kCloseChevron) || inner.trimmed().isEmpty()) {
      continue;
    }
    MergeFieldCode code;
    code.name = inner.trimmed();
    if (!state.record.Find(code.name.toStdString())) continue;  // other text in chevrons
    std::optional<QString> value = Lookup(state, code);

    auto [first, last] = CutRuns(container, open, close + 1);
    const XmlNode* properties = RunProperties(container->Child(first));
    std::unique_ptr<XmlNode> copied = properties != nullptr ? properties->Clone() : nullptr;
    ReplaceChildren(container, first, last,
                    FieldRuns(MergeFieldCodeFor(code.name), *value, copied.get(),
                              state.options.keep_field_names));
    limit = open;
  }
}

void FillContainer(XmlNode* container, FillState& state) {
  for (size_t i = 0; i < container->ChildCount(); ++i) {
    XmlNode* child = container->Child(i);
    if (IsInlineContainer(child)) {
      FillContainer(child, state);
    } else if (child->Is(u"w:sdt")) {
      if (XmlNode* content = child->FirstChild(u"w:sdtContent")) FillContainer(content, state);
    }
  }
  std::vector<FieldSpan> spans = FindFields(container);
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    std::optional<QString> value = Lookup(state, span->code);
    if (!value) continue;
    bool keep = state.options.keep_field_names;
    if (span->kind == FieldSpan::Kind::kSimple) {
      XmlNode* simple = container->Child(span->first);
      const XmlNode* properties = FirstRunProperties(simple, 0, simple->ChildCount());
      std::unique_ptr<XmlNode> copied = properties != nullptr ? properties->Clone() : nullptr;
      if (keep) {
        simple->RemoveChildren();
        simple->Append(MakeTextRun(*value, copied.get()));
      } else {
        std::vector<std::unique_ptr<XmlNode>> output;
        output.push_back(MakeTextRun(*value, copied.get()));
        ReplaceChildren(container, span->first, span->last, std::move(output));
      }
      continue;
    }
    // The value takes the look of the field's result (which the user may have formatted).
    const XmlNode* properties = FirstRunProperties(container, span->separate + 1, span->last);
    if (properties == nullptr) properties = RunProperties(container->Child(span->first));
    std::unique_ptr<XmlNode> copied = properties != nullptr ? properties->Clone() : nullptr;
    ReplaceChildren(container, span->first, span->last,
                    FieldRuns(span->code_text, *value, copied.get(), keep));
  }
  FillTyped(container, state);
}

// True when `paragraph` is the only paragraph of its table cell.
bool OnlyParagraphOfCell(const XmlNode* paragraph) {
  const XmlNode* parent = paragraph->parent();
  if (parent == nullptr || !parent->Is(u"w:tc")) return false;
  int paragraphs = 0;
  for (const auto& child : parent->children()) {
    if (child->Is(u"w:p")) ++paragraphs;
  }
  return paragraphs == 1;
}

void FillParagraph(XmlNode* paragraph, FillState& state) {
  state.fields = state.non_empty = 0;
  FillContainer(paragraph, state);
  if (!state.options.suppress_blank_paragraphs || state.fields == 0 || state.non_empty > 0) {
    return;
  }
  if (!ContainerText(paragraph).trimmed().isEmpty() || HasNonTextContent(paragraph)) return;
  XmlNode* properties = paragraph->FirstChild(u"w:pPr");
  if (properties != nullptr && properties->FirstChild(u"w:sectPr") != nullptr) return;
  if (OnlyParagraphOfCell(paragraph) || paragraph->parent() == nullptr) return;
  paragraph->Detach();
}

void ListContainer(const XmlNode* container, std::vector<TMergeFieldInfo>& fields) {
  std::vector<FieldSpan> spans = FindFields(container);
  size_t next_span = 0;
  for (size_t i = 0; i < container->ChildCount(); ++i) {
    const XmlNode* child = container->Child(i);
    if (next_span < spans.size() && spans[next_span].first == i) {
      const FieldSpan& span = spans[next_span++];
      TMergeFieldInfo info;
      info.name = span.code.name.toStdString();
      QString shown;
      if (span.kind == FieldSpan::Kind::kSimple) {
        shown = ContainerText(child);
      } else {
        for (size_t k = span.separate + 1; k < span.last; ++k) {
          if (IsRun(container->Child(k))) shown += RunText(container->Child(k));
        }
      }
      info.filled = shown != QChar(0x00AB) + span.code.name + QChar(0x00BB);
      info.shown = shown.toStdString();
      fields.push_back(info);
      i = span.last;
      continue;
    }
    if (IsInlineContainer(child)) {
      ListContainer(child, fields);
    } else if (child->Is(u"w:sdt")) {
      if (XmlNode* content = child->FirstChild(u"w:sdtContent")) ListContainer(content, fields);
    }
  }
}

}  // namespace

namespace docx_internal {

std::optional<std::pair<qsizetype, qsizetype>> FindInParagraph(XmlNode* paragraph,
                                                               const QString& text) {
  TextMap map = MapText(paragraph);
  qsizetype start = map.text.indexOf(text);
  if (start < 0) return std::nullopt;
  return std::make_pair(start, start + text.size());
}

std::pair<size_t, size_t> CutRuns(XmlNode* container, qsizetype start, qsizetype end) {
  TextMap map = MapText(container);
  size_t last = map.child[static_cast<size_t>(end - 1)];
  qsizetype end_offset = map.offset[static_cast<size_t>(end - 1)] + 1;
  if (end_offset < RunUnits(container->Child(last)).size()) SplitRun(container, last, end_offset);
  size_t first = map.child[static_cast<size_t>(start)];
  qsizetype start_offset = map.offset[static_cast<size_t>(start)];
  if (start_offset > 0) {
    SplitRun(container, first, start_offset);
    ++first;
    ++last;
  }
  return {first, last};
}

void FillMergeFieldsIn(XmlNode* root, const TMergeRecord& record, const TMergeOptions& options,
                       TMergeResult& result) {
  FillState state{record, options, result, {}};
  NormaliseFieldRuns(root);
  std::vector<XmlNode*> paragraphs = root->Descendants(u"w:p");
  for (auto paragraph = paragraphs.rbegin(); paragraph != paragraphs.rend(); ++paragraph) {
    FillParagraph(*paragraph, state);
  }
  std::set<std::string> seen(result.unknown_fields.begin(), result.unknown_fields.end());
  for (auto name = state.unknown.rbegin(); name != state.unknown.rend(); ++name) {
    if (seen.insert(*name).second) result.unknown_fields.push_back(*name);
  }
}

}  // namespace docx_internal

TMergeResult TDocxDocument::FillMergeFields(const TMergeRecord& record,
                                            const TMergeOptions& options) {
  TMergeResult result;
  FillMergeFieldsIn(impl_->Body(), record, options, result);
  for (const QString& part : impl_->HeaderFooterParts()) {
    if (XmlNode* root = impl_->Xml(part)) FillMergeFieldsIn(root, record, options, result);
  }
  return result;
}

std::vector<TMergeFieldInfo> TDocxDocument::MergeFields() const {
  std::vector<TMergeFieldInfo> fields;
  NormaliseFieldRuns(impl_->Body());
  for (XmlNode* paragraph : impl_->Body()->Descendants(u"w:p")) ListContainer(paragraph, fields);
  return fields;
}

}  // namespace dorvik
