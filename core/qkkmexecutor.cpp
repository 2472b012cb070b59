#include "qkkmexecutor.h"

#include "kkmplugin.h"
#include "qcontrolprotocol.h"
#include "qkkmcommandtable.h"
#include "qkkmcontrolprotocol.h"

#include <QBuffer>
#include <QDebug>
#include <QImage>
#include <QImageReader>

namespace {

// The printer's raster line: 320 dots in 40 bytes, lowest bit first.
constexpr int rasterDots = 320;
constexpr int rasterBytes = rasterDots / 8;

// A picture is judged by the size its header tells, before it is decoded:
// decoding a huge one costs memory and time, and every row is one device
// command. A receipt logo is a few hundred rows; the register keeps 256
// lines, so rows far past that only overwrite one another.
constexpr qint64 maxPicturePixels = 4 * 1024 * 1024;
constexpr qint64 maxPictureRows = 1024;

QDomDocument refusal()
{
    return QKkmControlProtocol().errorAnswer(QKkmControlProtocol::NotCorrectMessage);
}

// The rows the picture gives once scaled to the printer's width.
qint64 printedRows(const QSize &size)
{
    if (size.width() <= rasterDots)
        return size.height();
    return qint64(size.height()) * rasterDots / size.width();
}

bool withinBounds(const QSize &size)
{
    return size.isValid() && qint64(size.width()) * size.height() <= maxPicturePixels
            && printedRows(size) <= maxPictureRows;
}

QByteArray rasterRow(const QImage &picture, int y)
{
    QByteArray row(rasterBytes, '\0');
    const int width = qMin(picture.width(), rasterDots);
    for (int x = 0; x < width; ++x) {
        if (qGray(picture.pixel(x, y)) < 128)
            row[x / 8] = static_cast<char>(row.at(x / 8) | (1 << (x % 8)));
    }
    return row;
}

int answerErrorId(const QDomDocument &answer)
{
    const QDomElement error = answer.documentElement().firstChildElement(QStringLiteral("error"));
    return QControlProtocol::errorCode(error.attribute(QStringLiteral("id")));
}

} // namespace

QKkmExecutor::QKkmExecutor(KkmPlugin *plugin)
    : m_plugin(plugin)
{
}

QDomDocument QKkmExecutor::execute(const KkmCommand &command) const
{
    const QKkmCommandTable::Command *entry =
            command.valid ? QKkmCommandTable::find(command.name) : nullptr;
    if (!entry || !m_plugin)
        return refusal();
    const QKkmArguments arguments(entry->arguments, command.params);
    if (!arguments.acceptable())
        return refusal();
    return entry->call(*m_plugin, arguments);
}

QDomDocument QKkmExecutor::loadImage(KkmPlugin &plugin, const QString &image)
{
    // The lenient decoder skips line breaks, blanks and padding in the text.
    QByteArray data = QByteArray::fromBase64(image.toUtf8());
    QBuffer buffer(&data);
    QImageReader reader(&buffer);
    if (reader.canRead() && !withinBounds(reader.size())) {
        qWarning() << "Image too large:" << reader.size();
        return refusal();
    }
    QImage picture = reader.read();
    if (picture.isNull()) {
        qWarning() << "Can-t load image!";
        return refusal();
    }
    qWarning() << "image width=" << picture.width();
    if (picture.width() > rasterDots)
        picture = picture.scaledToWidth(rasterDots, Qt::FastTransformation);
    picture = picture.convertToFormat(QImage::Format_Mono,
                                      Qt::MonoOnly | Qt::ThresholdDither | Qt::AvoidDither);
    qWarning() << "Bytes from line=" << picture.bytesPerLine();

    QDomDocument answer;
    for (int y = 0; y < picture.height(); ++y) {
        const QByteArray row = rasterRow(picture, y);
        qWarning() << "line=" << row.size();
        // The register stores 256 lines: later rows wrap around.
        answer = plugin.loadImageLine(static_cast<quint8>(y & 0xFF), row);
        if (answerErrorId(answer) != 0)
            break;
    }
    return answer;
}
