// The files of one export are replaced as a set: when one channel's file
// cannot be written, the files of the earlier export all stay as they were.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "core/RawSectionStore.h"
#include "core/SectionExport.h"

namespace {

QByteArray Content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteContent(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A raw section file of one 4 x 3 section holding one channel only.
std::string OneChannelRawFile(const QTemporaryDir& folder)
{
    const std::string raw = folder.filePath("kestrava.raw").toStdString();
    RawSectionHeader header;
    header.NumSections = 1;
    header.NumPMTChannels = 1;
    header.FrameWidth = 4;
    header.FrameHeight = 3;
    header.ScanArea[0] = {0, 100, 0, 75, 100, 75};
    const std::vector<std::int16_t> pixels(12, 1000);
    const std::int16_t* images[] = {pixels.data()};
    std::string error;
    EXPECT_TRUE(SaveRawImage(raw, 0, header, images, error)) << error;
    return raw;
}

} // namespace

TEST(SectionExportSet, AChannelThatFailsLeavesEveryFileOfTheEarlierExport)
{
    QTemporaryDir folder;
    const QString old0 = folder.filePath("x.PMT0.ome.tif"), old1 = folder.filePath("x.PMT1.ome.tif");
    WriteContent(old0, "earlier PMT0");
    WriteContent(old1, "earlier PMT1");

    SectionExportJob job;
    job.RawFileName = OneChannelRawFile(folder);
    job.BaseName = folder.filePath("x.tif").toStdString();
    job.Layout = {{"PMT0", "PMT1"}, 1, true}; // PMT1 is not in the stored scan: its file fails
    std::string error;
    EXPECT_FALSE(ExportSections(job, error));
    EXPECT_NE(error.find("PMT1"), std::string::npos) << error;
    EXPECT_EQ(Content(old0), "earlier PMT0"); // not replaced while its partner failed
    EXPECT_EQ(Content(old1), "earlier PMT1");
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")).isEmpty());

    job.Layout = {{"PMT0"}, 1, true};
    EXPECT_TRUE(ExportSections(job, error)) << error;
    EXPECT_TRUE(Content(old0).startsWith("II")) << "replaced by the complete new file";
}
