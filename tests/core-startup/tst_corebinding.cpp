/*
 * Starts a separate core process for each case, with plug-in files installed under chosen names
 * and a configuration file written before the start. It checks which plug-in the core binds, using
 * the messages the core shows and the calls the recording plug-in traces. configuredLibrary covers
 * a named library, and fallbackOrder covers the two plug-ins tried when none is named. ports
 * covers how tcpPort and the root attributes decide where the server listens, and
 * portTimerKeepsCalling covers the periodic checkPortState call. bindingLines and loadErrorNames
 * reduce the core's messages to the lists the cases compare.
 */
#include <QTcpServer>
#include <QtTest>

#include "coreprocess.h"
#include "qcontrolprotocol.h"

namespace {

// Each constant is the fixed start of one core message; bindingLines matches messages by these
// prefixes, and the cases compare lists of them.
const QString notFound =
        QStringLiteral("КАССОВОЕ ОБОРУДОВАНИЕ НЕ НАЙДЕНО! Продолжение работы невозможно.");
const QString notDevice =
        QStringLiteral("Драйвер ККМ не загружен. Дальнейшая корректная работа невозможна!");
const QString loadError = QStringLiteral("Ошибка загрузки плугина ");
const QString bound = QStringLiteral("Загрузка драйвера прошла успешно.");
const QString startServer = QStringLiteral("Start server");

// A complete request, header included, sent as is to a started core.
const QByteArray beepRequest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<ControlProtocol messageType=\"request\"><Beep/></ControlProtocol>";

// What an installed plug-in file is made of.
enum class Library { None, Recording, NotKkm };

// Callers pass only Recording or NotKkm, so only those two built files are installed.
QString builtFile(Library library)
{
    return library == Library::Recording ? QStringLiteral(NORDEL_RECORDING_PLUGIN)
                                         : QStringLiteral(NORDEL_NOTKKM_PLUGIN);
}

// For example, plugin_x.dll with more set to recordingInit="false" gives <Brenmor
// tcpPort="0"><connection pluginLibrary="plugin_x.dll" recordingInit="false"/></Brenmor>; rootMore
// goes on the root element.
QByteArray config(const QString &pluginLibrary, const QString &more = QString(),
                  const QString &rootMore = QString())
{
    return QStringLiteral("<Brenmor tcpPort=\"0\"%1><connection pluginLibrary=\"%2\"%3/></Brenmor>")
            .arg(rootMore, pluginLibrary, more).toUtf8();
}

// The messages about binding, in order, reduced to their fixed start.
QStringList bindingLines(const QStringList &messages)
{
    // Messages that match no kind are dropped, so a load error line, some other text and a bound
    // line give {loadError, bound}.
    const QStringList kinds{notFound, notDevice, loadError, bound, startServer};
    QStringList result;
    for (const QString &text : messages) {
        for (const QString &kind : kinds) {
            if (text.startsWith(kind))
                result << kind;
        }
    }
    return result;
}

// The file names of the load error lines, which also carry the loader's
// own reason between the fixed text and the name.
QStringList loadErrorNames(const QStringList &messages)
{
    // Static, so the pattern is built once for all calls.
    static const QRegularExpression line(
            QStringLiteral("^Ошибка загрузки плугина  \"[^\"]+\"    \"([^\"]*)\"$"));
    QStringList result;
    for (const QString &text : messages) {
        if (!text.startsWith(loadError))
            continue;
        const QRegularExpressionMatch match = line.match(text);
        // A load error line that is not in the expected shape is kept whole, so the comparison
        // shows it.
        result << (match.hasMatch() ? match.captured(1) : text);
    }
    return result;
}

} // namespace

// Lets Library serve as a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Library)

