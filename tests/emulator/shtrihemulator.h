#ifndef SHTRIHEMULATOR_H
#define SHTRIHEMULATOR_H

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Test fixture: the register emulator running as a child process on a
// pseudo-terminal of its own, with its link, byte log and control socket in a
// private temporary folder. Every wait is bounded.
class ShtrihEmulator
{
public:
    ShtrihEmulator() = default;
    ~ShtrihEmulator();
    ShtrihEmulator(const ShtrihEmulator &) = delete;
    ShtrihEmulator &operator=(const ShtrihEmulator &) = delete;

    // Starts the emulator (extra arguments such as "--baud", "9600" are
    // passed on); false when it did not report READY in time.
    bool start(const QStringList &arguments = {});
    void stop();

    // The stable path of the register's port (a symlink to the pty).
    QString portPath() const;
    QString logPath() const;
    // The slave device itself, as the emulator reported it.
    QString slavePath() const { return m_slavePath; }

    // One control command and its one-line reply (empty on failure).
    QString command(const QString &line) const;
    QJsonDocument json(const QString &line) const;
    int executedCount() const;

    // The command codes of the frames the register received, in order, as
    // the log writes them ("80"; "ff0a" for the two-byte codes).
    QStringList frameCommands() const;
    // Whether these codes were received in this order, other frames between.
    bool receivedInOrder(const QStringList &codes) const;

    static QString scriptPath();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_slavePath;
};

#endif // SHTRIHEMULATOR_H
