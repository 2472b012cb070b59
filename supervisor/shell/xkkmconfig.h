#ifndef XKKMCONFIG_H
#define XKKMCONFIG_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

class QDomDocument;

// The core's configuration document as the settings window composes it: the
// register models the window offers and the exact layout the core is given.
class XKkmConfig
{
public:
    struct Model
    {
        const char *name; // UTF-8 display text
        int code;         // the maker's model number; 0 is the Shtrih-M family
    };
    static const QVector<Model> &models();

    // Register models are served by one of two plug-ins; the driver protocol
    // generation follows the model's age.
    static QString pluginFor(int modelCode);
    static int protocolFor(int modelCode);

    // The file the core reads, relative to the supervisor's working folder.
    static const QString filePath;

    int tcpPort = 20000;
    int modelCode = 0;
    QString portName; // empty: the plug-in finds the port itself
    int speed = 0;    // 0: the plug-in finds the speed itself

    // Values a hand-edited document may hold beyond what the window offers;
    // they are carried into the new document so that writing it does not
    // silently drop them.
    std::optional<QString> listenAddress;
    std::optional<QString> password;

    // Takes over the carried values from the document in force, if any.
    void carryFrom(const QDomDocument &current);

    // The document as the core reads it: UTF-8, lines ended by a single line
    // feed, no line end after the last line.
    QByteArray document() const;
    // The same text with the device password's value hidden, for the screen
    // and the log.
    QString shownDocument() const;

    // Hides the value of every password attribute in a document's text.
    static QString maskPassword(const QString &text);

private:
    QString compose(const QString &passwordValue) const;
};

#endif // XKKMCONFIG_H
