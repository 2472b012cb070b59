/*
 * Loads the compiled catalogue from the resources that initShellResources() registers, then
 * checks, per form context and source text, what the operator sees. That is the catalogue's
 * translation where one exists, or the source text unchanged where translate() returns nothing.
 * The translator is loaded once in initTestCase() and queried directly by every row, without being
 * installed in the application.
 */
#include "shellresources.h"

#include <QtTest>
#include <QTranslator>

// The built-in catalogue renders the source texts of the forms as the
// operator should read them.
class TstTranslations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void catalogue_data();
    void catalogue();

private:
    // Loaded once and shared by all rows.
    QTranslator translator;
};

void TstTranslations::initTestCase()
{
    // Registers the resources so that the ":/translations" path exists before the load.
    initShellResources();
    QVERIFY(translator.load(QStringLiteral(":/translations/quorvia.qm")));
}

void TstTranslations::catalogue_data()
{
    // The context is the name of the form class the text belongs to.
    QTest::addColumn<QString>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");

    // The tray tooltip's product name is replaced by the operator's wording.
    QTest::newRow("tray tooltip") << "MainConsole" << "QBrenmor.Supervisor" << "Кассовый сервер";
    QTest::newRow("core menu") << "MainConsole" << "Управление QBrenmor" << "Управление";
    QTest::newRow("core tab") << "XSettings" << "QBrenmor" << "Сервер-ядро";
    QTest::newRow("core port") << "XSettings" << "QBrenmor порт" << "Порт сервера-ядра";
    QTest::newRow("core address") << "XSettings" << "Адрес QBrenmor" << "Адрес сервера-ядра";
    QTest::newRow("task folder")
        << "XSettings"
        << "<html><head/><body><p>В этой папке будет VudadUzide искать новые задания на печать "
           "чеком в соответствии с FileAPI.</p></body></html>"
        << "<html><head/><body><p>В этой папке будут искаться новые задания на печать чеков в "
           "соответствии с FileAPI.</p></body></html>";
    QTest::newRow("single copy")
        << "XSettings"
        << "<html><head/><body><p>VudadUzide будет отслеживать запуск своей второй копии и не "
           "давать ей запуститься.</p><p><br/></p><p>Для контроля используются механизмы "
           "ОС.</p></body></html>"
        << "<html><head/><body><p>Кассовый сервер Quorvia будет отслеживать запуск своей второй "
           "копии и не давать ей запуститься.</p><p><br/></p><p>Для контроля используются "
           "механизмы ОС.</p></body></html>";
    QTest::newRow("automatic shift closing")
        << "XSettings"
        << "<html><head/><body><p>Если рядом с ККМ нет обслуживающео кассира, то VudadUzide может "
           "сам контролировать открытие-закрытие смен по статусу ККМ. очень востребовано в "
           "киосках приема платежей и интернет-магазинах.</p><p>Как только ФР переходит в статус "
           "&quot;24 часа истекли&quot;, СВ автоматически закрывает смену (делает отчет с "
           "гашением) и потом открывает новую смену.</p><p>Если за ФР следит кассир, то опцию "
           "можно отключить.</p></body></html>"
        << "<html><head/><body><p>Если рядом с ККМ нет обслуживающео кассира, то Кассовый сервер "
           "может сам контролировать открытие-закрытие смен по статусу ККМ. очень востребовано в "
           "киосках приема платежей и интернет-магазинах.</p><p>Как только ФР переходит в статус "
           "&quot;24 часа истекли&quot;, Кассовый сервер автоматически закрывает смену (делает "
           "отчет с гашением) и потом открывает новую смену.</p><p>Если за ФР следит кассир, то "
           "опцию можно отключить.</p></body></html>";
    // Texts shown as written carry no replacement.
    QTest::newRow("window title") << "MainConsole" << "Кассовый сервер" << "Кассовый сервер";
    QTest::newRow("about") << "XAbout" << "О программе" << "О программе";
}

void TstTranslations::catalogue()
{
    QFETCH(QString, context);
    QFETCH(QString, source);
    QFETCH(QString, shown);
    const QString translated =
        translator.translate(context.toLatin1().constData(), source.toUtf8().constData());
    // An empty result means no entry, and the screen then shows the source; the last two rows rely
    // on this.
    QCOMPARE(translated.isEmpty() ? source : translated, shown);
}

QTEST_GUILESS_MAIN(TstTranslations)
#include "tst_translations.moc"
