#include "gui/ImageControl.h"

#include <QMouseEvent>
#include <QPainter>

TImageControl::TImageControl(int tag, QWidget* parent) : QWidget(parent), tag_(tag)
{
    setObjectName(QStringLiteral("Image%1").arg(tag));
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImageControl::SetPicture(const QImage& picture)
{
    picture_ = picture;
    if (size() != picture.size()) setFixedSize(picture.size());
    update();
}

void TImageControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (picture_.isNull())
        painter.fillRect(rect(), Qt::black);
    else
        painter.drawImage(rect(), picture_);
}

void TImageControl::mousePressEvent(QMouseEvent* event) { emit MousePressed(tag_, event->position().toPoint()); }

void TImageControl::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMoved(tag_, event->position().toPoint(), event->buttons() != Qt::NoButton);
}

void TImageControl::mouseReleaseEvent(QMouseEvent* event) { emit MouseReleased(tag_, event->position().toPoint()); }

// The platform delivers a double click in place of the second press; the
// handlers expect the double click followed by that press, which must not
// take the region being started for a pan.
void TImageControl::mouseDoubleClickEvent(QMouseEvent* event)
{
    emit DoubleClicked(tag_, event->position().toPoint());
    emit MousePressed(tag_, event->position().toPoint());
}
