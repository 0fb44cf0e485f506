/*
 * Carries out the API's engine methods: a table maps each method name to a handler that checks the
 * JSON parameters, acts on the RemoteEngine and answers with a JSON result, plus binary blocks for
 * images. A handler that cannot go on calls Fail, which does not return, so the code after a check
 * can rely on it. Handlers that change something mostly answer with the state read back
 * afterwards. The image helpers at the end build the description and the blocks for the current
 * frame, for the "image" method and for callers outside.
 */
#include "remote/ApiMethods.h"

#include <cmath>
#include <functional>
#include <map>
#include <string_view>

#include "core/ExportFileNames.h"
#include "core/PathFile.h"
#include "core/FocusTravel.h"
#include "core/PhaseAlignment.h"
#include "core/PlanEvents.h"
#include "core/PlanParser.h"
#include "core/RawSectionStore.h"
#include "core/ScanModes.h"
#include "core/UnexportedSections.h"
#include "files/FileFormats.h"
#include "remote/ApiJson.h"

namespace {

using Method = std::function<ApiAnswer(RemoteEngine&, const Json&)>;

// ---- settings ----

ApiAnswer SettingsGet(RemoteEngine& engine, const Json& params)
{
    // Begun as an object, so an empty "names" list gives {} rather than null.
    Json values = Json::object();
    const Json* names = OptionalParam(params, "names");
    if (names && !names->is_array()) Fail(ApiError::InvalidParams, "\"names\" must be a list of setting names");
    for (const SettingKey& key : ScanSettingKeys()) {
        if (key.HeldByDevice) continue; // the devices' own methods reach them
        // Without "names" each key not held by a device is returned. A name given twice still
        // yields one entry, since the loop runs over the table and not over the request.
        if (names && std::find(names->begin(), names->end(), Json(key.Element)) == names->end()) continue;
        values[key.Element] = SettingValueJson(key, key.Get(engine.Settings()));
    }
    // The names are checked after the values are gathered; one unknown name fails the whole
    // request and the gathered values are dropped.
    if (names) {
        for (const Json& name : *names) {
            // Client input is named, never dumped: a dump recurses once per nesting level.
            if (!name.is_string()) Fail(ApiError::InvalidParams, "\"names\" holds setting names (strings)");
            // The name is cut to 64 bytes in the message, so a huge name does not come back in
            // full.
            if (!SettingKeyNamed(name.get<std::string>()))
                Fail(ApiError::InvalidParams, "no setting is named \"" + name.get<std::string>().substr(0, 64) + "\"");
        }
    }
    return {{{"values", values}}, {}};
}

ApiAnswer SettingsDescribe(RemoteEngine&, const Json&)
{
    Json keys = Json::array();
    for (const SettingKey& key : ScanSettingKeys()) {
        if (!key.HeldByDevice) keys.push_back(SettingKeyJson(key));
    }
    return {{{"keys", keys}}, {}};
}

// All or nothing: a single bad value leaves every setting as it was.
ApiAnswer SettingsSet(RemoteEngine& engine, const Json& params)
{
    const Json* values = OptionalParam(params, "values");
    if (!values || !values->is_object() || values->empty())
        Fail(ApiError::InvalidParams, "\"values\" must be an object of setting names and values");
    // The changes are made on this copy, and the engine sees none of them until ApplySettings.
    // Each Fail before that point leaves it untouched.
    ScanSettings settings = engine.Settings();
    for (const auto& [name, json] : values->items()) {
        const SettingKey* key = SettingKeyNamed(name);
        if (!key) Fail(ApiError::InvalidParams, "no setting is named \"" + name.substr(0, 64) + "\"");
        SettingValue value;
        if (!SettingValueOf(*key, json, value))
            Fail(ApiError::InvalidParams,
                 name + ": a value of the wrong type (" + SettingKeyJson(*key)["type"].get<std::string>() + " needed)");
        std::string error;
        if (!ChangeSetting(settings, *key, value, error)) Fail(ApiError::OutOfRange, error);
    }
    // Checked once all the values are in, so settings whose limits depend on one another can be
    // changed in a single request, whatever their order.
    if (std::string error; !SettingRangesHold(settings, error)) Fail(ApiError::OutOfRange, error);
    engine.ApplySettings(settings);
    Json names = Json::array();
    for (const auto& [name, json] : values->items()) names.push_back(name);
    // Answers with the values the engine holds after the change, not with an echo of the request.
    return SettingsGet(engine, {{"names", names}});
}

// ---- devices, lasers, focus ----

Json LasersJson(const RemoteEngine& engine)
{
    Json lasers = Json::array();
    // The order is the engine's, and a laser's place in this list is the "index" that lasers.set
    // takes.
    for (const LaserState& laser : engine.Lasers())
        lasers.push_back({{"name", laser.Name},
                          {"active", laser.Active},
                          {"intensity_percent", laser.IntensityPercent},
                          {"output_volts", laser.OutputVolts ? Json(*laser.OutputVolts) : Json(nullptr)},
                          {"output_pending", laser.OutputPending}});
    return lasers;
}

// A bound the travel leaves open is null.
Json TravelBound(double bound) { return std::isfinite(bound) ? Json(bound) : Json(nullptr); }

Json FocusJson(RemoteEngine& engine)
{
    const FocusDrive& focus = engine.Parts().Focus;
    const FocusTravel travel = FocusTravelOf(engine.Settings(), focus);
    // PiezoOutput needs somewhere to put its device and channel; only its yes or no goes into the
    // reply.
    int device = 0, channel = 0;
    return {{"position_um", focus.Position()},
            {"busy", focus.Busy()},
            {"position_known", focus.PositionKnown()},
            {"fault", focus.Fault()},
            {"enabled", focus.Enabled()},
            {"ready", focus.Ready()},
            {"piezo", focus.PiezoOutput(device, channel)},
            {"travel_um", Json::array({TravelBound(travel.Lowest), TravelBound(travel.Highest)})}};
}

ApiAnswer Devices(RemoteEngine& engine, const Json&)
{
    // The board is only queried here, through a const reference.
    const ScanBoard& board = engine.Parts().Board;
    Json boardJson = {{"present", board.Present()},
                      {"device", board.DeviceName()},
                      {"product_type", board.ProductType()},
                      {"adc_max", board.ADCMaxValue()}};
    return {{{"board", boardJson},
             {"focus", FocusJson(engine)},
             {"lasers", LasersJson(engine)},
             {"listing", engine.DeviceListing()}},
            {}};
}

ApiAnswer LasersGet(RemoteEngine& engine, const Json&) { return {{{"lasers", LasersJson(engine)}}, {}}; }

ApiAnswer LasersSet(RemoteEngine& engine, const Json& params)
{
    LaserChange change;
    // A missing index becomes -1 and so fails the range test below, which makes the parameter
    // required without a check of its own.
    change.Index = WholeParam(params, "index", -1);
    if (change.Index < 0 || change.Index >= static_cast<int>(engine.Lasers().size()))
        Fail(ApiError::OutOfRange,
             "\"index\" must name one of the " + std::to_string(engine.Lasers().size()) + " lasers (from 0)");
    // Only what the client gave is put into the change, so setting the intensity alone does not
    // also send an on/off state.
    if (OptionalParam(params, "active")) change.Active = BoolParam(params, "active", false);
    if (OptionalParam(params, "intensity_percent")) {
        const double percent = NumberParam(params, "intensity_percent");
        // Both ends are allowed: 0 and 100 pass, 100.5 does not.
        if (percent < 0.0 || percent > 100.0) Fail(ApiError::OutOfRange, "\"intensity_percent\" must be 0 to 100");
        change.IntensityPercent = percent;
    }
    std::string error;
    if (!engine.ChangeLaser(change, error)) Fail(ApiError::Failed, error);
    // The reply lists all the lasers, read anew after the change.
    return LasersGet(engine, params);
}

ApiAnswer ZGet(RemoteEngine& engine, const Json&) { return {FocusJson(engine), {}}; }

// The focus moves to an absolute position (um); the reply comes at once and
// z.get tells when it is there (busy false) and whether the drive confirmed it
// (fault empty).
ApiAnswer ZMove(RemoteEngine& engine, const Json& params)
{
    const double target = NumberParam(params, "position_um");
    // A first bound that holds whatever travel is set up; the drive's own travel is checked
    // further down.
    if (std::fabs(target) > 1e6) Fail(ApiError::OutOfRange, "\"position_um\" must lie within +-1e6 um");
    // Asked before the drive is looked at, so a client that moves the focus at the wrong moment
    // gets "busy" rather than a complaint about the target.
    if (const std::string refusal = engine.Session().HandFocusRefusal(); !refusal.empty()) Fail(ApiError::Busy, refusal);
    FocusDrive& focus = engine.Parts().Focus;
    int device = 0, channel = 0;
    // Either way of moving will do: an enabled focus drive or a piezo output.
    if (!focus.Enabled() && !focus.PiezoOutput(device, channel)) Fail(ApiError::Refused, "no focus drive is set up");
    // The travel is worked out from the current settings for each move, so a changed limit counts
    // at once. An empty text means the target is allowed.
    const std::string outside = FocusTargetRefusal(FocusTravelOf(engine.Settings(), focus), target);
    if (!outside.empty()) Fail(ApiError::OutOfRange, outside);
    // refused is filled by the failed call, and its cause is joined to the message for the client.
    if (BoardFault refused; !focus.TryMoveTo(target, refused))
        Fail(ApiError::Failed,
             "the focus was not moved: " + WithCause("the board refused the piezo output write", refused));
    return {FocusJson(engine), {}};
}

// ---- scans ----

ZoomAction ZoomNamed(const std::string& name)
{
    // Built once, on the first call. The names are matched exactly, so "Full" is refused.
    static const std::map<std::string, ZoomAction> zooms = {{"same", ZoomAction::SameArea},
                                                            {"full", ZoomAction::FullField},
                                                            {"in", ZoomAction::ZoomIn},
                                                            {"out", ZoomAction::ZoomOut}};
    const auto found = zooms.find(name);
    if (found == zooms.end()) Fail(ApiError::InvalidParams, "\"zoom\" must be same, full, in or out");
    return found->second;
}

ImageSelection RegionParam(const Json& params)
{
    const Json* region = OptionalParam(params, "region");
    if (!region || !region->is_array() || region->size() != 4)
        Fail(ApiError::InvalidParams, "zoom \"in\" needs \"region\": [left, top, right, bottom] in image pixels");
    // In the order left, top, right, bottom, the same order in which ImageSelection is filled at
    // the end.
    int corners[4];
    for (int i = 0; i < 4; ++i) {
        const Json& value = (*region)[i];
        if (!value.is_number_integer()) Fail(ApiError::InvalidParams, "\"region\" holds whole numbers");
        const long long number = value.get<long long>();
        // Tested while still a long long, so the cast to int cannot cut a large number down to one
        // that looks valid. An unsigned value too big for long long turns negative and is refused
        // here as well.
        if (number < 0 || number > 1000000) Fail(ApiError::OutOfRange, "\"region\" lies outside the frame");
        corners[i] = static_cast<int>(number);
    }
    // The region may be one row high but not one column wide: [10, 20, 50, 20] passes and [10, 20,
    // 10, 40] does not.
    if (corners[2] <= corners[0] || corners[3] < corners[1])
        Fail(ApiError::InvalidParams, "\"region\" needs left < right and top <= bottom");
    return {corners[0], corners[1], corners[2], corners[3]};
}

// A region is chosen on the last frame, in its pixels.
void RequireInsideFrame(const ImageSelection& region, const ScanSession& session)
{
    const int width = session.FrameWidth(), height = session.FrameHeight();
    // Before the first scan there are no pixels to choose a region in.
    if (width < 1 || height < 1) Fail(ApiError::Refused, "zoom \"in\" needs a frame to choose the region in");
    // right and bottom are the last pixels inside the region, so a frame 512 wide accepts right =
    // 511 and refuses 512.
    if (region.right >= width || region.bottom >= height)
        Fail(ApiError::OutOfRange, "\"region\" lies outside the " + std::to_string(width) + " x " +
                                       std::to_string(height) + " frame of the last scan");
}

// A path line scan's "path": [[x, y], ...] in field micrometres, and its
// optional column pitch "pixel_um"; only with the path mode.
void PathParams(const Json& params, const ScanModeTraits& mode, ScanRequest& request)
{
    const Json* path = OptionalParam(params, "path");
    // Without a path, "pixel_um" is not read either.
    if (!path) return;
    // A path given with another mode is an error rather than ignored, so the client learns that
    // its scan would not follow it.
    if (!mode.FollowsPath) Fail(ApiError::InvalidParams, "\"path\" is for the mode \"path\"");
    ScanPathFile read;
    std::string why;
    if (!ParseScanPath(path->dump(), read, why)) Fail(ApiError::InvalidParams, "\"path\": " + why);
    request.Path = read.Points;
    if (OptionalParam(params, "pixel_um")) {
        request.PathPixelMicrons = NumberParam(params, "pixel_um");
        // Written as a negated "inside" test, so anything that does not compare as inside the
        // limits is refused.
        if (!(request.PathPixelMicrons > 0 && request.PathPixelMicrons <= 1000))
            Fail(ApiError::OutOfRange, "\"pixel_um\" must lie above 0 and at most 1000 um");
    }
}

// A point scan's "points": [[x, y, dwell_us], ...]; only with the points mode.
void PointParams(const Json& params, const ScanModeTraits& mode, ScanRequest& request)
{
    const Json* points = OptionalParam(params, "points");
    if (!points) return;
    // Refused for other modes, as the path is in PathParams.
    if (!mode.VisitsPoints) Fail(ApiError::InvalidParams, "\"points\" is for the mode \"points\"");
    ScanPointsFile read;
    std::string why;
    if (!ParseScanPoints(points->dump(), read, why)) Fail(ApiError::InvalidParams, "\"points\": " + why);
    // Places and dwell times are parallel lists: entry i of one belongs to entry i of the other.
    for (std::size_t i = 0; i < read.Places.size(); ++i) request.Points.push_back({read.Places[i], read.DwellSeconds[i]});
}

// Reads and checks all the parameters before it looks at the engine's state, so a malformed
// request gets its parameter error even while a scan runs. The session and the stored data are
// checked next, and only then is the scan started.
ApiAnswer ScanStart(RemoteEngine& engine, const Json& params)
{
    ScanRequest request;
    const std::string mode = TextParam(params, "mode", "xy");
    const ScanModeTraits* traits = ScanModeNamed(mode);
    // The message takes its names from the mode table, so a new mode appears in it without a
    // change here.
    if (!traits) Fail(ApiError::InvalidParams, "\"mode\" must be " + ScanModeCommandNames(", ", " or "));
    request.Mode = traits->Mode;
    request.HiRes = BoolParam(params, "hires", false);
    request.Zoom = ZoomNamed(TextParam(params, "zoom", "same"));
    // The region is required, and read, only for "in"; with the other zooms it is ignored.
    if (request.Zoom == ZoomAction::ZoomIn) request.Selection = RegionParam(params);
    // The pointer is followed without a test, so the table must keep an element of this name that
    // is not held by a device.
    const SettingKey& averages = *SettingKeyNamed("NUMAVERAGES");
    // Without the parameter the stored number of averages is used. The request's own number goes
    // into this scan and is not written to the settings.
    request.NumAverages = WholeParam(params, "averages", engine.Settings().NumAverages);
    if (request.NumAverages < averages.Min || request.NumAverages > averages.Max)
        Fail(ApiError::OutOfRange, "\"averages\" must be 1 to 20000");
    request.Repeat = BoolParam(params, "repeat", false);
    request.ReplaceUnexported = BoolParam(params, "overwrite", false);
    PathParams(params, *traits, request);
    PointParams(params, *traits, request);
    if (engine.Session().Active()) Fail(ApiError::Busy, "a scan is running; stop it first");
    // Left until no scan is active, because the frame size compared with is that of the last scan.
    if (request.Zoom == ZoomAction::ZoomIn) RequireInsideFrame(request.Selection, engine.Session());
    std::string unexported, refusal;
    // Starting would replace sections that were not exported, so the client has to agree with
    // "overwrite". With that given, the raw file is not looked into at all.
    if (!request.ReplaceUnexported && HoldsUnexported(engine.Session().RawFileName(), unexported))
        Fail(ApiError::Refused, UnexportedWarning(engine.Session().RawFileName(), unexported) +
                                    "; start with \"overwrite\": true to replace it");
    if (!engine.StartScan(request, refusal)) Fail(ApiError::Refused, refusal);
    return {ScanStateJson(engine.Session()), {}};
}

ApiAnswer ScanStop(RemoteEngine& engine, const Json&)
{
    // Noted before the stop, since afterwards the session can no longer tell whether this call
    // ended a scan. Stopping when nothing runs is no error: "stopped" is then false.
    const bool wasActive = engine.Session().Active();
    if (wasActive) engine.StopScan();
    Json state = ScanStateJson(engine.Session());
    state["stopped"] = wasActive;
    return {state, {}};
}

// No new frame starts until resumed; the frame being scanned is finished.
ApiAnswer ScanPause(RemoteEngine& engine, const Json&)
{
    // The session decides whether it can pause, and its reason goes to the client.
    if (std::string refusal; !engine.Session().Pause(refusal)) Fail(ApiError::Refused, refusal);
    return {ScanStateJson(engine.Session()), {}};
}

ApiAnswer ScanResume(RemoteEngine& engine, const Json&)
{
    // Resuming a scan that is not paused is refused rather than passed over, so a client notices
    // that its idea of the state is wrong.
    if (!engine.Session().Paused()) Fail(ApiError::Refused, "no scan is paused");
    engine.Session().Resume();
    return {ScanStateJson(engine.Session()), {}};
}

ApiAnswer ScanState(RemoteEngine& engine, const Json&) { return {ScanStateJson(engine.Session()), {}}; }

// The mode table as a client sees it: what "mode" may be, and what each mode's
// image is (the axis of its rows, whether it steps the focus, repeats, zooms).
ApiAnswer ScanModes(RemoteEngine&, const Json&)
{
    Json modes = Json::array();
    // Read from the same kind of table entry that scan.start uses to look up a mode, so "mode"
    // here can be given back to it as it stands.
    for (const ScanModeTraits& mode : AllScanModes())
        modes.push_back({{"mode", mode.CommandName},
                         {"name", mode.Name},
                         {"rows", mode.RowAxis},
                         {"steps_focus", mode.StepsFocus},
                         {"sections", mode.SectionPerFrame},
                         {"repeatable", mode.Repeatable},
                         {"zoomable", mode.Zoomable}});
    return {{{"modes", modes}}, {}};
}

// ---- images ----

int ChannelParam(const Json& params, int numChannels)
{
    // -1 stands for "all channels" and is what the callers get when the parameter is absent. A
    // client that sends -1 itself is refused by the test below, because then the parameter is
    // there.
    const int channel = WholeParam(params, "channel", -1);
    if (OptionalParam(params, "channel") && (channel < 0 || channel >= numChannels))
        Fail(ApiError::OutOfRange,
             "\"channel\" must be one of the " + std::to_string(numChannels) + " channels of the image (from 0)");
    return channel;
}

Json ImageHeader(int width, int height, const std::vector<std::string>& names, const AcquisitionRecord& record)
{
    // The blocks are listed in the order of the names, and the binary data must be added in that
    // same order. The width is widened to 64 bits before multiplying; a 512 x 512 channel comes to
    // 524288 bytes.
    Json blocks = Json::array();
    for (const std::string& name : names)
        blocks.push_back({{"channel", name},
                          {"width", width},
                          {"height", height},
                          {"dtype", "int16"},
                          {"bytes", static_cast<std::uint64_t>(width) * height * 2}});
    return {{"width", width}, {"height", height}, {"blocks", blocks}, {"record", RecordJson(record)}};
}

ApiAnswer StoredSection(RemoteEngine& engine, int section, const Json& params)
{
    const ScanSession& session = engine.Session();
    // Sections count from 0: with 5 stored, 4 is the last one accepted, and with none stored each
    // number is refused.
    if (section < 0 || section >= session.SectionsAvailable())
        Fail(ApiError::OutOfRange, "\"section\" must be one of the " + std::to_string(session.SectionsAvailable()) +
                                       " stored sections (from 0)");
    RawSection stored;
    std::string error;
    // The section is read from the raw file, so older sections can be had as well as the one on
    // hand.
    if (!LoadRawImage(session.RawFileName(), section, stored, error)) Fail(ApiError::Failed, error);
    // Checked against the stored section's own channel count, which is known only once it has been
    // loaded.
    const int channel = ChannelParam(params, stored.Header.NumPMTChannels);
    ApiAnswer answer;
    std::vector<std::string> names;
    // A name and its image are added in the same pass, which keeps the header's list in step with
    // the blocks. A channel for which the record has no entry is named by its number, such as
    // "PMT2".
    for (int ch = 0; ch < stored.Header.NumPMTChannels; ++ch) {
        if (channel >= 0 && ch != channel) continue;
        names.push_back(ch < static_cast<int>(stored.Record.Channels.size()) ? stored.Record.Channels[ch].Name
                                                                             : "PMT" + std::to_string(ch));
        // Moved, not copied, as the loaded section is dropped when the function ends. The header
        // and record read below are not affected.
        answer.Blocks.push_back(std::move(stored.Images[ch]));
    }
    answer.Result = ImageHeader(stored.Header.FrameWidth, stored.Header.FrameHeight, names, stored.Record);
    answer.Result["section"] = section;
    return answer;
}

// The channel images of the frame on hand, as the raw file stores them
// (negative values as 0), for one channel or all.
ApiAnswer CurrentFrame(RemoteEngine& engine, const Json& params)
{
    const ScanSession& session = engine.Session();
    // Checked first, so that a session without an image gives this reason and not one about the
    // channel number.
    if (session.NumChannels() < 1 || session.FrameWidth() < 1) Fail(ApiError::Refused, "no image has been acquired");
    const int channel = ChannelParam(params, session.NumChannels());
    ApiAnswer answer;
    // All the channels are copied, even when one was asked for; the rest are dropped just below.
    AddImageBlocks(session, answer.Result, answer.Blocks);
    if (channel >= 0) {
        // Blocks and their descriptions are cut down with the same index, so the one block left
        // still matches its entry.
        answer.Blocks = {std::move(answer.Blocks[channel])};
        answer.Result["blocks"] = Json::array({answer.Result["blocks"][channel]});
    }
    return answer;
}

ApiAnswer Image(RemoteEngine& engine, const Json& params)
{
    // The mere presence of "section" picks the raw file over the frame on hand; the fallback 0 is
    // not reached by leaving the parameter out.
    if (OptionalParam(params, "section")) return StoredSection(engine, WholeParam(params, "section", 0), params);
    return CurrentFrame(engine, params);
}

// ---- alignment and export ----

ApiAnswer Align(RemoteEngine& engine, const Json& params)
{
    // The count is raised to at least 1, so channel 0 passes here even before a scan, and it is
    // Align that gives the reason why nothing could be measured.
    const int channel = ChannelParam(params, std::max(engine.Session().NumChannels(), 1));
    // The engine keeps the delay for the scan's line rate and uses it from the next image on.
    const PhaseEstimate estimate = engine.Session().Align(std::max(channel, 0));
    // Nothing has been written to the settings yet, so a failed measurement leaves them as they
    // were.
    if (!estimate.Measured) Fail(ApiError::Refused, "phase delay unchanged: " + estimate.Refusal);
    // The session has the new delay already. Copying it, with the delays by line time, into the
    // settings keeps the two in agreement when the settings are next read or applied.
    ScanSettings settings = engine.Settings();
    settings.PhaseShift = engine.Session().PhaseDelay();
    settings.PhaseShiftsByLineTime = engine.Session().PhaseDelaysByLineTime();
    engine.ApplySettings(settings);
    // The change has the opposite sign of the estimate's correction: a correction of 0.000002 s is
    // reported as -0.000002.
    return {{{"phase_delay_s", settings.PhaseShift}, {"change_s", -estimate.Correction}, {"quality", estimate.Quality}},
            {}};
}

// A TIFF name, or an OME-Zarr store's.
bool HasExportEnding(const std::string& name) { return kestrava::SavesAcquisition(name); }

ApiAnswer Export(RemoteEngine& engine, const Json& params)
{
    const std::string out = TextParam(params, "out");
    // The name is checked before the engine's state is, so a bad name is reported even while a
    // scan runs.
    if (HasControlCharacter(out))
        Fail(ApiError::InvalidParams,
             "\"out\" holds a control character (a newline, a tab, ...); give a name without one");
    if (!HasExportEnding(out))
        Fail(ApiError::InvalidParams,
             "\"out\" must be a TIFF file name (NAME.tif or NAME.ome.tif) or an OME-Zarr store's (NAME.ome.zarr)");
    const bool overwrite = BoolParam(params, "overwrite", false);
    if (engine.Session().Active()) Fail(ApiError::Busy, "a scan is running; export when it has ended");
    // At least one section has to be stored; a frame that is only on hand is not enough.
    if (engine.Session().SectionsAvailable() < 1) Fail(ApiError::Refused, "no image has been acquired");
    std::vector<std::string> files;
    std::string error;
    // Fail does not return, so the two failing cases cannot run on into each other. Only Written
    // reaches the reply with the files. "exists" has its own code so that a client can ask again
    // with "overwrite".
    switch (engine.Export(out, overwrite, files, error)) {
    case ExportOutcome::Written: break;
    case ExportOutcome::TargetExists: Fail(ApiError::Exists, error);
    case ExportOutcome::Failed: Fail(ApiError::Failed, error);
    }
    return {{{"files", files}}, {}};
}

// ---- plans ----

ExperimentPlan PlanParam(RemoteEngine& engine, const Json& params)
{
    const Json* given = OptionalParam(params, "plan");
    // The plan has no default, so leaving it out is an error.
    if (!given) Fail(ApiError::InvalidParams, "\"plan\" is needed: a plan in useq-schema's vocabulary, as an object or its JSON text");
    ExperimentPlan plan;
    std::string error;
    // A string is parsed as JSON text and anything else is handed on as the JSON value it already
    // is; both forms end in the same plan.
    if (!(given->is_string() ? ParsePlanJson(given->get<std::string>(), plan, error)
                             : ParsePlanJson(*given, plan, error)))
        Fail(ApiError::InvalidParams, error);
    const FocusDrive& focus = engine.Parts().Focus;
    // The check starts from where the focus is now, as well as from the travel, so the same plan
    // can pass or fail depending on the current position.
    error = PlanTravelRefusal(plan, FocusTravelOf(engine.Settings(), focus), focus.Position());
    if (!error.empty()) Fail(ApiError::InvalidParams, error);
    return plan;
}

// How long a plan waits, by default and at most, for a client's hook to answer between events.
constexpr double kDefaultHookTimeoutSeconds = 60.0;
// 86400 seconds are 24 hours; the message in HookTimeoutParam repeats this number and has to
// change with it.
constexpr double kMaxHookTimeoutSeconds = 86400.0;

double HookTimeoutParam(const Json& params)
{
    const Json* given = OptionalParam(params, "hold_timeout_s");
    if (!given) return kDefaultHookTimeoutSeconds;
    // The type is tested first, because get<double>() on a string would throw an error of the JSON
    // library instead of this message. Zero is refused, and the maximum itself is allowed.
    if (!given->is_number() || !(given->get<double>() > 0.0) || given->get<double>() > kMaxHookTimeoutSeconds)
        Fail(ApiError::InvalidParams, "\"hold_timeout_s\" must be a number of seconds above 0, at most 86400");
    return given->get<double>();
}

// For handlers that steer the runner themselves. Turns a missing runner into an error reply, so
// they can use the reference without a test; PlanOf does the same for those that only read.
PlanRunner& SteerablePlanOf(RemoteEngine& engine)
{
    PlanRunner* plan = engine.SteerablePlan();
    if (!plan) Fail(ApiError::Refused, "this face of the program runs no plans");
    return *plan;
}

// Parses the plan and its hook parameters before anything is started, then refuses if a scan or
// another plan is running. Only after StartPlan reports no refusal is holding between events
// switched on.
ApiAnswer PlanRun(RemoteEngine& engine, const Json& params)
{
    const ExperimentPlan plan = PlanParam(engine, params);
    const bool hold = BoolParam(params, "hold_between", false);
    const double hookTimeout = HookTimeoutParam(params);
    // Plan() may be null, so it is tested before Running() is asked.
    if (engine.Session().Active() || (engine.Plan() && engine.Plan()->Running()))
        Fail(ApiError::Busy, "a scan or a plan is running");
    const std::string out = TextParam(params, "out", "");
    if (HasControlCharacter(out))
        Fail(ApiError::InvalidParams,
             "\"out\" holds a control character (a newline, a tab, ...); give a name without one");
    // An empty "out" is allowed and means that no name was given; only a name that is there must
    // have a known ending.
    if (!out.empty() && !HasExportEnding(out))
        Fail(ApiError::InvalidParams,
             "\"out\" must be a TIFF file name (NAME.tif or NAME.ome.tif) or an OME-Zarr store's (NAME.ome.zarr)");
    std::string refusal;
    // Each kind of refusal has its own error code, so that a client can tell an existing target,
    // which "overwrite" would settle, from the other reasons.
    switch (engine.StartPlan(plan, BoolParam(params, "overwrite", false), out, refusal)) {
    case RemoteEngine::PlanRefusal::None: break;
    case RemoteEngine::PlanRefusal::Exists: Fail(ApiError::Exists, refusal);
    case RemoteEngine::PlanRefusal::Failed: Fail(ApiError::Failed, refusal);
    case RemoteEngine::PlanRefusal::Refused: Fail(ApiError::Refused, refusal);
    }
    // Without "hold_between" the time limit is still checked for type and range, but not used.
    if (hold) SteerablePlanOf(engine).HoldBetweenEvents(hookTimeout);
    return {PlanStateJson(*engine.Plan()), {}};
}

const PlanRunner& PlanOf(RemoteEngine& engine)
{
    // The plan is handed on as const, which keeps its callers to reading.
    if (!engine.Plan()) Fail(ApiError::Refused, "this face of the program runs no plans");
    return *engine.Plan();
}

ApiAnswer PlanState(RemoteEngine& engine, const Json&) { return {PlanStateJson(PlanOf(engine)), {}}; }

ApiAnswer PlanStop(RemoteEngine& engine, const Json&)
{
    // Read before the stop, as in ScanStop: a call with no plan running succeeds and says
    // "stopped": false. A program without a plan runner is refused here, before StopPlan is
    // called.
    const bool running = PlanOf(engine).Running();
    engine.StopPlan();
    Json state = PlanStateJson(PlanOf(engine));
    state["stopped"] = running;
    return {state, {}};
}

// The hook's answer: the next event starts from the settings as they are now.
ApiAnswer PlanProceed(RemoteEngine& engine, const Json&)
{
    PlanRunner& plan = SteerablePlanOf(engine);
    // Accepted only while the plan really waits, so an answer that comes late or twice cannot
    // release a later event.
    if (!plan.AwaitingHook()) Fail(ApiError::Refused, "the plan waits for no hook (it holds only between its events)");
    // Fetched at the moment of the answer, so changes the client made during the hold count for
    // the next event. The copy lives in this function, so the pointer passed on is good only
    // during the call.
    const ScanSettings settings = engine.SettingsForPlan();
    plan.Proceed(&settings);
    return {PlanStateJson(plan), {}};
}

ApiAnswer PlanPause(RemoteEngine& engine, const Json&)
{
    PlanRunner& plan = SteerablePlanOf(engine);
    // Tested here because the result of Pause is not looked at; without the test, a client would
    // get a normal reply with no plan running.
    if (!plan.Running()) Fail(ApiError::Refused, "no plan is running");
    plan.Pause();
    return {PlanStateJson(plan), {}};
}

ApiAnswer PlanResume(RemoteEngine& engine, const Json&)
{
    PlanRunner& plan = SteerablePlanOf(engine);
    // The counterpart of the test in PlanPause: a plan that is not paused gets an error reply.
    if (!plan.Paused()) Fail(ApiError::Refused, "the plan is not paused");
    plan.Resume();
    return {PlanStateJson(plan), {}};
}

const std::map<std::string, Method>& Methods()
{
    // Built once, on the first use, and shared by the name test and the call, so adding an entry
    // here is enough to make a method known to both. The handlers all have one signature and leave
    // the parameters they do not use unnamed.
    static const std::map<std::string, Method> methods = {
        {"settings.get", SettingsGet},
        {"settings.describe", SettingsDescribe},
        {"settings.set", SettingsSet},
        {"devices", Devices},
        {"lasers.get", LasersGet},
        {"lasers.set", LasersSet},
        {"z.get", ZGet},
        {"z.move", ZMove},
        {"scan.start", ScanStart},
        {"scan.stop", ScanStop},
        {"scan.pause", ScanPause},
        {"scan.resume", ScanResume},
        {"scan.state", ScanState},
        {"scan.modes", ScanModes},
        {"image", Image},
        {"align", Align},
        {"export", Export},
        {"plan.run", PlanRun},
        {"plan.state", PlanState},
        {"plan.stop", PlanStop},
        {"plan.proceed", PlanProceed},
        {"plan.pause", PlanPause},
        {"plan.resume", PlanResume},
    };
    return methods;
}

} // namespace

