// Fuzz target: a task file through the converter, as the engine takes it
// from the exchange folder. Every request it builds must be a well-formed
// ControlProtocol document whatever the file holds: a field must never
// break out of its attribute. A field holding a character that XML cannot
// carry at all (a control character) makes a request the core refuses
// with its error answer, which is reported as a failure of that line.
#include "guisettings.h"
#include "logcapture.h"
#include "xconvert.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <cstdio>
#include <cstdlib>

namespace {

bool carriableInXml(const QString &text)
{
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF)
            return false;
    }
    return true;
}

bool isRequestDocument(const QString &text)
{
    QXmlStreamReader reader(text);
    int elements = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && ++elements == 1
                && reader.name() != QLatin1String("ControlProtocol"))
            return false;
    }
    // A line of the wrong shape may leave the command out on purpose: the
    // core answers that with its error answer.
    return !reader.hasError() && elements >= 1;
}

// A working folder of its own, with slips switched off (nothing is printed).
QString prepareFolder()
{
    static QTemporaryDir folder;
    QDir::setCurrent(folder.path());
    writeGuiSettings(folder.path(),
                     {{QStringLiteral("Connect/path"), folder.filePath(QStringLiteral("Checks"))},
                      {QStringLiteral("Other/isUsePrinter"), false}});
    return folder.filePath(QStringLiteral("Checks/task.txt"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The log would only slow the run down: no line is kept.
    static const LogCapture quiet([](QtMsgType, const QString &) { return false; });
    static int argc = 1;
    static char name[] = "fuzz_taskline";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const QString taskPath = prepareFolder();
    static XConvert converter;

    QFile task(taskPath);
    if (!task.open(QIODevice::WriteOnly))
        std::abort();
    task.write(reinterpret_cast<const char *>(data), qint64(size));
    task.close();
    for (const XConvert::sCommand &command : converter.convert(taskPath)) {
        if (carriableInXml(command.request) && !isRequestDocument(command.request)) {
            std::fprintf(stderr, "Not a request document: %s\n", qPrintable(command.request));
            std::abort();
        }
    }
    return 0;
}
