/*
 * Drives MainConsole's update handling against a local WebTestServer. Each case writes GUI
 * settings into a fresh TestHome, serves the installer's HEAD and GET answers, and feeds an
 * announcement through slotShowMessageNewVersion. It then scripts or forbids the resulting message
 * boxes with NextModal. Outcomes are read from the server's request log, the per-user update
 * folder, debug messages matched with ignoreMessage, and the argument record that the served shell
 * script writes when run. The server lives for the whole run, while the home is made in init and
 * dropped in cleanup.
 */
#include "guisettings.h"
#include "localport.h"
#include "mainconsole.h"
#include "nextmodal.h"
#include "privatefolder.h"
#include "testhome.h"
#include "webtestserver.h"
#include "xabout.h"
#include "xkkmstatuswindow.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

namespace {

// The stand-in installer records the arguments it was started with.
QByteArray installerScript(const QString &record)
{
    // Writing to a .tmp name and then renaming makes the record appear whole, so a poll that sees
    // the file never reads half a line. "$@" keeps the arguments as they were passed.
    return QStringLiteral("#!/bin/sh\necho \"$@\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8();
}

QString sha256Of(const QByteArray &content)
{
    // Lower-case hex SHA-256, the form passed in the announcements here.
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Answers the next question box with the given button.
NextModal *answer(QMessageBox::StandardButton button, QString *seen = nullptr)
{
    // If the widget is not a QMessageBox, the failed QVERIFY returns before the box is touched.
    // Otherwise the callback stores the title and text joined by "|" when asked, then clicks the
    // requested button.
    return NextModal::act([button, seen](QWidget *widget) {
        auto *box = qobject_cast<QMessageBox *>(widget);
        QVERIFY(box);
        if (seen)
            *seen = box->windowTitle() + "|" + box->text();
        box->button(button)->click();
    });
}

} // namespace

// How the main window answers update announcements: it asks, downloads into
// the user's private folder, checks the digest, starts the installer and
// closes itself without the password. The whole test runs alone: the close
// ends the core by its program name.
class TestMainConsoleUpdate : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestHome> root;
    // Made once so its address stays the same for every case; init resets its routes and log.
    std::unique_ptr<WebTestServer> server;
    // Where the script writes its arguments. recorded() returns them trimmed, or empty if the
    // installer never ran.
    QString record;
    QByteArray installer;

    QString folder(const QString &name) const { return root->path(name); }

    QString updateFolder() const
    {
        // The per-user folder under the temporary path where downloads are expected. It is
        // computed here so the cases check the real location.
        return PrivateFolder::userFolderPath(QDir::tempPath(), "Nordel.GUI-update-");
    }

    // Without a core the address is one that nothing answers and that the
    // keeper leaves alone: no core of another test is ended.
    void writeSettings(const QString &updateUrl, bool withCore, quint16 corePort)
    {
        writeGuiSettings(folder("gui"), {{"Connect/host", withCore ? "127.0.0.1" : "127.0.0.2"},
                                         {"Connect/port", corePort},
                                         {"Connect/isUseKkm", withCore},
                                         {"Connect/path", folder("tasks")},
                                         {"Other/updateUrl", updateUrl}});
    }

    // The installer's HEAD and GET answers at `path`.
    QJsonObject installerRoutes(const QString &path, const QJsonObject &getOptions = QJsonObject()) const
    {
        // HEAD and GET answer with the script as the body. GET's answer can take extra options,
        // such as a stall, which override keys of the same name.
        const QJsonObject head = WebTestServer::answer(200, QString::fromUtf8(installer));
        QJsonObject get = head;
        for (auto it = getOptions.begin(); it != getOptions.end(); ++it)
            get.insert(it.key(), it.value());
        return {{"HEAD " + path, WebTestServer::answers({head})}, {"GET " + path, WebTestServer::answers({get})}};
    }

    void serveInstaller(const QString &path, const QJsonObject &getOptions = QJsonObject())
    {
        server->setRoutes(installerRoutes(path, getOptions));
    }

    QString recorded() const
    {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    }

private slots:
    void initTestCase()
    {
        // Made before the cases move the temporary folder: its files must
        // outlive every case.
        server = std::make_unique<WebTestServer>();
        QVERIFY(server->isRunning());
    }

    void init()
    {
        // Each case's folder is made where the first one was: the last one
        // has put TMPDIR back.
        root = std::make_unique<TestHome>(TestHome::Layout(QStringLiteral("gui")));
        QVERIFY(root->isValid());
        // The settings name this folder as Connect/path, so it has to exist.
        QVERIFY(QDir(root->path()).mkpath("tasks"));
        server->reset();
        record = folder("installer-arguments.txt");
        // The script embeds the record path, so digests are taken from this very content.
        installer = installerScript(record);
    }

    void cleanup()
    {
        root.reset();
    }

    // Announcements that never get as far as the installer's start.
    void announcementWithoutStart_data()
    {
        QTest::addColumn<QString>("path");      // of the installer; empty: no address
        QTest::addColumn<bool>("urgent");
        QTest::addColumn<int>("button");        // the answer to the question; 0: no question
        QTest::addColumn<QString>("digest");    // "good", "bad" or "none"
        QTest::addColumn<QString>("fileName");  // downloaded under this name; empty: nothing
        QTest::addColumn<QString>("trayText");  // a notice that must be shown; empty: none

        // The tray notice expected when a downloaded file fails the check.
        const QString refused = "не прошло проверку";
        // Without an address, nothing is asked or fetched, urgent or not. Urgent announcements
        // skip the question and download at once. An escaped separator or parent step in the name
        // is refused before any request. A missing digest is refused like a wrong one, after the
        // download.
        QTest::newRow("no address") << QString() << false << 0 << "good" << QString() << QString();
        QTest::newRow("urgent without address") << QString() << true << 0 << "good" << QString() << QString();
        QTest::newRow("answered No") << "/dl/setup.sh" << false << int(QMessageBox::No) << "good"
                                     << QString() << QString();
        QTest::newRow("urgent, digest differs") << "/dl/setup.sh" << true << 0 << "bad" << "setup.sh"
                                                << "Срочное обновление!.*Исправления";
        QTest::newRow("escaped blank, digest missing") << "/dl/setup%20new.sh" << false << int(QMessageBox::Yes)
                                                       << "none" << "setup new.sh" << refused;
        QTest::newRow("digest differs") << "/dl/setup.sh" << false << int(QMessageBox::Yes) << "bad"
                                        << "setup.sh" << refused;
        QTest::newRow("escaped separator") << "/dl/a%2Fsetup.sh" << true << 0 << "good" << QString() << QString();
        QTest::newRow("escaped parent") << "/dl/..%2Fsetup.sh" << false << 0 << "good" << QString() << QString();
    }

    void announcementWithoutStart()
    {
        QFETCH(QString, path);
        QFETCH(bool, urgent);
        QFETCH(int, button);
        QFETCH(QString, digest);
        QFETCH(QString, fileName);
        QFETCH(QString, trayText);
        writeSettings(QString(), false, 1);
        if (!path.isEmpty())
            serveInstaller(path);
        // "bad" hashes different content, so the download completes and then fails the check;
        // "none" leaves the digest empty.
        const QString sha = digest == "good" ? sha256Of(installer)
                          : digest == "bad"  ? sha256Of(installer + "tampered") : QString();
        if (!trayText.isEmpty())
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression("showMessageInTray.*" + trayText));

        MainConsole window;
        QString seen;
        // A row with a button expects a question and scripts its answer. A row without one expects
        // no box: the one-second watcher must not be done.
        NextModal *question = button ? answer(QMessageBox::StandardButton(button), &seen) : nullptr;
        NextModal *unexpected = button ? nullptr : NextModal::reject(1000);
        window.slotShowMessageNewVersion(path.isEmpty() ? QString() : server->url(path),
                                         "Исправления <ошибок> & сбоев", urgent, sha);
        if (question) {
            QVERIFY(question->done());
            QVERIFY(seen.startsWith("Новая версия программы|<b>Вышла новая версия программы.</b>"));
            // The server's text is shown as text, never as markup.
            QVERIFY(seen.contains("<i>Исправления &lt;ошибок&gt; &amp; сбоев</>"));
        }
        const QString target = QDir(updateFolder()).filePath(fileName);
        if (!fileName.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
            // The whole script arrived, even in the rows where the digest then refuses it.
            QCOMPARE(QFile(target).size(), qint64(installer.size()));
        } else {
            QTest::qWait(500);
            // Half a second without any request shows no transfer was started.
            QVERIFY(server->requests().isEmpty());
        }
        if (unexpected) {
            QVERIFY(!unexpected->done());
            unexpected->disarm();
        }
        QTest::qWait(300);
        // No installer start: the record stays empty and the window stays open.
        QVERIFY(recorded().isEmpty());
        QVERIFY(window.isVisible());
    }

