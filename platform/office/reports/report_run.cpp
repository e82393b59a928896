// The band engine. A body prints band after band into a sink: the page sink lays bands onto
// pages (page header and footer on each), the column sink stacks a sub-report's bands into one
// tall strip that its parent band then holds.
//
// A band is first rendered into an image: its items' drawn elements, grouped into units that are
// never split across pages (one per fixed item, one per line of flowing text, one per band of a
// sub-report). A band whose items did not grow is one unit and moves to the next page whole when
// it does not fit; a band that grew (a stretching memo, rich text or sub-report) is cut between
// units where no unit crosses the cut, and continues at the top of the next page.
//
// A group kept together is gathered into one strip before it goes to the sink, with its extent
// marked as a keep: a page is never cut inside a keep that fits a page, so the strip (or the
// band of a sub-report that holds one) moves whole to the next page instead. A group inside it
// that starts a new page cuts the strip there, each part kept together.
//
// A group's bands print over the records they belong to: its header over its first record, its
// footer over its last. The walk has already moved onto the next record when it finds the break
// (or past the last record at the end), so it steps back for the footers.
//
// Calculations and data charts of a body are its accumulators: each record whose detail band
// prints is added to them, and each starts again when its body starts and at the break of its
// reset group.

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
#include <set>
#include <tuple>

#include "platform/office/reports/report.h"
#include "platform/office/reports/report_barcode_internal.h"
#include "platform/office/reports/report_chart_internal.h"
#include "platform/office/reports/report_expression.h"
#include "platform/office/reports/report_fonts_internal.h"
#include "platform/office/reports/report_run_internal.h"
#include "platform/office/reports/report_text.h"
#include "platform/rtl/clock.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/str_utils.h"

namespace dorvik {

using namespace reports_internal;

namespace reports_internal {

// Turns a field into the text that is printed; a missing or null field gives empty text. The
// display format applies to dates, times and numbers. A date or time without one follows the
// format settings, while a number without one prints its own display text. A format given for a
// text field has no effect.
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

// Text is compared without regard to case, so "Yes" and "T" count as true. An integer counts
// through its text: 1 is true, 0 and 2 are not.
bool FieldIsTrue(const TField* field) {
  if (field == nullptr || field->IsNull()) return false;
  if (field->DataType() == ftBoolean) return field->AsBoolean();
  const std::string text = LowerCase(field->AsString());
  return text == "true" || text == "yes" || text == "y" || text == "t" || text == "1";
}

}  // namespace reports_internal

namespace {

// Positions are sums of many fractions, so comparisons of edges allow this much. Without it a
// rounding error could push a band that exactly fills the room left onto the next page.
constexpr double kEpsilon = 1e-6;

// A drawn element before it lands on a page. A page variable's text is known only there.
struct Part {
  // Has to stay the first member: fixed items build a Part from an element alone, as
  // {std::move(element)}.
  TDrawnElement element;
  bool page_variable = false;
  TSystemVariable variable = TSystemVariable::kPageNumber;
  TReportAlignment alignment = TReportAlignment::kLeft;
  // The box the text is aligned in. It is kept apart from the element's rect, which Align
  // overwrites, because a page variable is aligned again when its text is known.
  double box_left = 0;
  double box_width = 0;
};

// A piece that goes to a page in one go. Its edges and its parts' rects are measured from the same
// origin, the top of whatever holds the unit. A unit may have no parts and still take up room, as
// a blank line does.
struct Unit {
  double top = 0;
  double bottom = 0;
  std::vector<Part> parts;

  // The alignment boxes move along with the elements; otherwise a page variable aligned later
  // would jump back to where its box was before.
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

// A stretch from `top` to `bottom` that a page is not cut inside when it fits a page.
struct Keep {
  double top = 0;
  double bottom = 0;
};

// Appends to what `into` already holds, so the keeps of several bands or items collect in one
// list.
void OffsetKeeps(std::vector<Keep>& keeps, double dy, std::vector<Keep>& into) {
  for (const Keep& keep : keeps) into.push_back({keep.top + dy, keep.bottom + dy});
}

// A rendered band that has no place on a page yet, measured from its own top. The height can reach
// below the last unit, because the empty foot of a band counts too.
struct BandImage {
  double height = 0;
  bool splittable = false;
  std::vector<Unit> units;
  std::vector<Keep> keeps;
};

class BandSink {
 public:
  virtual ~BandSink() = default;
  // Takes the image over: the units and parts are moved out of it.
  virtual void Place(BandImage image) = 0;
  // The next band starts on a new page (nothing when the page holds nothing yet).
  virtual void BreakPage() = 0;
  // False when BreakPage does nothing: a sub-report's bands stack into one strip.
  virtual bool HasPages() const = 0;
};

// Walks a pipeline's records for one body: from the first to the last matching the master (or
// the current record alone), then puts the dataset back where it was.
class PipelineWalk {
 public:
  explicit PipelineWalk(TReportPipeline& pipeline) : pipeline_(pipeline) {
    dataset_ = pipeline.DataSet();
    if (dataset_ == nullptr) return;
    // A dataset opened here stays open after the walk; the destructor restores the position and
    // nothing else.
    if (!dataset_->Active() && pipeline.OpenDataSource) dataset_->Open();
    if (!dataset_->Active()) return;
    if (pipeline.CurrentRecordOnly) {
      // Gives one record at most, and none when the current one does not match the master. moved_
      // stays false, so the destructor leaves the dataset alone.
      single_ = !dataset_->IsEmpty() && pipeline.MatchesMaster();
      Arrived();
      return;
    }
    // Without bookmarks the walk still runs, but the dataset is not put back afterwards.
    if (dataset_->BookmarkAvailable()) bookmark_ = dataset_->GetBookmark();
    moved_ = true;
    dataset_->First();
    SkipOthers();
    Arrived();
  }

  ~PipelineWalk() {
    if (!moved_ || bookmark_.empty()) return;
    // An exception that left the destructor would end the program.
    try {
      if (dataset_->Active()) dataset_->GotoBookmark(bookmark_);
    } catch (...) {
      // The record it was on has gone: the dataset stays where the walk left it.
    }
  }
  PipelineWalk(const PipelineWalk&) = delete;
  PipelineWalk& operator=(const PipelineWalk&) = delete;

  // After Back from the end the dataset is no longer at Eof, so ended_ has to give the answer;
  // otherwise the loop over the records would start again.
  bool Valid() const {
    if (dataset_ == nullptr || !dataset_->Active() || ended_) return false;
    if (pipeline_.CurrentRecordOnly) return single_;
    return !dataset_->Eof();
  }

