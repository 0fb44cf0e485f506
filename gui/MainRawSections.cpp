// Paging back through the sections of the last scan: a stored section is read
// back from the raw section file into the channel images.
#include <QPlainTextEdit>

#include "gui/MainUnit.h"
#include "gui/UserPrompts.h"

bool TMainFrm::LoadRawImage(int iSection)
{
    std::string error;
    if (!session_.LoadSection(iSection, error)) {
        meStatus->appendPlainText(QString::fromStdString(error));
        Prompts().ShowMessage(QString::fromStdString(error));
        return false;
    }
    ShowScanState();
    return true;
}
