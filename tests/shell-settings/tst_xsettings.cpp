/*
 * Tests the settings window on its own, opened through SettingsWindows over a temporary folder
 * whose ini init fills with fixtureIni. Each test opens a window and drives its widgets through
 * type, typeNumber, click and pressButton, which first bring the widget's tab forward. It then
 * checks the widgets, the window's signals, and the file, read raw through rawValue and iniBytes
 * or as a freshly constructed OSettings record. Message boxes and the print dialog are answered by
 * NextModal handlers, which are armed before the click that opens them. cleanup drops the window
 * pointer before it destroys the windows and then the folder.
 */
#include "nextmodal.h"
#include "osettings.h"
#include "settingsfolder.h"
#include "settingswindows.h"
#include "shellresources.h"
#include "xsettings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QFormLayout>
#include <QLabel>
#include <QTest>
#include <QTranslator>
#include <QUrl>

#include <memory>

namespace {

// A settings file that differs from the defaults in every edited key.
const QByteArray fixtureIni =
    "[Connect]\nhost=10.0.0.5\nport=20001\nsections=2\npswd=admin1\nisOldFR=false\n"
    "isUseKkm=false\n"
    "[WebAPI]\nscriptTask=http://tasks\nfrId=kkm_7\ntimeOut=7000\nrequestInterval=5\n"
    "userToken=user1\npswdToken=web1\n"
    "[FTP]\nftpUser=ftp1\nftpPswd=ftp2\nftpService=\"/a;/b\"\n"
    "[Other]\ndefSaleName=Goods\n";

// The widgets that isLockURLs=true disables. lockAndUserName checks that each one is enabled
// exactly when there is no lock.
const QStringList lockedWidgets{"leHostLogin", "leHostTask", "leHostAnswer", "leHostPriceList",
                                "cbResHandShake", "leFRId", "cbTimeOut", "cbRequestInterval"};

} // namespace

// Each test gets its own folder and SettingsWindows. open() may be called more than once in a
// test, and every call replaces window.
class TstXSettings : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensWithFileValues();
    void catalogueTexts();
    void editsReachTheFileOnSave();
    void keysWrittenMeanwhileSurviveSave();
    void closeDiscardsEdits();
    void restoreDefaultsKeepsPassword();
    void limits_data();
    void limits();
    void outOfLimitsSavedAsShown_data();
    void outOfLimitsSavedAsShown();
    void lockAndUserName_data();
    void lockAndUserName();
    void emptyPasswordRefused();
    void failedSaveShown();
    void frameCloseIgnored();
    void clearNetWorkUsesTypedFolder();
    void clearHistoryAsksNothing();
    void printerChoiceSavedAtOnce();

private:
    void open();
    void type(const char *name, const QString &text) const;
    void typeNumber(const char *name, int value) const;
    void click(const char *name) const;
    void pressButton(QDialogButtonBox::StandardButton which) const;

    std::unique_ptr<SettingsFolder> folder;
    std::unique_ptr<SettingsWindows> windows;
    // Not owned: windows owns the settings window, and this points at whichever one open()
    // returned last.
    XSettings *window = nullptr;
};

void TstXSettings::init()
{
    folder = std::make_unique<SettingsFolder>();
    QVERIFY(folder->isValid());
    QVERIFY(folder->writeIni(fixtureIni));
    windows = std::make_unique<SettingsWindows>();
}

void TstXSettings::cleanup()
{
    // Cleared before windows.reset, so no pointer to a destroyed window survives into the next
    // test.
    window = nullptr;
    windows.reset();
    folder.reset();
}

void TstXSettings::open()
{
    // Builds a new window from the file as it is at this moment. closeDiscardsEdits and
    // lockAndUserName open again to check what a fresh window shows.
    window = windows->open();
    QVERIFY(window);
}