  void Next() {
    if (pipeline_.CurrentRecordOnly) {
      single_ = false;
      return;
    }
    // Counts from the record being left. When two records of other masters lie between it and the
    // next match, behind_ ends as 3.
    behind_ = 0;
    Step();
    SkipOthers();
    Arrived();
  }

  // Puts the dataset back on the record the walk gave before its last Next, which left it on
  // the next record or at the end: a group's footer prints over its group's last record.
  // Requires: a record was given, and Back has not been called since Next.
  void Back() {
    // Zero when the walk was on the dataset's last record, since Next then stayed on it, and when
    // the pipeline gives its current record alone. The dataset already stands on the right record
    // in both cases.
    if (behind_ == 0) return;
    // Has to be asked before the move, because moving back clears Eof.
    ended_ = !Valid();
    // When the last match is followed by two records of other masters, Next steps onto both and
    // fails on the third step. behind_ is then 2, and moving back by 2 lands on the match.
    dataset_->MoveBy(-behind_);
    Notify();
  }
  // Undoes Back: onto the record Next had reached. Requires: Back, and Valid() before it.
  void Forward() {
    if (behind_ == 0) return;
    dataset_->MoveBy(behind_);
    // The handler heard of the earlier record in Back, so it is told again of the one the walk has
    // now returned to.
    Notify();
  }

 private:
  // No notice is given at the end of the records, where there is no new record to tell of.
  void Arrived() {
    if (Valid()) Notify();
  }
  void Notify() {
    if (pipeline_.OnRecordPositionChange) pipeline_.OnRecordPositionChange();
  }
  // Past the last record the dataset stays on it: only a move that arrived counts.
  void Step() {
    dataset_->Next();
    if (!dataset_->Eof()) ++behind_;
  }
  // Looks on to the end of the dataset and does not stop at the first mismatch, so the records of
  // one master need not lie together.
  void SkipOthers() {
    while (!dataset_->Eof() && !pipeline_.MatchesMaster()) Step();
  }

  TReportPipeline& pipeline_;
  TDataSet* dataset_ = nullptr;
  TBookmark bookmark_;
  bool moved_ = false;
  bool single_ = false;
  // Records moved over since the record given last.
  int behind_ = 0;
  // Back from the end: the walk stays over.
  bool ended_ = false;
};

// Gives empty text for variables that do not depend on the page. Commit passes the page's own
// number as the count, and Finish passes the real count.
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

// Tells which variables Commit has to note in pending_, because their text is not final until the
// last page is closed.
bool NeedsPageCount(TSystemVariable variable) {
  return variable == TSystemVariable::kPageCount || variable == TSystemVariable::kPageOfPages;
}

}  // namespace

// ---- The run ----------------------------------------------------------------------------------

class ReportRunner {
 public:
  // The time is read once, so dates and times printed by system variables agree on all pages,
  // however long the run takes.
  explicit ReportRunner(TReport& report)
      : report_(report), formats_(report.Formats()), now_(Now()) {}

  TReport& report() { return report_; }

  // Prints one body into a sink. It is entered again for a sub-report while the outer body is
  // still under way, so state that belongs to one body lives in its local variables or under the
  // body's own items.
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
  // What an item or a stack of items gives, measured from its own top left corner. A band takes
  // `flowing` from Stack's result as its permission to be cut; Stack itself does not look at the
  // flag of a single item but at its growth and its keeps.
  struct ItemContent {
    std::vector<Unit> units;
    double height = 0;
    bool flowing = false;
    std::vector<Keep> keeps;
  };

  // A calculation's expression and running aggregates, or a data chart's points.
  struct Accumulator {
    // Empty for a chart, and for a calculation whose expression did not parse, which then prints
    // nothing.
    std::optional<TReportExpression> expression;
    std::vector<TChartPoint> points;
    // Starts again at this group's break (null: only when its body starts).
    const TReportGroup* reset_group = nullptr;
    // A record it could not take: it prints nothing for the rest of the run.
    bool failed = false;
  };
  // The accumulators of one run of a body.
  struct BodyAccumulators {
    // The pointers lead into accumulators_. That is a std::map, whose entries keep their address
    // while a nested body adds its own.
    std::vector<std::pair<TReportItem*, Accumulator*>> items;
  };

  BodyAccumulators PrepareAccumulators(TReportBody& body, TReportPipeline* pipeline);
  void Accumulate(const BodyAccumulators& accumulators, TReportPipeline* pipeline);
  void ResetAccumulators(const BodyAccumulators& accumulators, const TReportGroup& group);
  TFieldReader Reader(TReportPipeline* body_pipeline) const;
  // Tells the template error sink once per item and run.
  void ItemProblem(const TReportItem& item, const std::string& message);

  // Lays out `source` as a band lays out its items (a region's items too).
  ItemContent Stack(std::vector<std::unique_ptr<TReportItem>>& source, double design_height,
                    TReportPipeline* body_pipeline);
  ItemContent RenderItem(TReportItem& item, TReportPipeline* body_pipeline);
  Unit CalcUnit(TReportCalcItem& item, TReportPipeline* body_pipeline);
  Unit BarCodeUnit(TReportBarCodeItem& item, const std::string& data);
  Unit ChartUnit(TReportChartItem& item, TReportPipeline* body_pipeline);
  // Fills the "<FieldName>"s of mail-merge rich text from `pipeline` (empty: the body's).
  void Merge(QTextDocument& document, const std::string& pipeline, TReportPipeline* body_pipeline);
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
  // The key leaves out the font's colour, which does not change how wide text is.
  std::map<std::tuple<std::string, double, bool, bool, bool>, QFontMetricsF> metrics_;
  // Shared by the bodies of the run. CalcUnit and ChartUnit look an item up here when its band
  // prints.
  std::map<const TReportItem*, Accumulator> accumulators_;
  std::set<std::string> items_with_problems_;
  // Made with the run's first bar code.
  std::unique_ptr<TBarCodeEncoder> bar_codes_;
};

// The reference stays valid while other fonts are added, because entries of a std::map do not
// move.
const QFontMetricsF& ReportRunner::Metrics(const TReportFont& font) {
  auto key = std::make_tuple(font.family, font.size, font.bold, font.italic, font.underline);
  auto found = metrics_.find(key);
  if (found == metrics_.end()) {
    found = metrics_.emplace(key, QFontMetricsF(ToQFont(font), LayoutDevice())).first;
  }
  return found->second;
}

// Works from wherever the box is now, so it can be called again after the part has moved. In a box
// that starts at 10 and is 40 wide, a text 12 wide starts at 10, 24 or 38 for left, center and
// right. A text wider than its box is not cut: centered it runs over both edges, right-aligned
// over the left one.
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

// `top` is the upper edge of the text line. The baseline is measured from that edge, so it needs
// no change when the part moves.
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

// The handler comes before the test of Visible, so it can hide or show the band for the record
// being printed. An empty result, for a band that is missing or hidden, means that nothing goes to
// the sink.
std::optional<BandImage> ReportRunner::PrepareBand(TReportBand* band, double width,
                                                   TReportPipeline* body_pipeline) {
  if (band == nullptr) return std::nullopt;
  RunHandler(*band);
  if (!band->Visible) return std::nullopt;
  return RenderBand(*band, width, body_pipeline);
}

// Null when no name is given and the body has no pipeline, so callers check before they look for a
// field.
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

// Gives the text whose change breaks the group; BreakItem goes before BreakField. A data text is
// compared as it prints: with the display format "yyyy", dates of one year form one group. A null
// field and an empty one give the same key and so do not break.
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
    // An item that is not found or holds no text gives the same key for each record, so the group
    // ends at an outer group's break or at the end of the records.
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
  // After a band of height 10, the units and keeps of the next one move down by 10.
  void Place(BandImage image) override {
    placed_ = true;
    for (Unit& unit : image.units) {
      unit.Offset(0, height_);
      units_.push_back(std::move(unit));
    }
    OffsetKeeps(image.keeps, height_, keeps_);
    height_ += image.height;
  }
  void BreakPage() override {}

