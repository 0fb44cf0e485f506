// Reading OME-XML tolerantly: a document from any writer, or a damaged one,
// gives what it holds that makes sense for the pages; the rest is named in
// one line and ignored.
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <tuple>

#include "files/OmeXml.h"

namespace kestrava {

namespace {

// Micrometres per unit of an OME length unit; 0 for a unit that is not a length we know.
double MicronsPer(const QString& unit)
{
    // A missing unit reads as micrometres, the default of OME. The micro sign is built from its
    // code point, so the encoding of the source text does not matter.
    if (unit.isEmpty() || unit == QString(QChar(0x00B5)) + "m" || unit == "um" || unit == "micron") return 1.0;
    if (unit == "nm") return 1e-3;
    if (unit == "mm") return 1e3;
    return 0.0;
}

// Gathers a document into the ImageMetadata it is given, which must outlive it. Read comes first
// and keeps the TiffData and Plane elements aside, because pages can be placed only once the sizes
// are known and checked. After that ParseOmeXml takes the path of one file's pages
// (KeepOwnTiffData, PlacePages, KeepOwnPlanes), and ParseOmeDataset the path of a whole set
// (PlaceDatasetPlanes).
class OmeReader {
public:
    OmeReader(const std::string& text, ImageMetadata& m) : xml_(QByteArray::fromStdString(text)), m_(m) {}

    // Takes the document in one forward pass. The result tells whether an OME element was met, not
    // whether the document was whole: after a break, what came before it is kept and the break is
    // noted.
    bool Read()
    {
        bool sawOme = false;
        while (!xml_.atEnd()) {
            const QXmlStreamReader::TokenType token = xml_.readNext();
            // The end tags close the scope in which a UUID belongs to a TiffData and an
            // AnnotationRef to a channel; outside it the same elements are passed over.
            if (token == QXmlStreamReader::EndElement && xml_.name() == u"TiffData") insideTiffData_ = false;
            if (token == QXmlStreamReader::EndElement && xml_.name() == u"Channel") insideChannel_ = -1;
            if (token != QXmlStreamReader::StartElement) continue;
            const QStringView name = xml_.name();
            if (name == u"OME") {
                sawOme = true;
                m_.Creator = Text("Creator");
                ownUuid_ = Text("UUID");
            } else if (name == u"UUID" && insideTiffData_) {
                // The attribute is read first, as readElementText moves the reader on to the end
                // tag, where the start tag's attributes are gone.
                tiffData_.back().FileName = Text("FileName");
                tiffData_.back().Uuid = xml_.readElementText().trimmed().toStdString();
            } else if (name == u"Image") {
                m_.Name = Text("Name");
            } else if (name == u"Pixels") {
                ReadPixels();
            } else if (name == u"Channel") {
                ReadChannel();
            } else if (name == u"AnnotationRef" && insideChannel_ >= 0) {
                // Remembers which channel an annotation belongs to, so that its M entries, met
                // later in the document, can be sent there.
                channelOfAnnotation_[Text("ID")] = insideChannel_;
            } else if (name == u"MapAnnotation") {
                annotation_ = Text("ID");
            } else if (name == u"TiffData") {
                ReadTiffData();
            } else if (name == u"Plane") {
                ReadPlane();
            } else if (name == u"Detector") {
                m_.Detectors.push_back(Text("Model"));
            } else if (name == u"AcquisitionDate") {
                m_.AcquisitionDate = xml_.readElementText().toStdString();
            } else if (name == u"StageLabel") {
                // A label whose name gives no position leaves the position as it was.
                const int position = PositionOfName(Text("Name"));
                if (position >= 0) m_.Position = position;
            } else if (name == u"M") {
                const std::string key = Text("K");
                const std::string value = xml_.readElementText().toStdString();
                // An annotation that no channel has referred to so far is the acquisition's; its
                // entries are kept in order, apart from the mark of a partial dataset.
                const auto channel = channelOfAnnotation_.find(annotation_);
                if (channel != channelOfAnnotation_.end())
                    TakeChannelSetting(std::size_t(channel->second), key, value);
                else if (key == kPartialAnnotation)
                    m_.Partial = value == "true";
                else
                    m_.Annotations.emplace_back(key, value);
            }
        }
        // An error before any OME element is not noted, since the text is then simply not OME-XML.
        if (xml_.hasError() && sawOme)
            Ignore("the document after line " + std::to_string(xml_.lineNumber()) + " (" +
                   xml_.errorString().toStdString() + ")");
        return sawOme;
    }

