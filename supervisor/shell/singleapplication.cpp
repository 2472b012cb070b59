#include "singleapplication.h"

#include "mailbox.h"
#include "sharedmemoryusers.h"

#include <QDebug>
#include <QTimer>

namespace {

constexpr int kBlockSize = 5000;
constexpr int kPollMs = 200;

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv, const QString &key)
    : QApplication(argc, argv)
{
    sharedMemory.setKey(key);
    if (sharedMemory.create(kBlockSize, QSharedMemory::ReadWrite)) {
        becomeFirstCopy();
        return;
    }
    if (!sharedMemory.attach(QSharedMemory::ReadWrite)) {
        // Nobody can be told from a copy that cannot reach the block: run
        // rather than refuse to start at all.
        qWarning() << "Single instance check failed:" << sharedMemory.errorString();
        isRunning = false;
        return;
    }
    // A block outlives a killed copy here; when nobody else holds it, it is
    // that copy's and is taken over.
    if (sharedMemoryAttachCount(sharedMemory) == 1) {
        qWarning() << "Single instance block left by an ended copy taken over";
        becomeFirstCopy();
        return;
    }
    isRunning = true;
}

SingleApplication::~SingleApplication()
{
    sharedMemory.detach();
}

void SingleApplication::becomeFirstCopy()
{
    if (sharedMemory.lock()) {
        static_cast<char *>(sharedMemory.data())[0] = 0;
        sharedMemory.unlock();
    }
    isRunning = false;
    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &SingleApplication::checkForMessage);
    timer->start(kPollMs);
}

bool SingleApplication::sendMessage(const QString &message)
{
    if (!isRunning || !sharedMemory.lock())
        return false;
    const bool sent = Mailbox::append(static_cast<char *>(sharedMemory.data()),
                                      sharedMemory.size(), message);
    sharedMemory.unlock();
    return sent;
}

void SingleApplication::checkForMessage()
{
    // Another process writes the block: it is read only under its lock.
    if (!sharedMemory.isAttached() || !sharedMemory.lock())
        return;
    const QStringList messages =
        Mailbox::take(static_cast<char *>(sharedMemory.data()), sharedMemory.size());
    sharedMemory.unlock();
    if (!messages.isEmpty())
        emit messageAvailable(messages);
}
