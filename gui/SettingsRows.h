// One labelled row of a settings page: the caption in the first column, the
// field in the second, and the caption as the field's name in a refusal.
#pragma once

class QGridLayout;
class QString;
class QWidget;

void AddSettingsRow(QGridLayout* grid, const QString& label, QWidget* field);