void TstXSettings::type(const char *name, const QString &text) const
{
    auto *edit = windows->widget<QLineEdit>(name);
    windows->showTabOf(edit);
    edit->selectAll();
    // Typing nothing would leave the old, selected text in place, so an empty entry presses Delete
    // to clear it. emptyPasswordRefused relies on this.
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    SettingsWindows::typeKeys(edit, text);
    // Return ends the edit. This matters for edits that act on it, such as leTokenUser filling in
    // leFRId.
    QTest::keyClick(edit, Qt::Key_Return);
}

void TstXSettings::typeNumber(const char *name, int value) const
{
    auto *spin = windows->widget<QSpinBox>(name);
    windows->showTabOf(spin);
    // Without selecting all, the typed digits would join the old value. For example, 4 typed into
    // a spin box showing 2 would become 24 or 42 instead of 4.
    spin->selectAll();
    QTest::keyClicks(spin, QString::number(value));
    QTest::keyClick(spin, Qt::Key_Return);
}

void TstXSettings::click(const char *name) const
{
    // QAbstractButton covers both the check boxes and the push buttons that the tests click.
    auto *button = windows->widget<QAbstractButton>(name);
    windows->showTabOf(button);
    // A check box takes clicks on its box and text only, not on the whole
    // width the form gives it.
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(6, button->height() / 2));
}

void TstXSettings::pressButton(QDialogButtonBox::StandardButton which) const
{
    QTest::mouseClick(windows->widget<QDialogButtonBox>("buttonBox")->button(which), Qt::LeftButton);
}

void TstXSettings::opensWithFileValues()
{
    // Every shown value below is compared against fixtureIni, which differs from the defaults in
    // each edited key.
    open();
    QCOMPARE(window->windowTitle(), QStringLiteral("Настройки"));
    QCOMPARE(window->windowModality(), Qt::WindowModal);
    auto *tabs = windows->widget<QTabWidget>("twConfig");
    QCOMPARE(tabs->currentIndex(), 0);
    QStringList captions;
    for (int i = 0; i < tabs->count(); ++i)
        captions << tabs->tabText(i);
    // Without the catalogue the core page shows its source caption.
    QCOMPARE(captions, (QStringList{"Ядро", "QBrenmor", "FileAPI", "WebAPI", "FTP"}));

    QCOMPARE(windows->widget<QLineEdit>("leHost")->text(), QStringLiteral("10.0.0.5"));
    QCOMPARE(windows->widget<QSpinBox>("sbPort")->value(), 20001);
    QCOMPARE(windows->widget<QSpinBox>("sbSections")->value(), 2);
    QVERIFY(!windows->widget<QCheckBox>("cbIsOldFR")->isChecked());
    QVERIFY(!windows->widget<QCheckBox>("cbIsUseKkm")->isChecked());
    QVERIFY(windows->widget<QCheckBox>("cbIsSingleApp")->isChecked()); // missing key: default
    QCOMPARE(windows->widget<QLineEdit>("lePath")->text(), folder->taskPath());
    QCOMPARE(windows->widget<QLineEdit>("leFRId")->text(), QStringLiteral("kkm_7"));
    QCOMPARE(windows->widget<QSpinBox>("cbTimeOut")->value(), 7000);
    // fixtureIni holds requestInterval=5, which is below the spin box's minimum of 10, so the
    // window shows 10.
    QCOMPARE(windows->widget<QSpinBox>("cbRequestInterval")->value(), 10);
    QCOMPARE(windows->widget<QLineEdit>("leService")->text(), QStringLiteral("/a;/b"));

    // The passwords are there, but not readable on the screen.
    for (const char *name : {"lePswd", "leTokenPswd", "leFtpPswd"}) {
        auto *edit = windows->widget<QLineEdit>(name);
        QCOMPARE(edit->echoMode(), QLineEdit::PasswordEchoOnEdit);
        QVERIFY(!edit->text().isEmpty());
        // With PasswordEchoOnEdit the shown text masks the stored one until editing starts, so the
        // real password never appears in the display text.
        QVERIFY(!edit->displayText().contains(edit->text()));
    }
    QCOMPARE(windows->widget<QLineEdit>("lePswd")->text(), QStringLiteral("admin1"));

    // The shown, clamped interval is what the next save writes.
    pressButton(QDialogButtonBox::Save);
    QCOMPARE(folder->rawValue("WebAPI/requestInterval"), QStringLiteral("10"));
}

