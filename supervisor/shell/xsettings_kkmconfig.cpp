// The core configuration page of the settings window.
#include "xsettings.h"
#include "ui_xsettings.h"

#include "qxmlguard.h"
#include "serialportnames.h"
#include "xkkmconfig.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QSerialPort>

namespace {

const QString autoText = QStringLiteral("Auto");
const int speeds[] = {115200, 4800, 38400, 57600, 1200};

QByteArray readCurrentConfig(bool *opened)
{
    QFile file(XKkmConfig::filePath);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? file.readAll() : QByteArray();
}

} // namespace

const QString XSettings::configAppliedText =
    QStringLiteral("Конфигурация применена. Кассовый сервер перезапущен.");
const QString XSettings::configWrittenNotRestartedText = QStringLiteral(
    "Конфигурация записана, но кассовый сервер не перезапущен: эта программа его не запускает. "
    "Перезапустите кассовый сервер, чтобы конфигурация вступила в силу.");
// The core was ours to start but did not run (a core file that cannot be
// run, say): nothing claims a restart, nor a reason that does not hold.
const QString XSettings::configWrittenCoreNotStartedText = QStringLiteral(
    "Конфигурация записана, но кассовый сервер не перезапущен. "
    "Перезапустите кассовый сервер, чтобы конфигурация вступила в силу.");
const QString XSettings::configNotWrittenText = QStringLiteral(
    "Не удалось автоматически применить конфигурацию. Кассовый сервер расположен, скорее всего, "
    "на другом ПК. Перенесите конфигурацию вручную.");

void XSettings::fillKkmConfigPage()
{
    for (const XKkmConfig::Model &model : XKkmConfig::models())
        ui->cbKkmModel->addItem(QString::fromUtf8(model.name), model.code);
    fillSerialPorts();
    ui->cbKkmBoudrate->addItem(autoText, 0);
    for (const int speed : speeds)
        ui->cbKkmBoudrate->addItem(QString::number(speed), speed);
    showCurrentKkmConfig();
}

// Only ports that can be opened now are offered: a busy or absent one could
// not serve the register anyway.
void XSettings::fillSerialPorts()
{
    ui->cbSerialPort->addItem(autoText, QString());
    const QStringList candidates = SerialPortNames::searchCandidates();
    for (const QString &name : candidates) {
        const QString location = SerialPortNames::systemLocation(name);
        if (location.isEmpty())
            continue;
        QSerialPort port(location);
        if (!port.open(QIODevice::ReadOnly))
            continue;
        port.close();
        qCritical() << "Need scan: " << name;
        ui->cbSerialPort->addItem(name);
    }
}

void XSettings::showCurrentKkmConfig()
{
    bool opened = false;
    const QByteArray content = readCurrentConfig(&opened);
    if (!opened) {
        qCritical() << Q_FUNC_INFO
                    << "Не могу прочитать файл-конфиг. Не хватает прав или конфиг отсутствует";
        return;
    }
    const int end = content.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? content : content.left(end));
    ui->teKkmConfig->setPlainText(
        text.isEmpty()
            ? QStringLiteral("Файл конфигурации отсутствует. Настройка производится в автоматическом режиме.")
            : XKkmConfig::maskPassword(text));
}

void XSettings::on_btnApplyConfig_clicked()
{
    XKkmConfig config;
    config.modelCode = ui->cbKkmModel->currentData().toInt();
    config.speed = ui->cbKkmBoudrate->currentData().toInt();
    const QString port = ui->cbSerialPort->currentText();
    if (port.compare(autoText, Qt::CaseInsensitive) != 0)
        config.portName = port;
    // The port being edited counts, saved or not: the page configures the
    // core for what the window shows.
    config.tcpPort = ui->sbPort->value();
    bool opened = false;
    QDomDocument current;
    if (QXmlGuard::setContent(&current, readCurrentConfig(&opened)).acceptable())
        config.carryFrom(current);

    const QString shown = config.shownDocument();
    qDebug().noquote() << QStringLiteral("\n") + shown;
    ui->teKkmConfig->setPlainText(shown);

    if (!writeKkmConfig(config.document())) {
        qCritical() << Q_FUNC_INFO << "Не могу применить файл-конфиг. Ошибка записи. Не хватает прав";
        emit sigShowInfoMessage(configNotWrittenText);
        return;
    }
    coreRestart = CoreRestart::NotTried;
    emit sigRestartBrenmor();
    emit sigShowInfoMessage(restartText());
}

QString XSettings::restartText() const
{
    switch (coreRestart) {
    case CoreRestart::Running:
        return configAppliedText;
    case CoreRestart::NotStarted:
        return configWrittenCoreNotStartedText;
    case CoreRestart::NotTried:
        break;
    }
    return configWrittenNotRestartedText;
}

// The core may be started at any moment: it must read either the old file
// or the new one, never a part of one.
bool XSettings::writeKkmConfig(const QByteArray &document)
{
    QSaveFile file(XKkmConfig::filePath);
    return file.open(QIODevice::WriteOnly) && file.write(document) == document.size() && file.commit();
}

void XSettings::slotBrenmorRestarted()
{
    coreRestart = CoreRestart::Running;
}

void XSettings::slotBrenmorNotStarted()
{
    coreRestart = CoreRestart::NotStarted;
}
