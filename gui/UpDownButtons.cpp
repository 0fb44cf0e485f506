/*
 * Stacks two arrow buttons without a gap and turns their clicks into one Changing signal; the
 * widget holds no number, so the receiver does the stepping.
 */
#include "gui/UpDownButtons.h"

#include <QToolButton>
#include <QVBoxLayout>

TUpDownButtons::TUpDownButtons(QWidget* parent)
    : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this))
{
    up_->setObjectName("up");
    down_->setObjectName("down");
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // A held button keeps sending clicks, so Changing fires repeatedly until it is released.
    up_->setAutoRepeat(true);
    down_->setAutoRepeat(true);
    for (QToolButton* button : {up_, down_}) button->setFixedSize(16, 11);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    connect(up_, &QToolButton::clicked, this, [this] { emit Changing(true); });
    connect(down_, &QToolButton::clicked, this, [this] { emit Changing(false); });
}