  bool HasPages() const override { return false; }
  // True when nothing was placed into it.
  bool Empty() const { return !placed_; }

  // Ends the use of this sink: height_ and placed_ are not set back, so gathering again takes a
  // new ColumnSink.
  BandImage Take() {
    BandImage image;
    image.height = height_;
    image.splittable = true;
    image.units = std::move(units_);
    image.keeps = std::move(keeps_);
    return image;
  }

 private:
  // Set by a band of no height too, which height_ alone would not show.
  bool placed_ = false;
  double height_ = 0;
  std::vector<Unit> units_;
  std::vector<Keep> keeps_;
};

// Lays bands onto pages.
class PageSink : public BandSink {
 public:
  // Holds references to the runner, the body and the page setup, which have to outlive the sink.
  PageSink(ReportRunner& runner, TReportBody& body, const TPageSetup& page)
      : runner_(runner),
        body_(body),
        page_(page),
        pipeline_(body.Pipeline.empty() ? nullptr : runner.report().FindPipeline(body.Pipeline)) {}

  // Prints a band at y_ and goes on over new pages until nothing of it is left. A turn of the loop
  // either finishes, prints some units, or opens a page. On a page that holds nothing yet
  // something is printed whatever its size, and this is what brings the loop to an end.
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
      // Keeps that fit a whole page are never cut; taller ones break as any band does.
      double cut = BestCut(image, available, /*smallest=*/false, body_bottom_ - page_top_);
      // No allowed cut lies within the room left. On a page that already has bands, the whole
      // image tries the next page, where more room may give one.
      if (cut <= kEpsilon) {
        if (has_content_) {
          NewPage();
          continue;
        }
        // On a fresh page the keeps give way: with a keep_room of 0 the units alone decide. If the
        // first unit is itself taller than the page, the highest place below it is taken, and that
        // unit runs over the footer.
        cut = BestCut(image, available);
        if (cut <= kEpsilon) {
          cut = BestCut(image, std::numeric_limits<double>::infinity(), /*smallest=*/true);
        }
      }
      std::vector<Unit> rest;
      // The rest starts at the top of its first unit and not at the cut, so empty space after the
      // cut is not carried over. With a cut at 80 and the next unit at 85, the rest moves up by
      // 85.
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
      // All units fitted, and what did not was the band's empty foot, which is no reason to open
      // another page.
      if (rest.empty()) {
        y_ += image.height;
        return;
      }
      for (Unit& unit : rest) unit.Offset(0, -shift);
      std::vector<Keep> keeps;
      // A keep that was cut lives on in its remaining part. One from 10 to 400 with a shift of 250
      // becomes 0 to 150, and if that fits a page, the remainder is held together from here on.
      for (const Keep& keep : image.keeps) {
        if (keep.bottom > cut + kEpsilon) {
          keeps.push_back({std::max(0.0, keep.top - shift), keep.bottom - shift});
        }
      }
      image.units = std::move(rest);
      image.keeps = std::move(keeps);
      image.height -= shift;
      // y_ is not advanced after a cut, because this page ends here: ClosePage sets y_ for the
      // footer, and OpenPage sets it for the next page.
      NewPage();
    }
  }

  // Closes the page but opens none: the next Place does that, so a break with nothing after it
  // leaves no empty page behind.
  void BreakPage() override {
    if (page_open_ && has_content_) ClosePage();
  }
  bool HasPages() const override { return true; }

  // Closes the last page (making one when nothing printed) and writes the page counts.
  std::vector<TDrawnPage> Finish() {
    if (!page_open_ && pages_.empty()) OpenPage();
    if (page_open_) ClosePage();
    const int count = static_cast<int>(pages_.size());
    // The parts were stored with their boxes already in page coordinates, so Align can place the
    // new text directly. It has to run again because "Page 1 of 12" is wider than "Page 1 of 1".
    for (const Pending& pending : pending_) {
      Part part = pending.part;
      part.element.text = PageVariableText(part.variable, pending.page + 1, count);
      runner_.Align(part);
      pages_[pending.page].elements[pending.element] = part.element;
    }
    return std::move(pages_);
  }

 private:
  // Holds indexes and not pointers, since the vectors of pages and elements may move their
  // contents as they grow.
  struct Pending {
    std::size_t page;
    std::size_t element;
    Part part;
  };

  // The lowest place between units at or above `limit` that no unit crosses, nor a keep no
  // taller than `keep_room` (0 when there is none); with `smallest`, the highest such place
  // below the first unit instead.
  static double BestCut(const BandImage& image, double limit, bool smallest = false,
                        double keep_room = 0) {
    // Cuts are tried at the bottoms of units. With units ending at 40, 80 and 120, a limit of 100
    // and a keep from 60 to 110 that fits a page, 120 is past the limit and 80 lies inside the
    // keep, so the cut is 40.
    std::vector<double> candidates;
    for (const Unit& unit : image.units) {
      if (unit.bottom <= limit + kEpsilon) candidates.push_back(unit.bottom);
    }
    std::sort(candidates.begin(), candidates.end());
    if (!smallest) std::reverse(candidates.begin(), candidates.end());
    for (double cut : candidates) {
      // Units of items that stand side by side can overlap, so the bottom of one may lie in the
      // middle of another, which rules that place out.
      bool crossed = std::any_of(image.units.begin(), image.units.end(), [cut](const Unit& unit) {
        return unit.top < cut - kEpsilon && unit.bottom > cut + kEpsilon;
      });
      crossed =
          crossed || std::any_of(image.keeps.begin(), image.keeps.end(), [&](const Keep& keep) {
            return keep.bottom - keep.top <= keep_room + kEpsilon && keep.top < cut - kEpsilon &&
                   keep.bottom > cut + kEpsilon;
          });
      // A cut at 0 would print nothing, and Place would make no headway.
      if (!crossed && cut > kEpsilon) return cut;
    }
    return smallest ? image.height : 0;
  }

  void OpenPage() {
    TDrawnPage page;
    page.number = static_cast<int>(pages_.size()) + 1;
    page.width = page_.width;
    page.height = page_.height;
    // The page has to be in pages_ before the header prints, because Commit writes to the last
    // page there.
    pages_.push_back(std::move(page));
    page_open_ = true;
    has_content_ = false;
    y_ = page_.margin_top;
    // The design height is reserved, since the footer's handler and rendering run when the page is
    // closed. On a page 297 high with a bottom margin of 10 and a footer of 12, the bands end at
    // 275.
    const double footer = body_.PageFooter ? body_.PageFooter->Height : 0;
    body_bottom_ = page_.height - page_.margin_bottom - footer;
    if (auto header =
            runner_.PrepareBand(body_.PageHeader.get(), page_.PrintableWidth(), pipeline_)) {
      // Goes straight to the page and not through Place, which could ask for a new page while this
      // one is still being opened.
      CommitAll(*header);
    }
    // Taken after the header, which its handler may hide or change from page to page. The distance
    // from here to body_bottom_ is the room of a whole page that decides which keeps are
    // respected.
    page_top_ = y_;
    // A page holding its header alone takes a band that fits no page as it is.
    has_content_ = false;
  }

  void ClosePage() {
    if (auto footer =
            runner_.PrepareBand(body_.PageFooter.get(), page_.PrintableWidth(), pipeline_)) {
      // The footer stands on the bottom margin wherever the bands ended, so y_ is worked out from
      // its printed height.
      y_ = page_.height - page_.margin_bottom - footer->height;
      CommitAll(*footer);
    }
    page_open_ = false;
  }

  void NewPage() {
    ClosePage();
    OpenPage();
  }

  // Moves the contents out of the image; the caller has no further use for its units.
  void CommitAll(BandImage& image) {
    for (Unit& unit : image.units) Commit(unit);
    y_ += image.height;
    has_content_ = true;
  }

  // Turns a position within the band into one on the page. y_ stays as it is, so the units of one
  // band are all placed from the same origin and the caller advances once.
  void Commit(Unit& unit) {
    TDrawnPage& page = pages_.back();
    for (Part& part : unit.parts) {
      part.element.rect.left += page_.margin_left;
      part.element.rect.top += y_;
      part.box_left += page_.margin_left;
      if (part.page_variable) {
        // The number of pages is not known yet, so the page's own number serves as the count until
        // Finish writes the final text.
        part.element.text = PageVariableText(part.variable, page.number, page.number);
        runner_.Align(part);
        if (NeedsPageCount(part.variable)) {
          // The copy has to be taken before the element is moved out below. The present size of
          // the list is the index that element is about to get.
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
  // Whether a band has printed below the header of the open page. It decides if a band that does
  // not fit may move on, and if BreakPage has anything to do.
  bool has_content_ = false;
  // Where the next band goes, measured from the top edge of the paper.
  double y_ = 0;
  double body_bottom_ = 0;
  // Where the bands of the open page start, below its header.
  double page_top_ = 0;
};

}  // namespace

// ---- Bodies -----------------------------------------------------------------------------------

void ReportRunner::RunBody(TReportBody& body, BandSink& sink, double width) {
  // The order is the title; for each record the footers of the groups that ended, the headers of
  // those that start and the detail; then the last footers and the summary. Without a pipeline the
  // detail prints once and the groups are not used. An unknown pipeline name ends the whole run
  // with an exception, also when a sub-report names it.
  TReportPipeline* pipeline = nullptr;
  if (!body.Pipeline.empty()) {
    pipeline = report_.FindPipeline(body.Pipeline);
    if (pipeline == nullptr) {
      throw EReportError("The report has no pipeline named '" + body.Pipeline + "'");
    }
  }
  // Comes before the title, so that no band sees totals left by an earlier run of the same body.
  const BodyAccumulators accumulators = PrepareAccumulators(body, pipeline);
  if (auto title = PrepareBand(body.Title.get(), width, pipeline)) sink.Place(std::move(*title));

  TReportBand* detail = body.Detail.get();
  if (pipeline == nullptr) {
    if (auto image = PrepareBand(detail, width, nullptr)) sink.Place(std::move(*image));
  } else {
    const std::size_t group_count = body.Groups.size();
    // The keys of the record before, one for each group.
    std::vector<std::string> keys(group_count);
    bool first = true;
    // The groups kept together that are open, outermost first, each gathering its bands.
    struct KeptGroup {
      // Lets end_group tell whether the innermost strip belongs to the group that is ending.
      std::size_t group;
      std::unique_ptr<ColumnSink> strip;
    };
    std::vector<KeptGroup> kept;
    auto target = [&]() -> BandSink& { return kept.empty() ? sink : *kept.back().strip; };
    auto place_kept = [&](std::size_t k) {
      BandImage strip = kept[k].strip->Take();
      // The keep spans the strip from end to end. It is added before the strip is handed on, so it
      // shifts with the strip when that lands inside an outer group's strip.
      strip.keeps.push_back({0, strip.height});
      (k == 0 ? sink : *kept[k - 1].strip).Place(std::move(strip));
    };
    auto end_group = [&](std::size_t g) {
      // The footer goes in before the strip is sent, so it is kept together with its group.
      if (auto footer = PrepareBand(body.Groups[g]->Footer.get(), width, pipeline)) {
        target().Place(std::move(*footer));
      }
      if (!kept.empty() && kept.back().group == g) {
        place_kept(kept.size() - 1);
        kept.pop_back();
      }
    };
    // A strip cannot start a page: the groups kept together send what they gathered so far, each
    // part kept together, and gather again after the break.
    auto break_page = [&] {
      if (!sink.HasPages()) return;
      // Works from the inside out: an inner strip lands in the one around it before that one is
      // sent on. A strip that has gathered nothing yet is left open as it is.
      for (std::size_t k = kept.size(); k-- > 0;) {
        if (kept[k].strip->Empty()) continue;
        place_kept(k);
        kept[k].strip = std::make_unique<ColumnSink>();
      }
      sink.BreakPage();
    };
    {
      // The walk lives in a block of its own, so its destructor puts the dataset back before the
      // summary prints.
      PipelineWalk walk(*pipeline);
      for (; walk.Valid(); walk.Next()) {
        // Runs ahead of the keys, because it may set the text of an item that a group breaks on.
        // The detail is rendered with RenderBand further down for the same reason: PrepareBand
        // would run the handler a second time.
        if (detail != nullptr) RunHandler(*detail);
        std::vector<std::string> record_keys(group_count);
        for (std::size_t g = 0; g < group_count; ++g) {
          record_keys[g] = GroupKey(*body.Groups[g], pipeline);
        }
        // The outermost group that breaks; those inside it break too, even with equal keys. With
        // the groups country and city, a new country gives 0 and a new city alone gives 1. The
        // first record gives 0 and so opens them all, and group_count means no break.
        std::size_t broken = first ? 0 : group_count;
        for (std::size_t g = 0; !first && g < group_count; ++g) {
          if (record_keys[g] != keys[g]) {
            broken = g;
            break;
          }
        }
        if (!first && broken < group_count) {
          walk.Back();
          // Inner groups close before outer ones. The totals are still those of the ended groups,
          // as they are reset after the footers.
          for (std::size_t g = group_count; g-- > broken;) end_group(g);
          walk.Forward();
          for (std::size_t g = broken; g < group_count; ++g) {
            ResetAccumulators(accumulators, *body.Groups[g]);
          }
        }
        for (std::size_t g = broken; g < group_count; ++g) {
          // Comes after the footers, which stay on the old page, and before the header, which goes
          // onto the new one. The first record needs no break.
          if (!first && body.Groups[g]->NewPage) break_page();
          // The strips of the groups from `broken` on are already gone, taken off by end_group, so
          // adding them in this order keeps `kept` sorted from the outside in.
          if (body.Groups[g]->KeepTogether) kept.push_back({g, std::make_unique<ColumnSink>()});
          if (auto header = PrepareBand(body.Groups[g]->Header.get(), width, pipeline)) {
            target().Place(std::move(*header));
          }
        }
        keys = std::move(record_keys);
        first = false;
        // Falls between the headers and the detail: a header prints its totals without the group's
        // first record, while a detail band's running total includes its own. Records with a
        // hidden detail band are not counted; a body that has no detail band counts each one.
        if (detail == nullptr || detail->Visible) Accumulate(accumulators, pipeline);
        if (detail != nullptr && detail->Visible) {
          target().Place(RenderBand(*detail, width, pipeline));
        }
      }
      // Without records no header was printed, so there is no footer to print either.
      if (!first && group_count > 0) {
        walk.Back();
        for (std::size_t g = group_count; g-- > 0;) end_group(g);
      }
    }
  }
  // Nothing has been reset since the last record. An accumulator without a reset group shows the
  // total of the whole body here, and one with a reset group shows that of the last group.
  if (auto summary = PrepareBand(body.Summary.get(), width, pipeline)) {
    sink.Place(std::move(*summary));
  }
}

// ---- Accumulators -------------------------------------------------------------------------------

TFieldReader ReportRunner::Reader(TReportPipeline* body_pipeline) const {
  // Reads the record the dataset is on at the time of the call, so one reader serves a whole walk.
  // It gives null when there is no pipeline to read from.
  return [this, body_pipeline](const TFieldRef& ref) -> const TField* {
    TReportPipeline* source = PipelineOf(ref.pipeline, body_pipeline);
    return source != nullptr ? source->FindField(ref.field) : nullptr;
  };
}

void ReportRunner::ItemProblem(const TReportItem& item, const std::string& message) {
  // insert tells whether the name is new. Names that differ in case alone count as one item.
  if (items_with_problems_.insert(LowerCase(item.Name)).second) ReportTemplateError(message);
}

ReportRunner::BodyAccumulators ReportRunner::PrepareAccumulators(TReportBody& body,
                                                                 TReportPipeline* pipeline) {
  BodyAccumulators result;
  auto find_group = [&body](const std::string& name) -> const TReportGroup* {
    for (const auto& group : body.Groups) {
      if (SameText(group->Name, name)) return group.get();
    }
    // A group name that is not found works like no reset at all: the accumulator runs through the
    // whole body.
    return nullptr;
  };
  auto reset_group = [&](TCalcReset reset, const std::string& name,
                         const TReportBand& band) -> const TReportGroup* {
    switch (reset) {
      // By default a total belongs to the group whose header or footer holds it; in other bands it
      // runs through the body.
      case TCalcReset::kAuto:
        for (const auto& group : body.Groups) {
          if (group->Header.get() == &band || group->Footer.get() == &band) return group.get();
        }
        return nullptr;
      case TCalcReset::kGroup:
        return find_group(name);
      case TCalcReset::kNever:
        return nullptr;
    }
    return nullptr;
  };
  for (TReportBand* band : body.Bands()) {
    const TBandKind kind = band->Kind();
    // The bands that print while the records are walked or after them. A title prints before the
    // first record, so a chart there could not have collected points.
    const bool record_band = kind == TBandKind::kGroupHeader || kind == TBandKind::kDetail ||
                             kind == TBandKind::kGroupFooter || kind == TBandKind::kSummary;
    for (TReportItem* item : FlattenItems(band->Items)) {
      Accumulator accumulator;
      if (auto* calc = dynamic_cast<TReportCalc*>(item)) {
        accumulator.reset_group = reset_group(calc->Reset, calc->ResetGroup, *band);
        // When parsing fails the accumulator is still stored, without an expression. CalcUnit then
        // finds it and prints nothing, and does not parse the same text again. An empty expression
        // is not reported.
        try {
          accumulator.expression = TReportExpression::Parse(calc->Expression);
        } catch (const EReportError& error) {
          if (!calc->Expression.empty()) {
            ItemProblem(*item, "'" + item->Name + "' prints nothing: " + error.Message());
          }
        }
      } else if (auto* data_calc = dynamic_cast<TReportDataCalc*>(item)) {
        accumulator.reset_group = reset_group(data_calc->Reset, data_calc->ResetGroup, *band);
        // Becomes the same kind of expression as a written calculation, so both are added to,
        // reset and printed by the same code.
        accumulator.expression = TReportExpression::Aggregate(
            data_calc->Function, {data_calc->Pipeline, data_calc->Field});
      } else if (auto* chart = dynamic_cast<TReportDataChart*>(item)) {
        const bool own_records =
            chart->Pipeline.empty() ||
            (pipeline != nullptr && SameText(chart->Pipeline, pipeline->Name()));
        // Anywhere else the chart reads its pipeline whole when it prints.
        if (!record_band || pipeline == nullptr || !own_records) continue;
        accumulator.reset_group = reset_group(chart->Reset, chart->ResetGroup, *band);
      } else {
        continue;
      }
      // The assignment replaces what an earlier run of the body left. A sub-report in a detail
      // band goes through here for each record of its parent.
      Accumulator& kept = accumulators_[item] = std::move(accumulator);
      result.items.push_back({item, &kept});
    }
  }
  return result;
}

void ReportRunner::Accumulate(const BodyAccumulators& accumulators, TReportPipeline* pipeline) {
  if (accumulators.items.empty()) return;
  const TFieldReader read = Reader(pipeline);
  for (const auto& [item, accumulator] : accumulators.items) {
    if (auto* chart = dynamic_cast<TReportDataChart*>(item)) {
      const TExprValue value = FieldValue(read({chart->Pipeline, chart->ValueField}));
      // A value that is not a number adds no point at all, rather than a point at zero.
      if (value.kind != TExprValue::Kind::kNumber) continue;
      accumulator->points.push_back(
          {FieldText(read({chart->Pipeline, chart->LabelField}), {}, formats_), value.number});
    } else if (accumulator->expression && !accumulator->failed) {
      try {
        accumulator->expression->Accumulate(read);
      } catch (const EReportError& error) {
        // The flag outlives a group's reset, which clears the totals but not this; it goes when
        // the body starts again and its accumulators are made anew.
        accumulator->failed = true;
        ItemProblem(*item, "'" + item->Name + "' prints nothing: " + error.Message());
      }
    }
  }
}

void ReportRunner::ResetAccumulators(const BodyAccumulators& accumulators,
                                     const TReportGroup& group) {
  for (const auto& [item, accumulator] : accumulators.items) {
    // Groups are compared by address, and the null of an accumulator without a reset group matches
    // none.
    if (accumulator->reset_group != &group) continue;
    if (accumulator->expression) accumulator->expression->Reset();
    accumulator->points.clear();
  }
}

// ---- Bands and items --------------------------------------------------------------------------

BandImage ReportRunner::RenderBand(TReportBand& band, double /*width*/,
                                   TReportPipeline* body_pipeline) {
  ItemContent content = Stack(band.Items, band.Height, body_pipeline);
  BandImage image;
  image.height = content.height;
  image.splittable = content.flowing;
  image.units = std::move(content.units);
  image.keeps = std::move(content.keeps);
  // One unit as tall as the band leaves no place inside where it could be cut. Otherwise a memo of
  // three lines that fits its box would still offer cuts between its lines.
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

// Places items by their design positions and moves those that lie below something that grew or
// vanished. Items are handled from top to bottom, because the shift of one comes from those above
// it. RenderItem calls this again for the items of a region.
ReportRunner::ItemContent ReportRunner::Stack(std::vector<std::unique_ptr<TReportItem>>& source,
                                              double design_height,
                                              TReportPipeline* body_pipeline) {
  std::vector<TReportItem*> items;
  for (auto& item : source) {
    if (item->Kind() == TItemKind::kRegion) {
      auto& region = static_cast<TReportRegion&>(*item);
      // The handler may change Visible, so it runs before any item is laid out. It runs again each
      // time the band prints.
      if (const TReport::TRegionEvent* handler = report_.RegionHandler(region.Name)) {
        (*handler)(region);
      }
      // A hidden region stays in the list: the room it leaves is taken up below.
      items.push_back(item.get());
    } else if (item->Visible) {
      items.push_back(item.get());
    }
  }
  // Items with equal tops keep the order they have in the list.
  std::stable_sort(items.begin(), items.end(), [](const TReportItem* a, const TReportItem* b) {
    return a->Bounds.top < b->Bounds.top;
  });

  double lowest_design = 0;
  for (const TReportItem* item : items)
    lowest_design = std::max(lowest_design, item->Bounds.Bottom());
  // The empty space designed below the lowest item, which stays below it when it moves. In a band
  // of 20 whose lowest item ends at 15 it is 5. If that item grows by 8, the band becomes 15 + 8 +
  // 5 = 28.
  const double trailing = std::max(0.0, design_height - lowest_design);

  // Items below a stretcher's design bottom move by its delta: down by what grew above them,
  // up by what a hidden region left free.
  struct Stretcher {
    double design_bottom;
    double delta;
  };
  std::vector<Stretcher> stretchers;
  ItemContent result;
  double lowest = 0;
  bool collapsed = false;
  for (TReportItem* item : items) {
    double shift = 0;
    // Lets the first delta count as it is. Starting from a maximum with 0 would lose the negative
    // delta of a hidden region, and nothing would move up.
    bool moved = false;
    // Takes the largest delta and not the sum, since each delta already includes the shift of its
    // own item. If an item grows by 4 and one below it, shifted by 4, grows by 3, their deltas are
    // 4 and 7, and an item under both moves by 7.
    for (const Stretcher& stretcher : stretchers) {
      if (stretcher.design_bottom <= item->Bounds.top + kEpsilon) {
        shift = moved ? std::max(shift, stretcher.delta) : stretcher.delta;
        moved = true;
      }
    }
    if (!item->Visible) {
      // Items beside the region (its rows shared with them) keep the room they take.
      const TRectMm& region = item->Bounds;
      // For a hidden region from 10 to 20 with a label beside it from 8 to 14, the room is free
      // from 14 on. The items below move up by 6, not by 10. An item that reaches past the
      // region's bottom leaves nothing free.
      double free_top = region.top;
      for (const TReportItem* other : items) {
        if (other == item || !other->Visible) continue;
        if (other->Bounds.top < region.Bottom() - kEpsilon &&
            other->Bounds.Bottom() > region.top + kEpsilon) {
          free_top = std::max(free_top, std::min(other->Bounds.Bottom(), region.Bottom()));
        }
      }
      stretchers.push_back({region.Bottom(), shift - (region.Bottom() - free_top)});
      collapsed = true;
      continue;
    }
    ItemContent content = RenderItem(*item, body_pipeline);
    // An item that needs less than its design height keeps its room, so the items below it do not
    // move up.
    const double growth = std::max(0.0, content.height - item->Bounds.height);
    if (growth > kEpsilon) {
      stretchers.push_back({item->Bounds.Bottom(), shift + growth});
      result.flowing = true;
    }
    // Keeps come from groups kept together in a sub-report. A band holding one may be cut even if
    // nothing grew, outside the keep.
    result.flowing = result.flowing || !content.keeps.empty();
    lowest = std::max(lowest, item->Bounds.Bottom() + shift + growth);
    for (Unit& unit : content.units) {
      // From the item's own origin to that of the stack.
      unit.Offset(item->Bounds.left, item->Bounds.top + shift);
      result.units.push_back(std::move(unit));
    }
    OffsetKeeps(content.keeps, item->Bounds.top + shift, result.keeps);
  }
  result.height = std::max(design_height, lowest + trailing);
  // A hidden region may make the band lower than designed, which the line above rules out. In a
  // band of 30 with a hidden region from 10 to 20 and a label from 22 to 27, the label now ends at
  // 17 with 3 below it, and the height is 20.
  if (collapsed) {
    double end_shift = stretchers.front().delta;
    for (const Stretcher& stretcher : stretchers) end_shift = std::max(end_shift, stretcher.delta);
    result.height = std::max(0.0, std::max(design_height + end_shift, lowest + trailing));
  }
  return result;
}

// Lets Qt break the document into lines at the item's width and turns each line into a unit, with
// one part for each run of text in the same format. The lines can then be divided over pages
// without the document.
ReportRunner::ItemContent ReportRunner::RenderFlow(QTextDocument& document, const TReportItem& item,
                                                   const TReportFont& font, bool stretch) {
  ItemContent content;
  content.flowing = true;
  document.setDocumentMargin(0);
  // Measures on the same device as Metrics, so flowing text and single lines agree in size.
  document.documentLayout()->setPaintDevice(LayoutDevice());
  document.setTextWidth(MmToLayout(item.Bounds.width));
  // Has the layout worked out again for the device and the width just set.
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
      // Without stretching, a line that does not fit whole is left out: in a box of 10 with lines
      // of 4, the one from 8 to 12 does not print. The break leaves this block alone, but the
      // blocks after it lie lower still and stop in the same way.
      if (!stretch && top + height > item.Bounds.height + kEpsilon) break;
      Unit unit;
      unit.top = top;
      unit.bottom = top + height;
      const int line_start = line.textStart();
      const int line_end = line_start + line.textLength();
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid()) continue;
        // Fragments count from the start of the document and lines from the start of their block,
        // so both are brought to the block. A fragment from 5 to 18 on a line from 10 to 30 gives
        // the run 10 to 18.
        const int fragment_start = fragment.position() - block.position();
        const int start = std::max(fragment_start, line_start);
        const int end = std::min(fragment_start + fragment.length(), line_end);
        if (start >= end) continue;
        // Spaces at the end are dropped before the run is measured, so an underline or a width
        // does not reach past the last visible character.
        QString run = block_text.mid(start, end - start);
        while (!run.isEmpty() && run.back().isSpace()) run.chop(1);
        if (run.isEmpty()) continue;
        const QTextCharFormat format = fragment.charFormat();
        // What the run's own format leaves open, such as the family or the size, comes from the
        // item's font.
        const QFont run_font = format.font().resolve(base);
        Part part;
        part.element.kind = TDrawnKind::kText;
        part.element.item = item.Name;
        part.element.text = run.toStdString();
        part.element.font.family = run_font.family().toStdString();
        // Qt gives -1 for a font whose size was set in pixels; the item's size is used then.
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
      // A line without text is added too, so blank lines keep their height.
      content.units.push_back(std::move(unit));
    }
  }
  // An item that does not stretch never reports growth, so nothing below it moves.
  if (!stretch) content.height = std::min(content.height, item.Bounds.height);
  return content;
}

