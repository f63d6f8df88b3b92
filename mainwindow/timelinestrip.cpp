// Drawing the timeline and reading the mouse and keys over it.
#include "mainwindow/timelinestrip.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// Paints a Timeline as stacked bars and turns mouse and key input into signals, leaving it to the
// receiver to filter, select or zoom. XOf and BucketAtX map between time and pixels over the same
// plot and axis, so what is drawn and what is hit agree. A press only records its place; moving
// decides whether it becomes a drag, and the release emits the request. The hovered and the
// keyboard's bucket are indexes into the present timeline, so SetTimeline must drop those that no
// longer fit.
constexpr int kDragThreshold = 4;  // pixels a press may move and still be a click

}  // namespace

TimelineStrip::TimelineStrip(QWidget* parent) : QWidget(parent) {
  // Without tracking, Qt sends moves only while a button is held, and the hover texts would not
  // appear.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Timeline"));
  DescribeForAccessibility();
}

QColor TimelineStrip::KindColor(TimelineKind kind) {
  // Mid tones: bright enough on a dark base, dark enough on a light one.
  switch (kind) {
    case TimelineKind::Error:
      return QColor(0xD6, 0x3B, 0x3B);
    case TimelineKind::Warning:
      return QColor(0xE0, 0x9A, 0x1F);
    case TimelineKind::Information:
      return QColor(0x3E, 0x86, 0xC8);
    case TimelineKind::AuditFailure:
      return QColor(0xA8, 0x4F, 0xC4);
    case TimelineKind::AuditSuccess:
      return QColor(0x3F, 0xA3, 0x5B);
  }
  return Qt::gray;
}

void TimelineStrip::SetTimeline(Timeline timeline) {
  m_timeline = std::move(timeline);
  // The keyboard's bucket is kept by index, not by time: after a new count the same index may
  // stand for another period. Only an index past the end is dropped.
  if (m_current && *m_current >= m_timeline.buckets().size()) {
    m_current.reset();
  }
  m_hovered.reset();
  DescribeForAccessibility();
  update();
}

QRect TimelineStrip::Plot() const {
  // The axis text and its ticks take one line of the font plus 4 pixels, so the plot shrinks as
  // the font grows.
  const int labels = fontMetrics().height() + 4;
  return rect().adjusted(1, 2, -1, -labels);
}

double TimelineStrip::XOf(qint64 time) const {
  const QRect plot = Plot();
  if (m_timeline.empty()) {
    return plot.left();
  }
  const qint64 from = m_timeline.BucketStart(0);
  const qint64 to = m_timeline.BucketEnd(m_timeline.buckets().size() - 1);
  // Linear in time, so month buckets are drawn as wide as they are long. On a plot 800 wide over
  // 7200 seconds, 1800 seconds in lies 200 pixels from the left.
  return plot.left() + double(time - from) * plot.width() / double(std::max<qint64>(1, to - from));
}

std::optional<size_t> TimelineStrip::BucketAtX(int x) const {
  if (m_timeline.empty()) {
    return std::nullopt;
  }
  const QRect plot = Plot();
  const qint64 from = m_timeline.BucketStart(0);
  const qint64 to = m_timeline.BucketEnd(m_timeline.buckets().size() - 1);
  // A place outside the plot counts as its nearest edge, so a drag may end beyond the strip.
  // QRect's right is left + width - 1, so the fraction stays below 1 (799 / 800 at most for a
  // width of 800) and the time stays before the axis end.
  const double fraction = double(std::clamp(x, plot.left(), plot.right()) - plot.left()) /
                          double(std::max(1, plot.width()));
  return m_timeline.BucketAt(from + qint64(fraction * double(to - from)));
}

void TimelineStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& pal = palette();
  painter.fillRect(rect(), pal.color(QPalette::Base));
  painter.setPen(pal.color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect plot = Plot();
  // With buckets but no counts there is no scale either: the unit below divides by the largest
  // total.
  if (m_timeline.empty() || m_timeline.largest() == 0) {
    painter.setPen(pal.color(QPalette::PlaceholderText));
    painter.drawText(plot, Qt::AlignCenter, QStringLiteral("No events to draw"));
    return;
  }
  const auto& buckets = m_timeline.buckets();
  const double unit = double(plot.height()) / double(m_timeline.largest());
  for (size_t i = 0; i < buckets.size(); ++i) {
    const double left = XOf(m_timeline.BucketStart(i));
    const double right = XOf(m_timeline.BucketEnd(i));
    // Bars wider than 3 pixels give up one as a gap to the next; narrower ones keep their full
    // width, and none is thinner than a pixel.
    const double width = std::max(1.0, right - left - (right - left > 3 ? 1.0 : 0.0));
    // QRect's bottom is the last row inside, so the bars stand on the edge just below it and each
    // kind is stacked on the one before.
    double bottom = plot.bottom() + 1;
    for (int k = 0; k < kTimelineKinds; ++k) {
      const quint32 count = buckets[i].counts[k];
      if (count == 0) {
        continue;
      }
      // Every bucket with events shows at least a pixel of each of its kinds.
      const double height = std::max(1.0, count * unit);
      painter.fillRect(QRectF(left, bottom - height, width, height), KindColor(TimelineKind(k)));
      bottom -= height;
    }
    // The keyboard's bucket is outlined only while the strip has focus, the hovered one at any
    // time.
    if ((m_hovered && *m_hovered == i) || (m_current && *m_current == i && hasFocus())) {
      painter.setPen(QPen(pal.color(QPalette::Highlight), 1, Qt::SolidLine));
      painter.drawRect(QRectF(left, plot.top(), width, plot.height()).adjusted(0, 0, -0.5, 0));
    }
  }
  // Drawn after the bars and half transparent, so the bars under the dragged span remain visible.
  if (m_pressX && m_dragX) {
    QColor shade = pal.color(QPalette::Highlight);
    shade.setAlpha(70);
    const int a = std::min(*m_pressX, *m_dragX);
    const int b = std::max(*m_pressX, *m_dragX);
    painter.fillRect(QRect(a, plot.top(), b - a, plot.height()), shade);
  }
  painter.setPen(pal.color(QPalette::Text));
  const int baseline = height() - fontMetrics().descent() - 2;
  int free = 0;  // where the next label may start without touching the one before
  for (const Timeline::AxisLabel& label : m_timeline.AxisLabels(width())) {
    const int x = int(std::lround(XOf(label.time)));
    painter.setPen(pal.color(QPalette::Mid));
    // The tick comes before the overlap check, so a label whose text is left out still marks its
    // place.
    painter.drawLine(x, plot.bottom() + 1, x, plot.bottom() + 3);
    const int textWidth = fontMetrics().horizontalAdvance(label.text);
    // Text near the right edge is moved left to stay inside the strip, which can bring it up
    // against the label before it.
    const int left = std::clamp(x + 2, 0, std::max(0, width() - textWidth));
    if (left < free) {
      continue;
    }
    painter.setPen(pal.color(QPalette::Text));
    painter.drawText(left, baseline, label.text);
    free = left + textWidth + fontMetrics().averageCharWidth();
  }
}

void TimelineStrip::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_pressX = int(event->position().x());
    // No drag yet: until the pointer has moved far enough, the press still counts as a click.
    m_dragX.reset();
  }
  QWidget::mousePressEvent(event);
}

void TimelineStrip::mouseMoveEvent(QMouseEvent* event) {
  const int x = int(event->position().x());
  if (m_pressX && (event->buttons() & Qt::LeftButton) &&
      (m_dragX || std::abs(x - *m_pressX) > kDragThreshold)) {
    m_dragX = x;
    update();
    return;
  }
  const std::optional<size_t> bucket = BucketAtX(x);
  // Repaints only when the bucket changes, while the tool tip below is shown again on each move to
  // follow the pointer.
  if (bucket != m_hovered) {
    m_hovered = bucket;
    update();
  }
  if (bucket) {
    QToolTip::showText(event->globalPosition().toPoint(), m_timeline.HoverText(*bucket), this);
  } else {
    QToolTip::hideText();
  }
}

