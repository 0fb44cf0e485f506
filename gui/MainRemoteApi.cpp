// The remote API as the window offers it: a Setup menu item that serves it
// now and at every start (the setting that item stands for), and the start-up
// that serves it when the settings say so. Serving itself belongs to the
// program's composition root.
#include <QAction>

#include "gui/MainUnit.h"
#include "gui/UserPrompts.h"

void TMainFrm::mnServeRemoteApiClick(bool serve)
{
    if (serve) {
        ServeRemoteApi();
        return;
    }
    // Clients connected now keep their connection; the setting is for the next start.
    StatusLine("The remote API is served until the program ends; it is not served at the next start.");
}

void TMainFrm::ServeRemoteApi()
{
    if (!StartServing) return;
    std::string said;
    if (StartServing(said)) {
        StatusLine(said);
        return;
    }
    // Scripts wait for a server that is not there: the user must know, once.
    const QString message = "The remote API was not started: " + QString::fromStdString(said);
    StatusLine(message.toStdString());
    WriteToLog(message);
    Prompts().ShowMessage(message);
}
