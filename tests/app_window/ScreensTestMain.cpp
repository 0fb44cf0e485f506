// The window tests run on an offscreen desktop of four screens side by side,
// each a size the main window must fit: the smallest supported, two common
// laptop sizes and full HD. The first one is the primary screen.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "tests/app_window/TestScreens.h"

namespace {

QByteArray ScreensConfiguration()
{
    QByteArray screens;
    int x = 0;
    for (const QSize& size : TestScreenSizes) {
        if (!screens.isEmpty()) screens += ",";
        screens += QStringLiteral(R"({"name":"S%1x%2","x":%3,"y":0,"width":%1,"height":%2,)"
                                  R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1})")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(x)
                       .toUtf8();
        x += size.width();
    }
    const int dpi = 96 * ScaledScreenPercent / 100;
    screens += QStringLiteral(R"(,{"name":"S%1x%2at%4","x":%3,"y":0,"width":%1,"height":%2,)"
                              R"("logicalDpi":%5,"logicalBaseDpi":96,"dpr":1})")
                   .arg(ScaledScreenPixels.width())
                   .arg(ScaledScreenPixels.height())
                   .arg(x)
                   .arg(ScaledScreenPercent)
                   .arg(dpi)
                   .toUtf8();
    return R"({"synchronousWindowSystemEvents":false,"windowFrameMargins":true,"screens":[)" + screens + "]}";
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString configFile = folder.filePath("screens.json");
    QFile file(configFile);
    if (!folder.isValid() || !file.open(QIODevice::WriteOnly) || file.write(ScreensConfiguration()) < 0) return 2;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + configFile.toLocal8Bit());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
