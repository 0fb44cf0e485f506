/*
 * Turns acquisition records into JSON: one object per record, or the text of an array of them.
 * Fields that apply to any scan are written even when empty, while auxiliary input and path fields
 * appear only when the record has them. Lists start as explicit arrays, because a default json
 * value would be written as null when nothing is added.
 */
#include "core/RecordJson.h"

using nlohmann::json;

namespace {

// Places given as x and y in turn, as pairs.
json Places(const std::vector<double>& xy)
{
    // Each pair becomes a two-element array: {1, 2, 3, 4} gives [[1,2],[3,4]]. A last value
    // without a partner is dropped.
    json places = json::array();
    for (std::size_t i = 0; i + 1 < xy.size(); i += 2) places.push_back({xy[i], xy[i + 1]});
    return places;
}

} // namespace

// The library's default object sorts its keys, so the order of the fields here doesn't show in the
// output. Numbers that are not finite are written as null once the object is dumped.
json AcquisitionRecordObject(const AcquisitionRecord& r)
{
    json channels = json::array();
    for (const ChannelRecord& c : r.Channels)
        channels.push_back({{"name", c.Name},
                            {"input_range_volts", c.InputRangeVolts},
                            {"gain_index", c.GainIndex},
                            {"control_volts", c.ControlVolts}});
    json lasers = json::array();
    for (const LaserRecord& l : r.Lasers)
        lasers.push_back({{"name", l.Name}, {"intensity_percent", l.IntensityPercent}});
    // The area goes left, top, right, bottom, unlike the raw file header, which stores left,
    // right, top, bottom.
    json record = {{"pixel_size_x_um", r.PixelSizeXMicrons},
                   {"pixel_size_y_um", r.PixelSizeYMicrons},
                   {"z_step_um", r.ZStepMicrons},
                   {"z_position_um", r.ZPositionMicrons},
                   {"area_um", {r.AreaLeft, r.AreaTop, r.AreaRight, r.AreaBottom}},
                   {"zoom_level", r.ZoomLevel},
                   {"start_time", r.StartTime},
                   {"seconds_since_start", r.SecondsSinceStart},
                   {"pixel_dwell_s", r.PixelDwellSeconds},
                   {"line_s", r.LineSeconds},
                   {"frame_s", r.FrameSeconds},
                   {"mode", r.Mode},
                   {"row_axis", r.RowAxis()},
                   {"bidirectional", r.Bidirectional},
                   {"phase_delay_s", r.PhaseDelaySeconds},
                   {"averages", r.Averages},
                   {"channels", channels},
                   {"lasers", lasers},
                   {"program", r.ProgramName + (r.ProgramVersion.empty() ? "" : " " + r.ProgramVersion)},
                   {"board", r.BoardProductType},
                   {"start_trigger", r.StartTrigger},
                   {"board_samples_since_trigger", r.BoardSamplesSinceTrigger},
                   {"board_samples_per_frame", r.BoardSamplesPerFrame},
                   {"board_samples_per_line", r.BoardSamplesPerLine},
                   {"row_line_step", r.RowLineStep}};
    // The lines decide, not the events: a record with lines but no edges gets an empty
    // "aux_events", which tells "nothing happened" from "no lines recorded".
    if (!r.AuxLines.empty()) {
        json events = json::array();
        for (const AuxEventRecord& e : r.AuxEvents)
            events.push_back({{"frame", e.Frame}, {"sample", e.Sample}, {"line", e.Line}, {"rising", e.Rising}});
        record["aux_lines"] = r.AuxLines;
        record["aux_events"] = events;
    }
    // Both lists hang on the path's points; column places without a path are left out.
    if (!r.PathPoints.empty()) {
        record["path_points_um"] = Places(r.PathPoints);
        record["column_places_um"] = Places(r.ColumnPlaces);
    }
    return record;
}

// The text is compact, without line breaks or indentation, in the order of `records`; no records
// give "[]". dump() throws when a string, such as a channel name, is not valid UTF-8.
std::string AcquisitionRecordsJson(const std::vector<AcquisitionRecord>& records)
{
    json list = json::array();
    for (const AcquisitionRecord& r : records) list.push_back(AcquisitionRecordObject(r));
    return list.dump();
}
