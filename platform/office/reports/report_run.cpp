// The band engine. A body prints band after band into a sink: the page sink lays bands onto
// pages (page header and footer on each), the column sink stacks a sub-report's bands into one
// tall strip that its parent band then holds.
//
// A band is first rendered into an image: its items' drawn elements, grouped into units that are
// never split across pages (one per fixed item, one per line of flowing text, one per band of a
// sub-report). A band whose items did not grow is one unit and moves to the next page whole when
// it does not fit; a band that grew (a stretching memo, rich text or sub-report) is cut between
// units where no unit crosses the cut, and continues at the top of the next page.

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <tuple>

#include "platform/office/reports/report.h"
#include "platform/office/reports/report_fonts_internal.h"
#include "platform/office/reports/report_run_internal.h"
#include "platform/office/reports/report_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using namespace reports_internal;

namespace reports_internal {

std::string FieldText(const TField* field, const std::string& display_format,
                      const FormatSettings& formats) {
  if (field == nullptr || field->IsNull()) return {};
  switch (field->DataType()) {
    case ftDate:
      return display_format.empty() ? DateToStr(field->AsDateTime(), formats)
                                    : FormatDateTime(display_format, field->AsDateTime(), formats);
    case ftTime:
      return display_format.empty() ? TimeToStr(field->AsDateTime(), formats)
                                    : FormatDateTime(display_format, field->AsDateTime(), formats);
    case ftDateTime:
      return display_format.empty() ? DateTimeToStr(field->AsDateTime(), formats)
                                    : FormatDateTime(display_format, field->AsDateTime(), formats);
    case ftCurrency:
    case ftBCD:
      if (!display_format.empty()) return FormatCurr(display_format, field->AsCurrency(), formats);
      break;
    case ftFloat:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
      if (!display_format.empty()) return FormatFloat(display_format, field->AsFloat(), formats);
      break;
    default:
      break;
  }
  if (field->IsBlob()) return field->AsString();
  return field->DisplayText();
}

bool FieldIsTrue(const TField* field) {
  if (field == nullptr || field->IsNull()) return false;
  if (field->DataType() == ftBoolean) return field->AsBoolean();
  const std::string text = LowerCase(field->AsString());
  return text == "true" || text == "yes" || text == "y" || text == "t" || text == "1";
}

}  // namespace reports_internal

namespace {

constexpr double kEpsilon = 1e-6;

// A drawn element before it lands on a page. A page variable's text is known only there.
struct Part {
  TDrawnElement element;
  bool page_variable = false;
  TSystemVariable variable = TSystemVariable::kPageNumber;
  TReportAlignment alignment = TReportAlignment::kLeft;
  double box_left = 0;
  double box_width = 0;
};

struct Unit {
  double top = 0;
  double bottom = 0;
  std::vector<Part> parts;

  void Offset(double dx, double dy) {
    top += dy;
    bottom += dy;
    for (Part& part : parts) {
      part.element.rect.left += dx;
      part.element.rect.top += dy;
      part.box_left += dx;
    }
  }
};

struct BandImage {
  double height = 0;
  bool splittable = false;
  std::vector<Unit> units;
};

class BandSink {
 public:
  virtual ~BandSink() = default;
  virtual void Place(BandImage image) = 0;
  // The next band starts on a new page (nothing when the page holds nothing yet).
  virtual void BreakPage() = 0;
};

// Walks a pipeline's records for one body: from the first to the last matching the master (or
// the current record alone), then puts the dataset back where it was.
class PipelineWalk {
 public:
  explicit PipelineWalk(TReportPipeline& pipeline) : pipeline_(pipeline) {
    dataset_ = pipeline.DataSet();
    if (dataset_ == nullptr) return;
    if (!dataset_->Active() && pipeline.OpenDataSource) dataset_->Open();
    if (!dataset_->Active()) return;
    if (pipeline.CurrentRecordOnly) {
      single_ = !dataset_->IsEmpty() && pipeline.MatchesMaster();
      Arrived();
      return;
    }
    if (dataset_->BookmarkAvailable()) bookmark_ = dataset_->GetBookmark();
    moved_ = true;
    dataset_->First();
    SkipOthers();
    Arrived();
  }