    void furtherAnnouncementsWhileAskingAreDropped()
    {
        writeSettings(QString(), false, 1);
        serveInstaller("/dl/setup.sh");
        MainConsole window;
        bool secondBox = false;
        NextModal::act([&](QWidget *box) {
            // Another announcement while the operator thinks it over: no
            // second question and no download.
            NextModal *second = NextModal::reject(1000);
            window.slotShowMessageNewVersion(server->url("/dl/setup.sh"), "Другое", false, sha256Of(installer));
            window.slotShowMessageNewVersion(server->url("/dl/setup.sh"), "Срочно", true, sha256Of(installer));
            QTest::qWait(200);
            secondBox = second->done();
            second->disarm();
            qobject_cast<QMessageBox *>(box)->button(QMessageBox::No)->click();
        });
        window.slotShowMessageNewVersion(server->url("/dl/setup.sh"), "Первое", false, sha256Of(installer));
        // The first question stayed the only one.
        QVERIFY(!secondBox);
        QTest::qWait(300);
        // Neither announcement made during the question, not even the urgent one, fetched
        // anything, and the No answer ended the first.
        QVERIFY(server->requests().isEmpty());
    }

    void announcementDuringATransferIsIgnored()
    {
        writeSettings(QString(), false, 1);
        // Ten bytes and then a 1.5 s stall keep the first transfer running while the second
        // announcement arrives.
        serveInstaller("/dl/setup.sh", {{"stallAfter", 10}, {"stall", 1.5}});
        MainConsole window;
        // The first digest belongs to other content, so if it governs, the finished file is never
        // started.
        window.slotShowMessageNewVersion(server->url("/dl/setup.sh"), "Первое", true, sha256Of("other"));
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 2, 10000); // HEAD and GET
        // Asserts that the second announcement is logged as ignored.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("announcement ignored"));
        window.slotShowMessageNewVersion(server->url("/dl/setup.sh"), "Второе", true, sha256Of(installer));
        const QString target = QDir(updateFolder()).filePath("setup.sh");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 10000);
        QTest::qWait(300);
        // No second HEAD or GET was made.
        QCOMPARE(server->requests().size(), 2);
        QVERIFY(recorded().isEmpty()); // the first announcement's digest decides
    }

    void failedDownloadIsTold()
    {
        writeSettings(QString(), false, 1);
        server->setRoutes({{"HEAD /dl/setup.sh", WebTestServer::answers({WebTestServer::answer(404)})},
                           {"GET /dl/setup.sh", WebTestServer::answers({WebTestServer::answer(404)})}});
        MainConsole window;
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("showMessageInTray.*Не удалось загрузить обновление"));
        window.slotShowMessageNewVersion(server->url("/dl/setup.sh"), QString(), true, sha256Of(installer));
        // Two requests are expected before the failure notice.
        QTRY_COMPARE_WITH_TIMEOUT(server->requests().size(), 2, 10000);
        QTest::qWait(500);
        QVERIFY(!QFile::exists(QDir(updateFolder()).filePath("setup.sh")));
        QVERIFY(recorded().isEmpty());
        // A failed download leaves the window open.
        QVERIFY(window.isVisible());
    }

    void aboutAndStatusWindowsOpenAnew()
    {
        writeSettings(QString(), false, 1);
        MainConsole window;
        auto *about = window.findChild<QAction *>("action");
        QVERIFY(about);
        about->trigger();
        // A second trigger makes a second window instead of raising the first.
        about->trigger();
        const QList<XAbout *> abouts = window.findChildren<XAbout *>();
        QCOMPARE(abouts.size(), 2);
        // Not modal, so the main window stays usable while it is open.
        QVERIFY(abouts.first()->isVisible() && !abouts.first()->isModal());

        auto *button = window.findChild<QPushButton *>("btnShowKkmStatus");
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // An answer to getDeviceStatus whose status HTML is base64-encoded. The window opened
        // after it shows the decoded HTML, while the one opened before keeps an empty label.
        window.slotAddToLog(QFileInfo(), QByteArray(), QString(),
                            "<ControlProtocol messageType=\"answer\"><error id=\"0\" text=\"\"/>"
                            "<getDeviceStatus statusMessageHTML=\""
                                + QString::fromLatin1(QByteArray("<p>Смена открыта</p>").toBase64())
                                + "\"/></ControlProtocol>");
        QTest::mouseClick(button, Qt::LeftButton);
        const QList<XKkmStatusWindow *> statuses = window.findChildren<XKkmStatusWindow *>();
        QCOMPARE(statuses.size(), 2);
        QCOMPARE(statuses.at(0)->findChild<QLabel *>("leStatus")->text(), QString());
        QCOMPARE(statuses.at(1)->findChild<QLabel *>("leStatus")->text(), QString("<p>Смена открыта</p>"));
    }

    // The whole road: the announcement from the update address at start,
    // the question, the download, the check, the installer's start and the
    // close without the password, which ends the core.
    void updateIsInstalledAndTheWindowCloses()
    {
        // A free local port for the core, so the case can see it start listening and then stop.
        const quint16 corePort = freeLocalPort();
        QVERIFY(QDir(root->path()).mkpath("Nordel.CORE"));
        QVERIFY(QFile::link(NORDEL_CORE_PROGRAM, folder("Nordel.CORE/Nordel.CORE")));
        QFile config(folder("Nordel.CORE/nordel.core.cfg.xml"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // The config gives the core that port and a port name under the home that does not exist.
        config.write(QString("<Brenmor tcpPort=\"%1\"><connection pluginLibrary=\"plugin_shtrih_brenmor.dll\" "
                             "portName=\"%2\"/></Brenmor>")
                         .arg(corePort).arg(folder("no-register")).toUtf8());
        config.close();

        // The announcement's url is a bare path. The script is served only by this server, so it
        // is expected to resolve against the update address.
        const QJsonObject announcement{{"version", "5.99.1.1-windows"}, {"url", "/dl/setup.sh"},
                                       {"info", "Исправления"}, {"urgent", false},
                                       {"sha256", sha256Of(installer)}};
        QJsonObject routes = installerRoutes("/dl/setup.sh");
        routes.insert("GET /latest.json", WebTestServer::answers({WebTestServer::answer(
                                              200, QString::fromUtf8(QJsonDocument(announcement).toJson()))}));
        server->setRoutes(routes);
        // With a core and an update address set, the window fetches the announcement by itself
        // when it starts.
        writeSettings(server->url("/latest.json"), true, corePort);

        NextModal *password = nullptr;
        NextModal *question = NextModal::act([&password, corePort](QWidget *box) {
            // The core runs before the update goes on, so that its end can
            // be seen.
            QTRY_VERIFY_WITH_TIMEOUT(isListeningLocally(corePort), 20000);
            // Nothing else may ask: the close for an update needs no password.
            password = NextModal::reject(3000);
            qobject_cast<QMessageBox *>(box)->button(QMessageBox::Yes)->click();
        }, 20000);
        MainConsole window;
        // The script ran with the silent arguments.
        QTRY_COMPARE_WITH_TIMEOUT(recorded(), QString("/SILENT /SUPPRESSMSGBOXES"), 20000);
        QVERIFY(question->done());
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 10000);
        // The core stopped listening, so the window's close ended it.
        QTRY_VERIFY_WITH_TIMEOUT(!isListeningLocally(corePort), 10000);
        QVERIFY(password && !password->done());
        password->disarm();
        // The downloaded script was made executable before it was started.
        QVERIFY(QFileInfo(QDir(updateFolder()).filePath("setup.sh")).isExecutable());
    }
};

QTEST_MAIN(TestMainConsoleUpdate)
#include "tst_mainconsoleupdate.moc"
