// acquire --plan: an experiment plan run on the instrument, every plane
// streamed into one dataset (an OME-Zarr store with a t axis, a multi-file
// OME-TIFF set or an ImageJ hyperstack) as the engine stores it. A plan cut
// short (a stop, a fault of the board, the focus drive or the disk) keeps the
// whole events under a partial name.
#pragma once

#include <string>

#include "cli/BatchInstrument.h"
#include "cli/CommandLine.h"
#include "cli/ConsoleObserver.h"

struct ExperimentPlan;

// Reads and checks the plan file before anything is opened; false (the reason
// told on standard error, the command's exit status 2) when it is no plan.
bool LoadPlanFile(const std::string& path, ExperimentPlan& plan);

// The command's exit status: 0 run and saved, 1 not, 2 a plan that cannot run
// on this instrument as written (planes outside the focus travel).
int RunAcquirePlan(const AcquireOptions& acquire, const ExperimentPlan& plan, BatchInstrument& instrument,
                   const ScanSettings& settings, ConsoleObserver& console, const std::string& folder);
