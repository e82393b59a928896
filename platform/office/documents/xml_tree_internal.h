#pragma once
// A small element tree for the XML parts of a document package; internal to the documents
// layer. Parsed with QXmlStreamReader, written with QXmlStreamWriter.
//
// Names are kept as written, except that elements and attributes of the WordprocessingML main
// namespace and of the relationships namespace are renamed to the prefixes "w:" and "r:" (and
// the root element declares both), so the code matches and makes names as plain strings
// ("w:p", "w:val") whatever prefixes the producer chose. Namespace declarations are ordinary
// attributes ("xmlns:w"). Comments and processing instructions are dropped; whitespace-only
// text is kept only where it means something (inside elements outside the w: namespace and
// inside w:t, w:instrText and w:delText).

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace dorvik::docx_internal {

inline const QString kWordNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");
inline const QString kRelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

class XmlNode {
 public:
  enum class Kind { kElement, kText };

  // An element with a qualified name ("w:p").
  explicit XmlNode(QString name) : kind_(Kind::kElement), name_(std::move(name)) {}
  static std::unique_ptr<XmlNode> Text(QString text);
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  Kind kind() const { return kind_; }
  bool IsElement() const { return kind_ == Kind::kElement; }
  bool Is(QStringView name) const { return kind_ == Kind::kElement && name_ == name; }
  const QString& name() const { return name_; }
  void SetName(QString name) { name_ = std::move(name); }
  // The text of a text node.
  const QString& text() const { return text_; }
  void SetText(QString text) { text_ = std::move(text); }

  // Attributes by qualified name, in their order.
  const std::vector<std::pair<QString, QString>>& attributes() const { return attributes_; }
  QString Attribute(QStringView name) const;
  bool HasAttribute(QStringView name) const;
  void SetAttribute(const QString& name, const QString& value);
  void RemoveAttribute(QStringView name);

  XmlNode* parent() const { return parent_; }
  const std::vector<std::unique_ptr<XmlNode>>& children() const { return children_; }
  size_t ChildCount() const { return children_.size(); }
  XmlNode* Child(size_t index) const { return children_[index].get(); }
  // The index of `child` among the children. Requires: child->parent() == this.
  size_t IndexOf(const XmlNode* child) const;
  // The first child element of that name, or nullptr.
  XmlNode* FirstChild(QStringView name) const;
  // The first child element of that name, made (at the end, or at `position`) when missing.
  XmlNode* EnsureChild(const QString& name, size_t position = static_cast<size_t>(-1));

  XmlNode* Append(std::unique_ptr<XmlNode> child);
  XmlNode* Insert(size_t index, std::unique_ptr<XmlNode> child);
  XmlNode* AppendElement(const QString& name) { return Append(std::make_unique<XmlNode>(name)); }
  std::unique_ptr<XmlNode> Take(size_t index);
  // Removes this node from its parent and returns it. Requires: a parent.
  std::unique_ptr<XmlNode> Detach();
  void RemoveChildren() { children_.clear(); }

  std::unique_ptr<XmlNode> Clone() const;

  // Every element below this one (not itself) in document order, for which `visit` returns
  // true to descend into it, or false to skip its content.
  void ForEachElement(const std::function<bool(XmlNode*)>& visit);
  // Every element of that name below this one, in document order.
  std::vector<XmlNode*> Descendants(QStringView name);

 private:
  XmlNode() = default;

  Kind kind_ = Kind::kText;
  QString name_;
  QString text_;
  std::vector<std::pair<QString, QString>> attributes_;
  std::vector<std::unique_ptr<XmlNode>> children_;
  XmlNode* parent_ = nullptr;
};

// Parses an XML part. Returns nullptr and sets `error` when it is not well-formed XML or holds
// a document type declaration.
std::unique_ptr<XmlNode> ParseXml(const QByteArray& bytes, QString* error);

// Writes a tree as an XML part, with the declaration <?xml version="1.0" encoding="UTF-8"
// standalone="yes"?>.
QByteArray WriteXml(const XmlNode& root);

// `text` without the characters XML 1.0 cannot carry (controls other than tab, line feed and
// carriage return; lone surrogates).
QString XmlSafeText(const QString& text);

}  // namespace dorvik::docx_internal