namespace {

std::unique_ptr<QTextDocument> PlainDocument(const std::string& text, const TReportFont& font,
                                             TReportAlignment alignment) {
  auto document = std::make_unique<QTextDocument>();
  document->setDefaultFont(ToQFont(font));
  QTextOption option;
  // A word longer than the line is broken inside, so text does not run out of the box sideways.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setAlignment(alignment == TReportAlignment::kCenter  ? Qt::AlignHCenter
                      : alignment == TReportAlignment::kRight ? Qt::AlignRight
                                                              : Qt::AlignLeft);
  document->setDefaultTextOption(option);
  document->setPlainText(QString::fromStdString(text));
  return document;
}

// Covers the item's full design height even when it ends up with no parts, so an empty field still
// keeps its room.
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

void ReportRunner::Merge(QTextDocument& document, const std::string& pipeline,
                         TReportPipeline* body_pipeline) {
  TReportPipeline* source = PipelineOf(pipeline, body_pipeline);
  // False tells the caller that there is no such field; a field that is null is found and gives
  // empty text.
  MergeFields(document, [this, source](const std::string& name, std::string& value) {
    TField* field = source != nullptr ? source->FindField(name) : nullptr;
    if (field == nullptr) return false;
    value = FieldText(field, {}, formats_);
    return true;
  });
}

