#ifndef SINGLEAPPLICATION_H
#define SINGLEAPPLICATION_H

#include <QApplication>
#include <QSharedMemory>
#include <QStringList>

// The supervisor's application object. It tells whether another copy of the
// program already runs, and gives the copies a small mailbox in a named
// shared block: a later copy leaves short messages there, which the first
// copy collects five times a second.
class SingleApplication : public QApplication
{
    Q_OBJECT
public:
    SingleApplication(int &argc, char **argv, const QString &key);
    ~SingleApplication() override;

    // Only a later copy sends; false when this is the first copy or when
    // the message cannot be carried.
    bool sendMessage(const QString &message);

    bool isRunning = false;

public slots:
    void checkForMessage();

signals:
    void messageAvailable(QStringList messages);

private:
    void becomeFirstCopy();

    QSharedMemory sharedMemory;
};

#endif // SINGLEAPPLICATION_H
