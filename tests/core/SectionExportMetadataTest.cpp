// The export's metadata, read back by independent readers: libtiff for the
// tags and the pages, Qt's DOM parser for the OME-XML document.
#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <functional>
#include <QTemporaryDir>
#include <tiffio.h>

#include "core/RawSectionStore.h"
#include "core/SectionExport.h"

namespace {

constexpr int kWidth = 50, kHeight = 10;

// Position and time grow with the section, so a record attached to the wrong plane shows: section
// 0 lies at 40 um and 0 s, section 2 at 45 um and 1.5 s. The channels skip PMT1, so a name made up
// from the channel's index would not match either.
AcquisitionRecord Record(const std::string& mode, int section)
{
    AcquisitionRecord r;
    r.PixelSizeXMicrons = 0.792;
    r.PixelSizeYMicrons = 3.96; // a fast frame: rows five columns apart
    r.ZStepMicrons = 2.5;
    r.ZPositionMicrons = 40.0 + 2.5 * section;
    r.LineSeconds = 0.002;
    r.StartTime = "2026-12-15T10:00:00.000Z";
    r.SecondsSinceStart = 0.75 * section;
    r.Mode = mode;
    r.Channels = {{"PMT0", 10, 0, 0.5}, {"PMT2", 5, 1, 0.6}};
    return r;
}

// What one TIFF directory says, copied out so that it outlives the open file. hasDescription tells
// a missing tag from an empty one.
struct Page {
    std::string description;
    bool hasDescription = false;
    float xResolution = 0, yResolution = 0;
    uint16_t unit = 0;
};

std::vector<Page> ReadPages(const std::string& path)
{
    std::vector<Page> pages;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    // A file that cannot be opened gives no pages, which the callers' checks of the page count
    // turn into a failure.
    if (tif == nullptr) return pages;
    // TIFFOpen has already read the first directory, so the body runs once before
    // TIFFReadDirectory moves on; that returns 0 after the last page.
    do {
        Page page;
        char* text = nullptr;
        page.hasDescription = TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) == 1;
        // The text belongs to libtiff, hence the copy into the page before the next directory is
        // read.
        if (text) page.description = text;
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &page.xResolution);
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &page.yResolution);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &page.unit);
        pages.push_back(page);
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    return pages;
}

// Writes a raw file section by section, exports it and hands back the names of the files. A test
// sets adjustRecord_ or damageRaw_ before it calls Export, and reads warnings_ after. Each call
// uses the same raw and base names, so a test that exports more than once has to read one result
// before it asks for the next.
class SectionExportMetadata : public ::testing::Test {
protected:
    // A 2-channel stack of `sections` whose records say `mode`, exported.
    std::vector<std::string> Export(const std::string& mode, int sections, bool multiPage)
    {
        const std::string raw = folder_.filePath("kestrava.raw").toStdString();
        RawSectionHeader header;
        header.NumPMTChannels = 2;
        header.FrameWidth = kWidth;
        header.FrameHeight = kHeight;
        // 39.6 um over 50 columns is 0.792 and over 10 rows 3.96, the pixel sizes that Record
        // states, so header and records agree.
        header.ScanArea[0] = {0, 39.6, 0, 39.6, 39.6, 39.6};
        header.ZStep = 2.5;
        std::vector<int16_t> pixels(kWidth * kHeight, 7);
        // Both channels share one buffer of equal pixels, as these tests look at the metadata
        // alone.
        const std::vector<const int16_t*> images{pixels.data(), pixels.data()};
        for (int k = 0; k < sections; ++k) {
            // The header counts the sections saved so far, this one included, so it grows with
            // each save.
            header.NumSections = k + 1;
            std::string error;
            AcquisitionRecord record = Record(mode, k);
            if (adjustRecord_) adjustRecord_(record, k);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
            // method returns one.
            EXPECT_TRUE(SaveRawImage(raw, k, header, images, record, error)) << error;
        }
        // Runs once all sections are on disk and before the export opens the file.
        if (damageRaw_) damageRaw_(raw);
        SectionExportJob job;
        job.Warning = [this](const std::string& line) { warnings_.push_back(line); };
        job.RawFileName = raw;
        job.BaseName = folder_.filePath("x.tif").toStdString();
        job.Layout = {{"PMT0", "PMT2"}, sections, multiPage};
        std::string error;
        EXPECT_TRUE(ExportSections(job, error)) << error;
        // The names are worked out from the same base name and layout as the job, not listed from
        // the folder; a file that was not written shows up only when it is read.
        return ExportFiles(job.BaseName, job.Layout);
    }

    QTemporaryDir folder_;
    std::function<void(AcquisitionRecord&, int section)> adjustRecord_; // what a test adds to each record
    std::function<void(const std::string& raw)> damageRaw_;             // what a test breaks before the export
    std::vector<std::string> warnings_;
};

QDomElement Pixels(const QDomDocument& document)
{
    return document.documentElement().firstChildElement("Image").firstChildElement("Pixels");
}

