// The rich text of reports: turning an item's RTF into a text document the layer lays out, and
// the mail merge that fills "<FieldName>" in it.
#pragma once

#include <QFont>
#include <QTextDocument>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace dorvik {

// The document a rich-text item prints: the RTF read into formatted text by the rich-text
// layer (platform/office/rtf), or a text that is not RTF taken as plain text, in `default_font`
// where the text names none. Never raises: what cannot be read is left out.
std::unique_ptr<QTextDocument> RichTextDocument(std::string_view rich_text,
                                                const QFont& default_font);

// Replaces each "<Name>" in `document` for which `lookup` gives a value, keeping the format of
// the text it replaces; names without a value stay as written. A name holds no '<', '>' or line
// break.
using TMergeLookup = std::function<bool(const std::string& name, std::string& value)>;
void MergeFields(QTextDocument& document, const TMergeLookup& lookup);

}  // namespace dorvik