  ~PipelineWalk() {
    if (!moved_ || bookmark_.empty()) return;
    try {
      if (dataset_->Active()) dataset_->GotoBookmark(bookmark_);
    } catch (...) {
      // The record it was on has gone: the dataset stays where the walk left it.
    }
  }
  PipelineWalk(const PipelineWalk&) = delete;
  PipelineWalk& operator=(const PipelineWalk&) = delete;

  bool Valid() const {
    if (dataset_ == nullptr || !dataset_->Active()) return false;
    if (pipeline_.CurrentRecordOnly) return single_;
    return !dataset_->Eof();
  }

  void Next() {
    if (pipeline_.CurrentRecordOnly) {
      single_ = false;
      return;
    }
    dataset_->Next();
    SkipOthers();
    Arrived();
  }

 private:
  void Arrived() {
    if (Valid() && pipeline_.OnRecordPositionChange) pipeline_.OnRecordPositionChange();
  }
  void SkipOthers() {
    while (!dataset_->Eof() && !pipeline_.MatchesMaster()) dataset_->Next();
  }

  TReportPipeline& pipeline_;
  TDataSet* dataset_ = nullptr;
  TBookmark bookmark_;
  bool moved_ = false;
  bool single_ = false;
};

std::string PageVariableText(TSystemVariable variable, int page, int pages) {
  switch (variable) {
    case TSystemVariable::kPageNumber:
      return std::to_string(page);
    case TSystemVariable::kPageNumberText:
      return "Page " + std::to_string(page);
    case TSystemVariable::kPageCount:
      return std::to_string(pages);
    case TSystemVariable::kPageOfPages:
      return "Page " + std::to_string(page) + " of " + std::to_string(pages);
    default:
      return {};
  }
}

bool NeedsPageCount(TSystemVariable variable) {
  return variable == TSystemVariable::kPageCount || variable == TSystemVariable::kPageOfPages;
}

}  // namespace

// ---- The run ----------------------------------------------------------------------------------

class ReportRunner {
 public:
  explicit ReportRunner(TReport& report)
      : report_(report), formats_(report.Formats()), now_(Now()) {}

  TReport& report() { return report_; }

  void RunBody(TReportBody& body, BandSink& sink, double width);
  // Runs the band's handler, then renders it when it is visible.
  std::optional<BandImage> PrepareBand(TReportBand* band, double width,
                                       TReportPipeline* body_pipeline);
  void RunHandler(TReportBand& band);
  BandImage RenderBand(TReportBand& band, double width, TReportPipeline* body_pipeline);

  // A single line of text in a box, aligned.
  Part TextPart(const std::string& text, const TReportFont& font, TReportAlignment alignment,
                double box_left, double box_width, double top, const std::string& item);
  // Aligns a text part's element within its box by the text's width.
  void Align(Part& part);

 private:
  struct ItemContent {
    std::vector<Unit> units;
    double height = 0;
    bool flowing = false;
  };

  ItemContent RenderItem(TReportItem& item, TReportPipeline* body_pipeline);
  ItemContent RenderFlow(QTextDocument& document, const TReportItem& item, const TReportFont& font,
                         bool stretch);
  TReportPipeline* PipelineOf(const std::string& name, TReportPipeline* body_pipeline) const;
  std::string FieldTextOf(const std::string& pipeline, const std::string& field,
                          const std::string& display_format, TReportPipeline* body_pipeline) const;
  std::string GroupKey(const TReportGroup& group, TReportPipeline* pipeline) const;
  const QFontMetricsF& Metrics(const TReportFont& font);

  TReport& report_;
  const FormatSettings& formats_;
  TDateTime now_;
  std::map<std::tuple<std::string, double, bool, bool, bool>, QFontMetricsF> metrics_;
};

const QFontMetricsF& ReportRunner::Metrics(const TReportFont& font) {
  auto key = std::make_tuple(font.family, font.size, font.bold, font.italic, font.underline);
  auto found = metrics_.find(key);
  if (found == metrics_.end()) {
    found = metrics_.emplace(key, QFontMetricsF(ToQFont(font), LayoutDevice())).first;
  }
  return found->second;
}

