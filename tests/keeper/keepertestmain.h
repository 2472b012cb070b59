#ifndef KEEPERTESTMAIN_H
#define KEEPERTESTMAIN_H

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

// The keeper reads the program's own command line, so a test gives the
// application the words of KEEPER_APP_ARGS (space separated) besides those
// of the test runner, and a temporary folder of its own.
#define KEEPER_TEST_MAIN(TestClass)                                                    \
    int main(int argc, char **argv)                                                    \
    {                                                                                  \
        QTemporaryDir tmp;                                                             \
        qputenv("TMPDIR", tmp.path().toUtf8());                                        \
        QList<QByteArray> extra = qgetenv("KEEPER_APP_ARGS").split(' ');               \
        extra.removeAll(QByteArray());                                                 \
        std::vector<char *> appArgv(argv, argv + argc);                                \
        for (QByteArray &word : extra)                                                 \
            appArgv.push_back(word.data());                                            \
        int appArgc = int(appArgv.size());                                             \
        appArgv.push_back(nullptr);                                                    \
        QCoreApplication app(appArgc, appArgv.data());                                 \
        TestClass test;                                                                \
        return QTest::qExec(&test, argc, argv);                                        \
    }

#endif // KEEPERTESTMAIN_H
