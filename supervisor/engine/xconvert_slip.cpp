// Slip printing on an ordinary printer.
#include "xconvert.h"

#include <QDebug>

void XConvert::printNonFiskalCheck()
{
    qDebug() << "void XConvert::printNonFiskalCheck()";
    qWarning() << "Печать слип-чеков в этой сборке не поддерживается";
}
