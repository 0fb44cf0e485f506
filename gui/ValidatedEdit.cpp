/*
 * Keeps one number in program units behind a line of free text. GetValue and Enter read the text
 * into the number; the setters write the number back as text. A setter therefore discards typing
 * that has not been read yet, so call GetValue first where it matters.
 */
#include "gui/ValidatedEdit.h"

#include <QKeyEvent>

TValidatedEdit::TValidatedEdit(QWidget* parent) : QLineEdit(parent) { UpdateText(); }

float TValidatedEdit::GetValue()
{
    ReadText();
    return FValue;
}

void TValidatedEdit::SetValue(float value)
{
    FValue = LimitValue(value, Limits());
    UpdateText();
}

void TValidatedEdit::SetScale(float scale)
{
    FScale = scale;
    UpdateText();
}

void TValidatedEdit::SetUnits(const QString& units)
{
    FUnits = units;
    UpdateText();
}

void TValidatedEdit::SetNumberFormat(const QString& format)
{
    FFormatString = format;
    UpdateText();
}

void TValidatedEdit::SetLoLimit(float limit)
{
    FLoLimit = limit;
    FLoLimitSet = true;
    UpdateText();
}

void TValidatedEdit::SetHiLimit(float limit)
{
    FHiLimit = limit;
    FHiLimitSet = true;
    UpdateText();
}

QString TValidatedEdit::LimitsText() const
{
    // The leading :: picks the free function; without it the name would find this member.
    return ::LimitsText(Limits(), FScale, FUnits, LocaleDecimalSeparator());
}

QString TValidatedEdit::OutOfLimitsReason() const
{
    return ::OutOfLimitsReason(text(), FScale, FUnits, Limits(), LocaleDecimalSeparator());
}

void TValidatedEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return;
    event->accept();
    // Reading comes first: UpdateText writes from FValue and would replace the typed text with the
    // old number.
    ReadText();
    UpdateText();
}

void TValidatedEdit::ReadText() { FValue = ReadValidatedText(text(), FValue, FScale, Limits()); }

void TValidatedEdit::UpdateText()
{
    setText(ValidatedEditText(FFormatString, FValue, FScale, FUnits, LocaleDecimalSeparator()));
}
