// Auxiliary inputs: port-0 lines of the scanning board sampled with the
// inputs, their edges kept in each section's record, placed by frame and by
// board sample within it.
#include <algorithm>

#include "core/ScanSession.h"

bool ScanSession::AuxChoiceHolds(std::string& refusal) const
{
    const auto& lines = settings_.AuxInputs.Lines;
    if (AuxLineMask(lines) == 0) return true;
    const ScanBoard& board = instrument_.Board;
    std::vector<int> laserLines;
    for (const StoredLaserLine& laser : settings_.StoredLasers.Line)
        if (const int line = board.PortLineOfEntry(laser.ActiveControl); line >= 0) laserLines.push_back(line);
    const std::string why = AuxLineRefusal(lines, board.PortLines(), ClockLines(), laserLines);
    if (why.empty()) return true;
    refusal = "The scan cannot start: " + why + ". Nothing was moved.";
    return false;
}

bool ScanSession::StartAuxInputs()
{
    auxRunning_ = false;
    auxSamplesRead_ = 0;
    auxPending_.clear();
    // A section whose frames go out as streams of their own goes on in this one.
    auxFramesBeforeStream_ = averagesDone_ > 1 && !TraitsOf(request_.Mode).RowsAreFocusSteps ? averagesDone_ - 1 : 0;
    auxSectionFirstStreamFrame_ = 0;
    const std::uint32_t mask = AuxLineMask(settings_.AuxInputs.Lines);
    if (mask == 0) return true;
    ScanBoard& board = instrument_.Board;
    auxRunning_ = board.StartAuxInputs(mask, pixelDwellTime_);
    if (auxRunning_) return true;
    const BoardFault refused = board.LastFault();
    EndWithFault(WithCause("The scan did not start: the board refused the auxiliary inputs", refused) + ".", true,
                 refused);
    return false;
}

void ScanSession::TakeAuxSamples()
{
    if (!auxRunning_) return;
    auxValues_.clear();
    if (!instrument_.Board.ReadAuxInputs(auxValues_) || auxValues_.empty()) return;
    const std::uint32_t mask = AuxLineMask(settings_.AuxInputs.Lines);
    // The stream's first sample sets the levels: only what changes after it is an edge.
    if (auxSamplesRead_ == 0) auxLevels_ = auxValues_.front() & mask;
    FindAuxEdges(auxValues_, auxSamplesRead_, mask, auxLevels_, auxPending_);
    auxSamplesRead_ += static_cast<std::int64_t>(auxValues_.size());
}

void ScanSession::MarkAuxSectionStart()
{
    auxSectionEvents_.clear();
    auxFramesBeforeStream_ = 0;
    auxSectionFirstStreamFrame_ = streamFrame_;
}

void ScanSession::AddAuxEvents(AcquisitionRecord& record) const
{
    for (const int line : settings_.AuxInputs.Lines)
        if (line >= 0) record.AuxLines.push_back(line);
    if (!record.AuxLines.empty()) record.AuxEvents = auxSectionEvents_;
}

void ScanSession::CollectAuxEvents()
{
    if (!auxRunning_ && auxPending_.empty()) return;
    // The frame being stored has all its samples: its edges, and those of the
    // section's earlier frames, are the section's; later ones wait for theirs.
    TakeAuxSamples();
    const std::int64_t frameSamples = std::max(waveformSamples_, 1);
    const auto taken = std::stable_partition(auxPending_.begin(), auxPending_.end(), [&](const AuxEdge& e) {
        return e.Sample / frameSamples <= streamFrame_;
    });
    for (auto e = auxPending_.begin(); e != taken; ++e) {
        const std::int64_t frame = e->Sample / frameSamples;
        if (frame < auxSectionFirstStreamFrame_) continue; // before the section began
        auxSectionEvents_.push_back({.Frame = auxFramesBeforeStream_ + static_cast<int>(frame - auxSectionFirstStreamFrame_),
                                     .Sample = static_cast<double>(e->Sample - frame * frameSamples),
                                     .Line = e->Line,
                                     .Rising = e->Rising});
    }
    auxPending_.erase(auxPending_.begin(), taken);
}
