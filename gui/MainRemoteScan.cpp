// A scan that a remote client starts: the window's controls take its mode,
// resolution, averages and repeat first, so the window shows what runs and a
// later Scan button press repeats it.
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "gui/MainUnit.h"
#include "gui/ValidatedEdit.h"

void TMainFrm::ShowRequest(const ScanRequest& request)
{
    cbImageMode->setCurrentIndex(static_cast<int>(request.Mode));
    (request.HiRes ? rbHRScan : rbFastScan)->setChecked(true);
    edNumAverages->SetValue(static_cast<float>(request.NumAverages));
    ckRepeat->setChecked(request.Repeat);
}

bool TMainFrm::StartRequestedScan(const ScanRequest& request, std::string& refusal)
{
    ShowRequest(request);
    remoteScan_ = true; // its end says so
    // The client's region is in pixels of the frame on show, as a dragged one is.
    SelectedRect = QRect(QPoint(request.Selection.left, request.Selection.top),
                         QPoint(request.Selection.right, request.Selection.bottom));
    return BeginScan(request, refusal);
}
