// The splitter bar.
#include "mainwindow/splitterbar.h"

#include <QMouseEvent>
#include <QPainter>

namespace corvane {

SplitterBar::SplitterBar(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::SizeVerCursor);
  setMouseTracking(true);
}

void SplitterBar::SetDragging(bool dragging) {
  m_dragging = dragging;
  update();
}

void SplitterBar::mousePressEvent(QMouseEvent* event) {
  emit Pressed(event->button(), event->buttons(), qRound(event->position().y()));
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
  emit Moved(event->buttons(), qRound(event->position().y()));
}

void SplitterBar::mouseReleaseEvent(QMouseEvent* event) {
  emit Released(event->button(), qRound(event->position().y()));
}

void SplitterBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), m_dragging ? QColor(80, 80, 80) : palette().color(QPalette::Button));
}

}  // namespace corvane
