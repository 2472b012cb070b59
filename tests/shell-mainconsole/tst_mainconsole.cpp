/*
 * Drives the real main window, with its engine and tray icon, inside the test process. It checks
 * the window form, password prompts, tray clicks, transport error boxes, status and register
 * texts, and the core restart flag. init gives each case a fresh TestHome folder and a settings
 * file for a chosen host on port 1. makeWindow then builds MainConsole after those settings are
 * written, and cleanup destroys the window before the folder. Modal dialogs are answered by
 * NextModal handlers armed before the action that opens them. runInLoop runs actions inside the
 * application's event loop, so a real quit can be told apart from a timeout. main adds words from
 * an environment variable to the application's command line.
 */
#include "mainconsole.h"

#include "guisettings.h"
#include "hostilexml.h"
#include "logcapture.h"
#include "nextmodal.h"
#include "qxmlguard.h"
#include "shellresources.h"
#include "testhome.h"
#include "xmonitoringthread.h"

#include <QtTest>
#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTranslator>

#include <functional>
#include <memory>
#include <vector>

namespace {

// Mixed case with a digit, so the rows that change only the case or add a blank are refused.
const QString kPassword = QStringLiteral("Пароль7");
// The status text expected whenever no readable answer arrives.
const QString kNoAnswer = QStringLiteral("СТОП ККМ! Нет ответа от драйвера ККМ.");

// The engine's pause flag, read the way the engine's own loop reads it.
struct PauseFlag : XMonitoringThread
{
    // Naming the member through the derived struct gives a pointer to XMonitoringThread's own
    // isPaused, which then applies to any engine object; no PauseFlag is ever constructed.
    static bool of(const XMonitoringThread &engine) { return engine.*(&PauseFlag::isPaused); }
};

// Runs body in the application's event loop, as the program runs its
// windows; the loop ends with 0 on the program's own quit, otherwise with 7
// after fallbackMs. The timers go with the call, so none is left to end a
// later loop.
int runInLoop(const std::function<void()> &body, int fallbackMs)
{
    QTimer start;
    QTimer fallback;
    start.setSingleShot(true);
    fallback.setSingleShot(true);
    // The body starts only once exec is running, so dialogs it opens run inside the loop. The
    // fallback is armed after the body returns, so a body blocked in a modal dialog is never cut
    // short, and fallbackMs counts from its end.
    QObject::connect(&start, &QTimer::timeout, [&] {
        body();
        fallback.start(fallbackMs);
    });
    QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(7); });
    start.start(0);
    // exec returns whatever QCoreApplication::exit was given: 0 from the program's own quit, 7
    // from the fallback.
    return QCoreApplication::exec();
}

QString answer(const QString &error, const QString &command = QStringLiteral("<Sale/>"))
{
    // The two-argument arg fills %1 and %2 in one pass, so a % sign inside the error text is not
    // replaced a second time.
    return QStringLiteral("<ControlProtocol messageType=\"answer\">%1%2</ControlProtocol>")
        .arg(error, command);
}

} // namespace

// The main window in this process, with its real engine, on a folder and a
// settings file of each case's own.
class TstMainConsole : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void formAndTranslation();
    void passwordGuards_data();
    void passwordGuards();
    void hiddenWindowOutlivesItsDialogs();
    void acceptedCloseEndsTheLoop();
    void trayActivation_data();
    void trayActivation();
    void twoTransportBoxes();
    void trayNoticeIsLogged();
    void statusTexts_data();
    void statusTexts();
    void nestedAnswer_data();
    void nestedAnswer();
    void registerValues();
    void restartKeepsTheFlagOnlyForAKeptCore_data();
    void restartKeepsTheFlagOnlyForAKeptCore();

private:
    void writeSettings(const QString &host);
    MainConsole &makeWindow();
    XMonitoringThread &engine() { return *window->engine; }
    QSystemTrayIcon *trayIcon() { return window->trayIcon; }
    QString taskFolder() const { return root->path(QStringLiteral("tasks")); }

    std::unique_ptr<TestHome> root;
    std::unique_ptr<MainConsole> window;
};

