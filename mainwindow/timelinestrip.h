// The timeline strip between the find bar and the list: draws a Timeline's buckets stacked by
// type over its time axis, tells a bucket's counts on hover, and turns a click, a drag, the
// mouse wheel and the arrow keys into requests the window carries out.
#pragma once

#include "mainwindow/timeline.h"

#include <QWidget>

#include <optional>

namespace corvane {

class TimelineStrip : public QWidget {
  Q_OBJECT

 public:
  explicit TimelineStrip(QWidget* parent = nullptr);

  void SetTimeline(Timeline timeline);
  const Timeline& timeline() const { return m_timeline; }
  // The bucket the keyboard is on; none before the first key.
  std::optional<size_t> currentBucket() const { return m_current; }

  // The colour of a kind's stack, chosen to read on light and dark palettes alike.
  static QColor KindColor(TimelineKind kind);

 signals:
  // A click on a bucket, or Enter on the keyboard's bucket.
  void BucketChosen(size_t bucket);
  // A drag over [from, to), in seconds since 1970 (UTC), on whole buckets.
  void SpanChosen(qint64 from, qint64 to);
  // The wheel: a new axis of [from, to) around the place under the mouse.
  void ZoomChosen(qint64 from, qint64 to);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  QRect Plot() const;  // the bars' area, above the axis labels
  double XOf(qint64 time) const;
  std::optional<size_t> BucketAtX(int x) const;
  void SetCurrent(size_t bucket);
  void DescribeForAccessibility();

  Timeline m_timeline;
  std::optional<size_t> m_current;
  std::optional<int> m_pressX;
  std::optional<int> m_dragX;
  std::optional<size_t> m_hovered;
};

}  // namespace corvane