QDomDocument Parsed(const std::string& text)
{
    QDomDocument document;
    // The second argument turns on namespace processing, without which namespaceURI() would have
    // nothing to return.
    EXPECT_TRUE(document.setContent(QByteArray::fromStdString(text), true)) << text;
    return document;
}

} // namespace

TEST_F(SectionExportMetadata, OmeTiffCarriesItsDocumentInTheFirstPageAlone)
{
    const std::vector<std::string> files = Export("xyz", 3, true);
    ASSERT_EQ(files.size(), 2u);
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(files[channel]);
        const std::vector<Page> pages = ReadPages(files[channel]);
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_FALSE(pages[1].hasDescription);
        EXPECT_FALSE(pages[2].hasDescription);
        const QDomDocument document = Parsed(pages[0].description);
        EXPECT_EQ(document.documentElement().namespaceURI(), "http://www.openmicroscopy.org/Schemas/OME/2016-06");
        const QDomElement pixels = Pixels(document);
        EXPECT_EQ(pixels.attribute("Type"), "uint16");
        EXPECT_EQ(pixels.attribute("SizeX"), QString::number(kWidth));
        EXPECT_EQ(pixels.attribute("SizeY"), QString::number(kHeight));
        EXPECT_EQ(pixels.attribute("SizeZ"), "3");
        EXPECT_EQ(pixels.attribute("SizeC"), "2"); // the channel files are one dataset
        EXPECT_DOUBLE_EQ(pixels.attribute("PhysicalSizeX").toDouble(), 0.792);
        EXPECT_DOUBLE_EQ(pixels.attribute("PhysicalSizeY").toDouble(), 3.96);
        EXPECT_DOUBLE_EQ(pixels.attribute("PhysicalSizeZ").toDouble(), 2.5);
        // The micro sign U+00B5, not the Greek letter mu U+03BC that looks the same.
        EXPECT_EQ(pixels.attribute("PhysicalSizeXUnit"), QString(QChar(0x00B5)) + "m");
        EXPECT_EQ(pixels.firstChildElement("Channel").attribute("Name"), "PMT0");
        EXPECT_EQ(pixels.lastChildElement("Channel").attribute("Name"), "PMT2");
        // Every page of both files, each named by its file and that file's UUID.
        const QDomNodeList mapped = pixels.elementsByTagName("TiffData");
        // Two channels of three sections. Entries 0 to 2 belong to the first file and 3 to 5 to
        // the second, whichever of the two files holds the document.
        ASSERT_EQ(mapped.size(), 6);
        const QString own = document.documentElement().attribute("UUID");
        EXPECT_TRUE(own.startsWith("urn:uuid:")) << own.toStdString();
        for (int k = 0; k < 6; ++k) {
            const QDomElement uuid = mapped.at(k).firstChildElement("UUID");
            EXPECT_EQ(uuid.attribute("FileName"), QString::fromStdString(NameOf(files[std::size_t(k / 3)])));
            // The UUID equals the document's own just for the entries of the file being read: in
            // the second file (channel 1) those are k = 3, 4 and 5.
            EXPECT_EQ(uuid.text() == own, k / 3 == channel);
        }
        const QDomNodeList planes = pixels.elementsByTagName("Plane");
        ASSERT_EQ(planes.size(), 6);
        // Planes run through the sections of one channel before the next: k = 4 is channel 1,
        // section 1, at 42.5 um and 0.75 s.
        for (int k = 0; k < 6; ++k) {
            const QDomElement plane = planes.at(k).toElement();
            EXPECT_EQ(plane.attribute("TheC"), QString::number(k / 3));
            EXPECT_EQ(plane.attribute("TheZ"), QString::number(k % 3));
            EXPECT_DOUBLE_EQ(plane.attribute("PositionZ").toDouble(), 40.0 + 2.5 * (k % 3));
            EXPECT_DOUBLE_EQ(plane.attribute("DeltaT").toDouble(), 0.75 * (k % 3));
        }
        const QDomElement instrument = document.documentElement().firstChildElement("Instrument");
        EXPECT_EQ(instrument.firstChildElement("Detector").attribute("Type"), "PMT");
        EXPECT_FALSE(document.documentElement().firstChildElement("StructuredAnnotations").isNull());
    }
}

