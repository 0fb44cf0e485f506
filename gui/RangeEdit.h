// A single-line edit that holds a low and a high number shown together
// (" 100 - 2000 "), used for the display intensity range. The text is
// interpreted when Enter is pressed and whenever the program reads a value.
#pragma once

#include "gui/NumericText.h"

#include <QLineEdit>
#include <QString>

class TRangeEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(float LoValue READ GetLoValue WRITE SetLoValue)
    Q_PROPERTY(float HiValue READ GetHiValue WRITE SetHiValue)
    Q_PROPERTY(float LoLimit READ GetLoLimit WRITE SetLoLimit)
    Q_PROPERTY(float HiLimit READ GetHiLimit WRITE SetHiLimit)
    Q_PROPERTY(float Scale READ GetScale WRITE SetScale)
    Q_PROPERTY(QString Units READ GetUnits WRITE SetUnits)
    Q_PROPERTY(QString NumberFormat READ GetNumberFormat WRITE SetNumberFormat)

public:
    explicit TRangeEdit(QWidget* parent = nullptr);

    // Each getter interprets the text as typed so far first.
    float GetLoValue();
    float GetHiValue();
    // The value is kept within the limits and shown.
    void SetLoValue(float value);
    void SetHiValue(float value);

    // The limits always apply. Changing them does not rewrite the text; the
    // next set, read or Enter brings the values within them.
    float GetLoLimit() const { return FLoLimit; }
    void SetLoLimit(float limit) { FLoLimit = limit; }
    float GetHiLimit() const { return FHiLimit; }
    void SetHiLimit(float limit) { FHiLimit = limit; }

    float GetScale() const { return FScale; }
    void SetScale(float scale);
    QString GetUnits() const { return FUnits; }
    void SetUnits(const QString& units);
    QString GetNumberFormat() const { return FFormatString; }
    void SetNumberFormat(const QString& format);

protected:
    // The platform's handling runs first; Enter is then interpreted and the
    // text rewritten, and the key goes on as the platform leaves it.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadText();
    void UpdateText();
    EditLimits Limits() const { return {true, FLoLimit, true, FHiLimit}; }

    float FLoValue = 0;
    float FHiValue = 0;
    float FLoLimit = 0;
    float FHiLimit = 1e30f;
    QString FUnits;
    QString FFormatString = QString::fromLatin1(DefaultRangeEditFormat);
    float FScale = 1.0f;
};
