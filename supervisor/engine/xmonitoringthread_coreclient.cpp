// The engine's side of the conversation with the core: one exchange per
// request, the hung-core watch and the two queue runners.
#include "xmonitoringthread.h"

#include "qcontrolprotocol.h"
#include "qkkmvalues.h"
#include "taskfilewriter.h"
#include "xenginetiming.h"

#include <QAbstractEventDispatcher>
#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

using namespace XEngineTiming;

namespace {

const QString kNoConnectionText = QStringLiteral("255;Server not answer");
const QString kBadAnswerText =
    QStringLiteral("255;Ошибка в ответе кассового сервера (XML). Нет связи с ядром?");
const QString kHungCoreText = QStringLiteral(
    "Кассовое ядро перезапущено, т.к. нет ответа от ККМ более %1 секунд. Проверьте качество "
    "подключения ККМ к ПК!");
const QString kWebStopText = QStringLiteral(
    "Обнаружена системная ошибка на кассе. Требуется перезапуск устройства. Проверьте "
    "соединение кассы с компьютером");
const char kFileStopLog[] = "В процессе исполнения команд FileAPI на ККМ возникла ошибка. "
                            "Дальнейшее исполнение команд приостановлено.";
const char kWebStopLog[] = "В процессе исполнения набора команд WebAPI возникла ошибка. "
                           "Дальнейшее есполнение команд приостановлено. Очередь команд очищена!";
const char kSendSignature[] =
    "XMonitoringThread::sResultDoneCommand XMonitoringThread::slotSendCommand(QString)";

constexpr int kAnswerLogEdge = 300;

enum class WaitEnd { Signalled, Failed, TimedOut, Stopped };

// Connects the socket's ends of a wait to `finish`: the awaited signal, a
// failure or a close.
template <typename Signal, typename Finish>
void connectSocketEnds(QTcpSocket &socket, Signal awaited, QObject &context, Finish finish)
{
    QObject::connect(&socket, awaited, &context, [=] { finish(WaitEnd::Signalled); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &context,
                     [=] { finish(WaitEnd::Failed); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &context,
                     [=] { finish(WaitEnd::Failed); });
}

// Runs a local event loop of the engine thread until the socket gives the
// awaited signal, fails or closes, or the time runs out. The engine's stop
// ends every local loop of its thread, which then returns Stopped. The
// engine thread's other objects keep their events meanwhile.
template <typename Signal>
WaitEnd waitForSocket(QTcpSocket &socket, Signal awaited, int timeoutMs)
{
    QEventLoop loop;
    WaitEnd end = WaitEnd::Stopped;
    connectSocketEnds(socket, awaited, loop, [&loop, &end](WaitEnd how) {
        end = how;
        loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        end = WaitEnd::TimedOut;
        loop.quit();
    });
    deadline.start(timeoutMs);
    loop.exec();
    return end;
}

// The wait for the answer to a request the core has: the register may be
// executing it, so an ordinary stop does not end this wait (the answer is
// what the task's sender needs). Only `abandoned`, set when even that may
// no longer be waited for, does; the thread's events run meanwhile.
WaitEnd waitForAnswer(QTcpSocket &socket, int timeoutMs, const std::atomic_bool &abandoned)
{
    QObject context;
    bool done = false;
    WaitEnd end = WaitEnd::TimedOut;
    connectSocketEnds(socket, &QIODevice::readyRead, context, [&done, &end](WaitEnd how) {
        end = how;
        done = true;
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &context, [&] {
        end = WaitEnd::TimedOut;
        done = true;
    });
    QAbstractEventDispatcher *const dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher) // a thread without events: the socket's own wait
        return socket.waitForReadyRead(timeoutMs) ? WaitEnd::Signalled : WaitEnd::TimedOut;
    deadline.start(timeoutMs);
    while (!done && !abandoned)
        dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    return done ? end : WaitEnd::Stopped;
}

QString answerText(const QByteArray &received)
{
    const int nul = received.indexOf('\0');
    return QString::fromUtf8(nul < 0 ? received : received.left(nul));
}

} // namespace

QByteArray XMonitoringThread::answerLine(const XConvert::sCommand &command)
{
    const QByteArray encoded = command.answer.toByteArray(1).toBase64(
        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return QStringLiteral("%1;%2;%3\n")
        .arg(command.code, command.result, QString::fromLatin1(encoded))
        .toUtf8();
}

XMonitoringThread::sResultDoneCommand XMonitoringThread::slotSendCommand(QString request)
{
    lastRequest = request;
    QString host;
    quint16 port = 0;
    {
        QMutexLocker lock(&sharedLock);
        host = coreHost;
        port = quint16(corePort);
    }
    const QByteArray taskId = converter ? converter->taskId : QByteArray();

    const auto socket = std::make_unique<QTcpSocket>();
    socket->abort();
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    const WaitEnd connecting = socket->state() == QAbstractSocket::ConnectedState
        ? WaitEnd::Signalled
        : waitForSocket(*socket, &QAbstractSocket::connected, connectTimeoutMs);
    if (connecting == WaitEnd::Stopped) {
        // Nothing was sent: the command did not run and has no answer.
        qWarning() << "The engine stops: a request is not sent" << request.left(kAnswerLogEdge);
        return cutByStop();
    }
    const bool connected = connecting == WaitEnd::Signalled;
    if (!connected || socket->state() != QAbstractSocket::ConnectedState) {
        qDebug() << (connected ? "Кассовый сервер не отвечает!"
                               : "Данные от кассового сервера не поступили!");
        emit sigCommandDone(currentTask, taskId, request, QString());
        lastResultText = kNoConnectionText;
        lastAnswerOk = false;
        lastAnswer = QDomDocument();
        checkQBrenmorState();
        return {lastResultText, lastAnswerOk, lastAnswer};
    }

    const QByteArray bytes = request.toUtf8();
    qDebug() << "MSG=" << QString::fromUtf8(bytes);
    socket->write(bytes);
    socket->flush();
    bool cut = false;
    const QString answer = answerText(readAnswer(*socket, &cut));
    socket->disconnectFromHost();

    qCritical() << kSendSignature << "Ans=" << answer.left(kAnswerLogEdge) << "..."
                << answer.right(kAnswerLogEdge);
    emit sigCommandDone(currentTask, taskId, lastRequest, answer);
    if (cut) {
        // The register may have executed it: no answer is made up for it.
        qCritical() << "The engine stops: the answer to a request under way was not waited for";
        return cutByStop();
    }

    lastResultText = answerToResultText(answer, &lastAnswer);
    lastAnswerOk = !answer.isEmpty();
    return {lastResultText, lastAnswerOk, lastAnswer};
}

QByteArray XMonitoringThread::readAnswer(QTcpSocket &socket, bool *cut) const
{
    qDebug() << kSendSignature << "Start read server answer";
    // A long device operation (a report) may keep the first byte a while.
    if (socket.bytesAvailable() == 0
        && waitForAnswer(socket, firstDataTimeoutMs, isAbandoned) == WaitEnd::Stopped) {
        *cut = true;
        return socket.readAll();
    }
    qDebug() << "Ready read server answer";
    QByteArray received = socket.readAll();
    // The rest of the answer: it has ended when a short wait brings nothing,
    // which is also what the core's close after its answer looks like.
    for (;;) {
        if (isAbandoned) {
            *cut = true;
            break;
        }
        if (!socket.waitForReadyRead(kQuietGapMs))
            break;
        while (socket.bytesAvailable() > 0) {
            received += socket.readAll();
            sleepUnlessStopped(kChunkPauseMs);
        }
    }
    received += socket.readAll();
    qDebug() << "End read server answer";
    return received;
}

XMonitoringThread::sResultDoneCommand XMonitoringThread::cutByStop()
{
    lastResultText.clear();
    lastAnswerOk = false;
    lastAnswer = QDomDocument();
    sResultDoneCommand result;
    result.isCutByStop = true;
    return result;
}

QString XMonitoringThread::answerToResultText(QString answer, QDomDocument *document)
{
    QDomDocument read;
    ControlAnswer values;
    const bool readable =
        QControlProtocol::parseAnswer(answer.simplified(), document ? document : &read, &values);
    // An answer the core could not have written counts as no link, as 255 does.
    if (!readable || values.outcome == ControlAnswer::Outcome::NoLink) {
        qDebug() << "Get 255 code";
        checkQBrenmorState();
    } else {
        lastGoodAnswerTime = now();
    }
    if (!readable)
        return kBadAnswerText;
    return QStringLiteral("%1;%2").arg(values.errorIdText, values.errorText);
}

void XMonitoringThread::checkQBrenmorState()
{
    settings.load();
    if (!isCoreAutoRestart || !settings.isUseKkm)
        return;
    const qint64 elapsed = qAbs(lastGoodAnswerTime.secsTo(now()));
    if (elapsed > kHungCoreSecs) {
        const QString text = kHungCoreText.arg(kHungCoreSecs);
        emit sigQBrenmorNotResponse();
        emit sigShowInfoMessage(text);
        lastGoodAnswerTime = now();
        qCritical() << Q_FUNC_INFO << text;
    } else {
        qDebug() << Q_FUNC_INFO << "Ещё не истек таймаут ожидания зависшего ядра" << elapsed;
    }
}

bool XMonitoringThread::runQueue(int pauseMs, const char *stopLog,
                                 QList<XConvert::sCommand> &executed)
{
    bool stopped = false;
    while (!queue.isEmpty()) {
        // On a stop the task ends after the command under way: its answer
        // file then holds exactly what ran.
        if (isInterruptionRequested()) {
            qWarning() << "The engine stops:" << queue.size() << "commands of the task are not sent";
            queue.clear();
            break;
        }
        XConvert::sCommand command = queue.takeFirst();
        const sResultDoneCommand result = slotSendCommand(command.request);
        if (result.isCutByStop) {
            queue.clear();
            break;
        }
        command.result = result.resultText;
        command.answer = result.answerDocument;
        executed.append(command);
        sleepUnlessStopped(pauseMs);
        // Only a missing answer stops a task; device errors go to its sender.
        if (!result.isAnswered) {
            qCritical() << stopLog;
            queue.clear();
            stopped = true;
        }
    }
    return stopped;
}

void XMonitoringThread::slotRunQueue_FileAPI()
{
    qDebug() << Q_FUNC_INFO;
    QList<XConvert::sCommand> executed;
    runQueue(kFileCommandPauseMs, kFileStopLog, executed);
    QByteArray text;
    for (const XConvert::sCommand &command : executed) {
        kkmValues->slotParseAnswer(command.answer);
        qDebug() << QStringLiteral("VALREG =%1;%2;\n").arg(command.code, command.result);
        text += answerLine(command);
    }
    if (!text.isEmpty())
        writeAnswerFile(text);
}

void XMonitoringThread::writeAnswerFile(const QByteArray &text) const
{
    // Nobody reads the answers to the engine's own requests: the values were
    // taken from the answers as they came, and the files only age out.
    TaskFileWriter::write(currentTask.absoluteFilePath() + QStringLiteral(".answer"), text,
                          isInternalTask() ? TaskFileWriter::Durability::Scratch
                                           : TaskFileWriter::Durability::Durable);
}

void XMonitoringThread::slotRunQueue_WebAPI()
{
    QList<XConvert::sCommand> executed;
    if (runQueue(kWebCommandPauseMs, kWebStopLog, executed))
        emit sigShowInfoMessage(kWebStopText);
    QByteArray text;
    for (const XConvert::sCommand &command : executed) {
        kkmValues->slotParseAnswer(command.answer);
        text += answerLine(command);
    }
    sendWebAnswer(QString::number(webPackageId), QString::fromUtf8(text));
    webPackageId = -1;
}

void XMonitoringThread::sendWebAnswer(QString packageId, QString answer)
{
    XHttpTransport client(nullptr);
    client.slotSendAnswer(packageId, answer);
}