// The program's catalogue replaces seven texts of the window.
void TstXSettings::catalogueTexts()
{
    // The translator is installed only while open() runs. The window takes its texts while it is
    // being built, so removing the translator afterwards leaves them translated.
    initShellResources();
    QTranslator translator;
    QVERIFY(translator.load(QStringLiteral(":/translations/quorvia.qm")));
    QCoreApplication::installTranslator(&translator);
    open();
    QCoreApplication::removeTranslator(&translator);

    auto *tabs = windows->widget<QTabWidget>("twConfig");
    QCOMPARE(tabs->tabText(tabs->indexOf(windows->widget<QWidget>("tabKkmConfig"))), QStringLiteral("Сервер-ядро"));
    // Finds the label that the field's form layout pairs with it. The result is empty when the
    // field is not in a form layout or has no label.
    const auto labelOf = [this](const char *field) {
        QWidget *widget = windows->widget<QWidget>(field);
        auto *form = qobject_cast<QFormLayout *>(widget->parentWidget()->layout());
        auto *label = form ? qobject_cast<QLabel *>(form->labelForField(widget)) : nullptr;
        return label ? label->text() : QString();
    };
    QCOMPARE(labelOf("leHost"), QStringLiteral("Адрес сервера-ядра"));
    QCOMPARE(labelOf("sbPort"), QStringLiteral("Порт сервера-ядра"));
    QVERIFY(windows->widget<QWidget>("lePath")->toolTip().contains(QStringLiteral("будут искаться новые задания")));
    QVERIFY(windows->widget<QWidget>("cbIsSingleApp")->toolTip().contains(QStringLiteral("Кассовый сервер Quorvia")));
    // The tooltip must both drop its source text and carry the catalogue's sentence.
    const QString autoZ = windows->widget<QWidget>("cbAutoZReport")->toolTip();
    QVERIFY(!autoZ.contains(QStringLiteral("VudadUzide")));
    QVERIFY(autoZ.contains(QStringLiteral("Кассовый сервер автоматически закрывает смену")));
    QVERIFY(windows->widget<QLabel>("label_20")->text().startsWith(QStringLiteral("<html><head/><body><p>Внимание!")));
    // The other texts stay as written.
    QCOMPARE(labelOf("lePswd"), QStringLiteral("Пароль администратора ПО"));
}

