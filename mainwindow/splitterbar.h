// The splitter bar between the list and the message pane: reports presses, moves and releases
// with the pointer's place inside the bar.
#pragma once

#include <QWidget>

namespace corvane {

class SplitterBar : public QWidget {
  Q_OBJECT

 public:
  explicit SplitterBar(QWidget* parent = nullptr);
  void SetDragging(bool dragging);

 signals:
  void Pressed(Qt::MouseButton button, Qt::MouseButtons buttons, int y);
  void Moved(Qt::MouseButtons buttons, int y);
  void Released(Qt::MouseButton button, int y);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_dragging = false;
};

}  // namespace corvane
