/*
 * Reads an XML part into a tree of nodes and writes such a tree back to bytes. A node owns its
 * children and points back to its parent; adding a child sets that pointer and taking it out
 * clears it. While parsing, names in the two main namespaces get the fixed prefixes w: and r:, so
 * the rest of the code can search by plain name whatever prefixes the source used. Other
 * declarations are kept as ordinary attributes, which the writer puts out again unchanged.
 */
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cassert>

#include "platform/office/documents/xml_tree_internal.h"

namespace dorvik::docx_internal {

namespace {

// Elements of the w: namespace whose whitespace-only text is content.
bool KeepsWhitespace(const XmlNode& element) {
  // Line breaks and indentation between, say, w:p elements are dropped, while a blank in w:t
  // stays. Whitespace in elements outside w: is kept, as its meaning is not known here.
  return !element.name().startsWith(QLatin1String("w:")) || element.Is(u"w:t") ||
         element.Is(u"w:instrText") || element.Is(u"w:delText");
}

// With x bound to the word-processing namespace, x:p becomes w:p. Names from other namespaces keep
// their own prefix and rely on its declaration staying in the tree.
QString Normalised(const QStringView uri, const QStringView local, const QStringView qualified) {
  if (uri == kWordNamespace) return QLatin1String("w:") + local.toString();
  if (uri == kRelationshipsNamespace) return QLatin1String("r:") + local.toString();
  return qualified.toString();
}

// Names are written as already prefixed strings and declarations as plain attributes. The writer
// escapes text and values. The recursion goes as deep as the tree.
void WriteNode(const XmlNode& node, QXmlStreamWriter& writer) {
  if (!node.IsElement()) {
    writer.writeCharacters(node.text());
    return;
  }
  writer.writeStartElement(node.name());
  for (const auto& [name, value] : node.attributes()) writer.writeAttribute(name, value);
  for (const auto& child : node.children()) WriteNode(*child, writer);
  writer.writeEndElement();
}

}  // namespace

std::unique_ptr<XmlNode> XmlNode::Text(QString text) {
  std::unique_ptr<XmlNode> node(new XmlNode());
  node->kind_ = Kind::kText;
  node->text_ = std::move(text);
  return node;
}

// A missing attribute gives a null string, which compares equal to an empty one; HasAttribute
// tells the two apart.
QString XmlNode::Attribute(QStringView name) const {
  for (const auto& [key, value] : attributes_) {
    if (key == name) return value;
  }
  return QString();
}

bool XmlNode::HasAttribute(QStringView name) const {
  for (const auto& attribute : attributes_) {
    if (attribute.first == name) return true;
  }
  return false;
}

// An existing attribute keeps its place and changes only its value, so a name occurs once and the
// order of the source is kept.
void XmlNode::SetAttribute(const QString& name, const QString& value) {
  for (auto& attribute : attributes_) {
    if (attribute.first == name) {
      attribute.second = value;
      return;
    }
  }
  attributes_.emplace_back(name, value);
}

void XmlNode::RemoveAttribute(QStringView name) {
  for (auto it = attributes_.begin(); it != attributes_.end(); ++it) {
    if (it->first == name) {
      attributes_.erase(it);
      return;
    }
  }
}

// Compares by address, not by content. Asking for a node that is no child trips the assertion in
// debug builds and gives the child count otherwise.
size_t XmlNode::IndexOf(const XmlNode* child) const {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i].get() == child) return i;
  }
  assert(false && "IndexOf: not a child");
  return children_.size();
}

XmlNode* XmlNode::FirstChild(QStringView name) const {
  for (const auto& child : children_) {
    if (child->Is(name)) return child.get();
  }
  return nullptr;
}

// The position matters only when the child is created; an existing one is returned where it
// stands. A position at or past the end appends.
XmlNode* XmlNode::EnsureChild(const QString& name, size_t position) {
  if (XmlNode* existing = FirstChild(name)) return existing;
  auto child = std::make_unique<XmlNode>(name);
  if (position >= children_.size()) return Append(std::move(child));
  return Insert(position, std::move(child));
}

// The returned pointer stays valid when more children are added, because growing the vector moves
// the owning pointers and not the nodes.
XmlNode* XmlNode::Append(std::unique_ptr<XmlNode> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// The index may be at most the number of children; an index equal to it appends.
XmlNode* XmlNode::Insert(size_t index, std::unique_ptr<XmlNode> child) {
  child->parent_ = this;
  auto it =
      children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(index), std::move(child));
  return it->get();
}

// The index must be that of an existing child. Later siblings move down by one, and the caller now
// owns the whole subtree.
std::unique_ptr<XmlNode> XmlNode::Take(size_t index) {
  std::unique_ptr<XmlNode> child = std::move(children_[index]);
  children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
  child->parent_ = nullptr;
  return child;
}

// Needs a parent, so a root cannot be detached. Dropping the returned pointer deletes the node.
std::unique_ptr<XmlNode> XmlNode::Detach() {
  assert(parent_ != nullptr);
  return parent_->Take(parent_->IndexOf(this));
}

// Copies the whole subtree. The copy does not take over the parent, so it has to be added
// somewhere to become part of a tree.
std::unique_ptr<XmlNode> XmlNode::Clone() const {
  std::unique_ptr<XmlNode> copy(new XmlNode());
  copy->kind_ = kind_;
  copy->name_ = name_;
  copy->text_ = text_;
  copy->attributes_ = attributes_;
  copy->children_.reserve(children_.size());
  for (const auto& child : children_) copy->Append(child->Clone());
  return copy;
}