void ReportRunner::Align(Part& part) {
  const QFontMetricsF& metrics = Metrics(part.element.font);
  double width = LayoutToMm(metrics.horizontalAdvance(QString::fromStdString(part.element.text)));
  part.element.rect.width = width;
  switch (part.alignment) {
    case TReportAlignment::kLeft:
      part.element.rect.left = part.box_left;
      break;
    case TReportAlignment::kCenter:
      part.element.rect.left = part.box_left + (part.box_width - width) / 2;
      break;
    case TReportAlignment::kRight:
      part.element.rect.left = part.box_left + part.box_width - width;
      break;
  }
}

Part ReportRunner::TextPart(const std::string& text, const TReportFont& font,
                            TReportAlignment alignment, double box_left, double box_width,
                            double top, const std::string& item) {
  const QFontMetricsF& metrics = Metrics(font);
  Part part;
  part.element.kind = TDrawnKind::kText;
  part.element.item = item;
  part.element.text = text;
  part.element.font = font;
  part.element.rect.top = top;
  part.element.rect.height = LayoutToMm(metrics.height());
  part.element.baseline = LayoutToMm(metrics.ascent());
  part.alignment = alignment;
  part.box_left = box_left;
  part.box_width = box_width;
  Align(part);
  return part;
}

void ReportRunner::RunHandler(TReportBand& band) {
  if (const TReport::TBandEvent* handler = report_.BeforePrintHandler(band.Name)) (*handler)(band);
}

std::optional<BandImage> ReportRunner::PrepareBand(TReportBand* band, double width,
                                                   TReportPipeline* body_pipeline) {
  if (band == nullptr) return std::nullopt;
  RunHandler(*band);
  if (!band->Visible) return std::nullopt;
  return RenderBand(*band, width, body_pipeline);
}

TReportPipeline* ReportRunner::PipelineOf(const std::string& name,
                                          TReportPipeline* body_pipeline) const {
  if (name.empty()) return body_pipeline;
  return report_.FindPipeline(name);
}

std::string ReportRunner::FieldTextOf(const std::string& pipeline, const std::string& field,
                                      const std::string& display_format,
                                      TReportPipeline* body_pipeline) const {
  TReportPipeline* source = PipelineOf(pipeline, body_pipeline);
  if (source == nullptr) return {};
  return FieldText(source->FindField(field), display_format, formats_);
}

std::string ReportRunner::GroupKey(const TReportGroup& group, TReportPipeline* pipeline) const {
  if (!group.BreakItem.empty()) {
    TReportComponent* component = report_.FindComponent(group.BreakItem);
    if (auto* label = dynamic_cast<TReportLabel*>(component)) return label->Caption;
    if (auto* text = dynamic_cast<TReportDataText*>(component)) {
      return FieldTextOf(text->Pipeline, text->Field, text->DisplayFormat, pipeline);
    }
    if (auto* memo = dynamic_cast<TReportMemo*>(component)) return memo->Text();
    if (auto* data_memo = dynamic_cast<TReportDataMemo*>(component)) {
      return FieldTextOf(data_memo->Pipeline, data_memo->Field, {}, pipeline);
    }
    return {};
  }
  if (pipeline == nullptr) return {};
  TField* field = pipeline->FindField(group.BreakField);
  return field != nullptr && !field->IsNull() ? field->AsString() : std::string();
}

// ---- Sinks ------------------------------------------------------------------------------------

namespace {

// Stacks the bands of a sub-report into one strip.
class ColumnSink : public BandSink {
 public:
  void Place(BandImage image) override {
    for (Unit& unit : image.units) {
      unit.Offset(0, height_);
      units_.push_back(std::move(unit));
    }
    height_ += image.height;
  }
  void BreakPage() override {}

  BandImage Take() {
    BandImage image;
    image.height = height_;
    image.splittable = true;
    image.units = std::move(units_);
    return image;
  }

