// The template format (template_format.md gives every property):
//
// | element          | where                     | attributes                    | content        |
// |------------------|---------------------------|-------------------------------|----------------|
// | dorvik-report    | root                      | version (required), pipeline  | page, dataview,
// band, group | | page             | dorvik-report             | paper, width, height, margin-*|
// none           | | dataview         | dorvik-report             | name                          |
// the SELECT     | | band             | dorvik-report, subreport  | kind (required), properties   |
// items          | | group            | dorvik-report, subreport  | properties                    |
// two bands      | | label ... sysvar | band                      | properties                    |
// see below      | | subreport        | band                      | properties, pipeline          |
// band, group    |
//
// Items whose value is long text or bytes keep it as the element's text: memo (its lines, LF
// between), richtext (the RTF), image (the picture, base64). A region holds its items as
// elements, a chart its points (<point label="" value=""/>). Properties equal to a new part's
// are left out when writing; reading starts from a new part and sets the properties given.
//
// Version 2 added the items calc, datacalc, region, barcode, databarcode, chart, datachart and
// datarichtext, and the group property keep-together; a version 1 template naming them is
// refused, and a layout without them is written as version 1.

#include "platform/office/reports/report_template.h"

#include <QByteArray>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>
#include <set>

#include "platform/rtl/str_utils.h"

namespace dorvik {

namespace {

constexpr const char* kRootElement = "dorvik-report";
// The reader refuses newer parts in a template below this version, and the writer raises the
// version it writes to this one when a layout holds such a part.
constexpr int kSecondVersion = 2;

// The format version an item kind first appeared in.
int VersionOf(TItemKind kind) {
  // Rests on the order of TItemKind: a kind declared after kSubReport counts as version 2, so a
  // new kind put in before it would pass as version 1.
  return static_cast<int>(kind) > static_cast<int>(TItemKind::kSubReport) ? kSecondVersion : 1;
}

// Starts at 1 and goes up as ComponentsOf lists parts that need more: a body of labels alone gives
// 1, and one bar code or one group kept together is enough for 2.
int VersionOf(const TReportBody& body) {
  int version = 1;
  for (const TReportComponent* component : ComponentsOf(body)) {
    if (auto* item = dynamic_cast<const TReportItem*>(component)) {
      version = std::max(version, VersionOf(item->Kind()));
    } else if (auto* group = dynamic_cast<const TReportGroup*>(component)) {
      if (group->KeepTogether) version = kSecondVersion;
    }
  }
  return version;
}

std::string ToStd(QStringView text) { return text.toString().toStdString(); }

// XML 1.0 cannot carry control characters other than tab and line breaks.
QString XmlSafe(const std::string& text) {
  QString result = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  result.removeIf([](QChar c) {
    return c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') &&
           c != QLatin1Char('\r');
  });
  return result;
}

// These words must stay the ones ReadPage compares with, or a written page could not be read back.
const char* PaperName(TPaperKind paper) {
  switch (paper) {
    case TPaperKind::kLetter:
      return "letter";
    case TPaperKind::kA4:
      return "a4";
    case TPaperKind::kCustom:
      return "custom";
  }
  return "letter";
}

// ---- Reading ----------------------------------------------------------------------------------

class TemplateReader {
 public:
  explicit TemplateReader(std::string_view bytes)
      : data_(bytes.data(), static_cast<qsizetype>(bytes.size())), xml_(data_) {}