// Which plug-in the core binds, and what it does when none can be bound.
class TestCoreBinding : public QObject
{
    Q_OBJECT

private slots:
    void configuredLibrary_data();
    void configuredLibrary();
    void fallbackOrder_data();
    void fallbackOrder();
    void ports_data();
    void ports();
    void portTimerKeepsCalling();

private:
    // Waits for the end of start-up: the port timer when a plug-in is bound,
    // else the not-found line, after which nothing may start.
    void awaitStartup(CoreProcess &core, bool serving);
};

// When the core is not serving, it gets 1.5 s more to prove the negative: no port timer call and
// no announced port.
void TestCoreBinding::awaitStartup(CoreProcess &core, bool serving)
{
    if (serving) {
        QVERIFY(core.waitForTrace(QStringLiteral("checkPortState")));
        return;
    }
    QVERIFY(core.waitForMessage(notFound));
    core.idle(1500);
    QCOMPARE(core.traceCount(QStringLiteral("checkPortState")), 0);
    QCOMPARE(core.announcedPort(), quint16(0));
}

// lines lists the binding messages in order, and inits is how many times the plug-in's init is
// traced.
void TestCoreBinding::configuredLibrary_data()
{
    QTest::addColumn<QString>("pluginLibrary");
    QTest::addColumn<QString>("connectionMore");
    QTest::addColumn<Library>("installed"); // as "plugin_x"
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("inits");

    QTest::newRow("bound") << "plugin_x.dll" << "" << Library::Recording
                           << QStringList{bound, startServer} << 1;
    QTest::newRow("name without .dll") << "plugin_x" << "" << Library::Recording
                                       << QStringList{bound, startServer} << 1;
    // A named library is kept even when its init reports failure, so start-up still serves.
    QTest::newRow("init fails, still used") << "plugin_x.dll" << " recordingInit=\"false\""
                                            << Library::Recording
                                            << QStringList{bound, startServer} << 1;
    // The installed file is plugin_x, not the named one, so loading fails by that name and nothing
    // serves.
    QTest::newRow("missing library") << "plugin_missing.dll" << "" << Library::Recording
                                     << QStringList{loadError, notFound} << 0;
    QTest::newRow("not a device plug-in") << "plugin_x.dll" << "" << Library::NotKkm
                                          << QStringList{notDevice, notFound} << 0;
}

void TestCoreBinding::configuredLibrary()
{
    QFETCH(QString, pluginLibrary);
    QFETCH(QString, connectionMore);
    QFETCH(Library, installed);
    QFETCH(QStringList, lines);
    QFETCH(int, inits);

    CoreProcess core;
    QVERIFY(core.isValid());
    // Every case installs a file as plugin_x; only the configuration decides whether the core
    // looks for it.
    QVERIFY(core.installPlugin(builtFile(installed), QStringLiteral("plugin_x")));
    QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"),
                           config(pluginLibrary, connectionMore)));
    core.start();
    // Whether the core should serve follows from the expected lines, since the server start line
    // appears only when a plug-in is bound.
    const bool serving = lines.contains(startServer);
    awaitStartup(core, serving);
    QCOMPARE(bindingLines(core.messages()), lines);
    QCOMPARE(core.traceCount(QStringLiteral("init")), inits);

    if (lines.contains(loadError))
        QCOMPARE(loadErrorNames(core.messages()), QStringList{pluginLibrary});
    if (!serving)
        return;
    // Whatever init reported, requests reach the plug-in.
    const ControlAnswer answer = [&] {
        QDomDocument document;
        document.setContent(exchange(core.announcedPort(), beepRequest));
        return QControlProtocol::parseAnswer(document);
    }();
    QCOMPARE(answer.command, QStringLiteral("beep"));
    // "recorded" in errorText shows that the recording plug-in produced the answer.
    QCOMPARE(answer.errorText, QStringLiteral("recorded"));
    QCOMPARE(core.traceCount(QStringLiteral("beep")), 1);
}

