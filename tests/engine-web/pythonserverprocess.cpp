#include "pythonserverprocess.h"

namespace {
// A loaded machine may take a while to start the interpreter.
constexpr int kStartTimeoutMs = 20000;
constexpr int kStopTimeoutMs = 5000;
// Only a backstop: the server ends with the test through its closed input.
const QString kLifetimeSecs = QStringLiteral("900");
} // namespace

PythonServerProcess::PythonServerProcess(const QString &script, const QStringList &arguments)
{
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral("/usr/bin/python3"),
                  QStringList{script} + arguments
                      + QStringList{QStringLiteral("--lifetime"), kLifetimeSecs});
    if (!process.waitForStarted(kStartTimeoutMs))
        return;
    while (!process.canReadLine() && process.waitForReadyRead(kStartTimeoutMs)) {
    }
    const QByteArray line = process.readLine().trimmed();
    if (line.startsWith("PORT "))
        listenPort = quint16(line.mid(5).toUInt());
}

PythonServerProcess::~PythonServerProcess()
{
    process.closeWriteChannel();
    if (!process.waitForFinished(kStopTimeoutMs)) {
        process.kill();
        process.waitForFinished(kStopTimeoutMs);
    }
}
