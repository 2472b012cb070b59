#ifndef SMALLSTACK_H
#define SMALLSTACK_H

#include <QThread>

#include <memory>
#include <optional>

// Room for every document a reader takes, with its limit's nesting, and
// far from what a parser descending once per level needs for a text nested
// past any limit.
constexpr uint kSmallStackBytes = 2 * 1024 * 1024;

// Runs the work on a thread with a small stack and gives its result. A
// parser that runs out of stack does so there at once, whatever stack the
// test's own thread has (the main thread's may be unlimited). The work makes
// its objects itself: they belong to that thread.
template <typename Work>
auto onSmallStack(Work work) -> decltype(work())
{
    std::optional<decltype(work())> result;
    const std::unique_ptr<QThread> thread(QThread::create([&] { result.emplace(work()); }));
    thread->setStackSize(kSmallStackBytes);
    thread->start();
    thread->wait();
    return std::move(*result);
}

#endif // SMALLSTACK_H