    // The planes in page order: as the TiffData elements map the pages, else
    // in the declared dimension order; each with its Plane element's place and
    // time when there is one.
    void PlacePages(int pageCount)
    {
        // A missing order is replaced silently, an unknown one with a note.
        if (!IsDimensionOrder(m_.DimensionOrder)) {
            if (!m_.DimensionOrder.empty()) Ignore("DimensionOrder \"" + m_.DimensionOrder + "\"");
            m_.DimensionOrder = "XYZCT";
        }
        // An index into this list is the plane number that the TiffData ranges below count in.
        const std::vector<ImagePlane> inOrder = PlanesInOrder(m_, m_.DimensionOrder);
        std::vector<ImagePlane> pages(static_cast<std::size_t>(std::max(pageCount, 0)));
        std::vector<bool> mapped(pages.size(), false);
        // With no TiffData the pages follow the declared order. Pages beyond the declared planes
        // stay unmapped, which leads to the fallback below without a note.
        if (tiffData_.empty()) {
            for (std::size_t k = 0; k < pages.size() && k < inOrder.size(); ++k)
                pages[k] = inOrder[k], mapped[k] = true;
        }
        std::vector<bool> used(inOrder.size(), false);
        bool outside = false, twice = false;
        for (const TiffDataEntry& t : tiffData_) {
            const long long start = PlaneIndexInOrder(inOrder, t.FirstZ, t.FirstC, t.FirstT);
            // Without a PlaneCount a lone TiffData covers the planes from its start to the end,
            // and one among several covers a single plane. With 12 planes, a lone entry starting
            // at plane 2 gives 12 - 2 = 10.
            const long long count = t.PlaneCount >= 0
                                        ? t.PlaneCount
                                        : (tiffData_.size() == 1 ? static_cast<long long>(inOrder.size()) - start : 1);
            for (long long n = 0; n < count; ++n) {
                const long long page = t.Ifd + n, plane = start + n;
                // The bounds are tested before the vectors are indexed. Leaving at the first bad
                // step also keeps a huge PlaneCount from running on past the pages.
                if (start < 0 || page >= pageCount || plane >= static_cast<long long>(inOrder.size())) {
                    outside = true;
                    break;
                }
                // Checked before the marks are set. Two entries that both name IFD 0 in a file of
                // two pages set this flag and also leave page 1 unmapped.
                if (mapped[std::size_t(page)] || used[std::size_t(plane)]) twice = true;
                pages[std::size_t(page)] = inOrder[std::size_t(plane)];
                mapped[std::size_t(page)] = used[std::size_t(plane)] = true;
            }
        }
        const bool unmapped = std::count(mapped.begin(), mapped.end(), false) > 0;
        if (outside) Ignore("TiffData that points outside the file's pages or planes");
        if (twice) Ignore("TiffData that maps a page, or a plane, twice");
        if (unmapped && !tiffData_.empty()) Ignore("pages that no TiffData maps");
        // A mapping that does not hold is dropped whole: the pages are then in the declared order.
        if (outside || twice || unmapped)
            for (std::size_t k = 0; k < pages.size(); ++k)
                pages[k] = k < inOrder.size() ? inOrder[k] : ImagePlane{.TheZ = int(k), .PlaceAndTimeKnown = false};
        // Places are looked up by Z, C and T, so this waits until each page has its final plane.
        for (ImagePlane& page : pages) TakePlace(page);
        m_.Planes = pages;
    }

    // With no entries left, PlacePages falls back to the declared order.
    void DropTiffData() { tiffData_.clear(); }

