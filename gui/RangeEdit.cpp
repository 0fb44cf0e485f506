/*
 * Keeps two numbers and one text in step: setters store a value and rewrite the text, while
 * getters and Enter first read the text back into both numbers.
 */
#include "gui/RangeEdit.h"

#include <QKeyEvent>

TRangeEdit::TRangeEdit(QWidget* parent) : QLineEdit(parent) { UpdateText(); }

float TRangeEdit::GetLoValue()
{
    // Values come back at the precision shown: in the default format, a low value set to 1.6 reads
    // as 2.
    ReadText();
    return FLoValue;
}

float TRangeEdit::GetHiValue()
{
    ReadText();
    return FHiValue;
}

void TRangeEdit::SetLoValue(float value)
{
    FLoValue = LimitValue(value, Limits());
    UpdateText();
}

void TRangeEdit::SetHiValue(float value)
{
    FHiValue = LimitValue(value, Limits());
    // Rewrites both ends from the fields, so typing not yet read is lost.
    UpdateText();
}

void TRangeEdit::SetScale(float scale)
{
    FScale = scale;
    UpdateText();
}

void TRangeEdit::SetUnits(const QString& units)
{
    FUnits = units;
    UpdateText();
}

void TRangeEdit::SetNumberFormat(const QString& format)
{
    FFormatString = format;
    UpdateText();
}

void TRangeEdit::keyPressEvent(QKeyEvent* event)
{
    QLineEdit::keyPressEvent(event);
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return;
    // Must come before UpdateText, which would overwrite what was typed.
    ReadText();
    UpdateText();
}

void TRangeEdit::ReadText()
{
    const auto [lo, hi] = ReadRangeText(text(), FLoLimit, FHiLimit, FScale);
    FLoValue = lo;
    FHiValue = hi;
}

void TRangeEdit::UpdateText()
{
    setText(RangeEditText(FFormatString, FLoValue, FHiValue, FScale, FUnits, LocaleDecimalSeparator()));
}