  // The methods that read an element share one parser and one habit: each is entered with xml_ on
  // the start tag and returns with it on the matching end tag. The caller's readNextStartElement()
  // then finds the next sibling, or returns false at the parent's end. A method that stopped short
  // would make its caller's loop end early.
  TReportLayout Read() {
    if (data_.trimmed().isEmpty()) Fail("This is not a report template: it is empty");
    if (!xml_.readNextStartElement()) {
      Fail("This is not a report template: " +
           (xml_.hasError() ? ToStd(xml_.errorString()) : std::string("it holds no elements")));
    }
    if (xml_.name() != QLatin1String(kRootElement)) {
      Fail("This is not a report template: it starts with <" + ToStd(xml_.name()) + ">");
    }
    TReportLayout layout;
    bool has_version = false;
    for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
      std::string name = ToStd(attribute.name());
      std::string value = ToStd(attribute.value());
      if (name == "version") {
        bool ok = false;
        int version = attribute.value().toInt(&ok);
        if (!ok || version < 1) Fail("The template's version '" + value + "' is not valid");
        if (version > kReportTemplateVersion) {
          Fail("The template was written in format version " + value +
               ", newer than this program reads (" + std::to_string(kReportTemplateVersion) + ")");
        }
        // Kept for ReadItem and ReadBodyElement, which measure newer parts against the version the
        // template claims.
        version_ = version;
        has_version = true;
      } else if (name == "pipeline") {
        layout.Body.Pipeline = value;
      } else {
        Fail("Unknown attribute '" + name + "' of <" + kRootElement + ">");
      }
    }
    if (!has_version) Fail("The template names no format version");

    bool has_page = false;
    while (xml_.readNextStartElement()) {
      if (xml_.name() == QLatin1String("page")) {
        // A second page would overwrite what the first one set; a template with none keeps the
        // page a new layout starts with.
        if (has_page) Fail("The template has two <page> elements");
        has_page = true;
        ReadPage(layout.Page);
      } else if (xml_.name() == QLatin1String("dataview")) {
        ReadDataView(layout);
      } else {
        ReadBodyElement(layout.Body, /*top_level=*/true);
      }
    }
    CheckErrors();
    while (!xml_.atEnd()) xml_.readNext();
    // Reading on to the end of the document brings out errors after the root element, such as a
    // second root.
    CheckErrors();
    CheckNames(layout);
    return layout;
  }

 private:
  // The line is the one the parser has reached, which for a tag spread over several lines need not
  // be its first. ReadPage recognises these messages by their leading "Line ".
  [[noreturn]] void Fail(const std::string& what) {
    throw EReportError("Line " + std::to_string(xml_.lineNumber()) + ": " + what);
  }

  // readNextStartElement() returns false at an element's end and on a parse error alike, so the
  // loops built on it are followed by this check; without it a template cut off in the middle
  // would pass as a shorter one.
  void CheckErrors() {
    if (xml_.hasError()) Fail(ToStd(xml_.errorString()));
  }

  std::string ElementName() { return ToStd(xml_.name()); }

  // Sets each attribute but those in `skip` as a property.
  void ApplyProperties(TReportComponent& component, std::initializer_list<std::string_view> skip) {
    // Runs before any content is read, since attributes() holds those of the start tag the parser
    // stands on.
    for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
      std::string name = ToStd(attribute.name());
      bool skipped = false;
      for (std::string_view s : skip) skipped = skipped || name == s;
      if (skipped) continue;
      try {
        component.SetProperty(name, ToStd(attribute.value()));
      } catch (const EReportError& error) {
        Fail("<" + ElementName() + "> " + error.Message());
      }
    }
  }

  void ExpectEmpty() {
    // Copied first, because a child element found below changes what name() returns. Text inside
    // the element is passed over; the read is also what takes the parser to the end tag its caller
    // counts on.
    std::string element = ElementName();
    if (xml_.readNextStartElement()) {
      Fail("<" + element + "> cannot hold <" + ElementName() + ">");
    }
    CheckErrors();
  }

  std::string Content() {
    std::string element = ElementName();
    // Takes the parser to the element's end tag, so the attributes must have been read by now; a
    // child element counts as an error instead of being skipped.
    QString text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
    if (xml_.hasError()) Fail("<" + element + "> holds text only: " + ToStd(xml_.errorString()));
    return text.toStdString();
  }

