#ifndef COREPROCESS_H
#define COREPROCESS_H

#include <functional>

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

// The real core program run in a folder of its own: the program is copied
// into "bin" beside only the plug-ins a test installs (so the device
// plug-ins of the build folder are never picked up), runs in "work" with
// TMPDIR pointing at "tmp", and the recording plug-in traces into a file.
// The core has no stop command: the process is killed when the fixture goes.
class CoreProcess
{
public:
    CoreProcess();
    ~CoreProcess();

    bool isValid() const;

    // Copies a built plug-in into "bin" under the file name the loader looks
    // for when the configuration says "<name>.dll".
    bool installPlugin(const QString &builtFile, const QString &name);
    bool writeFile(const QString &relativePath, const QByteArray &content);

    void start(const QStringList &arguments = {});

    // Waits, with a bound, until the condition holds; output is collected
    // meanwhile, and once it holds, everything written until then is taken in.
    bool waitFor(const std::function<bool()> &condition, int timeoutMs = 15000);
    bool waitForMessage(const QString &prefix, int timeoutMs = 15000);
    bool waitForTrace(const QString &method, int count = 1, int timeoutMs = 15000);
    // Lets the core run for a while, to see that something does not happen.
    void idle(int ms);

    // Everything the program has written to its console so far, taken off
    // the pipe without waiting for more.
    QString output();
    QStringList consoleLines() const;
    // Console lines with the time stamp and application prefix taken off;
    // a line of another form is kept whole.
    QStringList messages() const;
    QString message(const QString &prefix) const;
    QStringList trace() const;
    int traceCount(const QString &method) const;

    QString workPath(const QString &relative = QString()) const;
    QString tmpPath(const QString &relative = QString()) const;
    QString defaultLogFolder() const;
    static QString logFileName(const QString &prefix);
    // A log file decoded from Windows-1251, split into lines.
    static QStringList readLog(const QString &path);

    // The port of the "Сервер запущен в режиме …" line once it has come
    // whole; 0 before.
    quint16 announcedPort() const;
    qint64 processId() const { return m_process.processId(); }

    static QString stripPrefix(const QString &line, bool *matched = nullptr);

private:
    void collect();
    void drain();

    QTemporaryDir m_root;
    QProcess m_process;
    QByteArray m_stdout;
};

// One request on a fresh connection to 127.0.0.1, the whole answer back.
QByteArray exchange(quint16 port, const QByteArray &request, int timeoutMs = 10000);

#endif // COREPROCESS_H
