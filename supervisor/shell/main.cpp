/*
 * Starts the supervisor's window program: locale, resources, translation and the message handler
 * come first, then the single-instance application and its settings. A second start, unless given
 * isUpdate, asks the running copy to show its window and exits; otherwise the main console is
 * created, linked to messages from later starts, shown or kept hidden, and the event loop runs.
 */
#include "mainconsole.h"
#include "messagehandler.h"
#include "osettings.h"
#include "shellresources.h"
#include "singleapplication.h"
#include "stopsignals.h"

#include <QDebug>
#include <QTranslator>

#include <memory>

namespace {

// The same key in every start is what lets a start find the copy already running.
const char kInstanceKey[] = "::@@DICNEJD@@::";

// Matches whole arguments exactly; argv[0], the program itself, is skipped.
bool hasArgument(int argc, char **argv, const char *argument)
{
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], argument) == 0)
            return true;
    }
    return false;
}

} // namespace

int qMain(int argc, char **argv)
{
    initLocale();
    initShellResources();
    auto translator = std::make_unique<QTranslator>();
    const bool translated = translator->load(QStringLiteral(":/translations/quorvia.qm"));
    qDebug() << Q_FUNC_INFO << "Load translate=" << translated;
    // Installed before the application is made, so its messages go through the handler too.
    qInstallMessageHandler(messageHandler);

    auto app = std::make_unique<SingleApplication>(argc, argv, QString::fromLatin1(kInstanceKey));
    app->installTranslator(translator.get());
    auto settings = std::make_unique<OSettings>();

    // All three must hold to exit: isUpdate lets a new start run beside the old one, and the
    // setting can allow several copies.
    if (!hasArgument(argc, argv, "isUpdate") && app->isRunning && settings->isSingleApp) {
        qCritical().noquote() << QCoreApplication::translate("main", "Программа уже запущена...");
        app->sendMessage(QStringLiteral("SHOW_MAIN_WINDOW"));
        return 0;
    }

    // A stop signal ends the event loop; the window then closes in order
    // without asking.
    quitOnStopSignals(*app);

    auto window = std::make_unique<MainConsole>();
    QObject::connect(app.get(), &SingleApplication::messageAvailable, window.get(),
                     &MainConsole::ReceiveMessageFromOtherInstance);
    isDebugMode = hasArgument(argc, argv, "isDebug");
    if (hasArgument(argc, argv, "hide")) {
        window->setWindowState(Qt::WindowMinimized);
        window->hide();
    } else {
        window->show();
    }

    // The window goes first and the translator last: the reverse of their
    // making.
    return app->exec();
}

int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