bool IsEngineMethod(const std::string& method) { return Methods().count(method) > 0; }

ApiAnswer CallEngineMethod(RemoteEngine& engine, const std::string& method, const Json& params)
{
    // at() throws std::out_of_range for a name the table lacks, so callers ask IsEngineMethod
    // first. A failure raised by a handler passes through here to the caller.
    return Methods().at(method)(engine, params);
}

Json ImageDescription(const ScanSession& session)
{
    // Names are taken from the live session, whereas StoredSection takes them from the record in
    // the file.
    std::vector<std::string> names;
    for (int ch = 0; ch < session.NumChannels(); ++ch) names.push_back(session.ChannelName(ch));
    Json description = ImageHeader(session.FrameWidth(), session.FrameHeight(), names, session.SectionRecord());
    description["section"] = session.Section();
    return description;
}

void AddImageBlocks(const ScanSession& session, Json& result, std::vector<std::vector<std::int16_t>>& blocks)
{
    // Widened before multiplying, so the product is not computed in int.
    const std::size_t pixels = static_cast<std::size_t>(session.FrameWidth()) * session.FrameHeight();
    for (int ch = 0; ch < session.NumChannels(); ++ch) {
        const std::vector<std::int16_t>& image = session.Image(ch);
        // The copy starts out filled with zeros, so where the session's image is shorter than the
        // frame the rest stays 0 and the block still has the size its header gives.
        std::vector<std::int16_t> stored(pixels);
        // The smaller of the two sizes bounds the copy, so neither the source nor the target is
        // overrun.
        CopyNonNegative(image.data(), stored.data(), std::min(pixels, image.size()));
        blocks.push_back(std::move(stored));
    }
    // The blocks are appended to what the caller passed, but the result is replaced as a whole;
    // keys of the caller's own must be added after this call.
    result = ImageDescription(session);
}
