/*
 * Appends a captioned field below the rows a grid has; an empty grid counts one, so filling starts
 * at row 1.
 */
#include "gui/SettingsRows.h"

#include <QGridLayout>
#include <QLabel>

void AddSettingsRow(QGridLayout* grid, const QString& label, QWidget* field)
{
    const int row = grid->rowCount();
    auto* caption = new QLabel(label);
    caption->setBuddy(field);
    field->setAccessibleName(label); // names the field in a refusal
    grid->addWidget(caption, row, 0);
    grid->addWidget(field, row, 1);
}