// Gives the item's contents measured from its own top left corner; Stack moves them to their
// place. Fixed items give one unit of their design height, while text that flows and sub-reports
// may come back taller, which is how Stack learns of growth.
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
      // Variables that depend on the page still have no text here. The part carries the font, the
      // alignment and the box, and Commit fills in the text once the page is known.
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
      if (rich.MailMerge) Merge(*document, rich.MergePipeline, body_pipeline);
      return RenderFlow(*document, item, rich.Font, rich.Stretch);
    }
    case TItemKind::kImage: {
      auto& image_item = static_cast<TReportImage&>(item);
      Unit unit = FixedUnit(item);
      QImage picture;
      // Data that is empty or cannot be read as a picture prints nothing. The tests for zero sizes
      // protect the divisions below.
      if (!image_item.Picture.isEmpty() && picture.loadFromData(image_item.Picture) &&
          picture.width() > 0 && picture.height() > 0 && width > 0 && item.Bounds.height > 0) {
        // The smaller ratio keeps the picture's proportions and fits it whole into the box. A
        // picture of 200 by 100 in a box of 40 by 30 gets a scale of 0.2, becomes 40 by 20 and is
        // centered with 5 above and below.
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
      // The line runs along one edge of the item, as a rect whose width or height is 0.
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
      // The box stays square and sits in the upper left corner of the item, whatever the item's
      // proportions.
      const double side = std::min(width, item.Bounds.height);
      element.rect = {0, 0, side, side};
      element.pen_width = PointsToMm(0.75);
      element.checked = box.Checked;
      // A field name overrides Checked. A field that is missing or null shows as not checked.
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
      // The sub-report runs to its end here, for the record its parent is on, and comes back as
      // one strip. Its header and footer bands are ordinary units in that strip, and its height is
      // what makes the parent band grow.
      ColumnSink column;
      RunBody(sub.Body, column, width);
      BandImage strip = column.Take();
      content.flowing = true;
      content.height = strip.height;
      // The strip may be lower than the item was designed, even empty; Stack then still keeps the
      // design height.
      content.units = std::move(strip.units);
      content.keeps = std::move(strip.keeps);
      break;
    }
    case TItemKind::kDataRichText: {
      auto& rich = static_cast<TReportDataRichText&>(item);
      TReportPipeline* source = PipelineOf(rich.Pipeline, body_pipeline);
      auto document = RichTextDocument(
          source != nullptr ? FieldText(source->FindField(rich.Field), {}, formats_) : "",
          ToQFont(rich.Font));
      if (rich.MailMerge) Merge(*document, rich.MergePipeline, body_pipeline);
      return RenderFlow(*document, item, rich.Font, rich.Stretch);
    }
    case TItemKind::kRegion: {
      auto& region = static_cast<TReportRegion&>(item);
      // Growth inside the region becomes the region's own height, so the outer Stack moves
      // whatever lies below it.
      return Stack(region.Items, region.Bounds.height, body_pipeline);
    }
    case TItemKind::kCalc:
    case TItemKind::kDataCalc:
      content.units.push_back(CalcUnit(static_cast<TReportCalcItem&>(item), body_pipeline));
      break;
    case TItemKind::kBarCode: {
      auto& code = static_cast<TReportBarCode&>(item);
      content.units.push_back(BarCodeUnit(code, code.Data));
      break;
    }
    case TItemKind::kDataBarCode: {
      auto& code = static_cast<TReportDataBarCode&>(item);
      // The data is the field's text without a display format, as the item has none to pass.
      content.units.push_back(
          BarCodeUnit(code, FieldTextOf(code.Pipeline, code.Field, {}, body_pipeline)));
      break;
    }
    case TItemKind::kChart:
    case TItemKind::kDataChart:
      content.units.push_back(ChartUnit(static_cast<TReportChartItem&>(item), body_pipeline));
      break;
  }
  return content;
}