 private:
  double height_ = 0;
  std::vector<Unit> units_;
};

// Lays bands onto pages.
class PageSink : public BandSink {
 public:
  PageSink(ReportRunner& runner, TReportBody& body, const TPageSetup& page)
      : runner_(runner),
        body_(body),
        page_(page),
        pipeline_(body.Pipeline.empty() ? nullptr : runner.report().FindPipeline(body.Pipeline)) {}

  void Place(BandImage image) override {
    if (!page_open_) OpenPage();
    for (;;) {
      // A band that grew may have left its empty foot below the body's bottom: no room is
      // left, yet a band of no height still fits (it must not open an empty page).
      const double available = std::max(0.0, body_bottom_ - y_);
      if (image.height <= available + kEpsilon) {
        CommitAll(image);
        return;
      }
      if (!image.splittable) {
        if (!has_content_) {
          // Taller than a whole page: printed as it is, running over the footer.
          CommitAll(image);
          return;
        }
        NewPage();
        continue;
      }
      double cut = BestCut(image, available);
      if (cut <= kEpsilon) {
        if (has_content_) {
          NewPage();
          continue;
        }
        cut = BestCut(image, std::numeric_limits<double>::infinity(), /*smallest=*/true);
      }
      std::vector<Unit> rest;
      double shift = std::numeric_limits<double>::infinity();
      for (Unit& unit : image.units) {
        if (unit.bottom <= cut + kEpsilon) {
          Commit(unit);
        } else {
          shift = std::min(shift, unit.top);
          rest.push_back(std::move(unit));
        }
      }
      has_content_ = true;
      if (rest.empty()) {
        y_ += image.height;
        return;
      }
      for (Unit& unit : rest) unit.Offset(0, -shift);
      image.units = std::move(rest);
      image.height -= shift;
      NewPage();
    }
  }

  void BreakPage() override {
    if (page_open_ && has_content_) ClosePage();
  }

  // Closes the last page (making one when nothing printed) and writes the page counts.
  std::vector<TDrawnPage> Finish() {
    if (!page_open_ && pages_.empty()) OpenPage();
    if (page_open_) ClosePage();
    const int count = static_cast<int>(pages_.size());
    for (const Pending& pending : pending_) {
      Part part = pending.part;
      part.element.text = PageVariableText(part.variable, pending.page + 1, count);
      runner_.Align(part);
      pages_[pending.page].elements[pending.element] = part.element;
    }
    return std::move(pages_);
  }

 private:
  struct Pending {
    std::size_t page;
    std::size_t element;
    Part part;
  };

  // The lowest place between units at or above `limit` that no unit crosses (0 when there is
  // none); with `smallest`, the highest such place below the first unit instead.
  static double BestCut(const BandImage& image, double limit, bool smallest = false) {
    std::vector<double> candidates;
    for (const Unit& unit : image.units) {
      if (unit.bottom <= limit + kEpsilon) candidates.push_back(unit.bottom);
    }
    std::sort(candidates.begin(), candidates.end());
    if (!smallest) std::reverse(candidates.begin(), candidates.end());
    for (double cut : candidates) {
      bool crossed = std::any_of(image.units.begin(), image.units.end(), [cut](const Unit& unit) {
        return unit.top < cut - kEpsilon && unit.bottom > cut + kEpsilon;
      });
      if (!crossed && cut > kEpsilon) return cut;
    }
    return smallest ? image.height : 0;
  }

  void OpenPage() {
    TDrawnPage page;
    page.number = static_cast<int>(pages_.size()) + 1;
    page.width = page_.width;
    page.height = page_.height;
    pages_.push_back(std::move(page));
    page_open_ = true;
    has_content_ = false;
    y_ = page_.margin_top;
    const double footer = body_.PageFooter ? body_.PageFooter->Height : 0;
    body_bottom_ = page_.height - page_.margin_bottom - footer;
    if (auto header =
            runner_.PrepareBand(body_.PageHeader.get(), page_.PrintableWidth(), pipeline_)) {
      CommitAll(*header);
    }
    // A page holding its header alone takes a band that fits no page as it is.
    has_content_ = false;
  }

