#ifndef XENGINETIMING_H
#define XENGINETIMING_H

#include <QtGlobal>

// The engine's pacing, its waits on the core and the ages of its files, in
// one place: the engine runs on these values, and a benchmark that sets the
// engine's time against the least it may take reads them from here.
namespace XEngineTiming {

// Pacing of the loop.
constexpr int kStartDelayMs = 5000;
constexpr int kPausePollMs = 850;
constexpr int kPassSleepMs = 650;

// Minimum whole seconds between two runs of a periodic step.
constexpr int kInternalOnlineSecs = 30;
constexpr int kInternalOfflineSecs = 5;
constexpr int kScanSecs = 5;
constexpr int kFtpSecs = 10;
constexpr int kCleanSecs = 360;

// Ages after which answer files go.
constexpr int kInternalRegAnswerAgeSecs = 500;
constexpr int kAnswerAgeSecs = 1500;

// A task file younger than this may still be being written by its sender.
constexpr qint64 kTaskSettleMs = 1000;

// Waits of an exchange with the core.
constexpr int kConnectTimeoutMs = 30000;
constexpr int kFirstDataTimeoutMs = 180000;
constexpr int kQuietGapMs = 100;
constexpr int kChunkPauseMs = 500;

// Pauses between the commands of one task.
constexpr int kFileCommandPauseMs = 130;
constexpr int kWebCommandPauseMs = 100;

// A core without a good answer for longer than this counts as hung.
constexpr int kHungCoreSecs = 90;

// How long the destructor lets a command under way wait for its answer.
constexpr int kStopGraceMs = 10000;

} // namespace XEngineTiming

#endif // XENGINETIMING_H
