#include "core/RecordJson.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

json ChannelJson(const ChannelRecord& c)
{
    return {{"Name", c.Name},
            {"InputRangeVolts", c.InputRangeVolts},
            {"GainIndex", c.GainIndex},
            {"ControlVolts", c.ControlVolts}};
}

// Places given as x and y in turn, as pairs.
json Places(const std::vector<double>& xy)
{
    json places = json::array();
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) places.push_back({xy[i], xy[i + 1]});
    return places;
}

json RecordJson(const AcquisitionRecord& r)
{
    json channels = json::array(), lasers = json::array();
    for (const ChannelRecord& c : r.Channels) channels.push_back(ChannelJson(c));
    for (const LaserRecord& l : r.Lasers)
        lasers.push_back({{"Name", l.Name}, {"IntensityPercent", l.IntensityPercent}});
    json record = {{"PixelSizeXMicrons", r.PixelSizeXMicrons},
            {"PixelSizeYMicrons", r.PixelSizeYMicrons},
            {"ZStepMicrons", r.ZStepMicrons},
            {"ZPositionMicrons", r.ZPositionMicrons},
            {"ScanAreaMicrons", {r.AreaLeft, r.AreaTop, r.AreaRight, r.AreaBottom}},
            {"ZoomLevel", r.ZoomLevel},
            {"StartTime", r.StartTime},
            {"SecondsSinceStart", r.SecondsSinceStart},
            {"PixelDwellSeconds", r.PixelDwellSeconds},
            {"LineSeconds", r.LineSeconds},
            {"FrameSeconds", r.FrameSeconds},
            {"Mode", r.Mode},
            {"RowAxis", r.RowAxis()},
            {"Bidirectional", r.Bidirectional},
            {"PhaseDelaySeconds", r.PhaseDelaySeconds},
            {"Averages", r.Averages},
            {"Channels", channels},
            {"Lasers", lasers},
            {"ProgramName", r.ProgramName},
            {"ProgramVersion", r.ProgramVersion},
            {"BoardProductType", r.BoardProductType},
            {"StartTrigger", r.StartTrigger},
            {"BoardSamplesSinceTrigger", r.BoardSamplesSinceTrigger},
            {"BoardSamplesPerFrame", r.BoardSamplesPerFrame},
            {"BoardSamplesPerLine", r.BoardSamplesPerLine},
            {"RowLineStep", r.RowLineStep}};
    if (!r.PathPoints.empty()) {
        record["PathPointsMicrons"] = Places(r.PathPoints);
        record["ColumnPlacesMicrons"] = Places(r.ColumnPlaces);
    }
    return record;
}

} // namespace

std::string AcquisitionRecordsJson(const std::vector<AcquisitionRecord>& records)
{
    json list = json::array();
    for (const AcquisitionRecord& r : records) list.push_back(RecordJson(r));
    return list.dump();
}