  void ReadPage(TPageSetup& page) {
    // Held back until every attribute is seen, since paper may come after width and height. They
    // count only for a custom paper: with paper a4 and width 100 the page keeps the size SetPaper
    // gave it.
    double width = 0;
    double height = 0;
    bool custom = false;
    for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
      std::string name = ToStd(attribute.name());
      std::string value = ToStd(attribute.value());
      try {
        if (name == "paper") {
          std::string paper = LowerCase(value);
          if (paper == "letter") {
            page.SetPaper(TPaperKind::kLetter);
          } else if (paper == "a4") {
            page.SetPaper(TPaperKind::kA4);
          } else if (paper == "custom") {
            custom = true;
          } else {
            Fail("The paper '" + value + "' is not letter, a4 or custom");
          }
        } else if (name == "width") {
          width = ParseNumber(value);
        } else if (name == "height") {
          height = ParseNumber(value);
        } else if (name == "margin-left") {
          page.margin_left = ParseNumber(value);
        } else if (name == "margin-top") {
          page.margin_top = ParseNumber(value);
        } else if (name == "margin-right") {
          page.margin_right = ParseNumber(value);
        } else if (name == "margin-bottom") {
          page.margin_bottom = ParseNumber(value);
        } else {
          Fail("Unknown attribute '" + name + "' of <page>");
        }
      } catch (const EReportError& error) {
        // The Fail calls inside this try raise EReportError too and already carry a line; they
        // pass through as they are, and only messages from ParseNumber get the line and attribute
        // put before them.
        if (error.Message().rfind("Line ", 0) == 0) throw;
        Fail("<page> " + name + ": " + error.Message());
      }
    }
    if (custom) {
      // Both start at 0, so a size left out is refused in the same way as a zero or negative one.
      if (width <= 0 || height <= 0) Fail("A custom paper needs a width and a height");
      page.paper = TPaperKind::kCustom;
      page.width = width;
      page.height = height;
    }
    // Comes after the paper is settled, as the margins are measured against its final size. They
    // must leave more than nothing: a width of 100 with margins of 60 and 40 is refused.
    if (page.margin_left < 0 || page.margin_top < 0 || page.margin_right < 0 ||
        page.margin_bottom < 0 || page.margin_left + page.margin_right >= page.width ||
        page.margin_top + page.margin_bottom >= page.height) {
      Fail("The page's margins leave no room to print");
    }
    ExpectEmpty();
  }

  void ReadDataView(TReportLayout& layout) {
    TDataViewDef view;
    for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
      if (attribute.name() != QLatin1String("name")) {
        Fail("Unknown attribute '" + ToStd(attribute.name()) + "' of <dataview>");
      }
      view.Name = ToStd(attribute.value());
    }
    if (view.Name.empty()) Fail("A <dataview> needs a name");
    view.Sql = Content();
    layout.DataViews.push_back(std::move(view));
  }

  // A band or a group of a body.
  void ReadBodyElement(TReportBody& body, bool top_level) {
    if (xml_.name() == QLatin1String("band")) {
      TBandKind kind;
      std::string kind_name = ToStd(xml_.attributes().value("kind"));
      if (!BandKindFromName(kind_name, kind)) {
        Fail(kind_name.empty() ? "A <band> needs a kind" : "Unknown band kind '" + kind_name + "'");
      }
      if (kind == TBandKind::kGroupHeader || kind == TBandKind::kGroupFooter) {
        Fail("A " + kind_name + " band belongs inside a <group>");
      }
      if (!top_level && (kind == TBandKind::kPageHeader || kind == TBandKind::kPageFooter)) {
        Fail("A sub-report has no " + kind_name + " band");
      }
      // A reference to the body's own pointer for that kind: filled means the kind was read
      // before, and assigning to it puts the band in place. Bands may thus come in any order.
      auto& slot = body.Slot(kind);
      if (slot) Fail("A body has two " + kind_name + " bands");
      slot = ReadBand(kind);
    } else if (xml_.name() == QLatin1String("group")) {
      auto group = std::make_unique<TReportGroup>();
      // Goes by the attribute's presence, so a version 1 template is refused even for
      // keep-together="false".
      if (version_ < kSecondVersion && xml_.attributes().hasAttribute("keep-together")) {
        Fail("keep-together of <group> needs format version 2; the template is of version " +
             std::to_string(version_));
      }
      ApplyProperties(*group, {});
      // Either band may be missing and they may come in either order; the flags send a second one
      // of a kind to the failure below.
      bool header = false;
      bool footer = false;
      while (xml_.readNextStartElement()) {
        if (xml_.name() != QLatin1String("band")) {
          Fail("<group> cannot hold <" + ElementName() + ">");
        }
        std::string kind_name = ToStd(xml_.attributes().value("kind"));
        if (kind_name == "group-header" && !header) {
          header = true;
          group->Header = ReadBand(TBandKind::kGroupHeader);
        } else if (kind_name == "group-footer" && !footer) {
          footer = true;
          group->Footer = ReadBand(TBandKind::kGroupFooter);
        } else {
          Fail("A <group> holds one group-header and one group-footer band, not '" + kind_name +
               "'");
        }
      }
      CheckErrors();
      body.Groups.push_back(std::move(group));
    } else {
      Fail("Unknown element <" + ElementName() + ">");
    }
  }

  std::unique_ptr<TReportBand> ReadBand(TBandKind kind) {
    auto band = std::make_unique<TReportBand>(kind);
    ApplyProperties(*band, {"kind"});
    while (xml_.readNextStartElement()) band->Items.push_back(ReadItem());
    CheckErrors();
    return band;
  }

  // Recurses for nested parts: a region reads its items through this method, a sub-report through
  // ReadBodyElement and ReadBand. Each branch of the switch must leave the parser at the item's
  // end tag.
  std::unique_ptr<TReportItem> ReadItem(bool in_region = false) {
    TItemKind kind;
    if (!ItemKindFromName(ElementName(), kind)) Fail("Unknown item <" + ElementName() + ">");
    // A bar code in a version 1 template gives 2 > 1 and is refused; the same element in a version
    // 2 template goes on.
    if (VersionOf(kind) > version_) {
      Fail("<" + ElementName() + "> needs format version " + std::to_string(VersionOf(kind)) +
           "; the template is of version " + std::to_string(version_));
    }
    if (in_region && kind == TItemKind::kRegion) Fail("A <region> cannot hold a <region>");
    std::unique_ptr<TReportItem> item = MakeItem(kind);
    ApplyProperties(*item, {});
    switch (kind) {
      case TItemKind::kMemo:
        static_cast<TReportMemo&>(*item).SetText(Content());
        break;
      case TItemKind::kRichText:
        static_cast<TReportRichText&>(*item).RichText = Content();
        break;
      case TItemKind::kImage: {
        std::string text = Content();
        // Only white space at the two ends is trimmed; with AbortOnBase64DecodingErrors a foreign
        // character in the middle, a line break included, makes the picture invalid. An element
        // without text gives an empty picture.
        auto decoded = QByteArray::fromBase64Encoding(
            QByteArray(text.data(), static_cast<qsizetype>(text.size())).trimmed(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) Fail("The picture of <image> is not base64");
        static_cast<TReportImage&>(*item).Picture = *decoded;
        break;
      }
      case TItemKind::kSubReport: {
        auto& body = static_cast<TReportSubReport&>(*item).Body;
        while (xml_.readNextStartElement()) ReadBodyElement(body, /*top_level=*/false);
        CheckErrors();
        break;
      }
      case TItemKind::kRegion: {
        auto& region = static_cast<TReportRegion&>(*item);
        while (xml_.readNextStartElement()) region.Items.push_back(ReadItem(/*in_region=*/true));
        CheckErrors();
        break;
      }
      case TItemKind::kChart:
        ReadPoints(static_cast<TReportChart&>(*item));
        break;
      default:
        ExpectEmpty();
        break;
    }
    return item;
  }

  void ReadPoints(TReportChart& chart) {
    while (xml_.readNextStartElement()) {
      if (xml_.name() != QLatin1String("point")) {
        Fail("<chart> cannot hold <" + ElementName() + ">");
      }
      TChartPoint point;
      bool has_value = false;
      for (const QXmlStreamAttribute& attribute : xml_.attributes()) {
        if (attribute.name() == QLatin1String("label")) {
          point.label = ToStd(attribute.value());
        } else if (attribute.name() == QLatin1String("value")) {
          try {
            point.value = ParseNumber(ToStd(attribute.value()));
          } catch (const EReportError& error) {
            Fail("<point> " + error.Message());
          }
          has_value = true;
        } else {
          Fail("Unknown attribute '" + ToStd(attribute.name()) + "' of <point>");
        }
      }
      // The label may be left out, as the writer does for an empty one, but a point without a
      // value would keep whatever TChartPoint starts with.
      if (!has_value) Fail("A <point> needs a value");
      chart.Points.push_back(std::move(point));
      // Steps over the point's end tag. Without it the loop would meet that tag next, take it for
      // the end of the chart and leave the points that follow to the caller, which knows no such
      // item.
      ExpectEmpty();
    }
    CheckErrors();
  }

  void CheckNames(const TReportLayout& layout) {
    std::set<std::string> seen;
    for (const TReportComponent* component : ComponentsOf(layout.Body)) {
      if (component->Name.empty()) continue;
      // Names clash regardless of case: after "Label1", "LABEL1" is already in the set and
      // insert() reports false. Parts without a name never clash.
      if (!seen.insert(LowerCase(component->Name)).second) {
        // Raised without Fail, since the parser is at the document's end by now and its line would
        // point nowhere useful.
        throw EReportError("Two parts of the template are named '" + component->Name + "'");
      }
    }
  }

  // Must stay declared before xml_, which is built from it.
  QByteArray data_;
  QXmlStreamReader xml_;
  // Read refuses a template without a version, so by the time a child element is read this holds
  // the template's own.
  int version_ = 1;
};

