// Slip printing on an ordinary printer, or into a PDF file.
#include "xconvert.h"

#include <QDebug>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>

namespace {

// A receipt roll: 77 mm wide, as tall as the slip, grown 1 mm at a time.
constexpr qreal kSlipWidthMm = 77.0;
constexpr qreal kSlipStartHeightMm = 1.0;
constexpr qreal kSlipStepMm = 1.0;
// HTML that never fits on one page (forced page breaks) would grow the page
// for ever; past this length the slip is printed on several pages.
constexpr qreal kSlipMaxHeightMm = 3000.0;
constexpr qreal kDocumentMargin = 4.0;

QTextBlockFormat slipBlockFormat()
{
    QTextBlockFormat format;
    format.setLineHeight(0, QTextBlockFormat::LineDistanceHeight);
    format.setTopMargin(1.0);
    format.setBottomMargin(1.0);
    format.setLeftMargin(10.0);
    return format;
}

void setSlipHeight(QPrinter &printer, QTextDocument &document, qreal heightMm)
{
    printer.setPageSize(QPageSize(QSizeF(kSlipWidthMm, heightMm), QPageSize::Millimeter));
    document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
}

// Field 1 of a "printSlip" line: UTF-8 HTML in URL-safe Base64; other
// characters are skipped, and the text ends at its first zero byte.
QString decodeSlip(const QString &field)
{
    QByteArray bytes = QByteArray::fromBase64(field.toLatin1(), QByteArray::Base64UrlEncoding);
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromUtf8(bytes);
}

} // namespace

void XConvert::printNonFiskalCheck()
{
    qDebug() << Q_FUNC_INFO << "Печать нефискального чека";
    settings.load();
    if (!settings.isUsePrinter) {
        emit sigShowInfoMessage(QStringLiteral(
            "Печать на принтере чеков отменена, т.к. в настройках указано использование ККМ"));
        return;
    }
    qDebug() << params.size();
    if (params.size() < 2)
        return;
    const QString slip = decodeSlip(params.at(1));
    qDebug() << "CMD=" << slip;

    QPrinter printer(QPrinter::ScreenResolution);
    printer.setPageSize(
        QPageSize(QSizeF(kSlipWidthMm, kSlipStartHeightMm), QPageSize::Millimeter));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setFullPage(true);
    if (settings.outFormat != 0) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(settings.nonFiskalPrinterName);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(settings.nonFiskalPrinterName);
    }
    qDebug() << "Printer valid" << printer.isValid() << "PrintFormat" << printer.outputFormat()
             << "PrinterName" << printer.printerName() << "File name"
             << printer.outputFileName();

    QTextDocument document;
    document.setHtml(slip);
    document.setDocumentMargin(kDocumentMargin);
    document.setPageSize(printer.pageRect(QPrinter::DevicePixel).size());
    const QTextBlockFormat format = slipBlockFormat();
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (it.currentBlock().isValid())
            QTextCursor(it.currentBlock()).mergeBlockFormat(format);
    }

    qreal heightMm = kSlipStartHeightMm;
    while (document.pageCount() > 1 && heightMm < kSlipMaxHeightMm) {
        heightMm += kSlipStepMm;
        setSlipHeight(printer, document, heightMm);
    }
    if (document.pageCount() > 1)
        qWarning() << Q_FUNC_INFO << "Слип-чек не помещается на одну страницу";

    document.print(&printer);
    emit sigShowInfoMessage(
        QStringLiteral("Слип-чек отправлен на принтер %1").arg(settings.nonFiskalPrinterName));
    qDebug() << "Процесс печати завершен";
}
