// Draws the supervisor's images at build time, so that the pictures are
// plain code: drawicons <output folder> writes icon64.png, kkm.png and
// logo_cash.png there.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>

namespace {

const QColor kBody(0x2f, 0x5d, 0x8a);
const QColor kScreen(0x9c, 0xe0, 0x8c);
const QColor kPaper(0xfa, 0xfa, 0xf5);
const QColor kKeys(0xe8, 0xee, 0xf4);
const QColor kCoin(0xe8, 0xb3, 0x2a);
const QColor kCoinEdge(0xa8, 0x78, 0x10);

// A cash register: a paper strip leaving the top, a display and a key pad,
// drawn on a 64 by 64 grid.
void drawRegister(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(kPaper);
    p.drawRect(QRectF(36, 4, 16, 22));
    p.setPen(QPen(QColor(0x99, 0x99, 0x99), 1.5));
    for (int y = 9; y < 24; y += 5)
        p.drawLine(QPointF(39, y), QPointF(49, y));
    p.setPen(Qt::NoPen);
    p.setBrush(kBody);
    p.drawRoundedRect(QRectF(6, 20, 52, 40), 6, 6);
    p.setBrush(kScreen);
    p.drawRoundedRect(QRectF(12, 25, 26, 10), 2, 2);
    p.setBrush(kKeys);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column)
            p.drawRect(QRectF(12 + column * 11, 39 + row * 6.5, 8, 4.5));
    }
}

// A gold coin with a rouble-like stroke, for the tray.
void drawCoin(QPainter &p)
{
    p.setPen(QPen(kCoinEdge, 4));
    p.setBrush(kCoin);
    p.drawEllipse(QRectF(5, 5, 54, 54));
    p.setPen(QPen(kCoinEdge, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath sign;
    sign.moveTo(26, 50);
    sign.lineTo(26, 16);
    sign.lineTo(36, 16);
    sign.arcTo(QRectF(26, 16, 20, 18), 90, -180);
    sign.lineTo(20, 34);
    p.drawPath(sign);
    p.drawLine(QPointF(20, 42), QPointF(38, 42));
}

bool save(const QDir &folder, const QString &name, int size,
          const std::function<void(QPainter &)> &draw)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    draw(painter);
    painter.end();
    return image.save(folder.filePath(name), "PNG");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: drawicons <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(QStringLiteral(".")))
        return 1;
    const bool ok = save(folder, QStringLiteral("icon64.png"), 64, drawRegister)
        && save(folder, QStringLiteral("kkm.png"), 32, drawRegister)
        && save(folder, QStringLiteral("logo_cash.png"), 64, drawCoin);
    return ok ? 0 : 1;
}
