// The main window on screens from 1280 x 720 to 1920 x 1080: it opens inside
// the screen with every control on it, the image fills the room it has, and
// it comes back where the user left it.
#include <QCoreApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>
#include <QWidget>

#include "gui/ImageControl.h"
#include "gui/MainUnit.h"
#include "tests/app_mainwindow/MainWindowFixture.h"
#include "tests/app_window/TestScreens.h"

namespace {

QRect OnDesktop(const QWidget& widget) { return QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()); }

// Every control the user can see lies inside the area, and none is scrolled
// out of the control area's view.
void ExpectEveryControlInside(const TMainFrm& main, const QRect& area, const QString& screen)
{
    EXPECT_TRUE(area.contains(main.frameGeometry())) << screen.toStdString();
    const QWidget* view = main.ControlArea->viewport();
    for (const QWidget* widget : main.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow() || widget->size().isEmpty()) continue;
        const QRect shownIn = view->isAncestorOf(widget) ? OnDesktop(*view) : area;
        EXPECT_TRUE(shownIn.contains(OnDesktop(*widget)))
            << screen.toStdString() << ": " << widget->metaObject()->className() << " "
            << widget->objectName().toStdString();
    }
}

QScreen* ScreenOfSize(QSize size)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->size() == size) return screen;
    return nullptr;
}

} // namespace

TEST_F(MainWindowTest, FirstStartOpensInsideEachScreenWithTheImageFillingItsRoom)
{
    for (const QSize& size : TestScreenSizes) {
        QScreen* screen = ScreenOfSize(size);
        ASSERT_NE(screen, nullptr) << size.width() << "x" << size.height();
        const QString name = screen->name();
        startScreen_ = screen;
        StartProgram(true);
        QCoreApplication::processEvents(); // the layout settles as it would on a desktop
        TMainFrm& main = Main();
        EXPECT_EQ(main.screen(), screen) << name.toStdString();
        main.grab().save(QStringLiteral(KESTRAVA_SCREENSHOT_DIR "/main-window-%1.png").arg(name));
        ExpectEveryControlInside(main, screen->availableGeometry(), name);
        // The image takes its room's height, and the window is no wider than
        // the square image needs: no empty band beside it.
        const QSize room = main.TabImage[0]->size();
        const QSize image = main.Image[0]->size();
        EXPECT_GE(image.height(), room.height() - 2) << name.toStdString();
        EXPECT_LE(room.width() - image.width(), 20) << name.toStdString();
        EXPECT_GE(image.height(), size.height() / 2) << name.toStdString();
        EndProgramAsNew();
    }
}

TEST_F(MainWindowTest, FirstStartFitsAFullHdScreenAtTwiceTheScale)
{
    QScreen* scaled = nullptr;
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().endsWith(QStringLiteral("at%1").arg(ScaledScreenPercent))) scaled = screen;
    ASSERT_NE(scaled, nullptr);
    ASSERT_LT(scaled->size().width(), ScaledScreenPixels.width()) << "the desktop scales this screen";
    startScreen_ = scaled;
    StartProgram(true);
    QCoreApplication::processEvents();
    TMainFrm& main = Main();
    EXPECT_EQ(main.screen(), scaled);
    main.grab().save(QStringLiteral(KESTRAVA_SCREENSHOT_DIR "/main-window-%1.png").arg(scaled->name()));
    EXPECT_GE(main.Image[0]->height(), 200) << "the image keeps a useful size";
    // The control columns scroll (sideways too) within their area; all else is on the screen.
    const QRect area = scaled->availableGeometry();
    EXPECT_TRUE(area.contains(main.frameGeometry()));
    const QWidget* view = main.ControlArea->viewport();
    EXPECT_TRUE(area.contains(OnDesktop(*view)));
    EXPECT_GE(view->width(), main.ScanGrp->width()) << "a whole control column stays in view";
    for (const QWidget* widget : main.findChildren<QWidget*>()) {
        if (!widget->isVisible() || widget->isWindow() || widget->size().isEmpty() || view->isAncestorOf(widget))
            continue;
        EXPECT_TRUE(area.contains(OnDesktop(*widget)))
            << widget->metaObject()->className() << " " << widget->objectName().toStdString();
    }
}

TEST_F(MainWindowTest, ComesBackWhereTheUserLeftItAndInsideASmallerScreen)
{
    const QRect largest = ScreenOfSize(TestScreenSizes.back())->availableGeometry();
    StartProgram(true);
    const QRect leftAt = largest.adjusted(100, 80, -300, -200);
    Main().setGeometry(leftAt);
    program_.reset(); // closing keeps the place in the settings file

    StartProgram(true);
    EXPECT_EQ(Main().geometry(), leftAt);
    EXPECT_EQ(Main().screen()->size(), TestScreenSizes.back());

    // Left larger than the smallest screen can show: it opens shrunk to fit there.
    QScreen* smallest = ScreenOfSize(TestScreenSizes.front());
    Main().setGeometry(smallest->availableGeometry().adjusted(50, 20, 300, 200));
    program_.reset();
    StartProgram(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(Main().screen(), smallest);
    ExpectEveryControlInside(Main(), smallest->availableGeometry(), smallest->name());
}
