// Edits that show their limits and mark a typed number outside them at once,
// so that a value is refused with its reason rather than limited unseen.
#pragma once

#include <QList>
#include <QString>

class QWidget;
class TValidatedEdit;

// The edit's tooltip gains its limits (after the hint it already has); from
// now on every change of its text marks it (red, property "outOfRange") while
// the number typed lies outside them, and the tooltip then says why.
void ShowLimitsAndMarkOutOfRange(TValidatedEdit& edit);

// The first edit among these whose typed number lies outside its limits, with
// the reason ("Hi. Res. Pixels/line: 100000 is above the upper limit 30000");
// the edit is named by its accessible name, else its objectName. Null and an
// empty reason when every edit can be taken as typed.
struct EditRefusal {
    TValidatedEdit* Edit = nullptr;
    QString Reason;
};
EditRefusal FirstOutOfRangeEdit(const QList<TValidatedEdit*>& edits);
