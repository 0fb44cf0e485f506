/*
 * Rebuilds an edit's tooltip and background from its limits on each text change, and finds the
 * first edit in a list that must be refused. The original tooltip and the current mark are kept as
 * dynamic properties on the edit itself, so they live as long as it does.
 */
#include "gui/EditLimitMarks.h"

#include <QVariant>

#include "gui/ValidatedEdit.h"

namespace {

constexpr const char* HintProperty = "limitsHint";
constexpr const char* OutOfRangeProperty = "outOfRange";

void RefreshLimitMark(TValidatedEdit& edit)
{
    const QString hint = edit.property(HintProperty).toString();
    const QString limits = edit.LimitsText();
    const QString reason = edit.OutOfLimitsReason();
    QStringList lines;
    if (!hint.isEmpty()) lines << hint;
    if (!limits.isEmpty()) lines << QStringLiteral("Limits: ") + limits;
    if (!reason.isEmpty()) lines << reason;
    edit.setToolTip(lines.join(QLatin1Char('\n')));
    const bool outside = !reason.isEmpty();
    // An unset property also reads as false; isValid() lets the first call through to set it.
    // After that the style sheet is touched only when the state flips.
    if (edit.property(OutOfRangeProperty).toBool() == outside && edit.property(OutOfRangeProperty).isValid()) return;
    edit.setProperty(OutOfRangeProperty, outside);
    edit.setStyleSheet(outside ? QStringLiteral("QLineEdit { background-color: #ffc8c8; }") : QString());
}

} // namespace

void ShowLimitsAndMarkOutOfRange(TValidatedEdit& edit)
{
    // Must precede the first refresh, which overwrites the tooltip. Call once per edit: a second
    // call would store the limits text as the hint.
    edit.setProperty(HintProperty, edit.toolTip());
    // Units and limits change the text too (SetUnits shows it again), so the
    // tooltip follows them as well as what is typed.
    QObject::connect(&edit, &QLineEdit::textChanged, &edit, [&edit] { RefreshLimitMark(edit); });
    RefreshLimitMark(edit);
}

EditRefusal FirstOutOfRangeEdit(const QList<TValidatedEdit*>& edits)
{
    for (TValidatedEdit* edit : edits) {
        const QString reason = edit->OutOfLimitsReason();
        if (reason.isEmpty()) continue;
        const QString name = edit->accessibleName().isEmpty() ? edit->objectName() : edit->accessibleName();
        return {edit, name + QStringLiteral(": ") + reason + QLatin1Char('.')};
    }
    return {};
}
