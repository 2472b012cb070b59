#ifndef PYTHONSERVERPROCESS_H
#define PYTHONSERVERPROCESS_H

#include <QProcess>
#include <QStringList>

// A test server written in Python, run as a child process: the script
// listens on 127.0.0.1 on a free port, prints "PORT <n>" once it is ready
// and ends as soon as its standard input is closed (so it never outlives the
// test, even one that dies), or after its --lifetime at the latest.
class PythonServerProcess
{
public:
    PythonServerProcess(const QString &script, const QStringList &arguments);
    ~PythonServerProcess();

    PythonServerProcess(const PythonServerProcess &) = delete;
    PythonServerProcess &operator=(const PythonServerProcess &) = delete;

    // 0 when the server did not start.
    quint16 port() const { return listenPort; }

private:
    QProcess process;
    quint16 listenPort = 0;
};

#endif // PYTHONSERVERPROCESS_H