    // Only asks, and leaves the entries for PlaceDatasetPlanes, which needs those of the other
    // files too. When the OME element has no UUID, an entry that carries one counts as another
    // file's.
    bool KeepsPagesElsewhere() const
    {
        return std::any_of(tiffData_.begin(), tiffData_.end(),
                           [this](const TiffDataEntry& t) { return !t.Uuid.empty() && t.Uuid != ownUuid_; });
    }

    // A dataset spread over several files: some TiffData name another file.
    // This file's own pages are those its own UUID (or none) names.
    bool KeepOwnTiffData()
    {
        const auto elsewhere = [this](const TiffDataEntry& t) { return !t.Uuid.empty() && t.Uuid != ownUuid_; };
        // Asked before the erase, which removes the very entries it looks for.
        const bool spread = std::any_of(tiffData_.begin(), tiffData_.end(), elsewhere);
        tiffData_.erase(std::remove_if(tiffData_.begin(), tiffData_.end(), elsewhere), tiffData_.end());
        return spread;
    }

    // The file's own planes as a dataset of their own: each axis holds the
    // indices its pages name (a channel file of a dataset spread by channel
    // is one channel). False, with a note, when they do not make the pages.
    bool KeepOwnPlanes(int pageCount)
    {
        // Runs after PlacePages, as it works on the planes placed there, still numbered as in the
        // whole dataset.
        std::set<int> zs, cs, ts;
        for (const ImagePlane& p : m_.Planes) zs.insert(p.TheZ), cs.insert(p.TheC), ts.insert(p.TheT);
        // The pages must fill the whole box of their indices. Ten pages with ten Z, one C and one
        // T give 10 x 1 x 1 and pass; two pages at Z 0, C 0 and Z 1, C 1 give 2 x 2 x 1 = 4 and
        // are refused.
        if (static_cast<long long>(zs.size() * cs.size() * ts.size()) != pageCount) {
            Ignore("planes of a dataset spread over files that do not make this file's pages");
            return false;
        }
        // The place of an index among those in use, which the set keeps sorted: with channels 1
        // and 3, channel 3 becomes 1.
        const auto rank = [](const std::set<int>& values, int v) {
            return int(std::distance(values.begin(), values.find(v)));
        };
        std::vector<ImageChannel> channels;
        for (const int c : cs)
            channels.push_back(std::size_t(c) < m_.Channels.size() ? m_.Channels[std::size_t(c)]
                                                                   : ImageChannel{UnnamedChannel(c)});
        // The planes took their place and time under the old numbers in PlacePages; renumbering
        // them earlier would make that lookup miss.
        for (ImagePlane& p : m_.Planes) p.TheZ = rank(zs, p.TheZ), p.TheC = rank(cs, p.TheC), p.TheT = rank(ts, p.TheT);
        m_.SizeZ = int(zs.size());
        m_.SizeC = int(cs.size());
        m_.SizeT = int(ts.size());
        m_.Channels = channels;
        return true;
    }
    // Every plane of the sizes from the file (in Files, this one first) and
    // page that hold it. False, with the reason, unless the TiffData map each
    // plane exactly once to a named file.
    bool PlaceDatasetPlanes(std::string& why)
    {
        // Replaced without a note: a bad order alone does not refuse the set, as the TiffData
        // decide where the planes lie.
        if (!IsDimensionOrder(m_.DimensionOrder)) m_.DimensionOrder = "XYZCT";
        const std::vector<ImagePlane> inOrder = PlanesInOrder(m_, m_.DimensionOrder);
        std::vector<ImagePlane> planes(inOrder.size());
        std::vector<bool> used(inOrder.size(), false);
        // Index 0 stands for the described file, which is why FileIndex returns 0 for it and
        // searches the others from 1.
        m_.Files = {{"", ownUuid_}};
        for (const TiffDataEntry& t : tiffData_) {
            // Called for entries in document order, so Files lists the other files in the order
            // they are first named.
            const int file = FileIndex(t);
            if (file < 0) {
                why = "TiffData that name another file by UUID alone";
                return false;
            }
            const long long start = PlaneIndexInOrder(inOrder, t.FirstZ, t.FirstC, t.FirstT);
            // Without a PlaneCount an entry stands for one plane here, even when it is the only
            // one.
            const long long count = t.PlaneCount >= 0 ? t.PlaneCount : 1;
            for (long long n = 0; n < count; ++n) {
                // Tested at each step, so a range that runs over the end is refused at its first
                // plane outside.
                if (start < 0 || start + n >= static_cast<long long>(inOrder.size())) {
                    why = "TiffData that point outside the dataset's planes";
                    return false;
                }
                const std::size_t plane = std::size_t(start + n);
                if (used[plane]) {
                    why = "TiffData that map a plane twice";
                    return false;
                }
                used[plane] = true;
                planes[plane] = inOrder[plane];
                planes[plane].File = file;
                // Pages and planes advance together: IFD 4 with a PlaneCount of 3 from plane 6
                // puts planes 6, 7 and 8 on pages 4, 5 and 6. Whether the file has those pages is
                // not known here; OmeFileSet::Open checks it once the files are open.
                planes[plane].Ifd = int(t.Ifd + n);
            }
        }
        // With repeats refused above, no unused plane left means each is mapped exactly once.
        if (std::count(used.begin(), used.end(), false) > 0) {
            why = "planes that no TiffData maps";
            return false;
        }
        // The lookup changes neither File nor Ifd, so the mapping just made stays.
        for (ImagePlane& p : planes) TakePlace(p);
        m_.Planes = planes;
        m_.OwnFile = 0;
        return true;
    }