void TstMainConsole::init()
{
    // Each case's folder is made where the first one was, not inside the
    // previous case's (the last one has put TMPDIR back): nested, the paths
    // would outgrow what SQLite opens.
    root = std::make_unique<TestHome>(TestHome::Layout(QStringLiteral("gui")));
    QVERIFY(root->isValid());
    writeSettings(QStringLiteral("127.0.0.1"));
}

void TstMainConsole::cleanup()
{
    // The window, and the engine inside it, are destroyed before root is released, so they are
    // gone before their folder.
    window.reset();
    root.reset();
}

void TstMainConsole::writeSettings(const QString &host)
{
    // Port 1: nothing answers there, and no other test's core is reached.
    writeGuiSettings(root->workPath(), {{"Connect/host", host},
                                        {"Connect/port", 1},
                                        {"Connect/path", taskFolder()},
                                        {"Connect/pswd", kPassword},
                                        {"Connect/isAutoZReport", true},
                                        {"Connect/isOldFR", false}});
}

MainConsole &TstMainConsole::makeWindow()
{
    window = std::make_unique<MainConsole>();
    return *window;
}

void TstMainConsole::formAndTranslation()
{
    // Loads the shell's resources, so the :/translations path and the window's icons exist.
    initShellResources();
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/quorvia.qm")));
    QCoreApplication::installTranslator(&translator);
    MainConsole &console = makeWindow();
    // The translator is in place only while the window is built, so only texts set during
    // construction come out translated.
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(console.windowTitle(), QStringLiteral("Кассовый сервер"));
    QCOMPARE(trayIcon()->toolTip(), QStringLiteral("Кассовый сервер"));
    QCOMPARE(console.findChild<QMenu *>("menu_QBrenmor")->title(), QStringLiteral("Управление"));
    const Qt::WindowFlags flags = console.windowFlags();
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QVERIFY(console.isMaximized());
    QVERIFY(!console.windowIcon().isNull());
    QVERIFY(!trayIcon()->icon().isNull());
    QVERIFY(!console.findChild<QPushButton *>("btnShowKkmStatus")->icon().isNull());
    // The start message depends on an isUpdate word on the application's command line, which main
    // can add from MAINCONSOLE_APP_ARGS.
    QCOMPARE(console.statusBar()->currentMessage(),
             QCoreApplication::arguments().contains(QStringLiteral("isUpdate"))
                 ? QStringLiteral("Старт ПО после обновления")
                 : QStringLiteral("ПО запущено"));

    QStringList menu;
    for (QAction *action : console.findChild<QMenu *>("menu_2")->actions())
        menu << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(menu, (QStringList{"Настройки", "Тест драйвера ФР", "-", "Управление", "-",
                                "Обновить справочник товаров", "-", "Печать чека", "-",
                                "Выход (только по паролю)", "-"}));
    QStringList tray;
    for (QAction *action : trayIcon()->contextMenu()->actions())
        tray << (action->isSeparator() ? QStringLiteral("-") : action->text());
    QCOMPARE(tray, (QStringList{"Mi&nimize", "&Restore", "-", "&Quit"}));
    QCOMPARE(console.findChild<QAction *>("action")->shortcut(), QKeySequence(Qt::Key_F1));
    QCOMPARE(console.findChild<QAction *>("callSettings")->shortcut(), QKeySequence(Qt::Key_F9));
    QCOMPARE(console.findChild<QAction *>("actionPrintCheck")->shortcut(), QKeySequence(Qt::Key_F6));
}

void TstMainConsole::passwordGuards_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("granted");

    const struct {
        const char *name;
        QString entry;
        bool cancel;
        bool granted;
    } entries[] = {
        {"right", kPassword, false, true},
        {"other case", QStringLiteral("пароль7"), false, false},
        {"added blank", kPassword + QLatin1Char(' '), false, false},
        {"empty", QString(), false, false},
        {"cancel", kPassword, true, false},
    };
    // Five operations times five entries give 25 rows.
    for (const char *operation :
         {"close button", "menu exit", "tray quit", "core start", "core stop"}) {
        for (const auto &entry : entries) {
            QTest::addRow("%s, %s", operation, entry.name)
                << QString::fromLatin1(operation) << entry.entry << entry.cancel << entry.granted;
        }
    }
}