// A damaged record is named once, and its section exported with the record
// its header implies; the other sections keep theirs.
TEST_F(SectionExportMetadata, DamagedRecordIsNamedAndItsSectionExportedFromTheHeader)
{
    damageRaw_ = [](const std::string& raw) {
        QFile file(QString::fromStdString(raw));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Every record holds the same start time, so its second occurrence lies in the record of
        // the second section. Swapping one character keeps the file's length and the place of all
        // that follows.
        const qsizetype first = bytes.indexOf("2026-12-15T10"), second = bytes.indexOf("2026-12-15T10", first + 1);
        ASSERT_GT(second, first);
        bytes[second] = 'X';
        file.seek(0);
        file.write(bytes);
    };
    const std::vector<std::string> files = Export("xyz", 3, true);
    // One warning, although the section goes into the files of both channels. The message counts
    // sections from 1, so index 1 is section 2.
    ASSERT_EQ(warnings_.size(), 1u);
    EXPECT_NE(warnings_[0].find("the record of section 2 is damaged; section 2 is exported with the record its header"),
              std::string::npos)
        << warnings_[0];
    const QDomElement pixels = Pixels(Parsed(ReadPages(files[0])[0].description));
    const QDomNodeList planes = pixels.elementsByTagName("Plane");
    ASSERT_EQ(planes.size(), 6);
    // Planes 0 to 2 are those of the first channel, so index 2 is the third section: 40 + 2 * 2.5
    // = 45.
    EXPECT_DOUBLE_EQ(planes.at(2).toElement().attribute("PositionZ").toDouble(), 45.0) << "section 3 keeps its record";
    EXPECT_NE(planes.at(1).toElement().attribute("PositionZ").toDouble(), 42.5) << "section 2's is derived";
}

TEST_F(SectionExportMetadata, FilePerSectionDescribesItsOwnPlane)
{
    const std::vector<std::string> files = Export("xyz", 3, false);
    ASSERT_EQ(files.size(), 6u);
    for (int k = 0; k < 3; ++k) {
        // The files are ordered by channel and then by section, so 3 + k picks section k of PMT2.
        const std::vector<Page> pages = ReadPages(files[3 + k]);
        ASSERT_EQ(pages.size(), 1u);
        const QDomElement pixels = Pixels(Parsed(pages[0].description));
        // Each file describes itself as a dataset of one section and starts with its own channel,
        // unlike the multi-page files, which describe the whole stack.
        EXPECT_EQ(pixels.attribute("SizeZ"), "1");
        EXPECT_EQ(pixels.firstChildElement("Channel").attribute("Name"), "PMT2");
        EXPECT_DOUBLE_EQ(pixels.firstChildElement("Plane").attribute("PositionZ").toDouble(), 40.0 + 2.5 * k);
    }
}

// Centimetre tags from the real row pitch; an XT image's rows are time and
// claim no length, an XZ image's rows are Z steps.
TEST_F(SectionExportMetadata, ResolutionTagsFollowWhatTheRowsAre)
{
    struct Case {
        const char* mode;
        bool hasY;
        double rowMicrons;
    };
    // A row is 3.96 um of the frame in xyz, but one Z step of 2.5 um in xz, whose record still
    // says 3.96 for the pixel's height; taking that unchanged would fail here.
    for (const Case& c : {Case{"xyz", true, 3.96}, Case{"xt", false, 0}, Case{"xz", true, 2.5}}) {
        SCOPED_TRACE(c.mode);
        const std::vector<Page> pages = ReadPages(Export(c.mode, 1, true).front());
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(pages[0].unit, RESUNIT_CENTIMETER);
        // Rationals of near-whole values are whole: 1e-4 relative.
        EXPECT_NEAR(pages[0].xResolution, 1e4 / 0.792, 1e-4 * 1e4 / 0.792);
        // libtiff reports a missing YResolution as 0.
        if (c.hasY)
            EXPECT_NEAR(pages[0].yResolution, 1e4 / c.rowMicrons, 1e-4 * 1e4 / c.rowMicrons);
        else
            EXPECT_EQ(pages[0].yResolution, 0.0f);
        const QDomElement pixels = Pixels(Parsed(pages[0].description));
        EXPECT_EQ(pixels.hasAttribute("PhysicalSizeY"), c.hasY);
        if (c.hasY) {
            EXPECT_DOUBLE_EQ(pixels.attribute("PhysicalSizeY").toDouble(), c.rowMicrons);
        }
    }
}

TEST_F(SectionExportMetadata, TriggeredStackCarriesEachSectionsStartAndItsLinePeriodsInBoardSamples)
{
    adjustRecord_ = [](AcquisitionRecord& r, int section) {
        r.StartTrigger = "PFI0 rising";
        // Sections 0 and 1 start at samples 0 and 1000; the -1 of the last has to come out as the
        // word unknown, which gives the list "0,1000,unknown" looked for below.
        r.BoardSamplesSinceTrigger = section < 2 ? 1000.0 * section : -1; // the last started by the program
        r.BoardSamplesPerFrame = 1000;
        r.BoardSamplesPerLine = 40;
        r.RowLineStep = 2;
    };
    const std::vector<std::string> files = Export("xyz", 3, true);
    ASSERT_FALSE(files.empty());
    const std::string document = ReadPages(files[0]).at(0).description;
    EXPECT_NE(document.find("PFI0 rising"), std::string::npos) << document;
    EXPECT_NE(document.find("SectionStartSamplesSinceTrigger"), std::string::npos) << document;
    EXPECT_NE(document.find("0,1000,unknown"), std::string::npos) << document;
    // The frame and line periods that place every frame and line of a section.
    for (const char* period : {"SamplesPerFrame", "SamplesPerLine", "RowLineStep"})
        EXPECT_NE(document.find(period), std::string::npos) << period << ": " << document;
}