    void Ignore(const std::string& what) { ignored_.push_back(what); }
    const std::vector<std::string>& Ignored() const { return ignored_; }

private:
    // A page takes the place and time its Plane element gives. In a dataset
    // cut short, a plane with none was never taken.
    void TakePlace(ImagePlane& page) const
    {
        // The key is the plane's numbers as the document gives them, so this must run before any
        // renumbering.
        const auto found = placed_.find({page.TheZ, page.TheC, page.TheT});
        page.PlaceAndTimeKnown = found != placed_.end();
        // With a Plane element the page counts as acquired in any case; without one it does so
        // only if the dataset is not marked partial.
        page.Acquired = page.PlaceAndTimeKnown || !m_.Partial;
        if (!page.PlaceAndTimeKnown) return;
        const ImagePlane& p = found->second;
        page.PositionZMicrons = p.PositionZMicrons;
        page.DeltaTSeconds = p.DeltaTSeconds;
        page.PositionXMicrons = p.PositionXMicrons;
        page.PositionYMicrons = p.PositionYMicrons;
        page.StageXYKnown = p.StageXYKnown;
    }

    // Reads from the element the reader stands on. An absent attribute gives an empty string, the
    // same as an empty one.
    std::string Text(const char* attribute) const
    {
        return xml_.attributes().value(QLatin1String(attribute)).toString().toStdString();
    }

    // A number attribute; `fallback` (and a note) when absent or not a finite number.
    double Number(const char* attribute, double fallback, bool required = false)
    {
        const QXmlStreamAttributes attributes = xml_.attributes();
        if (!attributes.hasAttribute(QLatin1String(attribute))) {
            // An absent optional attribute is normal and leaves no note.
            if (required) Ignore(std::string("a missing ") + attribute);
            return fallback;
        }
        bool ok = false;
        const double value = attributes.value(QLatin1String(attribute)).toDouble(&ok);
        // The text can parse and still be infinite or not a number; such values are turned away
        // here, before any arithmetic uses them.
        if (ok && std::isfinite(value)) return value;
        Ignore(std::string(attribute) + " \"" + Text(attribute) + "\"");
        return fallback;
    }

    // A whole number from `lowest` to 10^9; anything else (a fraction, a value
    // past int) is noted and read as `lowest`, never converted out of range.
    int WholeNumber(const char* attribute, int lowest, bool required)
    {
        // The fallback is itself a valid result, so a missing attribute passes the test below and
        // is not noted a second time.
        const double value = Number(attribute, lowest, required);
        // The range is tested on the double, before the conversion to int. For a count, "2.5"
        // fails because its floor is 2, and "0" because it is below 1; both read as 1.
        if (value >= lowest && value <= 1e9 && value == std::floor(value)) return int(value);
        Ignore(std::string(attribute) + " \"" + Text(attribute) + "\"");
        return lowest;
    }

