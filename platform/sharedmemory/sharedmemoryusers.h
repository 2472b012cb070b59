#ifndef SHAREDMEMORYUSERS_H
#define SHAREDMEMORYUSERS_H

class QSharedMemory;

// How many processes are attached to the block, this one included; -1 when
// it cannot be told. On this platform a block outlives a process that was
// killed, so "only me" after an attach means that nobody else holds it.
int sharedMemoryAttachCount(const QSharedMemory &memory);

#endif // SHAREDMEMORYUSERS_H
