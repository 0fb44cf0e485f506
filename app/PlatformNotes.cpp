/*
 * Puts a filter in front of Qt's message handler that swallows one exact warning and hands on the
 * rest.
 */
#include "app/PlatformNotes.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler previousHandler = nullptr;

bool IsPlatformPluginNote(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void FilterMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (IsPlatformPluginNote(type, message)) return;
    if (previousHandler != nullptr) previousHandler(type, context, message);
}

} // namespace

// Call this once: a second call would make FilterMessage its own predecessor, recursing without
// end.
void DropPlatformPluginNotes() { previousHandler = qInstallMessageHandler(FilterMessage); }