    // A size must be there and be at least 1, so a product of sizes is not zero whatever the
    // document says.
    int Count(const char* attribute) { return WholeNumber(attribute, 1, true); }
    // An index may be left out and then reads as 0 without a note.
    int Index(const char* attribute) { return WholeNumber(attribute, 0, false); }

    // The pixel size along one axis in micrometres, with 0 for unknown: 500 in "nm" gives 500 x
    // 0.001 = 0.5.
    double Length(const char* axis)
    {
        const std::string size = std::string("PhysicalSize") + axis;
        const double value = Number(size.c_str(), 0.0);
        // Leaves before the unit is looked at, so an unknown unit beside an absent size is not
        // noted.
        if (value == 0.0) return 0.0;
        const std::string unitAttribute = size + "Unit";
        const double scale = MicronsPer(xml_.attributes().value(QLatin1String(unitAttribute.c_str())).toString());
        // A size in a unit that cannot be converted is dropped, as keeping the bare number would
        // give a wrong scale.
        if (scale == 0.0 || value < 0) {
            Ignore(size + " in unit \"" + Text(unitAttribute.c_str()) + "\"");
            return 0.0;
        }
        return value * scale;
    }

    void ReadPixels()
    {
        m_.DimensionOrder = Text("DimensionOrder");
        m_.SizeX = Count("SizeX");
        m_.SizeY = Count("SizeY");
        m_.SizeZ = Count("SizeZ");
        m_.SizeC = Count("SizeC");
        m_.SizeT = Count("SizeT");
        m_.PhysicalSizeX = Length("X");
        m_.PhysicalSizeY = Length("Y");
        m_.PhysicalSizeZ = Length("Z");
        m_.TimeIncrementSeconds = Number("TimeIncrement", 0.0);
    }

    void ReadPlane()
    {
        ImagePlane p;
        p.TheZ = Index("TheZ");
        p.TheC = Index("TheC");
        p.TheT = Index("TheT");
        p.PositionZMicrons = Number("PositionZ", 0.0);
        p.DeltaTSeconds = Number("DeltaT", 0.0);
        const QXmlStreamAttributes attributes = xml_.attributes();
        // Half a stage position is of no use: X and Y count only when both are given.
        p.StageXYKnown = attributes.hasAttribute(QLatin1String("PositionX")) &&
                         attributes.hasAttribute(QLatin1String("PositionY"));
        if (p.StageXYKnown) {
            p.PositionXMicrons = Number("PositionX", 0.0);
            p.PositionYMicrons = Number("PositionY", 0.0);
        }
        // A later Plane element with the same Z, C and T replaces the earlier one.
        placed_[{p.TheZ, p.TheC, p.TheT}] = p;
    }

    void ReadChannel()
    {
        ImageChannel channel{.Name = Text("Name")};
        bool ok = false;
        const QString colour = xml_.attributes().value(QLatin1String("Color")).toString();
        // OME writes the colour as a signed decimal, so opaque colours with a strong red come as
        // negative numbers.
        const int rgba = colour.toInt(&ok);
        if (ok) {
            char hex[8];
            // The cast to unsigned comes before the shift, so that zeros move in from the left and
            // the alpha byte drops out: -16776961 is FF0000FF and gives "FF0000". At most 24 bits
            // remain, so six digits and the end mark fit the buffer.
            std::snprintf(hex, sizeof hex, "%06X", unsigned(uint32_t(rgba) >> 8));
            channel.Colour = hex;
        } else if (!colour.isEmpty()) {
            Ignore("Channel Color \"" + colour.toStdString() + "\"");
        }
        m_.Channels.push_back(channel);
        // An index rather than a pointer, as the vector may move its channels when the next one is
        // added.
        insideChannel_ = int(m_.Channels.size()) - 1;
    }