void TestCoreBinding::fallbackOrder_data()
{
    // atol and shtrih say what is installed under each fallback name; initOk false makes the
    // recording plug-in's init fail in whichever file is tried.
    QTest::addColumn<Library>("atol");
    QTest::addColumn<Library>("shtrih");
    QTest::addColumn<bool>("initOk");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("inits");

    QTest::newRow("first one binds") << Library::Recording << Library::Recording << true
                                     << QStringList{bound, startServer} << 1;
    QTest::newRow("first missing") << Library::None << Library::Recording << true
                                   << QStringList{loadError, bound, startServer} << 1;
    QTest::newRow("first no device plug-in") << Library::NotKkm << Library::Recording << true
                                             << QStringList{notDevice, bound, startServer} << 1;
    QTest::newRow("only the first") << Library::Recording << Library::None << true
                                    << QStringList{bound, startServer} << 1;
    // Each plug-in is bound and then dropped when its init fails: bound shows twice, init is
    // traced twice, and nothing serves.
    QTest::newRow("neither initialises") << Library::Recording << Library::Recording << false
                                         << QStringList{bound, bound, notFound} << 2;
    // With neither file present, no init runs at all.
    QTest::newRow("neither present") << Library::None << Library::None << true
                                     << QStringList{loadError, loadError, notFound} << 0;
}

// With no plug-in configured the ATOL plug-in is tried first, then the
// Shtrih-M one; only a plug-in whose init succeeds is kept.
void TestCoreBinding::fallbackOrder()
{
    QFETCH(Library, atol);
    QFETCH(Library, shtrih);
    QFETCH(bool, initOk);
    QFETCH(QStringList, lines);
    QFETCH(int, inits);

    CoreProcess core;
    QVERIFY(core.isValid());
    if (atol != Library::None)
        QVERIFY(core.installPlugin(builtFile(atol), QStringLiteral("plugin_atol54_brenmor")));
    if (shtrih != Library::None)
        QVERIFY(core.installPlugin(builtFile(shtrih), QStringLiteral("plugin_shtrih_brenmor")));
    QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"),
                           config(QString(), initOk ? QString() : " recordingInit=\"false\"")));
    core.start();
    awaitStartup(core, lines.contains(startServer));
    QCOMPARE(bindingLines(core.messages()), lines);
    QCOMPARE(core.traceCount(QStringLiteral("init")), inits);

    // A missing first plug-in always logs its load error; the second is tried, and so logs one,
    // only when nothing bound before it.
    QStringList names;
    if (atol == Library::None)
        names << QStringLiteral("plugin_atol54_brenmor.dll");
    if (shtrih == Library::None && lines.contains(notFound))
        names << QStringLiteral("plugin_shtrih_brenmor.dll");
    QCOMPARE(loadErrorNames(core.messages()), names);
}

void TestCoreBinding::ports_data()
{
    QTest::addColumn<QString>("tcpPort");    // "held": a port this test listens on
    QTest::addColumn<QString>("rootMore");
    QTest::addColumn<QString>("modeLine");   // the line up to its address
    QTest::addColumn<bool>("listening");

    const QString tcp = QStringLiteral("Сервер запущен в режиме TCP: \"127.0.0.1\"");
    QTest::newRow("port taken") << "held" << "" << tcp << false;
    // These rows expect held plus 65536 to be refused as held itself, and plain 65536 to get a
    // system-chosen port, as if only the low 16 bits count.
    QTest::newRow("taken past 16 bits") << "held+65536" << "" << tcp << false;
    QTest::newRow("not a number: system's choice") << "abc" << "" << tcp << true;
    QTest::newRow("65536: system's choice") << "65536" << "" << tcp << true;
    QTest::newRow("address that does not parse")
            << "0" << " listenAddress=\"no-such-address\"" << tcp << true;
    QTest::newRow("TLS") << "0" << " ssl=\"0\""
                         << "Сервер запущен в режиме SSL \"127.0.0.1\"" << true;
}

