/*
 * Runs a core with TLS switched on against a self-signed key pair made with the openssl tool at
 * the start, and checks that it serves requests only over TLS with forward-secret key exchange.
 * initTestCase must write the key files before the core starts. A second core with the same
 * setting has no keys in its folder. Every exchange trusts exactly the generated certificate, and
 * an unserved request must add no plug-in trace line.
 */
#include "corefixture.h"

#include <QDir>
#include <QProcess>
#include <QtTest>

namespace {

// A throw-away key pair for this run only, in the core's "ssl" folder.
bool generateKeyPair(const QString &workingFolder, QString *log)
{
    // The key paths below are relative, so openssl runs in the working folder and writes into its
    // ssl subfolder.
    const QDir folder(workingFolder);
    if (!folder.mkpath(QStringLiteral("ssl")))
        return false;
    QProcess openssl;
    openssl.setWorkingDirectory(workingFolder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                   "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                   "-keyout", "ssl/server.key", "-out", "ssl/server.crt"});
    // Waits up to 60 s; a tool that cannot start or that hangs makes this false.
    const bool finished = openssl.waitForFinished(60000);
    *log = QString::fromLocal8Bit(openssl.readAll());
    // Success needs a process that finished, exited normally and returned code 0; either way the
    // merged output goes back to the caller for the failure message.
    return finished && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

} // namespace

class tst_CoreTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void requestOverTls();
    void noClearTextOnTlsPort_data();
    void noClearTextOnTlsPort();
    void forwardSecretSuitesOnly_data();
    void forwardSecretSuitesOnly();

private:
    CoreExchange tlsExchange(const QList<QByteArray> &pieces) const;

    RecordingCore core{QString(), QStringLiteral("ssl=\"1\"")};
    // Configured for TLS, but its key files are missing.
    RecordingCore keylessCore{QString(), QStringLiteral("ssl=\"1\"")};
    // Filled by initTestCase with the one generated certificate; tlsExchange trusts only this
    // certificate.
    QList<QSslCertificate> certificate;
};

void tst_CoreTls::initTestCase()
{
    QString log;
    QVERIFY2(generateKeyPair(core.workingFolder(), &log), qPrintable(log));
    certificate = QSslCertificate::fromPath(QDir(core.workingFolder()).filePath("ssl/server.crt"));
    // Exactly one certificate must load from the file, else the key generation did not produce it.
    QCOMPARE(certificate.size(), 1);
    QVERIFY2(core.start(), qPrintable(core.output()));
    QVERIFY2(keylessCore.start(), qPrintable(keylessCore.output()));
}

// The base for every exchange here: TLS on and the generated certificate trusted, which the
// self-signed server needs; callers change tls, protocol or ciphers afterwards.
CoreExchange tst_CoreTls::tlsExchange(const QList<QByteArray> &pieces) const
{
    CoreExchange how;
    how.pieces = pieces;
    how.tls = true;
    how.trustedCertificates = certificate;
    return how;
}

void tst_CoreTls::requestOverTls()
{
    const QByteArray sale = requestText("<Sale Text=\"Хлеб\" Amount=\"1000\" UserPassword=\"30\"/>");
    // Cuts between the two UTF-8 bytes of the first letter, so the core must join the decrypted
    // pieces before it decodes the text.
    const int insideLetter = sale.indexOf("Хлеб") + 1;
    QByteArray answerBytes;
    QStringList calls;
    QVERIFY2(quickExchange(core, tlsExchange({sale.left(insideLetter), sale.mid(insideLetter)}),
                           &answerBytes, &calls),
             "the machine never sent the pieces quickly");
    const ControlAnswer answer = readAnswer(answerBytes);
    // On failure the core's output is shown.
    QVERIFY2(answer.errorId == 0, qPrintable(core.output()));
    QCOMPARE(answer.command, QStringLiteral("sale"));
    QCOMPARE(answer.attributes.value("text"), QStringLiteral("Хлеб"));
    QCOMPARE(calls.filter("sale;").size(), 1);
}

void tst_CoreTls::noClearTextOnTlsPort_data()
{
    // keyless picks the core without key files, and tls picks whether the client speaks TLS; TLS
    // to the keyed core is covered by requestOverTls.
    QTest::addColumn<bool>("keyless");
    QTest::addColumn<bool>("tls");

    QTest::newRow("clear text to a TLS port") << false << false;
    QTest::newRow("TLS without key files") << true << true;
    QTest::newRow("clear text without key files") << true << false;
}

void tst_CoreTls::noClearTextOnTlsPort()
{
    QFETCH(bool, keyless);
    QFETCH(bool, tls);

    RecordingCore &target = keyless ? keylessCore : core;
    const QStringList before = target.traceLines();
    CoreExchange how = tlsExchange({requestText("<Beep/>")});
    how.tls = tls;
    const QByteArray answer = exchange(target.port(), how);
    // No protocol answer may come back, and the plug-in must not be called.
    QVERIFY2(!answer.contains("ControlProtocol"), answer.constData());
    QCOMPARE(target.traceLines(), before);
}

void tst_CoreTls::forwardSecretSuitesOnly_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<bool>("served");

    // Both RSA key exchange rows are refused, with and without GCM, so the cipher mode does not
    // matter; only ECDHE and TLS 1.3, whose suites all use ephemeral keys, are served.
    QTest::newRow("TLS 1.2, RSA key exchange") << int(QSsl::TlsV1_2) << "AES128-SHA" << false;
    QTest::newRow("TLS 1.2, RSA key exchange, GCM") << int(QSsl::TlsV1_2) << "AES256-GCM-SHA384" << false;
    QTest::newRow("TLS 1.2, ECDHE") << int(QSsl::TlsV1_2) << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    // An empty cipher leaves the client with its default TLS 1.3 suites.
    QTest::newRow("TLS 1.3") << int(QSsl::TlsV1_3) << "" << true;
}

// A client that offers only suites without forward secrecy is not served.
void tst_CoreTls::forwardSecretSuitesOnly()
{
    QFETCH(int, protocol);
    QFETCH(QString, cipher);
    QFETCH(bool, served);

    const QStringList before = core.traceLines();
    CoreExchange how = tlsExchange({requestText("<Beep/>")});
    how.protocol = QSsl::SslProtocol(protocol);
    if (!cipher.isEmpty()) {
        const QSslCipher offered(cipher);
        // An unknown name gives a null cipher, and the test stops rather than offer it.
        QVERIFY2(!offered.isNull(), "the TLS library does not know the suite");
        how.ciphers = {offered};
    }
    const QByteArray answer = exchange(core.port(), how);
    // A refused handshake leaves no answer, so the parsed command is empty.
    QCOMPARE(readAnswer(answer).command, served ? QStringLiteral("beep") : QString());
    // Served means exactly one new trace line; refused means none.
    QCOMPARE(core.traceLines().size(), before.size() + (served ? 1 : 0));
}

QTEST_GUILESS_MAIN(tst_CoreTls)

#include "tst_coretls.moc"
