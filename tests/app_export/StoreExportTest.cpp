// The File menu's export to an OME-Zarr store: every channel and section of
// the raw section file in one store, read back chunk by chunk by libblosc
// alone, and an existing store replaced only when the user agrees.
#include <QStatusBar>
#include <QAction>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <blosc.h>

#include "files/OmeZarrReader.h"
#include "gui/MainUnit.h"
#include "tests/app_export/ExportTestSupport.h"
#include "tests/app_mainwindow/MainWindowFixture.h"

namespace {

// Unequal sides make swapped axes show in the stored shape. One picture is 1200 pixels, or 2400
// bytes.
constexpr int kStoreWidth = 40, kStoreHeight = 30;

// Starts each test with three sections in the raw file and the image marked unsaved, so the tests
// can go straight to saving.
class StoreExport : public MainWindowTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the program is started on top of it.
        MainWindowTest::SetUp();
        StartProgram(true);
        FillRawStore(Main(), kStoreWidth, kStoreHeight, 3);
        Main().UnsavedRawImage = true;
    }

    // This is the same menu item the TIFF export uses; here nothing but the ".ome.zarr" ending of
    // the queued name asks for a store.
    void SaveAs(const std::string& store)
    {
        prompts_.QueueFileName(QString::fromStdString(store));
        Main().findChild<QAction*>("mnSaveImage")->trigger();
    }

    std::string Store() const { return folder_.path().toStdString() + "/cells.ome.zarr"; }

    QTemporaryDir folder_;
};

// Channel `channel` of section `section` as libblosc decodes its chunk.
std::vector<std::int16_t> ChunkPicture(const std::string& store, int channel, int section)
{
    // The path is array 0, then channel, section, row chunk and column chunk. The last two are 0
    // because a whole picture is one chunk.
    QFile file(
        QString::fromStdString(store + "/0/" + std::to_string(channel) + "/" + std::to_string(section) + "/0/0"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray stored = file.readAll();
    std::vector<std::int16_t> picture(std::size_t(kStoreWidth) * kStoreHeight);
    // The output size is passed as a limit, so a larger chunk cannot write past the picture. The
    // context version of the call needs no global blosc set-up.
    const int bytes = blosc_decompress_ctx(stored.constData(), picture.data(), picture.size() * 2, 1);
    // A failed or short decode gives a count other than 2400. The empty picture returned then
    // cannot equal the known one, so the test fails.
    if (bytes != int(picture.size() * 2)) return {};
    return picture;
}

// The order is channels, sections, height, width. A missing or unreadable file gives an empty
// array, which matches no expected shape.
QJsonArray Shape(const std::string& store)
{
    QFile file(QString::fromStdString(store + "/0/.zarray"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("shape").toArray();
}

} // namespace

TEST_F(StoreExport, WritesEveryChannelAndSectionAsTheRawStoreHoldsIt)
{
    TMainFrm& main = Main();
    main.GreyLo[1] = 120;
    main.GreyHi[1] = 3400;
    SaveAs(Store());
    EXPECT_EQ(main.ExportedFiles, std::vector<std::string>{Store()});
    // The store written is named, in view until the next scan and in the log.
    const QString saved = main.meStatus->toPlainText().split('\n').last();
    EXPECT_TRUE(saved.startsWith("File saved: ")) << saved.toStdString();
    EXPECT_TRUE(saved.contains(QString::fromStdString(Store()).section('/', -1))) << saved.toStdString();
    EXPECT_EQ(main.statusBar()->currentMessage(), saved);
    EXPECT_FALSE(main.UnsavedRawImage);
    const int channels = main.NumPMTChannels;
    EXPECT_EQ(Shape(Store()), QJsonArray({channels, 3, kStoreHeight, kStoreWidth}));
    for (int channel = 0; channel < channels; ++channel)
        for (int section = 0; section < 3; ++section)
            EXPECT_EQ(ChunkPicture(Store(), channel, section),
                      KnownPicture(kStoreWidth, kStoreHeight, channel, section))
                << "channel " << channel << " section " << section;
    // The display range is the window's contrast at the time.
    QFile attributes(QString::fromStdString(Store() + "/.zattrs"));
    ASSERT_TRUE(attributes.open(QIODevice::ReadOnly));
    const QJsonObject window = QJsonDocument::fromJson(attributes.readAll())
                                   .object()["omero"]
                                   .toObject()["channels"]
                                   .toArray()[1]
                                   .toObject()["window"]
                                   .toObject();
    EXPECT_EQ(window["start"].toDouble(), 120);
    EXPECT_EQ(window["end"].toDouble(), 3400);
}

TEST_F(StoreExport, AnExistingStoreIsReplacedOnlyWhenTheUserAgrees)
{
    SaveAs(Store());
    // Two sections in place of three let the shape tell which data the store holds: 3 after a
    // "no", 2 after a "yes".
    FillRawStore(Main(), kStoreWidth, kStoreHeight, 2);
    prompts_.QueueAnswer(false);
    SaveAs(Store());
    EXPECT_EQ(Shape(Store())[1].toInt(), 3);
    prompts_.QueueAnswer(true);
    SaveAs(Store());
    EXPECT_EQ(Shape(Store())[1].toInt(), 2);
    // Three saves raise two questions, since the first one finds no store in its way.
    EXPECT_EQ(prompts_.Questions().size(), 2);
}

// The dialog offers both layouts; the one chosen is the settings' from then on,
// and a name typed under another type keeps it.
TEST_F(StoreExport, TheLayoutChosenInTheDialogIsWrittenAndRemembered)
{
    const struct {
        const char* type;
        int version;
    } saves[] = {{"OME-Zarr stores, Zarr 3 / NGFF 0.5 with shards (*.ome.zarr)", 3},
                 {"All files (*)", 3},
                 {"OME-Zarr stores, Zarr 2 / NGFF 0.4 (*.ome.zarr)", 2}};
    for (const auto& save : saves) {
        SCOPED_TRACE(save.type);
        prompts_.QueueAnswer(true);
        prompts_.QueueFileType(save.type);
        SaveAs(Store());
        EXPECT_EQ(Main().CurrentSettings().ZarrVersion, save.version);
        kestrava::OmeZarrReader reader;
        std::string error;
        ASSERT_TRUE(reader.Open(Store(), error)) << error;
        EXPECT_EQ(reader.ZarrVersion(), save.version);
        EXPECT_EQ(reader.Array().Shard.empty(), save.version == 2);
        EXPECT_TRUE(reader.CheckChunks(5).empty());
        std::vector<std::int16_t> picture(std::size_t(kStoreWidth) * kStoreHeight);
        ASSERT_TRUE(reader.ReadFrame(1, picture.data(), error)) << error; // channel 0, section 1
        EXPECT_EQ(picture, KnownPicture(kStoreWidth, kStoreHeight, 0, 1));
    }
}
