// A "printSlip" task line printed into a PDF file: one page, 77 mm wide and
// as tall as the slip.
#include "guisettings.h"
#include "logcapture.h"
#include "testhome.h"
#include "xconvert.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

constexpr unsigned long kWorkerTimeoutMs = 60000;

constexpr double kPointsPerMm = 72.0 / 25.4;

QString slipField(const QString &html)
{
    return QString::fromLatin1(html.toUtf8().toBase64(QByteArray::Base64UrlEncoding
                                                      | QByteArray::OmitTrailingEquals));
}

struct PdfPages
{
    int count = 0;
    double widthMm = 0;
    double heightMm = 0;
};

// Pages and the first page's size, from the file as Qt's writer lays it out.
PdfPages readPdf(const QString &path)
{
    QFile file(path);
    PdfPages pages;
    if (!file.open(QIODevice::ReadOnly))
        return pages;
    const QByteArray bytes = file.readAll();
    // The file holds zero bytes: every one of them is taken.
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    pages.count = text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page\\b(?!s)")));
    const QRegularExpressionMatch box = QRegularExpression(QStringLiteral(
        "/MediaBox\\s*\\[\\s*[\\d.]+\\s+[\\d.]+\\s+([\\d.]+)\\s+([\\d.]+)")).match(text);
    pages.widthMm = box.captured(1).toDouble() / kPointsPerMm;
    pages.heightMm = box.captured(2).toDouble() / kPointsPerMm;
    return pages;
}

} // namespace

class TestSlip : public QObject
{
    Q_OBJECT

private:
    TestHome home;
    QString pdf;

    void writeSettings(bool usePrinter, int outFormat = 1, const QString &printer = QString())
    {
        writeGuiSettings(home.workPath(),
                         {{"Connect/path", home.workPath("Checks")},
                          {"Other/isUsePrinter", usePrinter},
                          {"Other/outFormat", outFormat},
                          {"Other/nonFiskalPrinterName", printer.isEmpty() ? pdf : printer}});
    }

    // Converts a task file holding the lines; the PDF file it printed.
    PdfPages convert(const QByteArray &lines, QStringList *trays = nullptr)
    {
        XConvert converter;
        QSignalSpy spy(&converter, &XConvert::sigShowInfoMessage);
        const QString task = home.workPath("slip.txt");
        QFile file(task);
        file.open(QIODevice::WriteOnly);
        file.write(lines);
        file.close();
        converter.convert(task);
        if (trays) {
            for (const QList<QVariant> &arguments : spy)
                *trays << arguments.at(0).toString();
        }
        return readPdf(pdf);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
    }
    void init()
    {
        pdf = home.workPath(QStringLiteral("%1-%2.pdf")
                               .arg(QTest::currentTestFunction(), QTest::currentDataTag()));
        writeSettings(true);
    }

    void onePageAsTallAsTheSlip_data()
    {
        QTest::addColumn<int>("lines");
        QTest::newRow("short") << 2;
        QTest::newRow("long") << 60;
    }

    void onePageAsTallAsTheSlip()
    {
        QFETCH(int, lines);
        QString html = QStringLiteral("<p align=center><b>Слип</b></p>");
        for (int i = 0; i < lines; ++i)
            html += QStringLiteral("<p>Строка %1: оплата картой</p>").arg(i);

        QStringList trays;
        const PdfPages pages = convert("printSlip;" + slipField(html).toLatin1() + ";\n", &trays);

        QCOMPARE(pages.count, 1);
        QVERIFY2(qAbs(pages.widthMm - 77.0) < 0.5, qPrintable(QString::number(pages.widthMm)));
        // Whole millimetres; every line of the slip adds height.
        QVERIFY(qAbs(pages.heightMm - qRound(pages.heightMm)) < 0.1);
        QVERIFY(pages.heightMm > lines * 3.0);
        QVERIFY(pages.heightMm < 20.0 + lines * 10.0);
        QCOMPARE(trays, QStringList{"Слип-чек отправлен на принтер " + pdf});
    }

    // A slip that can never fit one page still prints, on its pages.
    void forcedPageBreakEnds()
    {
        const QString html =
            QStringLiteral("<p style=\"page-break-after: always\">Чек</p><p>Копия</p>");
        const PdfPages pages = convert("printSlip;" + slipField(html).toLatin1() + "\n");
        QCOMPARE(pages.count, 2);
        QVERIFY(qAbs(pages.widthMm - 77.0) < 0.5);
    }

    // The engine converts its task files, slips included, in its own thread.
    void printedFromWorkerThread()
    {
        PdfPages pages;
        const QByteArray line = "printSlip;" + slipField("<p>Оплата картой</p>").toLatin1() + "\n";
        const std::unique_ptr<QThread> worker(QThread::create([&] { pages = convert(line); }));
        worker->start();
        QVERIFY(worker->wait(kWorkerTimeoutMs));
        QCOMPARE(pages.count, 1);
        QVERIFY(qAbs(pages.widthMm - 77.0) < 0.5);
    }

    // The slip as the log shows it: URL-safe Base64 of UTF-8, other
    // characters skipped, cut at the first zero byte.
    void slipText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("URL-safe digits, no padding")
            << "PHA-0KfQtdC6IOKEljEgfiA_Pj48L3A-" << "<p>Чек №1 ~ ?>></p>";
        QTest::newRow("padding") << "0JjRgtC-0LM=" << "Итог";
        // "ab~~" written in the standard alphabet loses its "+".
        QTest::newRow("standard digits skipped") << "YWJ+fg==" << "ab_";
        QTest::newRow("zero byte ends the text") << "PHA-QTwvcD4APHA-QjwvcD4=" << "<p>A</p>";
    }

    void slipText()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        const LogCapture log;
        convert("printSlip;" + field.toLatin1() + ";\n");
        QVERIFY2(log.text().contains("CMD= \"" + text + "\""), qPrintable(log.text()));
    }

    // The printing system refuses the job; the slip's line is still done.
    void printerRefuses_data()
    {
        QTest::addColumn<int>("outFormat");
        QTest::addColumn<QString>("printer");
        QTest::newRow("PDF into a missing folder") << 1 << home.workPath("missing/slip.pdf");
        QTest::newRow("unknown printer") << 0 << "Нет такого принтера";
    }

    void printerRefuses()
    {
        QFETCH(int, outFormat);
        QFETCH(QString, printer);
        writeSettings(true, outFormat, printer);
        QStringList trays;
        convert("printSlip;" + slipField("<p>x</p>").toLatin1() + "\n", &trays);
        QVERIFY(!QFileInfo::exists(printer));
        QCOMPARE(trays, QStringList{"Слип-чек отправлен на принтер " + printer});
    }

    void slipsSwitchedOff()
    {
        writeSettings(false);
        QStringList trays;
        convert("printSlip;" + slipField("<p>x</p>").toLatin1() + "\n", &trays);
        QVERIFY(!QFileInfo::exists(pdf));
        QCOMPARE(trays, QStringList());
    }

    void lineWithoutSlipPrintsNothing()
    {
        QStringList trays;
        convert("printSlip\n", &trays);
        QVERIFY(!QFileInfo::exists(pdf));
        QCOMPARE(trays, QStringList());
    }
};

QTEST_MAIN(TestSlip)
#include "tst_slip.moc"