// ---- Writing ----------------------------------------------------------------------------------

class TemplateWriter {
 public:
  // The stream writes straight into out, which must outlive the writer.
  explicit TemplateWriter(QByteArray& out) : xml_(&out) {
    // Line breaks and indents go only between elements, so the text of a memo or a SELECT gains no
    // white space; the reader skips what stands between elements.
    xml_.setAutoFormatting(true);
    xml_.setAutoFormattingIndent(1);
  }

  void Write(const TReportLayout& layout) {
    xml_.writeStartDocument();
    xml_.writeStartElement(kRootElement);
    xml_.writeAttribute("version", QString::number(VersionOf(layout.Body)));
    if (!layout.Body.Pipeline.empty()) {
      xml_.writeAttribute("pipeline", XmlSafe(layout.Body.Pipeline));
    }
    WritePage(layout.Page);
    for (const TDataViewDef& view : layout.DataViews) {
      xml_.writeStartElement("dataview");
      xml_.writeAttribute("name", XmlSafe(view.Name));
      // writeCharacters escapes < and &, so a SELECT with a comparison in it survives the trip
      // through XML.
      xml_.writeCharacters(XmlSafe(view.Sql));
      xml_.writeEndElement();
    }
    WriteBody(layout.Body);
    xml_.writeEndElement();
    xml_.writeEndDocument();
  }