void TimelineStrip::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_pressX) {
    return;
  }
  const int pressX = *m_pressX;
  const std::optional<int> dragX = m_dragX;
  // Cleared before any signal goes out, so a directly connected slot finds the strip with no press
  // pending.
  m_pressX.reset();
  m_dragX.reset();
  update();
  if (!dragX) {
    // A click chooses the bucket under the press, not the one under the release, which may be a
    // few pixels away.
    if (const std::optional<size_t> bucket = BucketAtX(pressX)) {
      SetCurrent(*bucket);
      emit BucketChosen(*bucket);
    }
    return;
  }
  const std::optional<size_t> a = BucketAtX(std::min(pressX, *dragX));
  const std::optional<size_t> b = BucketAtX(std::max(pressX, *dragX));
  if (a && b) {
    // The span is widened to whole buckets: from the start of the leftmost to the end of the
    // rightmost, whichever way the drag went.
    emit SpanChosen(m_timeline.BucketStart(*a), m_timeline.BucketEnd(*b));
  }
}

void TimelineStrip::wheelEvent(QWheelEvent* event) {
  if (m_timeline.empty() || event->angleDelta().y() == 0) {
    return;
  }
  const qint64 from = m_timeline.BucketStart(0);
  const qint64 to = m_timeline.BucketEnd(m_timeline.buckets().size() - 1);
  const QRect plot = Plot();
  const double fraction =
      std::clamp((event->position().x() - plot.left()) / std::max(1, plot.width()), 0.0, 1.0);
  const double at = double(from) + fraction * double(to - from);
  // Each notch in halves the span around the place under the mouse; out doubles it.
  const double factor = std::pow(0.5, event->angleDelta().y() / 120.0);
  // Zooming in stops at a span of 10 seconds.
  const double span = std::max(10.0, double(to - from) * factor);
  // Keeps the time under the mouse at the same fraction of the axis. For 0 to 3600 with the mouse
  // at a quarter, one notch in gives a span of 1800 around 900: 450 to 2250, with 900 still at a
  // quarter.
  const qint64 newFrom = qint64(std::floor(at - fraction * span));
  emit ZoomChosen(newFrom, newFrom + qint64(std::ceil(span)));
  event->accept();
}

void TimelineStrip::keyPressEvent(QKeyEvent* event) {
  const size_t count = m_timeline.buckets().size();
  if (count == 0) {
    QWidget::keyPressEvent(event);
    return;
  }
  // SetTimeline has dropped any index past the end, so this is a valid bucket whenever count is
  // not 0.
  const size_t current = m_current.value_or(0);
  switch (event->key()) {
    case Qt::Key_Left:
      // With no current bucket, Left and Right both start at the first one. At either end they
      // stay put instead of wrapping round.
      SetCurrent(m_current && current > 0 ? current - 1 : 0);
      break;
    case Qt::Key_Right:
      SetCurrent(m_current ? std::min(count - 1, current + 1) : 0);
      break;
    case Qt::Key_Home:
      SetCurrent(0);
      break;
    case Qt::Key_End:
      SetCurrent(count - 1);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      SetCurrent(current);
      emit BucketChosen(current);
      break;
    default:
      // Other keys go on to QWidget and skip the accept below, so that a parent can still handle
      // them.
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TimelineStrip::leaveEvent(QEvent* event) {
  m_hovered.reset();
  update();
  QWidget::leaveEvent(event);
}

void TimelineStrip::SetCurrent(size_t bucket) {
  // Does not check the index: callers pass one from BucketAtX or one kept below the count.
  m_current = bucket;
  DescribeForAccessibility();
  update();
}

void TimelineStrip::DescribeForAccessibility() {
  QString text = QStringLiteral(
      "Events over time. Left and Right move between periods, Enter selects the first event "
      "of one, a drag filters the list to a span, the mouse wheel zooms.");
  // The description is the help text until a bucket is current, then that bucket's period and
  // counts, so moving by keys can be read out.
  if (m_current && *m_current < m_timeline.buckets().size()) {
    text = m_timeline.HoverText(*m_current);
  }
  setAccessibleDescription(text);
  // The hover texts come from mouseMoveEvent; an empty tool tip keeps the widget from showing a
  // text of its own.
  setToolTip(QString());
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

}  // namespace corvane