    // A channel's own annotation: its detector, input range and display range.
    void TakeChannelSetting(std::size_t c, const std::string& key, const std::string& value)
    {
        if (c >= m_.Channels.size()) return;
        ImageChannel& channel = m_.Channels[c];
        bool ok = false;
        const QString text = QString::fromStdString(value);
        if (key == kChannelDetector) channel.Detector = value;
        if (key == kChannelInputRange) channel.InputRangeVolts = text.toDouble(&ok);
        if (key == kChannelControlVolts) channel.ControlVolts = text.toDouble(&ok);
        if (key == kChannelDisplayRange) {
            // Both ends must be there: "0.5,4" gives 0.5 and 4, while "0.5" has one part and is
            // noted.
            const QStringList ends = text.split(',');
            bool lowOk = false, highOk = false;
            if (ends.size() == 2) {
                channel.DisplayMin = ends[0].toDouble(&lowOk);
                channel.DisplayMax = ends[1].toDouble(&highOk);
            }
            // One end may have been stored although the other failed, so DisplayMin and DisplayMax
            // mean something only when this flag is set.
            channel.HasDisplayRange = lowOk && highOk;
            if (!channel.HasDisplayRange) Ignore("a channel's DisplayRange \"" + value + "\"");
        }
    }

    void ReadTiffData()
    {
        TiffDataEntry t;
        t.Ifd = Index("IFD");
        t.FirstZ = Index("FirstZ");
        t.FirstC = Index("FirstC");
        t.FirstT = Index("FirstT");
        // An absent count must stay at -1 and not become 0: 0 maps no plane, while -1 lets the
        // placing methods choose a count.
        if (xml_.attributes().hasAttribute(QLatin1String("PlaneCount"))) t.PlaneCount = Index("PlaneCount");
        tiffData_.push_back(t);
        // The UUID that names another file is a child element, met after this returns; Read adds
        // it to the entry just pushed, which must therefore stay the last.
        insideTiffData_ = true;
    }

    // The plane's index in the list, or -1 when the list has no such plane; callers test for that
    // before they use the index.
    static long long PlaneIndexInOrder(const std::vector<ImagePlane>& planes, int z, int c, int t)
    {
        for (std::size_t k = 0; k < planes.size(); ++k)
            if (planes[k].TheZ == z && planes[k].TheC == c && planes[k].TheT == t) return static_cast<long long>(k);
        return -1;
    }

    // One TiffData element: a run of consecutive pages from Ifd that holds consecutive planes,
    // counted in dimension order from the first one named.
    struct TiffDataEntry {
        int Ifd = 0, FirstZ = 0, FirstC = 0, FirstT = 0;
        int PlaneCount = -1; // -1: not given
        std::string Uuid;    // of the file holding the pages; empty: this one
        std::string FileName;
    };

    // The file a TiffData's pages lie in: 0 for this one, else its place in
    // Files (added when new); -1 for another file with no name.
    int FileIndex(const TiffDataEntry& t)
    {
        if (t.Uuid.empty() || t.Uuid == ownUuid_) return 0;
        // The UUID is tried before the name is asked for, so a file's name is needed only in the
        // first entry that mentions it; later entries may give the UUID alone.
        for (std::size_t f = 1; f < m_.Files.size(); ++f)
            if (m_.Files[f].Uuid == t.Uuid) return int(f);
        if (t.FileName.empty()) return -1;
        m_.Files.push_back({t.FileName, t.Uuid});
        return int(m_.Files.size()) - 1;
    }

    bool insideTiffData_ = false;
    int insideChannel_ = -1;                      // the channel whose element is being read
    std::map<std::string, int> channelOfAnnotation_; // annotation ID -> the channel referring to it
    std::string annotation_;                      // the MapAnnotation being read
    // From the OME element; empty when it gives none.
    std::string ownUuid_;
    // In document order; entries of other files are included until KeepOwnTiffData removes them.
    std::vector<TiffDataEntry> tiffData_;
    std::map<std::tuple<int, int, int>, ImagePlane> placed_; // Plane elements by Z, C, T

