// Every setting the settings file keeps, as "NAME=value" lines, so two states
// compare in one assertion that names whatever differs.
#pragma once

#include <QStringList>

class TMainFrm;

QStringList SettingsSnapshot(TMainFrm& main);

// Gives every kept setting a value other than its start-up default (and one
// the start-up keeps as it is), non-ASCII folder names included.
void SetEveryKeptSetting(TMainFrm& main);
