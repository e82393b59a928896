/*
 * Turns an item's rich text into a document for layout, then fills in the field names written in
 * angle brackets.
 */
#include "platform/office/reports/report_text.h"

#include <QRegularExpression>
#include <QTextCursor>

#include "platform/office/rtf/rtf.h"

namespace dorvik {

std::unique_ptr<QTextDocument> RichTextDocument(std::string_view rich_text,
                                                const QFont& default_font) {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(default_font);
  document->setDocumentMargin(0);
  ReadRichText(rich_text, *document);
  return document;
}

void MergeFields(QTextDocument& document, const TMergeLookup& lookup) {
  static const QRegularExpression kField(QStringLiteral("<([^<>\\r\\n\\x{2029}]+)>"));
  QTextCursor cursor(&document);
  for (;;) {
    // Each search starts after the last match or inserted value, so a name without a value is
    // passed once and a value that itself reads like a field name is not merged again.
    cursor = document.find(kField, cursor);
    if (cursor.isNull()) break;
    QString selected = cursor.selectedText();
    std::string name = selected.mid(1, selected.size() - 2).toStdString();
    std::string value;
    if (lookup(name, value)) {
      cursor.insertText(QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    }
  }
}

}  // namespace dorvik