void TstMainConsole::passwordGuards()
{
    QFETCH(QString, operation);
    QFETCH(QString, entry);
    QFETCH(bool, cancel);
    QFETCH(bool, granted);
    MainConsole &console = makeWindow();
    const bool startFlag = operation != QLatin1String("core start");
    engine().isCoreAutoRestart = startFlag;

    NextModal *wrongBox = nullptr;
    // The prompt's handler arms the next handler before answering, because a wrong entry opens a
    // second modal box right after the prompt closes.
    NextModal *prompt = NextModal::act([&](QWidget *dialog) {
        wrongBox = NextModal::accept(3000);
        auto *input = qobject_cast<QInputDialog *>(dialog);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QStringLiteral("Пароль на доступ к операции"));
        input->setTextValue(entry);
        cancel ? input->reject() : input->accept();
    });
    // A fallback of 0 ends the loop as soon as the triggered action returns, which happens only
    // after the prompt and any wrong-password box are closed.
    const int code = runInLoop([&] {
        if (operation == QLatin1String("close button"))
            console.close();
        else if (operation == QLatin1String("menu exit"))
            console.findChild<QAction *>("action_CloseSoftware")->trigger();
        else if (operation == QLatin1String("tray quit"))
            trayIcon()->contextMenu()->actions().last()->trigger();
        else if (operation == QLatin1String("core start"))
            console.findChild<QAction *>("action_kkmProc_start")->trigger();
        else
            console.findChild<QAction *>("action_kkmProc_stop")->trigger();
    }, 0);

    QVERIFY(prompt->done());
    // The wrong-password box appears only for a non-empty wrong entry that was not cancelled. The
    // "empty" row is refused without it.
    const bool wrong = !granted && !cancel && !entry.isEmpty();
    QCOMPARE(wrongBox->done(), wrong);
    if (wrong)
        QVERIFY(wrongBox->seenText().contains(QStringLiteral("Неправильный пароль кассира-операциониста")));
    wrongBox->disarm();

    if (operation.startsWith(QLatin1String("core"))) {
        QCOMPARE(bool(engine().isCoreAutoRestart), granted ? !startFlag : startFlag);
        QVERIFY(engine().isRunning());
    } else {
        // A refused close leaves window, engine and program as they were.
        QCOMPARE(code, granted ? 0 : 7);
        QCOMPARE(console.isVisible(), !granted);
        QCOMPARE(engine().isRunning(), !granted);
    }
}

void TstMainConsole::hiddenWindowOutlivesItsDialogs()
{
    MainConsole &console = makeWindow();
    console.hide();
    const int code = runInLoop([&] {
        // Refuses the password prompt that the tray Quit opens next.
        NextModal::reject();
        trayIcon()->contextMenu()->actions().last()->trigger();
        // Accepts the transport error box raised by the sigError below.
        NextModal::accept();
        emit engine().sigError(QStringLiteral("Сервер заданий не отвечает"));
    }, 1000);
    // 7 means only the fallback ended the loop. Neither the refused prompt nor the closed error
    // box quit the program, though the main window was hidden the whole time.
    QCOMPARE(code, 7);
    QVERIFY(!console.isVisible());
    QVERIFY(engine().isRunning());
}

void TstMainConsole::acceptedCloseEndsTheLoop()
{
    MainConsole &console = makeWindow();
    console.hide();
    const int code = runInLoop([&] {
        NextModal::enterText(kPassword);
        trayIcon()->contextMenu()->actions().last()->trigger();
    }, 10000);
    QCOMPARE(code, 0);
    QVERIFY(!engine().isRunning());
}

