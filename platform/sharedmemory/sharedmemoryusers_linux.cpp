#include "sharedmemoryusers.h"

#include <QFile>
#include <QSharedMemory>

#include <sys/ipc.h>
#include <sys/shm.h>

int sharedMemoryAttachCount(const QSharedMemory &memory)
{
    // The toolkit names a System V block by ftok() of its key file with the
    // project id 'Q'.
    const QByteArray keyFile = QFile::encodeName(memory.nativeKey());
    const key_t key = ::ftok(keyFile.constData(), 'Q');
    if (key == -1)
        return -1;
    const int id = ::shmget(key, 0, 0);
    if (id == -1)
        return -1;
    struct shmid_ds info = {};
    if (::shmctl(id, IPC_STAT, &info) == -1)
        return -1;
    return int(info.shm_nattch);
}
