#ifndef EXCEPTION_H
#define EXCEPTION_H

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the driver's set-up, carrying the driver's description.
class Exception : public std::exception
{
public:
    explicit Exception(const QString &message);

    const QString &message() const { return m_message; }
    // The message as UTF-8, valid while the exception lives.
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

#endif // EXCEPTION_H