void TstMainConsole::trayActivation_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("minimized");

    const int click = QSystemTrayIcon::Trigger;
    const int doubleClick = QSystemTrayIcon::DoubleClick;
    const int context = QSystemTrayIcon::Context;
    const int middle = QSystemTrayIcon::MiddleClick;
    // A single click toggles visibility; a minimized window stays minimized while hidden. A double
    // click shows and restores. Context and middle clicks change nothing.
    QTest::newRow("click hides a shown window") << "shown" << click << false << false;
    QTest::newRow("click hides a minimized window") << "minimized" << click << false << true;
    QTest::newRow("click shows a hidden window") << "hidden" << click << true << false;
    QTest::newRow("double click on a shown window") << "shown" << doubleClick << true << false;
    QTest::newRow("double click restores a minimized window")
        << "minimized" << doubleClick << true << false;
    QTest::newRow("double click shows a hidden window") << "hidden" << doubleClick << true << false;
    QTest::newRow("context click changes nothing") << "shown" << context << true << false;
    QTest::newRow("middle click changes nothing") << "hidden" << middle << false << false;
}

void TstMainConsole::trayActivation()
{
    QFETCH(QString, before);
    QFETCH(int, reason);
    QFETCH(bool, visible);
    QFETCH(bool, minimized);
    MainConsole &console = makeWindow();
    // Every case starts from a shown, normal window before reaching its starting state.
    console.showNormal();
    if (before == QLatin1String("minimized"))
        console.showMinimized();
    else if (before == QLatin1String("hidden"))
        console.hide();

    emit trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(console.isVisible(), visible);
    QCOMPARE(console.isMinimized(), minimized);
}

void TstMainConsole::twoTransportBoxes()
{
    makeWindow();
    QStringList texts;
    bool pausedInFirst = false;
    bool pausedInSecond = false;
    bool pausedAfterSecond = true;
    NextModal *first = NextModal::act([&](QWidget *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Ошибка транспортной системы"));
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Retry));
        QCOMPARE(box->icon(), QMessageBox::Critical);
        QCOMPARE(box->textFormat(), Qt::PlainText);
        texts << box->text();
        pausedInFirst = PauseFlag::of(engine());
        // The second box's handler is armed inside the first box, so it answers the box opened by
        // the nested sigError while the first is still open.
        NextModal::act([&](QWidget *second) {
            texts << qobject_cast<QMessageBox *>(second)->text();
            pausedInSecond = PauseFlag::of(engine());
            second->close();
        });
        emit engine().sigError(QStringLiteral("<b>второй</b>"));
        // Closing either box resumes the engine: the pause is one flag.
        pausedAfterSecond = PauseFlag::of(engine());
        box->close();
    });
    emit engine().sigError(QStringLiteral("первый"));
    QVERIFY(first->done());
    // The second text's markup comes back as written, since the boxes use plain text.
    QCOMPARE(texts, (QStringList{"первый", "<b>второй</b>"}));
    QVERIFY(pausedInFirst);
    QVERIFY(pausedInSecond);
    QVERIFY(!pausedAfterSecond);
    QVERIFY(!PauseFlag::of(engine()));
}

void TstMainConsole::trayNoticeIsLogged()
{
    MainConsole &console = makeWindow();
    // The engine thread may log meanwhile: only the window's lines are kept.
    LogCapture log([](QtMsgType, const QString &text) {
        return text.startsWith(QLatin1String("void MainConsole::"));
    });
    // The signal reaches the same showMessageInTray as the direct call, so both lines carry its
    // name.
    emit engine().sigShowInfoMessage(QStringLiteral("Кассовое ядро перезапущено"));
    console.showMessageInTray(QStringLiteral("второе"));
    QCOMPARE(log.take(),
             (QStringList{"void MainConsole::showMessageInTray(QString) Text= \"Кассовое ядро перезапущено\"",
                          "void MainConsole::showMessageInTray(QString) Text= \"второе\""}));
}