    QXmlStreamReader xml_;
    ImageMetadata& m_;
    // Notes in the order they arose; ParseOmeXml joins them into its one line.
    std::vector<std::string> ignored_;
};

// Joins the notes with "; " between them; no notes give an empty text, which tells the caller that
// nothing was ignored.
std::string JoinedNotes(const std::vector<std::string>& parts)
{
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "; ") + part;
    return text;
}

} // namespace

bool ParseOmeXml(const std::string& text, int pageWidth, int pageHeight, int pageCount, ImageMetadata& metadata,
                 std::string& ignored)
{
    // Filled apart from the caller's metadata, which stays untouched when the text is not OME-XML.
    ImageMetadata read;
    OmeReader reader(text, read);
    ignored.clear();
    if (!reader.Read()) return false;
    // The pages are the truth: sizes that disagree with them are dropped.
    if (read.SizeX != pageWidth || read.SizeY != pageHeight) {
        reader.Ignore("SizeX/SizeY " + std::to_string(read.SizeX) + " x " + std::to_string(read.SizeY) +
                      " (the pages are " + std::to_string(pageWidth) + " x " + std::to_string(pageHeight) + ")");
        read.SizeX = pageWidth;
        read.SizeY = pageHeight;
    }
    const long long planes = 1LL * read.SizeZ * read.SizeC * read.SizeT;
    // Must come before PlacePages: an IFD in another file's entry counts that file's pages and
    // would be taken for a page here.
    const bool spread = reader.KeepOwnTiffData();
    // In a spread dataset the sizes describe the whole set, so a different count is expected: 10 Z
    // in 3 channels are 30 planes, while a channel file has 10 pages.
    if (planes != pageCount && !spread) {
        reader.Ignore("SizeZ/C/T for " + std::to_string(planes) + " planes (the file has " + std::to_string(pageCount) +
                      " pages)");
        // With sizes that do not fit, the pages are read as one stack along Z.
        read.SizeZ = pageCount;
        read.SizeC = read.SizeT = 1;
    }
    // A mapping made for other sizes says nothing of these pages.
    if (planes != pageCount && !spread) reader.DropTiffData();
    // Comes after the sizes are corrected, because the plane list is built from them.
    reader.PlacePages(pageCount);
    if (spread && !reader.KeepOwnPlanes(pageCount)) {
        read.SizeZ = pageCount;
        read.SizeC = read.SizeT = 1;
        // The planes are made anew for the plain stack, so the ones that did not fit leave nothing
        // behind.
        read.Planes = PlanesInOrder(read, "XYZCT");
    }
    // These two steps work on the finished record, once sizes, channels and planes agree with the
    // pages.
    SignZStepByPlanes(read);
    TakeRowIntervalFromAnnotations(read);
    // Collected last, so that the notes of the placing steps are in it too.
    ignored = JoinedNotes(reader.Ignored());
    metadata = std::move(read);
    return true;
}

bool ParseOmeDataset(const std::string& text, int pageWidth, int pageHeight, ImageMetadata& dataset, std::string& why)
{
    ImageMetadata read;
    OmeReader reader(text, read);
    why.clear();
    // Leaves the reason empty, by which OmeFileSet::Open tells an ordinary file from a set that
    // cannot be read.
    if (!reader.Read() || !reader.KeepsPagesElsewhere()) return false;
    // A wrong size is a refusal here, not a correction as in ParseOmeXml: the caller can still
    // read the file by itself.
    if (read.SizeX != pageWidth || read.SizeY != pageHeight) {
        why = "SizeX/SizeY that are not the pages'";
        return false;
    }
    if (!reader.PlaceDatasetPlanes(why)) return false;
    // One channel per index of the C axis: missing ones are added and named below, surplus ones
    // are cut off.
    if (read.Channels.size() != std::size_t(read.SizeC)) read.Channels.resize(std::size_t(read.SizeC));
    for (std::size_t c = 0; c < read.Channels.size(); ++c)
        if (read.Channels[c].Name.empty()) read.Channels[c].Name = UnnamedChannel(int(c));
    SignZStepByPlanes(read);
    TakeRowIntervalFromAnnotations(read);
    // The caller's dataset changes only on success.
    dataset = std::move(read);
    return true;
}

} // namespace kestrava