// Prints the value its accumulator has at this moment, so a detail band shows a running total and
// a footer that of its group. Errors are reported once for the item, and the room it takes stays
// empty.
Unit ReportRunner::CalcUnit(TReportCalcItem& item, TReportPipeline* body_pipeline) {
  Unit unit = FixedUnit(item);
  std::string text;
  try {
    auto found = accumulators_.find(&item);
    if (found != accumulators_.end()) {
      // An entry that failed or has no expression was reported when that happened, so the item
      // just stays empty.
      if (found->second.expression && !found->second.failed) {
        text = ExprValueText(found->second.expression->Evaluate(Reader(body_pipeline)),
                             item.DisplayFormat, formats_);
      }
    } else if (auto* calc = dynamic_cast<TReportCalc*>(&item)) {
      // Added while the run goes on (by a handler): its aggregates have seen nothing.
      if (!calc->Expression.empty()) {
        text = ExprValueText(
            TReportExpression::Parse(calc->Expression).Evaluate(Reader(body_pipeline)),
            item.DisplayFormat, formats_);
      }
    }
  } catch (const EReportError& error) {
    ItemProblem(item, "'" + item.Name + "' prints nothing: " + error.Message());
    text.clear();
  }
  if (!text.empty()) {
    unit.parts.push_back(
        TextPart(text, item.Font, item.Alignment, 0, item.Bounds.width, 0, item.Name));
  }
  return unit;
}