void TstMainConsole::statusTexts_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("status");

    QTest::newRow("no answer") << QString() << kNoAnswer;
    QTest::newRow("not XML") << "connection reset" << kNoAnswer;
    QTest::newRow("success")
        << answer(R"(<error id="0" text="Ошибок нет"/>)") << "Ошибок нет";
    // Any non-zero id puts "Ошибка ФР: " before the text.
    QTest::newRow("device error")
        << answer(R"(<error id="255" text="Нет связи с ККМ"/>)") << "Ошибка ФР: Нет связи с ККМ";
    QTest::newRow("core's own error answer")
        << answer(R"(<error id="2" text="Неверный запрос"/>)", QString())
        << "Ошибка ФР: Неверный запрос";
    // Without an error element the status is empty, not kNoAnswer.
    QTest::newRow("no error element") << answer(QString()) << "";
    QTest::newRow("id missing") << answer(R"(<error text="Готово"/>)") << "Готово";
    QTest::newRow("id not a number") << answer(R"(<error id="x1" text="Готово"/>)") << "Готово";
    // 4294967296 is 2^32; cut to 32 bits it would be 0 and read as success, yet the row expects
    // the error prefix.
    QTest::newRow("code past 32 bits")
        << answer(R"(<error id="4294967296" text="Сбой"/>)") << "Ошибка ФР: Сбой";
    // Only the first error element counts, whatever stands before it.
    QTest::newRow("comment before the error")
        << answer(R"(<!-- c --><error id="5" text="Сбой"/>)") << "Ошибка ФР: Сбой";
    QTest::newRow("text before the error") << answer(R"(x<error id="5" text="Сбой"/>)")
                                           << "Ошибка ФР: Сбой";
    QTest::newRow("second error element")
        << answer(R"(<error id="5" text="Сбой"/><error id="0" text="Ок"/>)") << "Ошибка ФР: Сбой";
    QTest::newRow("markup stays text")
        << answer(R"(<error id="1" text="&lt;b&gt;Бумага&lt;/b&gt; кончилась"/>)")
        << "Ошибка ФР: <b>Бумага</b> кончилась";
    QTest::newRow("white space collapsed before parsing")
        << "\n  " + answer("<error id=\"0\"\n   text=\"Ошибок   нет\"/>") + "\n" << "Ошибок нет";
    QTest::newRow("status poll") << answer(R"(<error id="0" text="Ок"/>)",
                                           R"(<getDeviceStatus isOnline="1" modeFR="2"/>)")
                                 << "Ок";
}

void TstMainConsole::statusTexts()
{
    QFETCH(QString, answer);
    QFETCH(QString, status);
    MainConsole &console = makeWindow();
    QSignalSpy emitted(&console, &MainConsole::sigUpdateKkmStatusMessage);
    // The arguments are task file, hash, request and answer; only the answer decides the status.
    console.slotAddToLog(QFileInfo(QDir(taskFolder()).filePath("a.txt")), "hash",
                         QStringLiteral("<ControlProtocol/>"), answer);
    QCOMPARE(emitted.size(), 1);
    QCOMPARE(emitted.at(0).at(0).toString(), status);
    auto *label = console.findChild<QLabel *>("lblKkmState");
    QCOMPARE(label->text(), status);
    // Plain text, so the "markup stays text" row shows its tags literally.
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TstMainConsole::nestedAnswer_data()
{
    HostileXml::addRows({answer(R"(<error id="0" text="Ок"/>)", QStringLiteral("%1")), 1, QXmlGuard::kMaxDepth});
}

// Whatever an answer hides its nesting behind, the window never parses it:
// there is no answer, and the next one is read as usual. The window belongs
// to the GUI thread, so this runs there; the nesting is far past what its
// stack would take.
void TstMainConsole::nestedAnswer()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, refused);
    MainConsole &console = makeWindow();
    QSignalSpy emitted(&console, &MainConsole::sigUpdateKkmStatusMessage);
    const QFileInfo task(QDir(taskFolder()).filePath("a.txt"));
    console.slotAddToLog(task, "hash", QStringLiteral("<ControlProtocol/>"), QString::fromUtf8(input));
    // A normal answer right after a refused one must read as usual.
    console.slotAddToLog(task, "hash", QStringLiteral("<ControlProtocol/>"),
                         answer(R"(<error id="0" text="Ошибок нет"/>)"));
    QCOMPARE(emitted.size(), 2);
    QCOMPARE(emitted.at(0).at(0).toString(), refused ? kNoAnswer : QStringLiteral("Ок"));
    QCOMPARE(emitted.at(1).at(0).toString(), QStringLiteral("Ошибок нет"));
}

