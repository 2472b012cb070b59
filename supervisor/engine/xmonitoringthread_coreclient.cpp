// The engine's side of the conversation with the core: one exchange per
// request, the hung-core watch and the two queue runners.
#include "xmonitoringthread.h"

#include "qkkmvalues.h"
#include "taskfilewriter.h"

#include <QDebug>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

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

constexpr int kStopPollMs = 50;
constexpr int kAnswerLogEdge = 300;

enum class WaitEnd { Signalled, Failed, TimedOut, Stopped };

// Runs a local event loop of the engine thread until the socket gives the
// awaited signal, fails or closes, the time runs out or the thread is asked
// to stop. The engine thread's other objects keep their events meanwhile.
template <typename Signal>
WaitEnd waitForSocket(QTcpSocket &socket, Signal awaited, int timeoutMs, const QThread &thread)
{
    QEventLoop loop;
    WaitEnd end = WaitEnd::TimedOut;
    const auto finish = [&](WaitEnd how) {
        end = how;
        loop.quit();
    };
    QObject::connect(&socket, awaited, &loop, [&] { finish(WaitEnd::Signalled); });
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop,
                     [&] { finish(WaitEnd::Failed); });
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop,
                     [&] { finish(WaitEnd::Failed); });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { finish(WaitEnd::TimedOut); });
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &loop, [&] {
        if (thread.isInterruptionRequested())
            finish(WaitEnd::Stopped);
    });
    deadline.start(timeoutMs);
    stopPoll.start(kStopPollMs);
    loop.exec();
    return end;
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
    const bool connected = socket->state() == QAbstractSocket::ConnectedState
        || waitForSocket(*socket, &QAbstractSocket::connected, connectTimeoutMs, *this)
            == WaitEnd::Signalled;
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
    const QString answer = answerText(readAnswer(*socket));
    socket->disconnectFromHost();

    qCritical() << kSendSignature << "Ans=" << answer.left(kAnswerLogEdge) << "..."
                << answer.right(kAnswerLogEdge);
    emit sigCommandDone(currentTask, taskId, lastRequest, answer);

    lastResultText = answerToResultText(answer);
    QDomDocument document;
    if (!document.setContent(answer.simplified()))
        document = QDomDocument();
    lastAnswer = document;
    const QDomElement error = document.documentElement().firstChildElement(QStringLiteral("error"));
    if (error.attribute(QStringLiteral("id"), QStringLiteral("255")).toInt(nullptr, 10) == 255) {
        qDebug() << "Get 255 code";
        checkQBrenmorState();
    } else {
        lastGoodAnswerTime = now();
    }
    lastAnswerOk = !answer.isEmpty();
    return {lastResultText, lastAnswerOk, lastAnswer};
}

QByteArray XMonitoringThread::readAnswer(QTcpSocket &socket) const
{
    qDebug() << kSendSignature << "Start read server answer";
    // A long device operation (a report) may keep the first byte a while.
    if (socket.bytesAvailable() == 0)
        waitForSocket(socket, &QIODevice::readyRead, firstDataTimeoutMs, *this);
    qDebug() << "Ready read server answer";
    QByteArray received = socket.readAll();
    // The rest of the answer: it has ended when a short wait brings nothing,
    // which is also what the core's close after its answer looks like.
    while (!isInterruptionRequested() && socket.waitForReadyRead(kQuietGapMs)) {
        while (socket.bytesAvailable() > 0) {
            received += socket.readAll();
            sleepUnlessStopped(kChunkPauseMs);
        }
    }
    received += socket.readAll();
    qDebug() << "End read server answer";
    return received;
}

QString XMonitoringThread::answerToResultText(QString answer)
{
    QDomDocument document;
    if (!document.setContent(answer.simplified())) {
        checkQBrenmorState();
        return kBadAnswerText;
    }
    const QDomElement error = document.documentElement().firstChildElement(QStringLiteral("error"));
    const QString id = error.attribute(QStringLiteral("id"));
    if (id.toInt(nullptr, 10) == 255)
        checkQBrenmorState();
    else
        lastGoodAnswerTime = now();
    return QStringLiteral("%1;%2").arg(id, error.attribute(QStringLiteral("text")));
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
        XConvert::sCommand command = queue.takeFirst();
        const sResultDoneCommand result = slotSendCommand(command.request);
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
    TaskFileWriter::write(currentTask.absoluteFilePath() + QStringLiteral(".answer"), text);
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
