/*
 * Turns a drawn path into mirror positions and a sample-to-pixel map for repeated passes at
 * constant speed. The points are simplified and their corners measured; the sharpest corner and
 * the mirror limits set the top speed, which sets the dwell, and the dwell sets the real speed and
 * corner radius. The rounded path is then sampled one pixel apart, and moves from rest, between
 * passes and back to rest are joined on. Each step uses the results of the one before, so their
 * order matters. PathPassLowerBoundSeconds gives a finished waveform's pass time a floor to be
 * measured against.
 */
#include "core/ScanPath.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "core/Formatted.h"

namespace {

// A displacement, direction or velocity, kept apart from FieldPoint, which is a place in the
// field.
struct Vec {
    double x = 0, y = 0;
};
Vec Sub(FieldPoint a, FieldPoint b) { return {a.X - b.X, a.Y - b.Y}; }
FieldPoint Along(FieldPoint p, Vec d, double s) { return {p.X + d.x * s, p.Y + d.y * s}; }
double Length(Vec v) { return std::hypot(v.x, v.y); }
double Cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

// Distance of p from the segment a..b.
double DistanceToSegment(FieldPoint p, FieldPoint a, FieldPoint b)
{
    const Vec ab = Sub(b, a), ap = Sub(p, a);
    const double len2 = Dot(ab, ab);
    // The foot of the perpendicular as a fraction of the segment, held to its ends. A closed
    // stroke starts and ends on one point, giving a segment of no length; the distance is then
    // taken to that point.
    const double t = len2 > 0 ? std::clamp(Dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
    return Length(Sub(p, Along(a, ab, t)));
}

// Leaves out points that repeat the one before and points that lie within
// `tolerance` of the line their neighbours make (a freehand stroke gives
// many), keeping both ends: Douglas and Peucker's simplification.
std::vector<FieldPoint> SimplifiedPath(const std::vector<FieldPoint>& points, double tolerance)
{
    std::vector<FieldPoint> distinct;
    // Only neighbours are compared, so a path that comes back to an earlier point keeps it.
    for (const FieldPoint& p : points)
        if (distinct.empty() || p.X != distinct.back().X || p.Y != distinct.back().Y) distinct.push_back(p);
    if (distinct.size() < 3) return distinct;
    std::vector<char> keep(distinct.size(), 0);
    keep.front() = keep.back() = 1;
    // Spans still to be examined, on a list of its own instead of by recursion, so a long stroke
    // cannot exhaust the call stack. Their order does not affect the result.
    std::vector<std::pair<std::size_t, std::size_t>> spans{{0, distinct.size() - 1}};
    while (!spans.empty()) {
        const auto [first, last] = spans.back();
        spans.pop_back();
        // Below any distance, so a span with no points between its ends is never split.
        double farthest = -1;
        std::size_t at = first;
        for (std::size_t i = first + 1; i < last; ++i) {
            const double d = DistanceToSegment(distinct[i], distinct[first], distinct[last]);
            if (d > farthest) farthest = d, at = i;
        }
        // With a tolerance of 0.25 and inner points 0.1 and 0.6 off the line, the second is kept
        // and the spans on both sides of it are examined again.
        if (farthest > tolerance) {
            keep[at] = 1;
            spans.push_back({first, at});
            spans.push_back({at, last});
        }
    }
    std::vector<FieldPoint> kept;
    for (std::size_t i = 0; i < distinct.size(); ++i)
        if (keep[i]) kept.push_back(distinct[i]);
    return kept;
}

// The straight runs of the path and the turn at each inner point.
struct PathCorners {
    std::vector<Vec> direction;   // of run i, from point i to i + 1
    std::vector<double> length;   // of run i
    std::vector<double> turn;     // signed angle at point i (0 at the ends)
    std::vector<double> room;     // how far the rounding of point i may reach along either run
};

PathCorners MeasureCorners(const std::vector<FieldPoint>& p)
{
    PathCorners c;
    const std::size_t runs = p.size() - 1;
    for (std::size_t i = 0; i < runs; ++i) {
        const Vec d = Sub(p[i + 1], p[i]);
        const double len = Length(d);
        c.length.push_back(len);
        c.direction.push_back({d.x / len, d.y / len});
    }
    c.turn.assign(p.size(), 0.0);
    c.room.assign(p.size(), 0.0);
    for (std::size_t i = 1; i < runs; ++i) {
        // Cross and dot product together give the signed angle from -pi to pi: a run along +x
        // followed by one along +y turns by +pi / 2, and straight on gives 0.
        c.turn[i] = std::atan2(Cross(c.direction[i - 1], c.direction[i]), Dot(c.direction[i - 1], c.direction[i]));
        // A run shared by two roundings gives each half of it; the first and
        // last runs give all of theirs to their one rounding.
        const double before = i == 1 ? c.length[0] : c.length[i - 1] / 2;
        const double after = i + 1 == runs ? c.length[i] : c.length[i] / 2;
        // Runs of 10, 6 and 8 give both corners a room of 3: half the middle run, which is less
        // than the 10 or 8 on their other side.
        c.room[i] = std::min(before, after);
    }
    return c;
}

// The fastest the path can be followed: no mirror above its speed limit
// along a run, and every corner rounded within its room at a radius whose
// centripetal acceleration no mirror exceeds (v^2 / R, R = room / tan(turn / 2)).
double TopPathSpeed(const PathCorners& c, const MirrorLimits& limits, std::size_t& limitingPoint)
{
    // The weaker mirror's limits stand for both, because the path may point any way and one axis
    // may then carry all of the speed or acceleration.
    double speed = std::min(limits.X.MaxSpeed, limits.Y.MaxSpeed);
    const double acceleration = std::min(limits.X.MaxAcceleration, limits.Y.MaxAcceleration);
    // Stays 0 when the mirrors' own speed is the limit and not a corner.
    limitingPoint = 0;
    for (std::size_t i = 1; i + 1 < c.turn.size(); ++i) {
        const double half = std::abs(c.turn[i]) / 2;
        // A corner this straight sets no limit, and its tangent would bring the division below
        // close to zero.
        if (half < 1e-12) continue;
        // A right angle has tan(45 degrees) = 1, so with a room of 3 its widest radius is 3 and
        // the speed sqrt(3 * acceleration).
        const double cornerSpeed = std::sqrt(acceleration * c.room[i] / std::tan(half));
        if (cornerSpeed < speed) speed = cornerSpeed, limitingPoint = i;
    }
    return speed;
}

// One piece of the rounded path: a straight run or an arc, walked by length.
struct PathPiece {
    double length = 0;
    FieldPoint start;
    Vec direction;           // straight runs
    FieldPoint centre;       // arcs
    double radius = 0, startAngle = 0, sense = 0; // sense +1 or -1 for arcs, 0 for a run

    FieldPoint At(double s) const
    {
        if (sense == 0) return Along(start, direction, s);
        // On an arc, length divided by radius is the angle walked, added or taken away by the
        // sense of the turn.
        const double a = startAngle + sense * s / radius;
        return {centre.X + radius * std::cos(a), centre.Y + radius * std::sin(a)};
    }
    Vec DirectionAt(double s) const
    {
        if (sense == 0) return direction;
        const double a = startAngle + sense * s / radius;
        // The derivative of At by length, so it has length one and can be multiplied by the path
        // speed.
        return {-sense * std::sin(a), sense * std::cos(a)};
    }
};

// Lays runs and arcs end to end, each arc touching both its runs so the direction does not jump.
// The radius is the one wanted for every corner; a corner without the room for it gets a smaller
// one.
std::vector<PathPiece> RoundedPieces(const std::vector<FieldPoint>& p, const PathCorners& c, double radius)
{
    const std::size_t runs = c.length.size();
    std::vector<double> cut(p.size(), 0.0); // how far each corner's arc reaches along its runs
    // An arc of radius R touches its runs R * tan(turn / 2) from the corner: radius 2 at a right
    // angle cuts 2 off each. The ends of the path keep a cut of 0.
    for (std::size_t i = 1; i < runs; ++i)
        cut[i] = std::min(radius * std::tan(std::abs(c.turn[i]) / 2), c.room[i]);
    std::vector<PathPiece> pieces;
    for (std::size_t i = 0; i < runs; ++i) {
        PathPiece run;
        run.start = Along(p[i], c.direction[i], cut[i]);
        run.direction = c.direction[i];
        // Two cuts may use up the whole run, and rounding could then leave a length just below
        // zero.
        run.length = std::max(c.length[i] - cut[i] - cut[i + 1], 0.0);
        pieces.push_back(run);
        // No arc follows the last run or a corner without a turn, for which the radius below would
        // be zero over zero.
        if (i + 1 == runs || cut[i + 1] <= 0) continue;
        const double sense = c.turn[i + 1] > 0 ? 1.0 : -1.0;
        const Vec d = c.direction[i];
        // Worked back from the cut, so an arc limited by its room still meets both runs.
        const double r = cut[i + 1] / std::tan(std::abs(c.turn[i + 1]) / 2);
        const FieldPoint tangent = Along(p[i + 1], d, -cut[i + 1]);
        PathPiece arc;
        arc.sense = sense;
        arc.radius = r;
        // The centre lies one radius from the tangent point, square to the run, on the side the
        // path turns to.
        arc.centre = {tangent.X - sense * d.y * r, tangent.Y + sense * d.x * r};
        arc.startAngle = std::atan2(tangent.Y - arc.centre.Y, tangent.X - arc.centre.X);
        arc.length = r * std::abs(c.turn[i + 1]);
        pieces.push_back(arc);
    }
    return pieces;
}

// The columns: places a pitch apart along the pieces, with the direction there.
struct PathColumns {
    std::vector<FieldPoint> position;
    std::vector<Vec> direction;
};

PathColumns SampleColumns(const std::vector<PathPiece>& pieces, double pitch, int64_t count)
{
    PathColumns columns;
    columns.position.reserve(static_cast<std::size_t>(count));
    columns.direction.reserve(static_cast<std::size_t>(count));
    std::size_t piece = 0;
    double pieceStart = 0;
    for (int64_t k = 0; k < count; ++k) {
        // Multiplied afresh for each column, so rounding does not add up along a long path.
        const double s = static_cast<double>(k) * pitch;
        // The distance only grows, so one walk over the pieces serves all columns. The last piece
        // is never left; the clamp below holds a place that rounding puts past its end.
        while (piece + 1 < pieces.size() && s > pieceStart + pieces[piece].length)
            pieceStart += pieces[piece++].length;
        const double local = std::clamp(s - pieceStart, 0.0, pieces[piece].length);
        columns.position.push_back(pieces[piece].At(local));
        columns.direction.push_back(pieces[piece].DirectionAt(local));
    }
    return columns;
}

// The drive comes first because the points are then tested against its field. Each refusal names
// the first thing found wrong.
bool CheckRequest(const PathScanRequest& r, const MirrorDrive& drive, std::string& error)
{
    if (!CheckMirrorDrive(drive, error)) return false;
    // NaN is not <= 0, so it needs the test for finite numbers.
    if (!std::isfinite(r.PixelMicrons) || r.PixelMicrons <= 0)
        return RefuseFreeScan(error, "The path's pixel size must be a positive number of micrometres.");
    if (r.Passes < 1) return RefuseFreeScan(error, "A path scan needs at least one pass.");
    if (r.Points.size() < 2)
        return RefuseFreeScan(error, Formatted("A path needs at least two points; this one has %d.", int(r.Points.size())));
    for (std::size_t i = 0; i < r.Points.size(); ++i) {
        if (InsideField(drive, r.Points[i])) continue;
        return RefuseFreeScan(error, Formatted("Point %d of the path (%g, %g um) lies outside the field (0 to %g um).",
                                       int(i + 1), r.Points[i].X, r.Points[i].Y, drive.FullFieldWidthMicrons));
    }
    return true;
}

// The mirrors' state at a column: its place, and its unit direction times the speed, in
// micrometres per second.
MirrorState StateAt(const PathColumns& c, std::size_t k, double speed)
{
    return {c.position[k], {c.direction[k].x * speed, c.direction[k].y * speed}};
}

double PathLength(const std::vector<PathPiece>& pieces)
{
    double length = 0;
    for (const PathPiece& piece : pieces) length += piece.length;
    return length;
}

} // namespace

// Works on a local waveform and moves it into the result as the last step, so a refusal leaves the
// caller's result untouched and puts the reason in the error text.
bool CreatePathScanWaveform(const PathScanRequest& request, const MirrorDrive& drive, PathScanWaveform& result,
                            std::string& error)
{
    if (!CheckRequest(request, drive, error)) return false;
    // Within a quarter of a pixel: at 0.4 um pixels, points less than 0.1 um off the line go. Done
    // before corners are measured, so the jitter of a hand-drawn stroke does not count as sharp
    // turns that slow the scan.
    const std::vector<FieldPoint> points = SimplifiedPath(request.Points, request.PixelMicrons / 4);
    if (points.size() < 2) return RefuseFreeScan(error, "A path needs at least two different points.");
    const PathCorners corners = MeasureCorners(points);
    // At a half turn tan(turn / 2) grows without bound and leaves no radius to round with. The
    // margin takes in angles that rounding puts just short of pi.
    for (std::size_t i = 1; i + 1 < points.size(); ++i)
        if (std::abs(corners.turn[i]) > std::numbers::pi * (1 - 1e-9))
            return RefuseFreeScan(error, Formatted("The path turns straight back at point %d: the mirrors cannot follow it "
                                           "at a constant speed.", int(i + 1)));
    const MirrorLimits limits = DriveLimits(drive);
    std::size_t limitingPoint = 0;
    // A hair below the top speed, so rounding never puts a corner past the limit.
    const double topSpeed = TopPathSpeed(corners, limits, limitingPoint) * (1 - 1e-9);
    // One sample is one pixel of path, so the top speed sets the shortest dwell: 0.5 um at 50000
    // um/s needs 10 us.
    const double neededDwell = request.PixelMicrons / topSpeed;
    // Written as a negation so that a dwell that is not a number is refused too.
    if (!(neededDwell <= kLongestFreeScanDwell)) {
        return RefuseFreeScan(error, Formatted("The path's corner at point %d is too sharp for the scanner limits at any pixel "
                                       "dwell up to %g ms: round it, or move its neighbours further away.",
                                       int(limitingPoint + 1), kLongestFreeScanDwell * 1e3));
    }
    const FreeScanDwell dwell = ChooseFreeScanDwell(drive, neededDwell);
    if (!(dwell.Seconds > 0)) return RefuseFreeScan(error, "The device offers no usable sample interval for this scan.");

    // Taken from the dwell really chosen, which may differ from the one needed. The radius follows
    // from this speed by v^2 / a: at half the speed a quarter of the radius is enough, and the
    // scan keeps closer to the drawn corners.
    const double speed = request.PixelMicrons / dwell.Seconds;
    const double radius =
        speed * speed / std::min(limits.X.MaxAcceleration, limits.Y.MaxAcceleration) * (1 + 1e-9);
    const std::vector<PathPiece> pieces = RoundedPieces(points, corners, radius);
    const double length = PathLength(pieces);
    // One more column than whole pixels, for the one at distance 0: 10 um at 0.5 um gives 21. The
    // tiny factor saves the last column when rounding leaves an exact multiple just short. It
    // stays a double until it has been checked against the buffer, since a huge value would not
    // survive the cast.
    const double columnsWanted = std::floor(length / request.PixelMicrons * (1 + 1e-12)) + 1;
    if (columnsWanted < 2) return RefuseFreeScan(error, "The path is shorter than one pixel.");
    if (columnsWanted > drive.MaxSamples)
        return RefuseFreeScan(error, "The path has more pixels than the output buffer holds; lengthen the pixel size.");
    const std::int64_t numColumns = static_cast<std::int64_t>(columnsWanted);
    const PathColumns columns = SampleColumns(pieces, request.PixelMicrons, numColumns);

    const std::size_t last = static_cast<std::size_t>(numColumns - 1);
    const MirrorState first = StateAt(columns, 0, speed), end = StateAt(columns, last, speed);
    // The scan starts and ends here with both mirrors standing still.
    const MirrorState rest{RestPoint(drive), {}};
    const std::int64_t maxMove = drive.MaxSamples;
    // A move of no samples (the states are the same) still takes the one
    // sample that lands on its end.
    const auto moveSamples = [&](const MirrorState& from, const MirrorState& to) {
        // A negative count is passed on unchanged and refused with the size check below.
        const std::int64_t n = MirrorMoveSamples(from, to, limits, dwell.Seconds, maxMove);
        return n == 0 ? 1 : n;
    };
    const std::int64_t leadIn = moveSamples(rest, first), back = moveSamples(end, first);
    const std::int64_t leadOut = moveSamples(end, rest);
    // The return's last sample is the next pass's first column, so it counts once: 100 columns and
    // a return of 20 make a pass of 119.
    const std::int64_t passSamples = numColumns + back - 1;
    // The last pass has no return. With a lead-in of 30, three passes of 119, a return of 20 and a
    // lead-out of 25 this gives 30 + 357 - 19 + 25 = 393.
    const double total = double(leadIn) + double(request.Passes) * double(passSamples) - double(back - 1) +
                         double(leadOut);
    // Tested as doubles, before the casts and the int product below. Pixel numbers must fit 32
    // bits, with one number to spare beyond the last pixel.
    if (leadIn < 0 || back < 0 || leadOut < 0 || !(total <= double(drive.MaxSamples)) ||
        double(numColumns) * request.Passes > double(std::numeric_limits<std::int32_t>::max() - 1)) {
        return RefuseFreeScan(error, Formatted("The path scan needs %.0f samples (%d passes of %lld at %.3g us), more than the "
                                       "output buffer's %lld: shorten the path, lengthen its pixel size or scan "
                                       "fewer passes.",
                                       total, request.Passes, static_cast<long long>(passSamples),
                                       dwell.Seconds * 1e6, static_cast<long long>(drive.MaxSamples)));
    }

    PathScanWaveform w;
    w.Dwell = dwell;
    if (dwell.Lengthened)
        w.Notice = LengthenedDwellNotice(dwell, "the path needs it to keep the mirrors within the scanner limits.");
    w.Columns = static_cast<int>(numColumns);
    w.Passes = request.Passes;
    w.ImagePixels = w.Columns * w.Passes;
    w.LeadInSamples = leadIn;
    w.PassSamples = passSamples;
    w.NumSamples = static_cast<std::int64_t>(total);
    w.PassSeconds = static_cast<double>(passSamples) * dwell.Seconds;
    w.PathSpeed = speed;
    w.CornerRadius = radius;
    w.PathPoints = points;
    w.ColumnPositions = columns.position;
    for (std::int64_t k = 0; k < numColumns; ++k) w.ColumnDistances.push_back(static_cast<double>(k) * request.PixelMicrons);
    try {
        FreeWaveformBuilder build(drive, w.ImagePixels, w.NumSamples);
        std::vector<FieldPoint> move;
        // One sample at rest, numbered one past the last pixel so that it belongs to none. It
        // makes up for the lead-in sample dropped below, which keeps the count equal to the total.
        build.Add(rest.Position, w.ImagePixels);
        AppendMirrorMove(rest, first, leadIn, dwell.Seconds, move);
        move.pop_back(); // the first column is the pass's own sample
        build.AddMove(move);
        std::vector<FieldPoint> returnMove;
        // Every pass ends and starts in the same states, so one return move serves them all.
        AppendMirrorMove(end, first, back, dwell.Seconds, returnMove);
        // The next pass adds the landing sample itself, as its first column.
        returnMove.pop_back();
        for (int pass = 0; pass < request.Passes; ++pass) {
            if (pass > 0) build.AddMove(returnMove);
            // Each pass is one image row: with 100 columns, column 5 of the third pass is pixel
            // 205.
            const std::int32_t row = pass * w.Columns;
            for (std::int64_t k = 0; k < numColumns; ++k)
                build.Add(columns.position[static_cast<std::size_t>(k)], row + static_cast<std::int32_t>(k));
        }
        move.clear();
        // This move keeps its last sample, since no column follows to land on the rest point.
        AppendMirrorMove(end, rest, leadOut, dwell.Seconds, move);
        build.AddMove(move);
        build.Finish(dwell.Seconds, w.DACBuf, w.ADCMap);
    } catch (const std::bad_alloc&) {
        return RefuseFreeScan(error, "Not enough memory for the path scan's waveform.");
    }
    // The rate includes the return: 119 samples of 10 us are 1.19 ms, or 840.3 passes per second.
    w.ScanInfo = Formatted("%.4g passes/s Tdwell=%.3g us", 1.0 / w.PassSeconds, dwell.Seconds * 1e6);
    result = std::move(w);
    return true;
}

namespace {

// The shortest time one mirror at acceleration +-a can go from (x0, v0) to
// (x1, v1): full acceleration one way, then the other.
double BangBangSeconds(double x0, double v0, double x1, double v1, double a)
{
    // The squared velocity at the switch is the mean of the squared end velocities plus or minus a
    // * d. From rest to rest over 4 at an acceleration of 1, the peak is 2 and the time 2 + 2 = 4.
    const double d = x1 - x0, mean = (v0 * v0 + v1 * v1) / 2;
    double best = std::numeric_limits<double>::infinity();
    // Either push may have to come first, depending on the distance and the end velocities, so
    // both are tried and the shorter kept.
    for (const double sign : {1.0, -1.0}) {
        const double square = mean + sign * a * d;
        if (square < 0) continue;
        const double peak = sign * std::sqrt(square); // the velocity where it switches
        const double first = sign * (peak - v0) / a, second = sign * (peak - v1) / a;
        // A negative phase would run back in time and rules the order out; the small allowance
        // admits a phase of zero that rounding put just below.
        if (first >= -1e-15 && second >= -1e-15) best = std::min(best, first + second);
    }
    return best;
}

} // namespace

// The sweep over the columns takes a fixed time, so only the return has to be bounded. Mirror
// speed limits and whole samples are left out of the reckoning, which can only make the bound
// lower. Fewer than two columns have no direction and give 0.
double PathPassLowerBoundSeconds(const PathScanWaveform& w, const MirrorDrive& drive)
{
    if (w.Columns < 2) return 0;
    const MirrorLimits limits = DriveLimits(drive);
    // Direction is taken from the neighbouring column. The last column looks back at the one
    // before it, and the sign turns the result forward again.
    const auto velocity = [&](int k, int towards) {
        const FieldPoint a = w.ColumnPositions[k], b = w.ColumnPositions[towards];
        const double scale = w.PathSpeed / std::hypot(b.X - a.X, b.Y - a.Y);
        return Vec{(b.X - a.X) * scale * (towards > k ? 1 : -1), (b.Y - a.Y) * scale * (towards > k ? 1 : -1)};
    };
    const int last = w.Columns - 1;
    const Vec startVelocity = velocity(0, 1), endVelocity = velocity(last, last - 1);
    const FieldPoint start = w.ColumnPositions.front(), end = w.ColumnPositions.back();
    // Both mirrors move at once, so the return lasts at least as long as the slower axis needs.
    const double back = std::max(
        BangBangSeconds(end.X, endVelocity.x, start.X, startVelocity.x, limits.X.MaxAcceleration),
        BangBangSeconds(end.Y, endVelocity.y, start.Y, startVelocity.y, limits.Y.MaxAcceleration));
    return static_cast<double>(last) * w.Dwell.Seconds + back;
}