void TstXSettings::editsReachTheFileOnSave()
{
    open();
    // The spy records each sigSettingsSaved emission with its arguments. The save below must emit
    // exactly once.
    QSignalSpy saved(window, &XSettings::sigSettingsSaved);
    const QString newFolder = folder->path("other-tasks");
    type("leHost", "192.168.1.9");
    typeNumber("sbPort", 65535);
    typeNumber("sbSections", 4);
    // Each click toggles the file's value. For example, isOldFR=false in fixtureIni becomes true,
    // and isSingleApp, missing and so true by default, becomes false.
    click("cbIsOldFR");
    click("cbAutoZReport");
    click("cbIsUseKkm");
    type("lePswd", "Новый пароль");
    type("leDefSaleName", "Услуга");
    click("cbIsSingleApp");
    click("cbIsUsePrinter");
    type("lePath", newFolder);
    click("cbIsControlFileNames");
    click("cbUseWebAPI");
    type("leHostTask", "https://shop/task");
    click("cbResHandShake");
    type("leHostAnswer", "https://shop/answer");
    type("leHostLogin", "https://shop/login");
    type("leTokenUser", "kassa@shop");
    type("leTokenPswd", "tokenpass");
    type("leHostPriceList", "https://shop/price");
    type("leFRId", "kkm_9");
    typeNumber("cbTimeOut", 65000);
    typeNumber("cbRequestInterval", 15);
    click("cbUseFtp");
    type("leFtpUser", "ftpuser");
    type("leFtpPswd", "ftppass");
    type("leService", "/x");
    QVERIFY(folder->rawValue("Connect/host") == "10.0.0.5"); // nothing saved yet

    pressButton(QDialogButtonBox::Save);
    QVERIFY(!window->isVisible());
    QCOMPARE(saved.count(), 1);
    // The signal carries only the host, the port and the task folder, in that order.
    QCOMPARE(saved.at(0), (QVariantList{"192.168.1.9", 65535, newFolder}));

    const QMap<QString, QString> plain{
        {"Connect/host", "192.168.1.9"}, {"Connect/port", "65535"}, {"Connect/sections", "4"},
        {"Connect/isOldFR", "true"}, {"Connect/isAutoZReport", "true"}, {"Connect/isUseKkm", "true"},
        {"Connect/path", newFolder}, {"Connect/isControlFileName", "false"},
        {"Other/defSaleName", "Услуга"}, {"Other/isSingleApp", "false"}, {"Other/isUsePrinter", "false"},
        {"WebAPI/isUseWebAPI", "true"}, {"WebAPI/scriptTask", "https://shop/task"},
        {"WebAPI/isExtHandShake", "true"}, {"WebAPI/scriptAnswer", "https://shop/answer"},
        {"WebAPI/loginScript", "https://shop/login"}, {"WebAPI/userToken", "kassa@shop"},
        {"WebAPI/scriptPriceList", "https://shop/price"}, {"WebAPI/frId", "kkm_9"},
        {"WebAPI/timeOut", "65000"}, {"WebAPI/requestInterval", "15"},
        {"FTP/isUseFtp", "true"}, {"FTP/ftpUser", "ftpuser"}, {"FTP/ftpService", "/x"}};
    for (auto it = plain.cbegin(); it != plain.cend(); ++it)
        QVERIFY2(folder->rawValue(it.key()) == it.value(), qPrintable(it.key()));

    // The secrets are readable through the record and nowhere in the file.
    const OSettings stored;
    QCOMPARE(stored.pswd, QStringLiteral("Новый пароль"));
    QCOMPARE(stored.pswdToken, QStringLiteral("tokenpass"));
    QCOMPARE(stored.ftpPswd, QStringLiteral("ftppass"));
    const QByteArray file = folder->iniBytes();
    // No password may appear in the file, either as plain text or percent-encoded. That includes
    // the old admin1, which the save replaced.
    for (const QString &secret : QStringList{"Новый пароль", "tokenpass", "ftppass", "admin1"}) {
        QVERIFY2(!QString::fromUtf8(file).contains(secret), qPrintable(secret));
        QVERIFY(!file.contains(QUrl::toPercentEncoding(secret)));
    }
}

void TstXSettings::keysWrittenMeanwhileSurviveSave()
{
    open();
    type("leFRId", "kkm_8");
    {
        // This record is saved after the window opened and is destroyed at the end of the block.
        // The window's Save must then write only its own keys, leaving loginToken, kassirFIO and
        // TextBeforeCheck as this record stored them.
        OSettings other;
        other.loginToken = QStringLiteral("fresh-token");
        other.kassirFIO = QStringLiteral("Иванова");
        other.TextBeforeCheck = QStringLiteral("Спасибо");
        QVERIFY(other.save());
    }
    pressButton(QDialogButtonBox::Save);
    const OSettings stored;
    QCOMPARE(stored.frId, QStringLiteral("kkm_8"));
    QCOMPARE(stored.loginToken, QStringLiteral("fresh-token"));
    QCOMPARE(stored.kassirFIO, QStringLiteral("Иванова"));
    QCOMPARE(stored.TextBeforeCheck, QStringLiteral("Спасибо"));
}

