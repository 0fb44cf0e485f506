// One channel's picture on its tab: shows the channel bitmap at its own size
// and hands pointer events to the main window with the channel number (Tag).
#pragma once

#include <QImage>
#include <QWidget>

class TImageControl : public QWidget {
    Q_OBJECT
public:
    explicit TImageControl(int tag, QWidget* parent = nullptr);
    int Tag() const { return tag_; }
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return picture_; }

signals:
    void MousePressed(int tag, QPoint position);
    void MouseMoved(int tag, QPoint position, bool buttonDown);
    void MouseReleased(int tag, QPoint position);
    void DoubleClicked(int tag, QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    int tag_;
    QImage picture_;
};
