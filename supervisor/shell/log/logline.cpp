#include "logline.h"

#include "consolecodec.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QTextCodec>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdio_ext.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr int kUtf8MibEnum = 106;
#ifndef __SSE2__
// The bits that are set in any of four UTF-16 units that is not ASCII.
constexpr quint64 kNonAsciiBits = 0xFF80FF80FF80FF80ULL;
#endif

QLatin1String levelWord(QtMsgType type, bool debugMode)
{
    switch (type) {
    case QtWarningMsg:
        return QLatin1String("Warning: ");
    case QtCriticalMsg:
        return QLatin1String("Critical: ");
    case QtDebugMsg:
        return debugMode ? QLatin1String() : QLatin1String("Debug: ");
    default:
        return QLatin1String();
    }
}

QString assembleLine(const QString &stamp, const QString &applicationName, QtMsgType type,
                     bool debugMode, const QString &message)
{
    const QLatin1String level = levelWord(type, debugMode);
    QString line;
    line.reserve(stamp.size() + applicationName.size() + level.size() + message.size() + 5);
    line += QLatin1Char('[');
    line += stamp;
    line += QLatin1String("]: ");
    if (!applicationName.isEmpty()) {
        line += applicationName;
        line += QLatin1Char('|');
    }
    line += level;
    line += message;
    return line;
}

// What each thread keeps from line to line. The local time of a second,
// formatted, is the same for every line within that second; working it out
// (a time-zone look-up on the file system and the calendar's formatting)
// for each line cost more than all the rest of the line.
struct ThreadLines
{
    qint64 second = std::numeric_limits<qint64>::min();
    QString secondText;
    QByteArray secondBytes;
    QString applicationName;
    QByteArray applicationBytes;
    // The console line being built; its room stays for the next one.
    QByteArray console;
};

ThreadLines &threadLines()
{
    thread_local ThreadLines lines;
    return lines;
}

// Time-zone offsets are whole seconds, so the milliseconds of local time are
// those of the moment itself.
int splitSecond(qint64 msecsSinceEpoch, ThreadLines &lines)
{
    qint64 second = msecsSinceEpoch / 1000;
    int millisecond = int(msecsSinceEpoch % 1000);
    if (millisecond < 0) {
        --second;
        millisecond += 1000;
    }
    if (second != lines.second) {
        lines.second = second;
        lines.secondText = QDateTime::fromMSecsSinceEpoch(second * 1000)
                               .toString(QStringLiteral("yyyyMMdd hh:mm:ss"));
        lines.secondBytes = lines.secondText.toUtf8();
    }
    return millisecond;
}

char *putMillisecond(char *out, int millisecond)
{
    *out++ = '.';
    *out++ = char('0' + millisecond / 100);
    *out++ = char('0' + millisecond / 10 % 10);
    *out++ = char('0' + millisecond % 10);
    return out;
}

char *putBytes(char *out, const QByteArray &bytes)
{
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return out + bytes.size();
}

// An empty word has no characters at all to copy from.
char *putLatin1(char *out, QLatin1String text)
{
    if (text.isEmpty())
        return out;
    std::memcpy(out, text.data(), size_t(text.size()));
    return out + text.size();
}

// UTF-8 as the toolkit's codec writes a whole text: a surrogate out of its
// pair becomes "?", but a first half at the very end is left out (the codec
// waits for the second half that never comes).
char *putUtf8(char *out, const QString &text)
{
    const ushort *const in = text.utf16();
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
#ifdef __SSE2__
        // Runs of ASCII, most of every line, go eight units at a time, all
        // eight written (there is room for them) and as many kept as are
        // ASCII.
        while (i + 8 <= size) {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
            const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(short(0xFF80))),
                                                  _mm_setzero_si128());
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(units, units));
            const int mask = _mm_movemask_epi8(ascii);
            const int count = mask == 0xFFFF ? 8 : __builtin_ctz(~mask) / 2;
            i += count;
            out += count;
            if (count < 8)
                break;
        }
#else
        // Runs of ASCII, most of every line, go four units at a time.
        quint64 four = 0;
        while (i + 4 <= size && (std::memcpy(&four, in + i, sizeof four), (four & kNonAsciiBits) == 0)) {
            for (int k = 0; k < 4; ++k)
                *out++ = char(in[i + k]);
            i += 4;
        }