void TstXSettings::closeDiscardsEdits()
{
    open();
    QSignalSpy saved(window, &XSettings::sigSettingsSaved);
    // The exact file bytes, so Close is checked to have written nothing at all.
    const QByteArray before = folder->iniBytes();
    type("leHost", "10.9.9.9");
    click("cbUseFtp");
    pressButton(QDialogButtonBox::Close);
    QVERIFY(!window->isVisible());
    QCOMPARE(folder->iniBytes(), before);
    QCOMPARE(saved.count(), 0);
    // The window shows the file again, and so does the next one.
    QCOMPARE(windows->widget<QLineEdit>("leHost")->text(), QStringLiteral("10.0.0.5"));
    open();
    QCOMPARE(windows->widget<QLineEdit>("leHost")->text(), QStringLiteral("10.0.0.5"));
    QVERIFY(!windows->widget<QCheckBox>("cbUseFtp")->isChecked());
}

void TstXSettings::restoreDefaultsKeepsPassword()
{
    open();
    QSignalSpy saved(window, &XSettings::sigSettingsSaved);
    type("leFRId", "kkm_restored");
    type("lePswd", "typed-but-not-saved");
    pressButton(QDialogButtonBox::RestoreDefaults);
    QVERIFY(window->isVisible());

    const OSettings stored;
    QCOMPARE(stored.frId, QStringLiteral("kkm_restored"));
    QCOMPARE(stored.port, 20000);
    QCOMPARE(stored.host, QStringLiteral("127.0.0.1"));
    QCOMPARE(stored.pswd, QStringLiteral("admin1"));
    QCOMPARE(windows->widget<QSpinBox>("sbPort")->value(), 20000);
    QCOMPARE(windows->widget<QLineEdit>("leHost")->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(windows->widget<QLineEdit>("lePswd")->text(), QStringLiteral("admin1"));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0), (QVariantList{"127.0.0.1", 20000, folder->taskPath()}));
}

void TstXSettings::limits_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("step");

    // The port must be one the core can listen on; the web wait is kept in
    // 16 bits by the exchange.
    QTest::newRow("port") << "sbPort" << 1 << 65535 << 1;
    QTest::newRow("sections") << "sbSections" << 1 << 4 << 1;
    // Time-outs move in steps of 100. The largest is 65535, the same as the port.
    QTest::newRow("time-out") << "cbTimeOut" << 1000 << 65535 << 100;
    QTest::newRow("interval") << "cbRequestInterval" << 10 << 100 << 1;
}

void TstXSettings::limits()
{
    QFETCH(QString, name);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, step);
    open();
    auto *spin = window->findChild<QSpinBox *>(name);
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->singleStep(), step);
}

void TstXSettings::outOfLimitsSavedAsShown_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("shown");

    // Each row starts from a value the spin box cannot show. The shown, clamped value is what Save
    // writes back: 70000 becomes 65535, 0 becomes 1, 9 becomes 4, 99999 becomes 65535, and 500
    // becomes 100.
    QTest::newRow("port above") << QByteArray("[Connect]\nport=70000\n") << "Connect/port" << "sbPort" << 65535;
    QTest::newRow("port 0") << QByteArray("[Connect]\nport=0\n") << "Connect/port" << "sbPort" << 1;
    QTest::newRow("sections") << QByteArray("[Connect]\nsections=9\n") << "Connect/sections" << "sbSections" << 4;
    QTest::newRow("time-out") << QByteArray("[WebAPI]\ntimeOut=99999\n") << "WebAPI/timeOut" << "cbTimeOut" << 65535;
    QTest::newRow("interval") << QByteArray("[WebAPI]\nrequestInterval=500\n") << "WebAPI/requestInterval"
                              << "cbRequestInterval" << 100;
}

