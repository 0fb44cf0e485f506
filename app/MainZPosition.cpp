// The Z position group: "Go To" moves the stage to the typed position.
#include "app/MainUnit.h"

#include "devices/ZStageUnit.h"
#include "ui/ValidatedEdit.h"

void TMainFrm::bGotoZPositionClick()
{
    ZStage->MoveTo(edGotoZPosition->GetValue());
}
