#ifndef XCONVERTLOG_H
#define XCONVERTLOG_H

#include <QLoggingCategory>

// The converter's line-by-line debug output. A category of its own means
// that when debug lines are filtered out, a task line is not even formatted
// for the log: with thousands of lines a second that is most of the work.
Q_DECLARE_LOGGING_CATEGORY(lcConvert)

#endif // XCONVERTLOG_H