void TstMainConsole::registerValues()
{
    MainConsole &console = makeWindow();
    // Empty file, hash and request: only the answer is read here.
    console.slotAddToLog(QFileInfo(), QByteArray(), QString(),
                         answer(R"(<error id="0" text=""/>)",
                                R"(<getMoneyReg idReg="193" Value="1550"/>)"));
    // Value 1550 shows as 15.5, so register values are read in hundredths.
    QCOMPARE(console.findChild<QLabel *>("lblRegistrysValues")->text(),
             QStringLiteral("В кассе НАЛИЧНЫМИ 15.5, КРЕДИТОМ 0, ТАРОЙ 0, КАРТАМИ 0. ВСЕГО = 15.5"));

    // A closed shift with automatic Z reports on, and a new document number:
    // the registers are asked for again, but the shift opening is left to
    // the engine's own values, which saw the same answer.
    console.slotAddToLog(QFileInfo(), QByteArray(), QString(),
                         answer(R"(<error id="0" text=""/>)",
                                R"(<getDeviceStatus isOnline="1" modeFR="4" currentDocNumber="8"/>)"));
    // The only file written into the task folder is the request for the registers.
    const QStringList written = QDir(taskFolder()).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    QVERIFY(written.first().startsWith(QStringLiteral("internalRegRequests-")));
}

void TstMainConsole::restartKeepsTheFlagOnlyForAKeptCore_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("local");
    QTest::newRow("local") << "127.0.0.1" << true;
    QTest::newRow("localhost by name") << "localhost" << false;
    QTest::newRow("blank around") << " 127.0.0.1" << false;
    QTest::newRow("another computer") << "192.168.0.10" << false;
}

void TstMainConsole::restartKeepsTheFlagOnlyForAKeptCore()
{
    QFETCH(QString, host);
    QFETCH(bool, local);
    // With the keeper told to leave the core alone, nobody restarts it, so
    // the engine must not announce restarts either.
    const bool kept =
        local && !QCoreApplication::arguments().contains(QStringLiteral("coreAutoStartOff"));
    writeSettings(host);
    makeWindow();
    QCOMPARE(bool(engine().isCoreAutoRestart), kept);

    // A hung core reported by the engine is restarted without asking.
    engine().isCoreAutoRestart = false;
    emit engine().sigQBrenmorNotResponse();
    QCOMPARE(bool(engine().isCoreAutoRestart), kept);

    // The restart action asks for the password before it acts.
    NextModal::enterText(kPassword);
    window->findChild<QAction *>("action_kkmProc_restart")->trigger();
    QCOMPARE(bool(engine().isCoreAutoRestart), kept);
}

// The window reads the program's own command line: the application gets the
// words of MAINCONSOLE_APP_ARGS (space separated) besides the test runner's.
int main(int argc, char **argv)
{
    // Splitting on single spaces gives empty words for doubled spaces or an unset variable; an
    // unset variable yields [""], and removeAll leaves nothing.
    QList<QByteArray> extra = qgetenv("MAINCONSOLE_APP_ARGS").split(' ');
    extra.removeAll(QByteArray());
    // The pointers added here point into extra's byte arrays, which live until main returns, as
    // QApplication needs them to.
    std::vector<char *> appArgv(argv, argv + argc);
    for (QByteArray &word : extra)
        appArgv.push_back(word.data());
    // The count is taken before the terminating null pointer is added, so it counts real words
    // only.
    int appArgc = int(appArgv.size());
    appArgv.push_back(nullptr);
    // QApplication keeps a reference to appArgc, which therefore lives in main beside app.
    QApplication app(appArgc, appArgv.data());
    TstMainConsole test;
    // The test runner gets the original arguments only, so the extra words never reach its option
    // parsing.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainconsole.moc"
