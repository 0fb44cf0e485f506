// The Z position group: "Go To" moves the stage to the typed position.
#include "gui/MainUnit.h"

#include "devices/ZStageUnit.h"
#include "gui/ValidatedEdit.h"

void TMainFrm::bGotoZPositionClick() { ZStage->MoveTo(edGotoZPosition->GetValue()); }