Unit ReportRunner::BarCodeUnit(TReportBarCodeItem& item, const std::string& data) {
  Unit unit = FixedUnit(item);
  if (data.empty()) return unit;
  // The height of the text is handed to the layout, which needs it to place bars and text within
  // the same item; 0 means that no text is shown.
  const double text_height = item.ShowText ? LayoutToMm(Metrics(item.Font).height()) : 0;
  TBarCodeLayout layout;
  std::string error;
  if (!bar_codes_) bar_codes_ = std::make_unique<TBarCodeEncoder>();
  if (!bar_codes_->LayOut(item.Symbology, data, item.Bounds.width, item.Bounds.height, text_height,
                          item.Alignment, layout, error)) {
    ItemProblem(item, "The bar code '" + item.Name + "' cannot show '" + data + "': " + error);
    // The unit without parts keeps the item's room, so the rest of the band does not move.
    return unit;
  }
  for (const TRectMm& bar : layout.bars) {
    TDrawnElement element;
    element.kind = TDrawnKind::kRectangle;
    element.item = item.Name;
    element.rect = bar;
    element.fill = item.BarColor;
    unit.parts.push_back({std::move(element)});
  }
  for (const TBarCodeLayout::Text& text : layout.texts) {
    // A box around the text's anchor that TextPart aligns it in.
    const double box = item.Bounds.width;
    const double left = text.alignment == TReportAlignment::kLeft    ? text.x
                        : text.alignment == TReportAlignment::kRight ? text.x - box
                                                                     : text.x - box / 2;
    unit.parts.push_back(
        TextPart(text.text, item.Font, text.alignment, left, box, layout.text_top, item.Name));
  }
  return unit;
}

