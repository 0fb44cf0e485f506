/*
 * Converts between a dataset's sizes, its page list and the names and units that describe them.
 * PlanesInOrder expands a dimension order into pages, and OrderOfPlanes goes the other way by
 * generating candidate orders and comparing them with the pages present, after PageOfEveryPlane
 * has shown that these cover the sizes exactly. Two further functions correct the metadata in
 * place from its planes or annotations, so they need those filled in first. Input that does not
 * fit yields an empty result or -1, or leaves the metadata as it was.
 */
#include "files/ImageMetadata.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace kestrava {

namespace {

// The size of a dimension by its letter.
int SizeOf(const ImageMetadata& m, char axis) { return axis == 'Z' ? m.SizeZ : axis == 'C' ? m.SizeC : m.SizeT; }

} // namespace

std::string UnnamedChannel(int channel) { return "channel " + std::to_string(channel + 1); }

std::string ColourHex(const std::string& text)
{
    if (text.size() != 6) return {};
    std::string hex;
    for (const char c : text) {
        // The cast matters because the character functions are undefined for negative values,
        // which a plain char above 127 can have.
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += char(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex;
}

std::vector<DatasetAxis> AxesOf(const ImageMetadata& m)
{
    // Tests against zero rather than for a positive step, so a downward stack's negative Z step
    // still gets its unit.
    const auto length = [](double step) { return step != 0.0 ? std::string("micrometer") : std::string(); };
    const bool rowsAreTime = m.RowIntervalSeconds > 0;
    return {{'t', m.SizeT, m.SizeT > 1 || m.TimeIncrementSeconds > 0 ? "second" : "", m.TimeIncrementSeconds},
            {'c', m.SizeC, "", 0.0},
            {'z', m.SizeZ, length(m.PhysicalSizeZ), m.PhysicalSizeZ},
            {'y', m.SizeY, rowsAreTime ? "second" : length(m.PhysicalSizeY),
             rowsAreTime ? m.RowIntervalSeconds : m.PhysicalSizeY},
            {'x', m.SizeX, length(m.PhysicalSizeX), m.PhysicalSizeX}};
}

std::string PositionName(int position) { return "Position " + std::to_string(position + 1); }

int PositionOfName(const std::string& name)
{
    static const std::string prefix = "Position ";
    // At most nine digits are accepted, so the number built below stays within an int.
    if (name.rfind(prefix, 0) != 0 || name.size() == prefix.size() || name.size() > prefix.size() + 9) return -1;
    int number = 0;
    for (std::size_t k = prefix.size(); k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') return -1;
        number = number * 10 + (name[k] - '0');
    }
    // Names count from 1 and positions from 0: "Position 3" gives 2, while "Position 0" gives -1.
    return number >= 1 ? number - 1 : -1;
}

bool IsDimensionOrder(const std::string& order)
{
    if (order.size() != 5 || order.compare(0, 2, "XY") != 0) return false;
    std::string rest = order.substr(2);
    std::sort(rest.begin(), rest.end());
    return rest == "CTZ";
}

std::vector<ImagePlane> PlanesInOrder(const ImageMetadata& m, const std::string& order)
{
    // An order that is not valid falls back to Z fastest, then C, then T.
    const std::string axes = IsDimensionOrder(order) ? order.substr(2) : "ZCT";
    std::vector<ImagePlane> planes;
    const int sizes[3] = {SizeOf(m, axes[0]), SizeOf(m, axes[1]), SizeOf(m, axes[2])};
    for (int slow = 0; slow < sizes[2]; ++slow)
        for (int middle = 0; middle < sizes[1]; ++middle)
            for (int fast = 0; fast < sizes[0]; ++fast) {
                ImagePlane p{.PlaceAndTimeKnown = false};
                const std::array<int, 3> at = {fast, middle, slow};
                // Sends each counter to the field its axis letter names: for "XYCZT" the fast
                // counter becomes TheC, the middle one TheZ and the slow one TheT.
                for (int k = 0; k < 3; ++k) (axes[k] == 'Z' ? p.TheZ : axes[k] == 'C' ? p.TheC : p.TheT) = at[k];
                planes.push_back(p);
            }
    return planes;
}

std::vector<int> PageOfEveryPlane(const ImageMetadata& m)
{
    const long long count = 1LL * m.SizeZ * m.SizeC * m.SizeT;
    // With the count equal to the product of the sizes, planes that are in range and never
    // repeated must fill every slot, so no -1 is left at the end.
    if (m.SizeZ < 1 || m.SizeC < 1 || m.SizeT < 1 || count != static_cast<long long>(m.Planes.size())) return {};
    std::vector<int> pages(static_cast<std::size_t>(count), -1);
    for (std::size_t page = 0; page < m.Planes.size(); ++page) {
        const ImagePlane& p = m.Planes[page];
        if (p.TheZ < 0 || p.TheZ >= m.SizeZ || p.TheC < 0 || p.TheC >= m.SizeC || p.TheT < 0 || p.TheT >= m.SizeT)
            return {};
        // With SizeZ 3 and SizeC 2, the plane z 1, c 1, t 1 lands at (1 * 2 + 1) * 3 + 1 = 10.
        int& slot = pages[static_cast<std::size_t>((p.TheT * m.SizeC + p.TheC) * m.SizeZ + p.TheZ)];
        if (slot >= 0) return {}; // one plane named twice
        slot = int(page);
    }
    return pages;
}

std::string OrderOfPlanes(const ImageMetadata& m)
{
    if (PageOfEveryPlane(m).empty()) return {};
    // The declared order first: with sizes of 1, several orders fit the same pages.
    std::vector<std::string> orders = {m.DimensionOrder};
    for (const char* order : {"XYZCT", "XYCZT", "XYZTC", "XYCTZ", "XYTZC", "XYTCZ"}) orders.push_back(order);
    for (const std::string& order : orders) {
        if (!IsDimensionOrder(order)) continue;
        const std::vector<ImagePlane> expected = PlanesInOrder(m, order);
        // This form of std::equal does not check the second range's length; the coverage check
        // above guarantees both hold the same number of planes.
        const bool same =
            std::equal(expected.begin(), expected.end(), m.Planes.begin(), [](const auto& a, const auto& b) {
                return a.TheZ == b.TheZ && a.TheC == b.TheC && a.TheT == b.TheT;
            });
        if (same) return order;
    }
    return {};
}

void TakeRowIntervalFromAnnotations(ImageMetadata& m)
{
    std::string rowAxis, lineTime;
    for (const auto& [key, value] : m.Annotations) {
        if (key == "RowAxis") rowAxis = value;
        if (key == "LineSeconds" || key == "LineTime_s") lineTime = value; // the latter in older files
    }
    if (rowAxis != "t" || lineTime.empty()) return;
    char* end = nullptr;
    const double seconds = std::strtod(lineTime.c_str(), &end);
    // The whole text must be one finite positive number: "0.002" is taken, "0.002 s" and "inf" are
    // not.
    if (end != lineTime.c_str() && *end == '\0' && std::isfinite(seconds) && seconds > 0)
        m.RowIntervalSeconds = seconds;
}

void SignZStepByPlanes(ImageMetadata& m)
{
    const ImagePlane* first = nullptr;
    const ImagePlane* second = nullptr;
    for (const ImagePlane& p : m.Planes) {
        // Staying within one channel and time point means the two places compared differ only in
        // section.
        if (!p.PlaceAndTimeKnown || p.TheC != 0 || p.TheT != 0) continue;
        if (p.TheZ == 0) first = &p;
        if (p.TheZ == 1) second = &p;
    }
    if (first && second) {
        // Negating the magnitude keeps a step that is already negative as it is, so a repeated
        // call changes nothing.
        if (second->PositionZMicrons < first->PositionZMicrons) m.PhysicalSizeZ = -std::fabs(m.PhysicalSizeZ);
        return;
    }
    // One plane: the acquisition's own signed step, when it names one.
    for (const auto& [key, value] : m.Annotations) {
        if (key != "ZStepMicrons") continue;
        char* end = nullptr;
        const double step = std::strtod(value.c_str(), &end);
        // Only the sign is taken from the annotation; the size of the step stays the one the file
        // gave.
        if (end != value.c_str() && *end == '\0' && step < 0) m.PhysicalSizeZ = -std::fabs(m.PhysicalSizeZ);
    }
}

} // namespace kestrava
