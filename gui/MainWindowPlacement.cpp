// The main window on the desktop: opened inside the screen's available area,
// where it was last when that still fits, and its place kept in the settings.
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScreen>
#include <QTabWidget>

#include "gui/MainUnit.h"
#include "gui/WindowPlacement.h"

namespace {

// Before the window manager has framed the window its border is unknown; room
// is left for a title bar and a thin border, as most desktops draw them.
constexpr QMargins UnknownFrame{4, 30, 4, 4};

QMargins FrameAround(const QWidget& window)
{
    const QRect frame = window.frameGeometry(), client = window.geometry();
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    return margins.isNull() ? UnknownFrame : margins;
}

QRect SavedPlacement(const WindowPlacement& placement)
{
    return QRect(placement.Left, placement.Top, placement.Width, placement.Height);
}

} // namespace

QScreen* TMainFrm::ScreenForPlacement() const
{
    const QRect saved = SavedPlacement(Settings.MainWindow);
    if (saved.isValid()) {
        if (QScreen* screen = QGuiApplication::screenAt(saved.center())) return screen;
    }
    return screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
}

void TMainFrm::PlaceOnScreen()
{
    const QScreen* target = ScreenForPlacement();
    if (target == nullptr) return;
    const QRect available = target->availableGeometry();
    const QRect saved = SavedPlacement(Settings.MainWindow);
    const QMargins frame = FrameAround(*this);
    FitControlColumns(available.width() - frame.left() - frame.right());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the least size follows
    const QSize minimum = minimumSizeHint();
    setGeometry(PlaceMainWindow(available, FrameAround(*this), saved, available.size(), minimum));
    if (!saved.isValid()) {
        // A first start: no wider than a square image needs, so no empty band
        // is left beside the image on a wide screen.
        const QWidget* page = TabImage[0];
        const int spare = page->width() - page->height();
        if (spare > 0)
            setGeometry(
                PlaceMainWindow(available, FrameAround(*this), QRect(), QSize(width() - spare, height()), minimum));
    }
    placed_ = true;
}

void TMainFrm::FitControlColumns(int roomWidth)
{
    // Both control columns stay in view where the window has room for them
    // beside the image's least width; elsewhere they scroll sideways.
    const QLayout* columns = centralWidget()->layout();
    const QMargins margins = columns->contentsMargins();
    const int bothColumns = ControlArea->maximumWidth();
    const int needed =
        margins.left() + bothColumns + columns->spacing() + ImageGrp->minimumSizeHint().width() + margins.right();
    const int least = roomWidth >= needed ? bothColumns : narrowestControlArea_;
    if (ControlArea->minimumWidth() != least) ControlArea->setMinimumWidth(least);
}

WindowPlacement TMainFrm::CurrentPlacement() const
{
    if (!placed_) return Settings.MainWindow;
    // A maximised or full-screen window comes back at the size it had before.
    const QRect normal = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    return {normal.left(), normal.top(), normal.width(), normal.height()};
}