void TestCoreBinding::ports()
{
    QFETCH(QString, tcpPort);
    QFETCH(QString, rootMore);
    QFETCH(QString, modeLine);
    QFETCH(bool, listening);

    QTcpServer holder;
    // Listening on port 0 takes a free port, which then stays busy for the whole case.
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    const quint16 held = holder.serverPort();
    // held+65536 is replaced first, because replacing held first would leave "40000+65536" when
    // the held port is 40000.
    tcpPort.replace(QStringLiteral("held+65536"), QString::number(held + 65536));
    tcpPort.replace(QStringLiteral("held"), QString::number(held));

    CoreProcess core;
    QVERIFY(core.isValid());
    QVERIFY(core.installPlugin(QStringLiteral(NORDEL_RECORDING_PLUGIN), QStringLiteral("plugin_x")));
    QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"),
                           QStringLiteral("<Brenmor tcpPort=\"%1\"%2><connection "
                                          "pluginLibrary=\"plugin_x.dll\"/></Brenmor>")
                                   .arg(tcpPort, rootMore).toUtf8()));
    core.start();
    // A server that cannot listen leaves the port timer running all the same.
    QVERIFY(core.waitForTrace(QStringLiteral("checkPortState")));

    const QString refused =
            QStringLiteral("Невозможно запустить сервер. Порт занят другим приложением!");
    // The refusal line appears exactly when the server does not listen.
    QCOMPARE(core.message(refused).isNull(), listening);
    const quint16 port = core.announcedPort();
    // The mode line is found by its start, and all messages are printed on failure.
    QVERIFY2(core.message(modeLine).startsWith(modeLine), qPrintable(core.messages().join('\n')));
    if (!listening) {
        // Even when the core is not listening, the announced port is the configured one.
        QCOMPARE(port, held);
        return;
    }
    // A listening core takes a port of its own, never the held one.
    QVERIFY(port != 0 && port != held);
    // A plain beep is sent only when the root element carries no ssl attribute.
    if (!rootMore.contains(QLatin1String("ssl"))) {
        QDomDocument document;
        QVERIFY(document.setContent(exchange(port, beepRequest)));
        QCOMPARE(QControlProtocol::parseAnswer(document).command, QStringLiteral("beep"));
    }
}

// The plug-in hears from the core about once a second while nothing else
// happens, fastMode or not, so that it can let the register's port go.
void TestCoreBinding::portTimerKeepsCalling()
{
    CoreProcess core;
    QVERIFY(core.isValid());
    QVERIFY(core.installPlugin(QStringLiteral(NORDEL_RECORDING_PLUGIN), QStringLiteral("plugin_x")));
    QVERIFY(core.writeFile(QStringLiteral("nordel.core.cfg.xml"),
                           config(QStringLiteral("plugin_x.dll"), QStringLiteral(" fastMode=\"\""))));
    // The clock starts before the process, so the measured time includes start-up.
    QElapsedTimer clock;
    clock.start();
    core.start();
    QVERIFY(core.waitForTrace(QStringLiteral("checkPortState"), 3));
    // Three calls of a one-second timer cannot all come within two seconds.
    QVERIFY2(clock.elapsed() >= 2000, qPrintable(QString::number(clock.elapsed())));
    // The fastMode message must appear even for an empty attribute value.
    QVERIFY(!core.message(QStringLiteral("Включен режим  fastMode")).isNull());

    // Binding calls come first, and only once.
    const QStringList trace = core.trace();
    // name, version and the init with the configured library must be the first three calls, in
    // that order.
    QCOMPARE(trace.mid(0, 3), (QStringList{"name", "version", "init;pluginLibrary=plugin_x.dll"}));
    // The lookahead matches every line that is not exactly checkPortState, so the filter must
    // leave nothing: after binding, only the timer calls the plug-in.
    QCOMPARE(trace.mid(3).filter(QRegularExpression("^(?!checkPortState$)")), QStringList());
}

QTEST_GUILESS_MAIN(TestCoreBinding)
#include "tst_corebinding.moc"
