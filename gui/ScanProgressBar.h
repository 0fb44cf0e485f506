// The scan's progress bar: how far the lines, averages and sections of the
// scan under way are, the time they take yet at the line rate, and how the
// last scan ended.
#pragma once

#include <QProgressBar>

#include "core/ScanSession.h"

class TScanProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit TScanProgressBar(QWidget* parent = nullptr);
    void ShowProgress(const ScanProgress& progress);
    void ShowIdle();
    void ShowEnded(const ScanOutcome& outcome);
};