 private:
  void WritePage(const TPageSetup& page) {
    xml_.writeStartElement("page");
    xml_.writeAttribute("paper", PaperName(page.paper));
    xml_.writeAttribute("width", QString::fromStdString(NumberText(page.width)));
    xml_.writeAttribute("height", QString::fromStdString(NumberText(page.height)));
    xml_.writeAttribute("margin-left", QString::fromStdString(NumberText(page.margin_left)));
    xml_.writeAttribute("margin-top", QString::fromStdString(NumberText(page.margin_top)));
    xml_.writeAttribute("margin-right", QString::fromStdString(NumberText(page.margin_right)));
    xml_.writeAttribute("margin-bottom", QString::fromStdString(NumberText(page.margin_bottom)));
    xml_.writeEndElement();
  }

  // The properties that differ from `fresh`'s (the name always).
  void WriteProperties(const TReportComponent& component, const TReportComponent& fresh) {
    // Compares the two lists place by place, which counts on both parts listing their properties
    // in the same order. Where the names at a place differ, or fresh has no such place, the
    // property is written.
    TPropertyList list;
    component.ListProperties(list);
    TPropertyList defaults;
    fresh.ListProperties(defaults);
    for (std::size_t i = 0; i < list.size(); ++i) {
      bool is_default = i < defaults.size() && defaults[i].name == list[i].name &&
                        defaults[i].value == list[i].value && list[i].name != "name";
      if (is_default) continue;
      if (list[i].name == "name" && list[i].value.empty()) continue;
      xml_.writeAttribute(QString::fromStdString(list[i].name), XmlSafe(list[i].value));
    }
  }