  void ClosePage() {
    if (auto footer =
            runner_.PrepareBand(body_.PageFooter.get(), page_.PrintableWidth(), pipeline_)) {
      y_ = page_.height - page_.margin_bottom - footer->height;
      CommitAll(*footer);
    }
    page_open_ = false;
  }

  void NewPage() {
    ClosePage();
    OpenPage();
  }

  void CommitAll(BandImage& image) {
    for (Unit& unit : image.units) Commit(unit);
    y_ += image.height;
    has_content_ = true;
  }

  void Commit(Unit& unit) {
    TDrawnPage& page = pages_.back();
    for (Part& part : unit.parts) {
      part.element.rect.left += page_.margin_left;
      part.element.rect.top += y_;
      part.box_left += page_.margin_left;
      if (part.page_variable) {
        part.element.text = PageVariableText(part.variable, page.number, page.number);
        runner_.Align(part);
        if (NeedsPageCount(part.variable)) {
          pending_.push_back({pages_.size() - 1, page.elements.size(), part});
        }
      }
      page.elements.push_back(std::move(part.element));
    }
  }

  ReportRunner& runner_;
  TReportBody& body_;
  const TPageSetup& page_;
  // The page bands' items without a pipeline of their own read the report's.
  TReportPipeline* pipeline_;
  std::vector<TDrawnPage> pages_;
  std::vector<Pending> pending_;
  bool page_open_ = false;
  bool has_content_ = false;
  double y_ = 0;
  double body_bottom_ = 0;
};

}  // namespace

// ---- Bodies -----------------------------------------------------------------------------------

void ReportRunner::RunBody(TReportBody& body, BandSink& sink, double width) {
  TReportPipeline* pipeline = nullptr;
  if (!body.Pipeline.empty()) {
    pipeline = report_.FindPipeline(body.Pipeline);
    if (pipeline == nullptr) {
      throw EReportError("The report has no pipeline named '" + body.Pipeline + "'");
    }
  }
  if (auto title = PrepareBand(body.Title.get(), width, pipeline)) sink.Place(std::move(*title));

  TReportBand* detail = body.Detail.get();
  if (pipeline == nullptr) {
    if (auto image = PrepareBand(detail, width, nullptr)) sink.Place(std::move(*image));
  } else {
    const std::size_t group_count = body.Groups.size();
    std::vector<std::string> keys(group_count);
    bool first = true;
    {
      PipelineWalk walk(*pipeline);
      for (; walk.Valid(); walk.Next()) {
        if (detail != nullptr) RunHandler(*detail);
        std::vector<std::string> record_keys(group_count);
        for (std::size_t g = 0; g < group_count; ++g) {
          record_keys[g] = GroupKey(*body.Groups[g], pipeline);
        }
        std::size_t broken = first ? 0 : group_count;
        for (std::size_t g = 0; !first && g < group_count; ++g) {
          if (record_keys[g] != keys[g]) {
            broken = g;
            break;
          }
        }
        if (!first) {
          for (std::size_t g = group_count; g-- > broken;) {
            if (auto footer = PrepareBand(body.Groups[g]->Footer.get(), width, pipeline)) {
              sink.Place(std::move(*footer));
            }
          }
        }
        for (std::size_t g = broken; g < group_count; ++g) {
          if (!first && body.Groups[g]->NewPage) sink.BreakPage();
          if (auto header = PrepareBand(body.Groups[g]->Header.get(), width, pipeline)) {
            sink.Place(std::move(*header));
          }
        }
        keys = std::move(record_keys);
        first = false;
        if (detail != nullptr && detail->Visible) sink.Place(RenderBand(*detail, width, pipeline));
      }
      if (!first) {
        for (std::size_t g = group_count; g-- > 0;) {
          if (auto footer = PrepareBand(body.Groups[g]->Footer.get(), width, pipeline)) {
            sink.Place(std::move(*footer));
          }
        }
      }
    }
  }
  if (auto summary = PrepareBand(body.Summary.get(), width, pipeline)) {
    sink.Place(std::move(*summary));
  }
}

// ---- Bands and items --------------------------------------------------------------------------

