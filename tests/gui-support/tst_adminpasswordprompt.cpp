/*
 * Checks checkAdminPassword against a settings file in a test home holding a Cyrillic password,
 * answering its input dialog through NextModal. Each row of prompt enters or cancels a text and
 * expects the grant and whether the wrong-password message box appears; a second NextModal, armed
 * inside the prompt's action, accepts that box.
 */
#include "adminpasswordprompt.h"
#include "guisettings.h"
#include "nextmodal.h"
#include "testhome.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QTest>

class TstAdminPasswordPrompt : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void prompt_data();
    void prompt();
    void passwordChangedInFileCountsAtOnce();

private:
    void writeSettings(const QString &password);
    TestHome home;
};

void TstAdminPasswordPrompt::initTestCase()
{
    QVERIFY(home.isValid());
    writeSettings(QStringLiteral("Пароль7"));
}

void TstAdminPasswordPrompt::writeSettings(const QString &password)
{
    QVERIFY(writeGuiSettings(home.workPath(),
                             {{"Connect/path", home.workPath(QStringLiteral("tasks"))},
                              {"Connect/pswd", password}}));
}

void TstAdminPasswordPrompt::prompt_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("granted");
    QTest::addColumn<bool>("wrongBoxShown");

    QTest::newRow("right") << false << QStringLiteral("Пароль7") << true << false;
    QTest::newRow("other case") << false << QStringLiteral("пароль7") << false << true;
    QTest::newRow("added blank") << false << QStringLiteral("Пароль7 ") << false << true;
    // An empty entry is refused without the wrong-password box.
    QTest::newRow("empty") << false << QString() << false << false;
    QTest::newRow("cancel") << true << QStringLiteral("Пароль7") << false << false;
}

void TstAdminPasswordPrompt::prompt()
{
    QFETCH(bool, cancel);
    QFETCH(QString, entry);
    QFETCH(bool, granted);
    QFETCH(bool, wrongBoxShown);

    NextModal *box = nullptr;
    NextModal *prompt = NextModal::act([&](QWidget *window) {
        // Armed while the prompt is the active modal window, so it waits only for a later window,
        // the message box, and gives up after 2 seconds when none comes.
        box = NextModal::accept(2000);
        auto *input = qobject_cast<QInputDialog *>(window);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QStringLiteral("Пароль на доступ к операции"));
        QCOMPARE(input->labelText(), QStringLiteral("Введите пароль кассира-администратора:"));
        QCOMPARE(input->textEchoMode(), QLineEdit::Password);
        QVERIFY(input->textValue().isEmpty());
        input->setTextValue(entry);
        cancel ? input->reject() : input->accept();
    });

    // Blocks in the prompt's own event loop, during which the armed NextModal objects poll and
    // answer the windows.
    QCOMPARE(checkAdminPassword(nullptr), granted);
    QVERIFY(prompt->done());
    QCOMPARE(box->done(), wrongBoxShown);
    if (wrongBoxShown)
        QVERIFY(box->seenText().contains(QStringLiteral("Неправильный пароль кассира-операциониста")));
    // Stops a box watcher that never fired, so it cannot act on the next row's prompt.
    box->disarm();
}

void TstAdminPasswordPrompt::passwordChangedInFileCountsAtOnce()
{
    // Changing the file between calls must change the password the next prompt checks; the old one
    // is written back afterwards for the cases that follow.
    writeSettings(QStringLiteral("new"));
    NextModal::enterText(QStringLiteral("new"));
    QVERIFY(checkAdminPassword(nullptr));
    writeSettings(QStringLiteral("Пароль7"));
}

QTEST_MAIN(TstAdminPasswordPrompt)
#include "tst_adminpasswordprompt.moc"