Unit ReportRunner::ChartUnit(TReportChartItem& item, TReportPipeline* body_pipeline) {
  Unit unit = FixedUnit(item);
  // The points come from one of three places: the chart's own list, those collected while the
  // body's records were walked, or a walk of the pipeline made right here.
  std::vector<TChartPoint> points;
  if (auto* chart = dynamic_cast<TReportChart*>(&item)) {
    points = chart->Points;
  } else {
    auto& data = static_cast<TReportDataChart&>(item);
    auto found = accumulators_.find(&item);
    if (found != accumulators_.end()) {
      // A copy of the points collected so far. The accumulator goes on collecting for later bands
      // until its group breaks.
      points = found->second.points;
    } else if (TReportPipeline* source = PipelineOf(data.Pipeline, body_pipeline)) {
      // The walk puts the dataset back when the loop ends, where its bookmarks allow it, so the
      // surrounding body finds its record again.
      for (PipelineWalk walk(*source); walk.Valid(); walk.Next()) {
        const TExprValue value = FieldValue(source->FindField(data.ValueField));
        if (value.kind != TExprValue::Kind::kNumber) continue;
        points.push_back(
            {FieldText(source->FindField(data.LabelField), {}, formats_), value.number});
      }
    }
  }
  // Without a surface there is nothing to draw on; the unit is returned without parts.
  if (item.Bounds.width <= 0 || item.Bounds.height <= 0) return unit;
  TDrawnElement element = ShapeElement(item, TDrawnKind::kPicture);
  // Held by a shared pointer, so copies of the element share one picture and do not draw the chart
  // again.
  element.picture = std::make_shared<const QPicture>(
      DrawChart(item.ChartType, points, item.Bounds.width, item.Bounds.height));
  unit.parts.push_back({std::move(element)});
  return unit;
}

std::vector<TDrawnPage> TReportRun::Run(TReport& report) {
  // The runner is made before the sink, which refers to it, and so outlives it. Finish has to come
  // last: it closes the open page and writes the texts that need the page count, and it moves the
  // pages out of the sink.
  ReportRunner runner(report);
  TReportLayout& layout = report.Layout();
  PageSink pages(runner, layout.Body, layout.Page);
  runner.RunBody(layout.Body, pages, layout.Page.PrintableWidth());
  return pages.Finish();
}

}  // namespace dorvik
