// A single-line edit that holds one number in program units and shows it
// multiplied by a display scale, with a format and a unit text (a time kept
// in seconds shown as " 500 ms"). Users type freely; the text is interpreted
// when Enter is pressed and whenever the program reads the value.
#pragma once

#include "gui/NumericText.h"

#include <QLineEdit>
#include <QString>

class TValidatedEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(float Value READ GetValue WRITE SetValue)
    Q_PROPERTY(float Scale READ GetScale WRITE SetScale)
    Q_PROPERTY(QString Units READ GetUnits WRITE SetUnits)
    Q_PROPERTY(QString NumberFormat READ GetNumberFormat WRITE SetNumberFormat)
    Q_PROPERTY(float LoLimit READ GetLoLimit WRITE SetLoLimit)
    Q_PROPERTY(float HiLimit READ GetHiLimit WRITE SetHiLimit)

public:
    explicit TValidatedEdit(QWidget* parent = nullptr);

    // Interprets the text as typed so far, then returns the value.
    float GetValue();
    // Limits the value and shows it.
    void SetValue(float value);

    float GetScale() const { return FScale; }
    void SetScale(float scale);
    QString GetUnits() const { return FUnits; }
    void SetUnits(const QString& units);
    QString GetNumberFormat() const { return FFormatString; }
    void SetNumberFormat(const QString& format);

    // Setting a limit makes it apply; the current value is not limited again
    // until it is next set or read.
    float GetLoLimit() const { return FLoLimit; }
    void SetLoLimit(float limit);
    float GetHiLimit() const { return FHiLimit; }
    void SetHiLimit(float limit);
    bool LoLimitSet() const { return FLoLimitSet; }
    bool HiLimitSet() const { return FHiLimitSet; }
    // The limits that apply, in shown units ("100 to 30000", "at most 20 ms").
    QString LimitsText() const;
    // Why the text as typed so far cannot be taken without limiting it; empty
    // when it can (or holds no number, which keeps the value).
    QString OutOfLimitsReason() const;

protected:
    // The platform's handling (returnPressed and the owner's key handlers)
    // runs first; Enter is then taken by the control, interpreted and shown
    // again, and goes no further (a dialog's default button does not fire).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadText();
    void UpdateText();
    EditLimits Limits() const { return {FLoLimitSet, FLoLimit, FHiLimitSet, FHiLimit}; }

    float FValue = 0;
    float FLoLimit = -1e30f;
    bool FLoLimitSet = false;
    float FHiLimit = 1e30f;
    bool FHiLimitSet = false;
    QString FUnits;
    QString FFormatString = QString::fromLatin1(DefaultValidatedEditFormat);
    float FScale = 1.0f;
};
