// Several faces watching one scan (the window and remote clients): each event
// of the engine goes to every observer added, in the order they were added.
#pragma once

#include <algorithm>
#include <vector>

#include "core/ScanSession.h"

class ScanObserverFanOut : public ScanObserver {
public:
    void Add(ScanObserver& observer) { observers_.push_back(&observer); }
    void Remove(ScanObserver& observer) { std::erase(observers_, &observer); }

    void Status(const std::vector<std::string>& lines) override { Each(&ScanObserver::Status, lines); }
    void Progress(const ScanProgress& progress) override { Each(&ScanObserver::Progress, progress); }
    void BuildingWaveform(const std::string& line) override { Each(&ScanObserver::BuildingWaveform, line); }
    void StatusLine(const std::string& line) override { Each(&ScanObserver::StatusLine, line); }
    void Alert(const std::string& text) override { Each(&ScanObserver::Alert, text); }
    void ImageChanged() override { Each(&ScanObserver::ImageChanged); }
    void SectionStored(int section, int available) override { Each(&ScanObserver::SectionStored, section, available); }
    void Ended(const ScanOutcome& outcome) override { Each(&ScanObserver::Ended, outcome); }
    void OutcomeAmended(const ScanOutcome& outcome) override { Each(&ScanObserver::OutcomeAmended, outcome); }
    void PhaseDelayChanged(double delaySeconds, const std::string& byLineTime) override
    {
        Each(&ScanObserver::PhaseDelayChanged, delaySeconds, byLineTime);
    }

private:
    template <typename Method, typename... Args>
    void Each(Method method, const Args&... args)
    {
        // A copy: an observer may remove itself while told.
        const std::vector<ScanObserver*> observers = observers_;
        for (ScanObserver* observer : observers) (observer->*method)(args...);
    }

    std::vector<ScanObserver*> observers_;
};