BandImage ReportRunner::RenderBand(TReportBand& band, double /*width*/,
                                   TReportPipeline* body_pipeline) {
  std::vector<TReportItem*> items;
  for (auto& item : band.Items) {
    if (item->Visible) items.push_back(item.get());
  }
  std::stable_sort(items.begin(), items.end(), [](const TReportItem* a, const TReportItem* b) {
    return a->Bounds.top < b->Bounds.top;
  });

  double lowest_design = 0;
  for (const TReportItem* item : items)
    lowest_design = std::max(lowest_design, item->Bounds.Bottom());
  const double trailing = std::max(0.0, band.Height - lowest_design);

  struct Stretcher {
    double design_bottom;
    double delta;
  };
  std::vector<Stretcher> stretchers;
  BandImage image;
  double lowest = 0;
  for (TReportItem* item : items) {
    double shift = 0;
    for (const Stretcher& stretcher : stretchers) {
      if (stretcher.design_bottom <= item->Bounds.top + kEpsilon) {
        shift = std::max(shift, stretcher.delta);
      }
    }
    ItemContent content = RenderItem(*item, body_pipeline);
    const double growth = std::max(0.0, content.height - item->Bounds.height);
    if (growth > kEpsilon) {
      stretchers.push_back({item->Bounds.Bottom(), shift + growth});
      image.splittable = true;
    }
    lowest = std::max(lowest, item->Bounds.Bottom() + shift + growth);
    for (Unit& unit : content.units) {
      unit.Offset(item->Bounds.left, item->Bounds.top + shift);
      image.units.push_back(std::move(unit));
    }
  }
  image.height = std::max(band.Height, lowest + trailing);
  if (!image.splittable) {
    Unit whole;
    whole.top = 0;
    whole.bottom = image.height;
    for (Unit& unit : image.units) {
      for (Part& part : unit.parts) whole.parts.push_back(std::move(part));
    }
    image.units.clear();
    image.units.push_back(std::move(whole));
  }
  return image;
}

ReportRunner::ItemContent ReportRunner::RenderFlow(QTextDocument& document, const TReportItem& item,
                                                   const TReportFont& font, bool stretch) {
  ItemContent content;
  content.flowing = true;
  document.setDocumentMargin(0);
  document.documentLayout()->setPaintDevice(LayoutDevice());
  document.setTextWidth(MmToLayout(item.Bounds.width));
  document.markContentsDirty(0, document.characterCount());
  QAbstractTextDocumentLayout* layout = document.documentLayout();
  const QFont base = ToQFont(font);

  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const QRectF block_rect = layout->blockBoundingRect(block);
    QTextLayout* text_layout = block.layout();
    if (text_layout == nullptr) continue;
    const QString block_text = block.text();
    for (int i = 0; i < text_layout->lineCount(); ++i) {
      const QTextLine line = text_layout->lineAt(i);
      const double top = LayoutToMm(block_rect.top() + line.y());
      const double height = LayoutToMm(line.height());
      if (!stretch && top + height > item.Bounds.height + kEpsilon) break;
      Unit unit;
      unit.top = top;
      unit.bottom = top + height;
      const int line_start = line.textStart();
      const int line_end = line_start + line.textLength();
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        const int fragment_start = fragment.position() - block.position();
        const int start = std::max(fragment_start, line_start);
        const int end = std::min(fragment_start + fragment.length(), line_end);
        if (start >= end) continue;
        QString run = block_text.mid(start, end - start);
        while (!run.isEmpty() && run.back().isSpace()) run.chop(1);
        if (run.isEmpty()) continue;
        const QTextCharFormat format = fragment.charFormat();
        const QFont run_font = format.font().resolve(base);
        Part part;
        part.element.kind = TDrawnKind::kText;
        part.element.item = item.Name;
        part.element.text = run.toStdString();
        part.element.font.family = run_font.family().toStdString();
        part.element.font.size = run_font.pointSizeF() > 0 ? run_font.pointSizeF() : font.size;
        part.element.font.bold = run_font.bold();
        part.element.font.italic = run_font.italic();
        part.element.font.underline = run_font.underline();
        part.element.font.color = format.hasProperty(QTextFormat::ForegroundBrush)
                                      ? format.foreground().color()
                                      : font.color;
        const double x0 = line.cursorToX(start);
        const double x1 = line.cursorToX(start + static_cast<int>(run.size()));
        part.element.rect = {LayoutToMm(block_rect.left() + x0), top, LayoutToMm(std::abs(x1 - x0)),
                             height};
        part.element.baseline = LayoutToMm(line.ascent());
        unit.parts.push_back(std::move(part));
      }
      content.height = std::max(content.height, unit.bottom);
      content.units.push_back(std::move(unit));
    }
  }
  if (!stretch) content.height = std::min(content.height, item.Bounds.height);
  return content;
}

