// Notices a scan whose board has stopped delivering: a running scan receives
// samples at every timer tick, because the mirror output's clock paces the
// inputs from its first update until it is stopped. A run of ticks without a
// single sample therefore means a stopped clock, a broken stream or a lost
// board, and the scan would otherwise wait for ever.
#pragma once

// Ticks without samples after which a scan is given up: at least 2 s, so a
// board that hands samples over in large blocks is never cut off, and more for
// scans whose lines are slow (10 lines plus half a second of ticks).
int NoSampleTickLimit(double lineScanTimeSeconds, int timerIntervalMs);

class SampleWatchdog {
public:
    void Start(int limitTicks)
    {
        limitTicks_ = limitTicks;
        quietTicks_ = 0;
    }
    void SamplesArrived() { quietTicks_ = 0; }
    // Counts a tick without samples; true once the limit is reached.
    bool QuietTick() { return ++quietTicks_ >= limitTicks_; }
    double QuietSeconds(int timerIntervalMs) const { return quietTicks_ * timerIntervalMs / 1000.0; }

private:
    int limitTicks_ = 1;
    int quietTicks_ = 0;
};