  // The order is fixed but means nothing to the reader, which places bands by kind; only the order
  // of the groups among themselves is kept as data.
  void WriteBody(const TReportBody& body) {
    WriteBand(body.Title.get());
    WriteBand(body.PageHeader.get());
    for (const auto& group : body.Groups) {
      xml_.writeStartElement("group");
      WriteProperties(*group, TReportGroup());
      WriteBand(group->Header.get());
      WriteBand(group->Footer.get());
      xml_.writeEndElement();
    }
    WriteBand(body.Detail.get());
    WriteBand(body.Summary.get());
    WriteBand(body.PageFooter.get());
  }

  void WriteBand(const TReportBand* band) {
    if (band == nullptr) return;
    xml_.writeStartElement("band");
    xml_.writeAttribute("kind", BandKindName(band->Kind()));
    // Height is written always: a band's default height is no default of a layout.
    TReportBand fresh(band->Kind());
    fresh.Height = -1;
    WriteProperties(*band, fresh);
    for (const auto& item : band->Items) WriteItem(*item);
    xml_.writeEndElement();
  }

  void WriteItem(const TReportItem& item) {
    xml_.writeStartElement(ItemKindName(item.Kind()));
    // Attributes have to come before any content, as they belong to the start tag.
    WriteProperties(item, *MakeItem(item.Kind()));
    switch (item.Kind()) {
      case TItemKind::kMemo:
        xml_.writeCharacters(XmlSafe(static_cast<const TReportMemo&>(item).Text()));
        break;
      case TItemKind::kRichText:
        xml_.writeCharacters(XmlSafe(static_cast<const TReportRichText&>(item).RichText));
        break;
      case TItemKind::kImage:
        // toBase64 gives one unbroken line of plain ASCII, which matters because the reader takes
        // no line break in the middle.
        xml_.writeCharacters(
            QString::fromLatin1(static_cast<const TReportImage&>(item).Picture.toBase64()));
        break;
      case TItemKind::kSubReport:
        WriteBody(static_cast<const TReportSubReport&>(item).Body);
        break;
      case TItemKind::kRegion:
        for (const auto& inner : static_cast<const TReportRegion&>(item).Items) WriteItem(*inner);
        break;
      case TItemKind::kChart:
        for (const TChartPoint& point : static_cast<const TReportChart&>(item).Points) {
          xml_.writeStartElement("point");
          if (!point.label.empty()) xml_.writeAttribute("label", XmlSafe(point.label));
          xml_.writeAttribute("value", QString::fromStdString(NumberText(point.value)));
          xml_.writeEndElement();
        }
        break;
      default:
        break;
    }
    xml_.writeEndElement();
  }

  QXmlStreamWriter xml_;
};

}  // namespace

TReportLayout ReadReportTemplate(std::string_view bytes) { return TemplateReader(bytes).Read(); }

std::string WriteReportTemplate(const TReportLayout& layout) {
  QByteArray out;
  TemplateWriter(out).Write(layout);
  return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

}  // namespace dorvik