namespace {

std::unique_ptr<QTextDocument> PlainDocument(const std::string& text, const TReportFont& font,
                                             TReportAlignment alignment) {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(ToQFont(font));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(alignment == TReportAlignment::kCenter  ? Qt::AlignHCenter
                      : alignment == TReportAlignment::kRight ? Qt::AlignRight
                                                              : Qt::AlignLeft);
  document->setDefaultTextOption(option);
  document->setPlainText(QString::fromStdString(text));
  return document;
}

Unit FixedUnit(const TReportItem& item) {
  Unit unit;
  unit.top = 0;
  unit.bottom = item.Bounds.height;
  return unit;
}

TDrawnElement ShapeElement(const TReportItem& item, TDrawnKind kind) {
  TDrawnElement element;
  element.kind = kind;
  element.item = item.Name;
  element.rect = {0, 0, item.Bounds.width, item.Bounds.height};
  return element;
}

}  // namespace

ReportRunner::ItemContent ReportRunner::RenderItem(TReportItem& item,
                                                   TReportPipeline* body_pipeline) {
  ItemContent content;
  content.height = item.Bounds.height;
  const double width = item.Bounds.width;
  switch (item.Kind()) {
    case TItemKind::kLabel: {
      auto& label = static_cast<TReportLabel&>(item);
      Unit unit = FixedUnit(item);
      if (!label.Caption.empty()) {
        unit.parts.push_back(
            TextPart(label.Caption, label.Font, label.Alignment, 0, width, 0, item.Name));
      }
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kDataText: {
      auto& text = static_cast<TReportDataText&>(item);
      Unit unit = FixedUnit(item);
      std::string value = FieldTextOf(text.Pipeline, text.Field, text.DisplayFormat, body_pipeline);
      if (!value.empty()) {
        unit.parts.push_back(TextPart(value, text.Font, text.Alignment, 0, width, 0, item.Name));
      }
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kSystemVariable: {
      auto& variable = static_cast<TReportSystemVariableItem&>(item);
      Unit unit = FixedUnit(item);
      std::string value;
      switch (variable.Variable) {
        case TSystemVariable::kDate:
          value = DateToStr(now_, formats_);
          break;
        case TSystemVariable::kTime:
          value = TimeToStr(now_, formats_);
          break;
        case TSystemVariable::kDateTime:
          value = DateToStr(now_, formats_) + " " + TimeToStr(now_, formats_);
          break;
        default:
          break;
      }
      Part part = TextPart(value, variable.Font, variable.Alignment, 0, width, 0, item.Name);
      if (value.empty()) {
        part.page_variable = true;
        part.variable = variable.Variable;
      }
      unit.parts.push_back(std::move(part));
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kMemo: {
      auto& memo = static_cast<TReportMemo&>(item);
      auto document = PlainDocument(memo.Text(), memo.Font, memo.Alignment);
      return RenderFlow(*document, item, memo.Font, memo.Stretch);
    }
    case TItemKind::kDataMemo: {
      auto& memo = static_cast<TReportDataMemo&>(item);
      auto document = PlainDocument(FieldTextOf(memo.Pipeline, memo.Field, {}, body_pipeline),
                                    memo.Font, memo.Alignment);
      return RenderFlow(*document, item, memo.Font, memo.Stretch);
    }
    case TItemKind::kRichText: {
      auto& rich = static_cast<TReportRichText&>(item);
      auto document = RichTextDocument(rich.RichText, ToQFont(rich.Font));
      if (rich.MailMerge) {
        TReportPipeline* source = PipelineOf(rich.MergePipeline, body_pipeline);
        MergeFields(*document, [this, source](const std::string& name, std::string& value) {
          TField* field = source != nullptr ? source->FindField(name) : nullptr;
          if (field == nullptr) return false;
          value = FieldText(field, {}, formats_);
          return true;
        });
      }
      return RenderFlow(*document, item, rich.Font, rich.Stretch);
    }
    case TItemKind::kImage: {
      auto& image_item = static_cast<TReportImage&>(item);
      Unit unit = FixedUnit(item);
      QImage picture;
      if (!image_item.Picture.isEmpty() && picture.loadFromData(image_item.Picture) &&
          picture.width() > 0 && picture.height() > 0 && width > 0 && item.Bounds.height > 0) {
        const double scale =
            std::min(width / picture.width(), item.Bounds.height / picture.height());
        TDrawnElement element = ShapeElement(item, TDrawnKind::kImage);
        element.rect.width = picture.width() * scale;
        element.rect.height = picture.height() * scale;
        element.rect.left = (width - element.rect.width) / 2;
        element.rect.top = (item.Bounds.height - element.rect.height) / 2;
        element.image = picture;
        unit.parts.push_back({std::move(element)});
      }
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kLine: {
      auto& line = static_cast<TReportLine&>(item);
      TDrawnElement element = ShapeElement(item, TDrawnKind::kLine);
      element.pen_width = PointsToMm(line.Weight);
      element.pen_color = line.Color;
      const double w = width;
      const double h = item.Bounds.height;
      switch (line.Position) {
        case TLinePosition::kTop:
          element.rect = {0, 0, w, 0};
          break;
        case TLinePosition::kBottom:
          element.rect = {0, h, w, 0};
          break;
        case TLinePosition::kLeft:
          element.rect = {0, 0, 0, h};
          break;
        case TLinePosition::kRight:
          element.rect = {w, 0, 0, h};
          break;
      }
      Unit unit = FixedUnit(item);
      unit.parts.push_back({std::move(element)});
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kShape: {
      auto& shape = static_cast<TReportShape&>(item);
      TDrawnElement element = ShapeElement(item, TDrawnKind::kRectangle);
      element.pen_width = PointsToMm(shape.Weight);
      element.pen_color = shape.Color;
      element.fill = shape.Fill;
      Unit unit = FixedUnit(item);
      unit.parts.push_back({std::move(element)});
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kCheckBox: {
      auto& box = static_cast<TReportCheckBox&>(item);
      TDrawnElement element = ShapeElement(item, TDrawnKind::kCheckBox);
      const double side = std::min(width, item.Bounds.height);
      element.rect = {0, 0, side, side};
      element.pen_width = PointsToMm(0.75);
      element.checked = box.Checked;
      if (!box.Field.empty()) {
        TReportPipeline* source = PipelineOf(box.Pipeline, body_pipeline);
        TField* field = source != nullptr ? source->FindField(box.Field) : nullptr;
        element.checked = FieldIsTrue(field);
      }
      Unit unit = FixedUnit(item);
      unit.parts.push_back({std::move(element)});
      content.units.push_back(std::move(unit));
      break;
    }
    case TItemKind::kSubReport: {
      auto& sub = static_cast<TReportSubReport&>(item);
      ColumnSink column;
      RunBody(sub.Body, column, width);
      BandImage strip = column.Take();
      content.flowing = true;
      content.height = strip.height;
      content.units = std::move(strip.units);
      break;
    }
  }
  return content;
}

std::vector<TDrawnPage> TReportRun::Run(TReport& report) {
  ReportRunner runner(report);
  TReportLayout& layout = report.Layout();
  PageSink pages(runner, layout.Body, layout.Page);
  runner.RunBody(layout.Body, pages, layout.Page.PrintableWidth());
  return pages.Finish();
}

}  // namespace dorvik