void TstXSettings::outOfLimitsSavedAsShown()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, key);
    QFETCH(QString, name);
    QFETCH(int, shown);
    // The file holds only the password and the row's one line, so every other key takes its
    // default.
    QVERIFY(folder->writeIni("[Connect]\npswd=admin1\n" + line));
    open();
    auto *spin = window->findChild<QSpinBox *>(name);
    QVERIFY(spin);
    QCOMPARE(spin->value(), shown);
    pressButton(QDialogButtonBox::Save);
    QCOMPARE(folder->rawValue(key), QString::number(shown));
}

void TstXSettings::lockAndUserName_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("frId");

    // When locked, frId becomes the user name's text before its first @. Thus "a@b@c" gives "a", a
    // name without @ is taken whole, and a leading @ gives an empty frId. Without the lock, frId
    // stays kkm_7.
    QTest::newRow("locked, id@domain") << true << "kassa12@shop.example" << "kassa12";
    QTest::newRow("locked, two @") << true << "a@b@c" << "a";
    QTest::newRow("locked, no @") << true << "kassa12" << "kassa12";
    QTest::newRow("locked, leading @") << true << "@shop" << "";
    QTest::newRow("not locked") << false << "kassa12@shop.example" << "kkm_7";
}

void TstXSettings::lockAndUserName()
{
    QFETCH(bool, locked);
    QFETCH(QString, user);
    QFETCH(QString, frId);
    QVERIFY(folder->writeIni(fixtureIni + (locked ? "[WebAPI]\nisLockURLs=true\n" : "")));
    open();
    for (const QString &name : lockedWidgets) {
        auto *locks = window->findChild<QWidget *>(name);
        QVERIFY(locks);
        QCOMPARE(locks->isEnabled(), !locked);
    }
    type("leTokenUser", user);
    QCOMPARE(windows->widget<QLineEdit>("leFRId")->text(), frId);
    pressButton(QDialogButtonBox::Save);
    const OSettings stored;
    QCOMPARE(stored.userToken, user);
    QCOMPARE(stored.frId, frId);
    // The lock key is in the file after Save only when it was there before. Saving never writes it
    // for an unlocked file.
    QCOMPARE(folder->rawValue("WebAPI/isLockURLs"), locked ? QStringLiteral("true") : QString());
    // Saving and opening again never unlocks.
    open();
    QCOMPARE(windows->widget<QLineEdit>("leFRId")->isEnabled(), !locked);
}

void TstXSettings::emptyPasswordRefused()
{
    open();
    QSignalSpy saved(window, &XSettings::sigSettingsSaved);
    const QByteArray before = folder->iniBytes();
    type("lePswd", QString());
    type("leHost", "10.1.1.1");
    // Armed before Save, so the refusal box is accepted and its text is recorded for the check
    // below.
    NextModal *box = NextModal::accept();
    pressButton(QDialogButtonBox::Save);
    QTRY_VERIFY(box->done());
    QVERIFY(box->seenText().contains(QStringLiteral("Пароль администратора не может быть пустым")));
    QVERIFY(window->isVisible());
    // The empty password blocks the whole save, so the host typed with it is not written either.
    QCOMPARE(folder->iniBytes(), before);
    QCOMPARE(saved.count(), 0);
}

// A folder in the place of the settings file: it can be neither read nor
// written.
void TstXSettings::failedSaveShown()
{
    open();
    // A folder is put where the settings file was, so the save fails and the window must report it
    // and stay open.
    QVERIFY(QFile::remove(folder->guiPath(OSettings::fileName)));
    QVERIFY(QDir(folder->guiPath()).mkdir(OSettings::fileName));
    QSignalSpy saved(window, &XSettings::sigSettingsSaved);
    type("leHost", "10.1.1.1");
    NextModal *box = NextModal::accept();
    pressButton(QDialogButtonBox::Save);
    QTRY_VERIFY(box->done());
    QVERIFY(box->seenText().contains(QStringLiteral("Не удалось сохранить настройки")));
    QVERIFY(window->isVisible());
    QCOMPARE(saved.count(), 0);
}

