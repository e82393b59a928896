/*
 * Checks how a marquee cuts its markup into coloured parts, and how its timer and scroll offset
 * follow the settings. SetText splits at the bars and reads the number before a percent sign as a
 * colour; Step then moves the offset by 5 pixels until the text has passed and the scroll wraps.
 * The scroll tests call Step themselves and leave the marquee inactive, so the offsets they expect
 * are exact.
 */
#include "client/core/base/marquee.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include "platform/rtl/exceptions.h"

namespace dorvik {
namespace {

const QColor kLime(0, 255, 0), kYellow(255, 255, 0), kRed(255, 0, 0), kWhite(255, 255, 255);

TEST(MarqueeText, SplitsAndColoursAsTheMarkupSays) {
  struct Case {
    std::string text;
    std::vector<TMarquee::Part> parts;
  };
  // Colours 1, 2 and 3 are lime, yellow and red; a larger number holds red in its lowest byte, so
  // 255 is red and 16711680 (255 * 65536) is blue. A part without a number is lime, whatever
  // colour came before it. Once there is a bar, an empty part ends the list, so "a||b" yields only
  // "a".
  const std::vector<Case> cases = {
      {"16777215%CITY - YORK - ", {{"CITY - YORK - ", kWhite}}},
      {"1%a|2%b|c", {{"a", kLime}, {"b", kYellow}, {"c", kLime}}},
      {"a%b%c", {{"a%b%c", kLime}}},
      {"3%", {{"3%", kLime}}},
      {"3%red", {{"red", kRed}}},
      {"2%a%", {{"a", kYellow}}},
      {"a||b", {{"a", kLime}}},
      {"|a", {}},
      {"a|b|", {{"a", kLime}, {"b", kLime}}},
      {"", {{"", kLime}}},
      {"plain text", {{"plain text", kLime}}},
      {"255%x", {{"x", kRed}}},
      {"16711680%blue", {{"blue", QColor(0, 0, 255)}}},
  };
  TMarquee marquee;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    marquee.SetText(c.text);
    EXPECT_EQ(marquee.Text(), c.text);
    ASSERT_EQ(marquee.Parts().size(), c.parts.size());
    for (size_t i = 0; i < c.parts.size(); ++i) {
      EXPECT_EQ(marquee.Parts()[i].text, c.parts[i].text);
      EXPECT_EQ(marquee.Parts()[i].color, c.parts[i].color);
    }
  }
}

TEST(MarqueeText, CodeThatIsNotANumberFailsAndLeavesTheTimerStopped) {
  TMarquee marquee;
  marquee.SetActive(true);
  ASSERT_TRUE(marquee.Timer().Enabled());
  for (const char* text : {"%abc", "x%abc", "1%a|red%b"}) {
    SCOPED_TRACE(text);
    // The failed SetText of the round before stopped the timer, so switching off and on gives the
    // next text a running timer to stop.
    marquee.SetActive(false);
    marquee.SetActive(true);
    EXPECT_THROW(marquee.SetText(text), EConvertError);
    EXPECT_FALSE(marquee.Timer().Enabled());
  }
}

TEST(MarqueeText, PlainTextKeepsFieldValuesFromBreakingTheBanner) {
  EXPECT_EQ(TMarquee::PlainText("A|B%C"), "ABC");
  EXPECT_EQ(TMarquee::PlainText("100% | sure"), "100  sure");
  TMarquee marquee;
  marquee.SetText("16777215%" + TMarquee::PlainText("Smith | 50%") + "|1%next");
  // Left in, the bar inside the field value would have made a third part.
  ASSERT_EQ(marquee.Parts().size(), 2u);
  EXPECT_EQ(marquee.Parts()[0].text, "Smith  50");
}

TEST(MarqueeTimer, ActiveAndSpeedDriveTheTimer) {
  TMarquee marquee;
  EXPECT_FALSE(marquee.Active());
  EXPECT_FALSE(marquee.Timer().Enabled());
  EXPECT_EQ(marquee.Timer().Interval(), 100);
  EXPECT_EQ(marquee.Direction(), tdLeft);
  EXPECT_EQ(marquee.Speed(), tsSlow);
  EXPECT_EQ(marquee.Color(), QColor(Qt::black));
  struct Case {
    TScrollSpeed speed;
    int interval;
  };
  for (bool active : {false, true}) {
    marquee.SetActive(active);
    for (const Case& c : {Case{tsMedium, 60}, Case{tsFast, 30}, Case{tsSlow, 100}}) {
      marquee.SetSpeed(c.speed);
      EXPECT_EQ(marquee.Timer().Interval(), c.interval);
      // A new speed changes only the interval: a stopped timer stays stopped.
      EXPECT_EQ(marquee.Timer().Enabled(), active);
    }
  }
}

TEST(MarqueeScroll, LeftScrollRestartsAfterControlWidthPlusTextWidth) {
  TMarquee marquee;
  marquee.resize(200, 30);
  marquee.show();
  // A text about twice as wide as the control.
  std::string text = "1%";
  QFontMetrics metrics(marquee.font());
  while (metrics.horizontalAdvance(QString::fromStdString(text)) < 400) text += "Scrolling ";
  marquee.SetText(text);
  // Stepped by hand: an active timer could add ticks of its own while the
  // wrap-around lets pending events run.
  const int whole = metrics.horizontalAdvance(QString::fromStdString(text));
  // Rounded up to whole steps of 5: with a text width of 403 the distance is 603, and (603 + 4) /
  // 5 gives 121 steps, or 605 pixels. The width is that of the raw text, with the "1%" counted.
  const int ticks_to_wrap = (200 + whole + 4) / 5;

  for (int tick = 1; tick < ticks_to_wrap; ++tick) {
    marquee.Step();
    ASSERT_EQ(marquee.Offset(), 5 * tick);
  }
  marquee.Step();
  EXPECT_EQ(marquee.Offset(), 0) << "starts again from the right edge";

  // The picture holds the lime text once it has come in from the right.
  for (int i = 0; i < 20; ++i) marquee.Step();
  const QImage& picture = marquee.Picture();
  EXPECT_EQ(picture.size(), marquee.DrawingArea().size());
  bool lime = false;
  for (int y = 0; y < picture.height() && !lime; ++y) {
    for (int x = 0; x < picture.width() && !lime; ++x) lime = QColor(picture.pixel(x, y)) == kLime;
  }
  EXPECT_TRUE(lime);

  marquee.resize(300, 30);
  EXPECT_EQ(marquee.Offset(), 0) << "resizing starts again";
}

TEST(MarqueeScroll, RightScrollWrapsToTheLeftEdgeAndNoneStaysPut) {
  TMarquee marquee;
  marquee.resize(100, 30);
  marquee.SetText("abc");
  marquee.SetDirection(tdRight);
  const QRect area = marquee.DrawingArea();
  EXPECT_EQ(area, QRect(5, 5, 90, 20)) << "1 pixel of raised bevel and 4 pixels";
  const int whole = QFontMetrics(marquee.font()).horizontalAdvance("abc");
  int steps = 0;
  while (marquee.Offset() >= 0 && steps < 100) {
    marquee.Step();
    ++steps;
  }
  // right() is 94 for this area, so 98 / 5 gives 19 steps: at 90 the text is still inside, at 95
  // it has passed the edge.
  EXPECT_EQ(steps, (area.right() + 4) / 5);
  EXPECT_EQ(marquee.Offset(), area.left() - whole);

  marquee.SetDirection(tdNone);
  int before = marquee.Offset();
  marquee.Step();
  EXPECT_EQ(marquee.Offset(), before);
}

TEST(MarqueeScroll, DrawingAreaInsetByBorderAndBevels) {
  TMarquee marquee;
  marquee.resize(100, 40);
  marquee.SetBorderWidth(2);
  marquee.SetBevelWidth(3);
  marquee.SetBevelInner(bvLowered);
  // Each side loses 4 pixels, the border of 2 and two bevels of 3, which makes 12; once both
  // bevels are off, 6 remain.
  EXPECT_EQ(marquee.DrawingArea(), QRect(12, 12, 76, 16));
  marquee.SetBevelOuter(bvNone);
  marquee.SetBevelInner(bvNone);
  EXPECT_EQ(marquee.DrawingArea(), QRect(6, 6, 88, 28));
}

}  // namespace
}  // namespace dorvik