void XmlNode::ForEachElement(const std::function<bool(XmlNode*)>& visit) {
  // Goes by index and reads the size again each round, so the visitor may change the children of
  // this node. If it returns true the child must still exist, because its own children are visited
  // next. If it removes the child, the next sibling moves into this index and is passed over.
  for (size_t i = 0; i < children_.size(); ++i) {
    XmlNode* child = children_[i].get();
    if (!child->IsElement()) continue;
    if (visit(child)) child->ForEachElement(visit);
  }
}

// Lists matches in document order, including matches inside other matches, but not this node
// itself. The list is complete before it is returned, so a caller can change the tree while going
// through it.
std::vector<XmlNode*> XmlNode::Descendants(QStringView name) {
  std::vector<XmlNode*> found;
  ForEachElement([&](XmlNode* element) {
    if (element->Is(name)) found.push_back(element);
    return true;
  });
  return found;
}

// Returns null and sets the error on failure, so the error pointer must be valid. The current
// pointer is the innermost open element, and null before the root opens and after it closes.
std::unique_ptr<XmlNode> ParseXml(const QByteArray& bytes, QString* error) {
  QXmlStreamReader reader(bytes);
  reader.setNamespaceProcessing(true);
  std::unique_ptr<XmlNode> root;
  XmlNode* current = nullptr;
  while (!reader.atEnd()) {
    switch (reader.readNext()) {
      // A document type can declare entities of its own, so a part that has one is refused as a
      // whole.
      case QXmlStreamReader::DTD:
        *error = QStringLiteral("the part declares a document type");
        return nullptr;
      case QXmlStreamReader::StartElement: {
        auto element = std::make_unique<XmlNode>(
            Normalised(reader.namespaceUri(), reader.name(), reader.qualifiedName()));
        // The reader reports declarations apart from the attributes. Without this copy, prefixes
        // other than w: and r: would be undeclared when the tree is written.
        for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations()) {
          QString name = declaration.prefix().isEmpty()
                             ? QStringLiteral("xmlns")
                             : QLatin1String("xmlns:") + declaration.prefix().toString();
          element->SetAttribute(name, declaration.namespaceUri().toString());
        }
        for (const QXmlStreamAttribute& attribute : reader.attributes()) {
          element->SetAttribute(
              Normalised(attribute.namespaceUri(), attribute.name(), attribute.qualifiedName()),
              attribute.value().toString());
        }
        if (current == nullptr) {
          if (root) {
            *error = QStringLiteral("the part has more than one root element");
            return nullptr;
          }
          // The renamed names need their prefixes declared wherever they are used.
          element->SetAttribute(QStringLiteral("xmlns:w"), kWordNamespace);
          element->SetAttribute(QStringLiteral("xmlns:r"), kRelationshipsNamespace);
          root = std::move(element);
          current = root.get();
        } else {
          current = current->Append(std::move(element));
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        if (current != nullptr) current = current->parent();
        break;
      case QXmlStreamReader::Characters:
        // Text outside the root is ignored, and whitespace is kept only where it is content.
        if (current != nullptr && (!reader.isWhitespace() || KeepsWhitespace(*current))) {
          // Adjacent text (an entity between two pieces) is one node.
          if (current->ChildCount() > 0 &&
              !current->Child(current->ChildCount() - 1)->IsElement()) {
            XmlNode* last = current->Child(current->ChildCount() - 1);
            last->SetText(last->text() + reader.text().toString());
          } else {
            current->Append(XmlNode::Text(reader.text().toString()));
          }
        }
        break;
      default:
        break;
    }
  }
  // A syntax error or input that breaks off also ends the loop, so the partly built tree is
  // discarded here.
  if (reader.hasError()) {
    *error = reader.errorString() + QStringLiteral(" (line %1)").arg(reader.lineNumber());
    return nullptr;
  }
  if (!root) {
    *error = QStringLiteral("the part holds no element");
    return nullptr;
  }
  return root;
}

QByteArray WriteXml(const XmlNode& root) {
  QByteArray bytes;
  // Automatic formatting stays off, as added indentation would become part of the text.
  QXmlStreamWriter writer(&bytes);
  writer.writeStartDocument(QStringLiteral("1.0"), true);
  bytes.append('\n');
  WriteNode(root, writer);
  writer.writeEndDocument();
  return bytes;
}

// Removes what XML 1.0 cannot hold in any form, since escaping does not make such characters
// valid. The input may be any UTF-16 text, even with broken surrogate pairs.
QString XmlSafeText(const QString& text) {
  QString safe;
  safe.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    // A complete pair is one character above U+FFFF, such as D83D DE00 for U+1F600, and is copied
    // as a whole. A half without its partner falls through to the next check and is dropped.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      safe += c;
      safe += text[++i];
      continue;
    }
    if (c.isSurrogate()) continue;
    ushort code = c.unicode();
    // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0 allows.
    if (code < 0x20 && code != '\t' && code != '\n' && code != '\r') continue;
    if (code == 0xFFFE || code == 0xFFFF) continue;
    safe += c;
  }
  return safe;
}

}  // namespace dorvik::docx_internal