void TstXSettings::frameCloseIgnored()
{
    open();
    // close() returns false because the window ignores a close request. Only its own buttons close
    // it.
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
}

void TstXSettings::clearNetWorkUsesTypedFolder()
{
    open();
    const QDir saved(folder->taskPath());
    const QDir typed(folder->path("typed"));
    QVERIFY(typed.mkpath("."));
    for (const QDir &dir : {saved, typed}) {
        QVERIFY(SettingsFolder::writeFile(dir.filePath("web-task.id"), "41"));
        QVERIFY(SettingsFolder::writeFile(dir.filePath("current.answer"), "answer"));
    }
    auto *path = windows->widget<QLineEdit>("lePath");
    windows->showTabOf(path);
    path->selectAll();
    // The folder is typed without Return. The clear acts on the text as it stands, not on the
    // saved folder.
    QTest::keyClicks(path, typed.path()); // typed, not finished
    // The reset is logged, naming the answer that was dropped.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable('"' + typed.filePath("current.answer") + '"'));
    click("btnClearNetWork");
    QVERIFY(!typed.exists("web-task.id"));
    QVERIFY(!typed.exists("current.answer"));
    QVERIFY(saved.exists("web-task.id"));
    QVERIFY(saved.exists("current.answer"));
    // Nothing left to delete: nothing happens, no window either.
    click("btnClearNetWork");
    QVERIFY(window->isVisible());
    // The window is still the active modal widget, which shows that no confirmation or message box
    // opened.
    QCOMPARE(QApplication::activeModalWidget(), window);
}

void TstXSettings::clearHistoryAsksNothing()
{
    open();
    QSignalSpy cleared(window, &XSettings::sigClearHistory);
    click("btnClearHistory");
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(QApplication::activeModalWidget(), window);
}

void TstXSettings::printerChoiceSavedAtOnce()
{
    open();
    QSignalSpy saved(window, &XSettings::sigSettingsSaved);
    type("leFRId", "kkm_printer"); // an edit saved along with the choice
    const QString pdf = folder->path("slip.pdf");
    // The handler checks that the dialog's printer is set up for a 58 mm by 1 mm page with no
    // margins and the full page, then chooses PDF output to a file under the test folder.
    NextModal *dialog = NextModal::act([&](QWidget *w) {
        auto *print = qobject_cast<QPrintDialog *>(w);
        QVERIFY(print);
        // Set up for the slip roll: 58 mm wide, no margins.
        const QPageLayout layout = print->printer()->pageLayout();
        QCOMPARE(layout.pageSize().size(QPageSize::Millimeter), QSizeF(58, 1));
        QCOMPARE(layout.margins(QPageLayout::Millimeter), QMarginsF(0, 0, 0, 0));
        QVERIFY(print->printer()->fullPage());
        // The dialog's own choice of output: a PDF file under this name.
        auto *printers = print->findChild<QComboBox *>(QStringLiteral("printers"));
        QVERIFY(printers);
        printers->setCurrentIndex(printers->count() - 1); // "Print to File (PDF)"
        auto *fileName = print->findChild<QLineEdit *>(QStringLiteral("filename"));
        QVERIFY(fileName);
        fileName->setText(pdf);
        print->accept();
    });
    click("btnSelectNonFiskalPrinter");
    QTRY_VERIFY(dialog->done());
    const OSettings stored;
    // The printer choice is saved as soon as the dialog is accepted. The pending frId edit is
    // saved with it, sigSettingsSaved is emitted once, and the window stays open.
    QCOMPARE(stored.outFormat, 1);
    QCOMPARE(stored.nonFiskalPrinterName, pdf);
    QCOMPARE(stored.frId, QStringLiteral("kkm_printer"));
    QVERIFY(window->isVisible());
    QCOMPARE(saved.count(), 1);
}

QTEST_MAIN(TstXSettings)
#include "tst_xsettings.moc"
