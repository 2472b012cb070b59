#ifndef COREFIXTURE_H
#define COREFIXTURE_H

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "qcontrolprotocol.h"

// The real core program, run in a temporary working folder with the recording
// plug-in bound and the port chosen by the system. Killed when destroyed.
class CoreProcess
{
public:
    // connectionAttributes and rootAttributes are written into the
    // configuration as they are, e.g. "recordingFailImageLine=\"10\"".
    explicit CoreProcess(const QString &connectionAttributes = QString(),
                         const QString &rootAttributes = QString());
    ~CoreProcess();

    // Writes the configuration, starts the program and waits for the line
    // that names its port. False (with the output kept) when it does not come.
    bool start();

    quint16 port() const { return m_port; }
    QString workingFolder() const { return m_folder.path(); }
    QString output();
    QStringList traceLines() const;

private:
    QTemporaryDir m_folder;
    QString m_connectionAttributes;
    QString m_rootAttributes;
    QProcess m_process;
    QByteArray m_output;
    quint16 m_port = 0;
};

// One client exchange: writes the pieces with a pause between them and
// returns everything the core sent until it closed the connection.
struct CoreExchange
{
    QList<QByteArray> pieces;
    int pauseMs = 10;
    bool tls = false;
    QList<QSslCertificate> trustedCertificates;
};

QByteArray exchange(quint16 port, const CoreExchange &how);

// The first of the lines that does not follow the one before it in the
// output; empty when all stand there in order.
QString missingInOrder(const QString &output, const QStringList &lines);

// The answer bytes read back into values (an empty record for no answer).
ControlAnswer readAnswer(const QByteArray &answer);

// The request text of a command element, e.g. requestText("<Beep/>").
QByteArray requestText(const QString &commandElement);

// Whether the bytes are exactly the core's answer to a request it cannot
// take: no "messageType", one "error" element with id 2 and its text.
bool isNotCorrectMessageAnswer(const QByteArray &answer);

#endif // COREFIXTURE_H
