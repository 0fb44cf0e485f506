/*
 * Turns the settings' limits for the fitted focus drive into one closed interval with a text
 * naming its origin, then tests targets against it. FocusTravelOf picks the limits by drive kind
 * and, for a piezo, intersects them with the reach of its output. The two refusal functions take
 * that interval and return an empty string to let a move go ahead.
 */
#include "core/FocusTravel.h"

#include <algorithm>
#include <cmath>

#include "core/Formatted.h"

namespace {

FocusTravel LimitsOf(const FocusTravelLimits& limits, const char* drive)
{
    return {limits.LowestMicrons, limits.HighestMicrons,
            Formatted("the %s travel limits set under Scan Settings, XYZ Stage Control", drive)};
}

// The piezo goes no further than its output's voltage range over its volts
// per micrometre takes it: a target beyond would be clamped by the board and
// reported as reached.
void NarrowToPiezoReach(FocusTravel& travel, const FocusDrive& focus)
{
    double minVolts = 0.0, maxVolts = 0.0;
    const double voltsPerMicron = focus.PiezoVoltsPerMicron();
    // An unknown output range or an unusable scale leaves the settings' limits as they are; zero
    // would divide by zero below.
    if (!focus.PiezoOutputRange(minVolts, maxVolts) || !std::isfinite(voltsPerMicron) || voltsPerMicron == 0.0) return;
    const double a = minVolts / voltsPerMicron, b = maxVolts / voltsPerMicron;
    // A negative scale swaps the ends: 0 to 10 V at -0.1 V/um gives a = 0 and b = -100, so the
    // reach is -100 to 0 um.
    const double lowest = std::min(a, b), highest = std::max(a, b);
    const bool narrowsLow = lowest > travel.Lowest, narrowsHigh = highest < travel.Highest;
    if (!narrowsLow && !narrowsHigh) return;
    const std::string reach =
        Formatted("what its output reaches, %g to %g V at %g V/um", minVolts, maxVolts, voltsPerMicron);
    // The settings stay named while they still set one of the two ends.
    travel.Source = narrowsLow && narrowsHigh ? reach : travel.Source + " and " + reach;
    travel.Lowest = std::max(travel.Lowest, lowest);
    travel.Highest = std::min(travel.Highest, highest);
}

} // namespace

std::string FocusTravel::Text() const
{
    return Formatted("%.2f to %.2f um (%s)", Lowest, Highest, Source.c_str());
}

FocusTravel FocusTravelOf(const ScanSettings& settings, const FocusDrive& focus)
{
    switch (focus.Kind()) {
    case FocusKind::Stage: return LimitsOf(settings.StageTravel, "Prior stage's");
    case FocusKind::Piezo: {
        FocusTravel travel = LimitsOf(settings.PiezoTravel, "piezo's");
        NarrowToPiezoReach(travel, focus);
        return travel;
    }
    case FocusKind::None: break;
    }
    return {};
}

std::string FocusTargetRefusal(const FocusTravel& travel, double target)
{
    // Needed besides Contains, because an infinite target would pass the unbounded travel of a
    // drive of no kind.
    if (!std::isfinite(target)) return "The focus was not moved: the target is not a number.";
    if (travel.Contains(target)) return {};
    return Formatted("The focus was not moved: %.2f um is outside its travel, %s.", target, travel.Text().c_str());
}

std::string FocusSpanRefusal(const FocusTravel& travel, double first, double last, const std::string& what)
{
    // The travel is one interval, so two ends inside it put every position between them inside
    // too, whichever end is higher.
    if (std::isfinite(first) && std::isfinite(last) && travel.Contains(first) && travel.Contains(last)) return {};
    return Formatted("%s was not started and nothing was moved: its sections run from %.2f to %.2f um, outside "
                     "the focus travel, %s.",
                     what.c_str(), first, last, travel.Text().c_str());
}
