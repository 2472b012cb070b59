#ifndef XTASKFIELDS_H
#define XTASKFIELDS_H

#include <QString>

// How the fields of a task line read as numbers, and how a free text is
// made fit to be written as one field.
class XTaskFields
{
public:
    // A free text (goods name, cashier, buyer's contact) for a task line:
    // ";" would start another field and a line end another command, the
    // reader ends a line at a NUL, and a request leaves the other controls
    // out, so that a length written beside the text would no longer match
    // it. So ";" becomes "," and every control character (U+0000 to U+001F,
    // and DEL) a blank.
    static QString freeText(QString text);

    // Units per whole of a decimal field: money goes in kopecks, quantities
    // in thousandths.
    static constexpr int moneyScale = 100;
    static constexpr int quantityScale = 1000;

    // A signed 32-bit decimal integer, blanks around it ignored; anything
    // else (empty, a decimal point, out of range) reads as 0.
    static qint32 integer(const QString &field);

    struct Scaled
    {
        qint64 units = 0;     // the value times the scale, cut toward zero
        bool inRange = true;  // false: the result does not fit in 32 bits
    };

    // A decimal number with "." as the point, converted exactly from its
    // digits: further digits are dropped toward zero. A field that is not
    // such a number reads as 0 (in range); a value whose scaled form passes
    // the signed 32-bit range is reported out of range, since the core reads
    // it as a 32-bit number and would wrap it into another amount.
    static Scaled decimal(const QString &field, int scale);
};

#endif // XTASKFIELDS_H
