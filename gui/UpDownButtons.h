// A pair of small arrow buttons that step a neighbouring numeric field by one.
#pragma once

#include <QWidget>

class QToolButton;

class TUpDownButtons : public QWidget {
    Q_OBJECT
public:
    explicit TUpDownButtons(QWidget* parent = nullptr);
    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

signals:
    // up = true for the upper button, false for the lower one.
    void Changing(bool up);

private:
    QToolButton* up_;
    QToolButton* down_;
};