#endif
        while (i < size && in[i] < 0x80)
            *out++ = char(in[i++]);
        if (i == size)
            break;
        uint c = in[i];
        if (c < 0x80) {
            *out++ = char(c);
        } else if (c < 0x800) {
            // A Russian word goes in one loop, not a character per pass.
            do {
                *out++ = char(0xC0 | (c >> 6));
                *out++ = char(0x80 | (c & 0x3F));
            } while (++i < size && (c = in[i]) >= 0x80 && c < 0x800);
            --i;
        } else if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
            const uint ucs4 = QChar::surrogateToUcs4(ushort(c), in[++i]);
            *out++ = char(0xF0 | (ucs4 >> 18));
            *out++ = char(0x80 | ((ucs4 >> 12) & 0x3F));
            *out++ = char(0x80 | ((ucs4 >> 6) & 0x3F));
            *out++ = char(0x80 | (ucs4 & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 == size) {
            break;
        } else if (QChar::isSurrogate(c)) {
            *out++ = '?';
        } else {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The console line in UTF-8, built straight into the thread's buffer: the
// same bytes as the line of handlerLine() through the codec, without a text
// and a byte array made for every line.
const QByteArray &utf8ConsoleLine(qint64 msecsSinceEpoch, QtMsgType type, bool debugMode,
                                  const QString &message)
{
    ThreadLines &lines = threadLines();
    const int millisecond = splitSecond(msecsSinceEpoch, lines);
    const QString application = QCoreApplication::applicationName();
    if (application != lines.applicationName) {
        lines.applicationName = application;
        lines.applicationBytes = application.isEmpty()
            ? QByteArray()
            : (application + QLatin1Char('|')).toUtf8();
    }
    const QLatin1String level = levelWord(type, debugMode);
    // At most three bytes for each UTF-16 unit.
    const int room = lines.secondBytes.size() + lines.applicationBytes.size() + level.size()
        + message.size() * 3 + 16;
    QByteArray &console = lines.console;
    if (console.capacity() < room)
        console.reserve(room);
    console.resize(room);
    char *const start = console.data();
    char *out = start;
    *out++ = '[';
    out = putMillisecond(putBytes(out, lines.secondBytes), millisecond);
    *out++ = ']';
    *out++ = ':';
    *out++ = ' ';
    out = putBytes(out, lines.applicationBytes);
    out = putLatin1(out, level);
    out = putUtf8(out, message);
    *out++ = '\n';
    console.resize(int(out - start));
    return console;
}

QTextCodec *consoleCodec()
{
    static QTextCodec *const codec = QTextCodec::codecForName(consoleCodecName());
    return codec;
}

// Every line reaches the console before the handler returns, in one write:
// a line logged just before a crash is not lost.
void writeToConsole(FILE *console, const QByteArray &bytes)
{
    // Whatever else went to the console through the C library goes first
    // (asked without taking the stream's lock: it is seldom anything).
    if (__fpending(console) > 0)
        std::fflush(console);
    const int descriptor = ::fileno(console);
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = ::write(descriptor, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return; // no console, or a closed one: the line has nowhere to go
        data += written;
        left -= size_t(written);
    }
}

void writeToConsole(FILE *console, const QString &line)
{
    QTextCodec *const codec = consoleCodec();
    QByteArray bytes = codec ? codec->fromUnicode(line) : line.toLocal8Bit();
    bytes += '\n';
    writeToConsole(console, bytes);
}

} // namespace

QString handlerStamp(qint64 msecsSinceEpoch)
{
    ThreadLines &lines = threadLines();
    const int millisecond = splitSecond(msecsSinceEpoch, lines);
    QByteArray tail(4, '\0');
    putMillisecond(tail.data(), millisecond);
    return lines.secondText + QLatin1String(tail);
}

QString handlerLine(const QDateTime &time, const QString &applicationName, QtMsgType type,
                    bool debugMode, const QString &message)
{
    return assembleLine(time.toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")), applicationName,
                        type, debugMode, message);
}

void writeLogLine(FILE *console, QtMsgType type, bool debugMode, const QString &message,
                  LogLineCopy copy)
{
    // Lines of different threads never interleave, and whatever takes a
    // copy is used by one thread at a time.
    static QMutex lock;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QTextCodec *const codec = consoleCodec();
    if (!copy && codec && codec->mibEnum() == kUtf8MibEnum) {
        const QByteArray &bytes = utf8ConsoleLine(now, type, debugMode, message);
        const QMutexLocker locker(&lock);
        writeToConsole(console, bytes);
        return;
    }
    const QString line = assembleLine(handlerStamp(now), QCoreApplication::applicationName(), type,
                                      debugMode, message);
    const QMutexLocker locker(&lock);
    writeToConsole(console, line);
    if (copy)
        copy(line);
}

void engineMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Standard output carries the engine's reports. Its debug lines have
    // never carried a level word.
    writeLogLine(stderr, type, true, message);
}
