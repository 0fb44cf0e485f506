// The Z position group: "Go To" moves the stage to the typed position.
#include "gui/MainUnit.h"

#include "core/Formatted.h"
#include "devices/ZStageUnit.h"
#include "gui/ValidatedEdit.h"

void TMainFrm::bGotoZPositionClick()
{
    const double target = edGotoZPosition->GetValue();
    if (ZStage->MoveTo(target)) return;
    // The board has said why; the status box says where the focus stays.
    StatusLine(Formatted("The focus was not moved to %.2f um (the board refused the piezo output write); it stays "
                         "at %.2f um.",
                         target, ZStage->ZPosition));
}
