/*
 * Drives a cash register through a driver library loaded at run time and reports the register's
 * state as control-protocol answers. The constructor loads the library and creates the driver
 * object; when that fails, `driver` is not set, and the entry points that check it return early or
 * report no link. init stores the <connection> element and calls connectDevice. connectDevice
 * applies the model and protocol, sets up a TCP/IP link, a named port or a search of COM0 to
 * COM19, and ends in finishSetUp, whose status request decides success. getDeviceStatus reconnects
 * through checkLink, reads the register into `state` and turns it into attributes. The
 * lastExchange times let checkPortState release the port after an idle period.
 */
#include "kkmplugindevice.h"

#include "comportpath.h"
#include "exception.h"
#include "fptrinterface.h"
#include "qbuildversion.h"
#include "qatoltext.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QLibrary>
#include <QSerialPort>

namespace {

// Driver codes that the set-up lives with when the driver raises them.
constexpr int kToleratedCodes[] = {-3801, -16};
// The port is given up after this many seconds without an exchange.
constexpr qint64 kIdleReleaseSeconds = 5;
// Serial ports tried by the automatic search: COM0 .. COM19.
constexpr int kSearchPortCount = 20;
// Driver "Protocol" setting of the two protocol generations.
constexpr int kProtocol30 = 2;
constexpr int kProtocol20 = 1;

const char *const setUpError = "..... ОШИБКА";

// Device mode of the status command, and the registers it reads.
constexpr int kModeStatus = 0;
constexpr int kRegisterSessionEnd = 18;
constexpr int kRegisterInn = 27;
// Mode numbers of the status report: open session, open session past its
// 24 hours, closed session.
constexpr quint8 kModeSessionOpen = 2;
constexpr quint8 kModeSessionExpired = 3;
constexpr quint8 kModeSessionClosed = 4;

// Only tests whether the device can be opened for reading and writing and closes it at once, so a
// port held by another program counts as absent. A number comPortPath cannot map gives false.
bool portOpens(int number)
{
    const QString path = comPortPath(number);
    if (path.isEmpty())
        return false;
    QSerialPort port(path);
    const bool opened = port.open(QIODevice::ReadWrite);
    port.close();
    return opened;
}

} // namespace

// The default driver path is relative to the executable's folder, so the plug-in finds the library
// wherever the program is installed.
KkmPluginDevice::KkmPluginDevice(QObject *parent)
    : KkmPluginDevice(QStringLiteral("%1/%2").arg(QCoreApplication::applicationDirPath(),
                                                  QString::fromLatin1(kFptrLibraryPath)),
                      parent)
{
}

// The clock can be replaced through setClock, so tests can drive the idle timing with fixed times.
KkmPluginDevice::KkmPluginDevice(const QString &driverLibraryPath, QObject *parent)
    : QObject(parent)
    , m_mode(QStringLiteral("Native.Mode"))
    , m_clock([] { return QDateTime::currentDateTime(); })
{
    loadDriver(driverLibraryPath);
}

void KkmPluginDevice::loadDriver(const QString &libraryPath)
{
    // The QLibrary is parented to this object and is freed with it.
    m_library = new QLibrary(libraryPath, this);
    if (!m_library->load()) {
        qCritical() << "Не удалось загрузить библиотеку fptr -" << m_library->errorString();
        return;
    }
    const auto create = reinterpret_cast<CreateFptrInterfaceFunction>(
            m_library->resolve(kFptrEntryPoint));
    // A missing entry point and a driver that refuses the interface version both end here without
    // a driver.
    FptrInterface *created = create ? create(kFptrInterfaceVersion) : nullptr;
    if (!created) {
        qDebug() << "Cannot create Fptr object";
        return;
    }
    driver = created;
    // The driver is given the folder the library was actually loaded from as its SearchDir.
    const QString searchDir = QFileInfo(m_library->fileName()).absolutePath();
    try {
        guardedCall([&] { return driver->setStringSetting(u"SearchDir", toDriver(searchDir)); });
        guardedCall([&] { return driver->applySettings(); });
    } catch (const Exception &error) {
        // A driver that cannot even take its own folder is not used: the
        // plug-in goes on as one without a driver, and says so as it does
        // when the driver object is not made at all.
        qDebug() << "Cannot create Fptr object" << error.message();
        driver = nullptr;
    }
}

void KkmPluginDevice::guardedCall(const std::function<int()> &call)
{
    // Non-negative results pass. A negative result is checked against the tolerated codes, and any
    // other code throws with the driver's description, so callers must catch Exception. The call
    // needs a driver.
    if (call() >= 0)
        return;
    const int code = driver->getResultCode();
    for (int tolerated : kToleratedCodes)
        if (code == tolerated)
            return;
    throw Exception(resultDescription());
}

void KkmPluginDevice::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

// All idle timing reads this clock, so a clock set through setClock controls it.
QDateTime KkmPluginDevice::now() const
{
    return m_clock();
}

// An attribute that is present but empty returns the empty text, not the fallback.
QString KkmPluginDevice::attribute(const QString &name, const QString &fallback) const
{
    return connectionElement.hasAttribute(name) ? connectionElement.attribute(name) : fallback;
}

QString KkmPluginDevice::modePassword() const
{
    return attribute(QStringLiteral("password"), QStringLiteral("58"));
}

void KkmPluginDevice::enterMode(int mode)
{
    driver->setDeviceMode(mode);
    driver->setModePassword(toDriver(modePassword()));
    driver->enterMode();
}

KkmPluginDevice::Result KkmPluginDevice::lastResult() const
{
    Result result;
    result.code = driver->getResultCode();
    result.text = resultDescription();
    return result;
}

QString KkmPluginDevice::resultDescription() const
{
    QAtolTextBuffer description;
    driver->getResultDescription(description.data(), QAtolTextBuffer::Size);
    return description.text();
}

bool KkmPluginDevice::init(const QDomDocument &configuration)
{
    // Every attribute() lookup reads this element; when it is missing, each lookup returns its
    // fallback.
    connectionElement = configuration.documentElement().firstChildElement(QStringLiteral("connection"));
    const bool found = connectDevice(true);
    // After a failed set-up the driver is disabled, the same step checkPortState uses to release
    // the port.
    if (!found && driver)
        driver->setEnabled(0);
    return found;
}

bool KkmPluginDevice::connectDevice(bool full)
{
    if (!driver)
        return false;
    // A quick reconnect (full false) returns at once when the register already answers a status
    // request, leaving all settings unchanged. checkLink ignores this result and reads the enabled
    // flag instead.
    if (!full) {
        driver->setEnabled(1);
        if (driver->requestStatus() == 0) {
            qCritical() << "KKM is ON LINE!";
            return false;
        }
    }

    const QString model = attribute(QStringLiteral("model"), QStringLiteral("30"));
    qCritical() << "Установка модели ККМ" << model;
    // A failed model setting is only logged; the apply step below decides whether set-up goes on.
    if (driver->setIntSetting(u"Model", model.toInt()) < 0)
        qCritical() << setUpError;
    qCritical() << "Применение изменений модели";
    if (driver->applySettings() != 0) {
        qCritical() << setUpError;
        return false;
    }

    // Protocol 3 is the default, and any other protocol value selects the older generation; for
    // example protocol="2" or protocol="x" gives kProtocol20.
    const bool protocol30 = !connectionElement.hasAttribute(QStringLiteral("protocol"))
            || connectionElement.attribute(QStringLiteral("protocol")).toInt() == 3;
    driver->setIntSetting(u"Protocol", protocol30 ? kProtocol30 : kProtocol20);
    if (driver->applySettings() != 0) {
        qCritical() << setUpError;
        return false;
    }

    bool linkSetUp = false;
    // IPAddress takes precedence over portName, and with neither attribute the COM ports are
    // searched.
    if (connectionElement.hasAttribute(QStringLiteral("IPAddress")))
        linkSetUp = connectTcpIp();
    else if (connectionElement.hasAttribute(QStringLiteral("portName")))
        linkSetUp = connectGivenPort();
    else
        linkSetUp = searchRegister();
    if (!linkSetUp) {
        qCritical() << setUpError;
        return false;
    }
    return finishSetUp(full);
}

bool KkmPluginDevice::connectTcpIp()
{
    qCritical() << "Ручная установка параметров порта -- TCP / IP подключение к ККМ";
    if (driver->setStringSetting(u"Port", u"TCPIP") != 0 || driver->applySettings() != 0)
        return false;
    const QString address = attribute(QStringLiteral("IPAddress"), QString());
    qCritical() << "IP Address:" << address;
    if (driver->setStringSetting(u"IPAddress", toDriver(address)) != 0
        || driver->applySettings() != 0)
        return false;
    const QString port = attribute(QStringLiteral("IPPort"), QStringLiteral("5555"));
    qCritical() << "IP Port:" << port;
    if (driver->setStringSetting(u"IPPort", toDriver(port)) != 0 || driver->applySettings() != 0)
        return false;
    // TCP/IP defaults to speed 115200 unless boudrate is given, and passes no port name, so the
    // log lines name no port.
    return activate(QStringLiteral("115200"), QString());
}

bool KkmPluginDevice::connectGivenPort()
{
    qCritical() << "Ручная установка параметров порта";
    if (driver->setStringSetting(u"Port", u"TTY") != 0 || driver->applySettings() != 0)
        return false;
    const QString portName = attribute(QStringLiteral("portName"), QString());
    qCritical() << "Установка имени порта" << portName;
    qCritical() << "Запуск OS Windows режима поиска ККМ";
    qCritical() << "Установка порта" << portName;
    // "COM12" is port 12; a name of three characters or fewer is port 0.
    if (driver->setIntSetting(u"Port", portName.mid(3).toInt()) < 0)
        return false;
    return activate(QStringLiteral("1200"), portName);
}

bool KkmPluginDevice::activate(const QString &defaultSpeed, const QString &portName)
{
    const QString speed = attribute(QStringLiteral("boudrate"), defaultSpeed);
    qCritical() << "Установка скорости порта" << speed;
    if (driver->setIntSetting(u"BaudRate", speed.toInt()) != 0)
        return false;
    qCritical() << "Применение изменений";
    if (driver->applySettings() != 0)
        return false;
    qCritical() << "Активация ККМ";
    // Whether the register answered is decided by the final status request.
    const bool found = driver->setEnabled(1) == 0;
    if (portName.isEmpty())
        qCritical() << (found ? "..... касса найдена" : "..... касса не найдена");
    else
        qCritical() << (found ? "..... касса найдена на" : "..... касса не найдена на") << portName;
    return true;
}

bool KkmPluginDevice::searchRegister()
{
    qCritical() << "Запуск автоматического поиска ККМ АТОЛ";
    qCritical() << "Установка работы по USB / SERIAL";
    // Unlike the other set-up paths, the checks in the search treat only negative results as
    // failure.
    if (driver->setStringSetting(u"Port", u"TTY") < 0)
        return false;
    const QString speed = attribute(QStringLiteral("boudrate"), QStringLiteral("1200"));
    qCritical() << "Установка скорости порта" << speed;
    if (driver->setIntSetting(u"BaudRate", speed.toInt()) < 0)
        return false;

    QList<int> candidates;
    // The first pass only collects the ports this process can open, so the driver is never pointed
    // at absent or busy ports.
    for (int number = 0; number < kSearchPortCount; ++number) {
        if (!portOpens(number))
            continue;
        qCritical() << "Need scan:" << QStringLiteral("COM%1").arg(number);
        candidates << number;
    }

    for (int number : candidates) {
        const QString name = QStringLiteral("COM%1").arg(number);
        qCritical() << "Запуск OS Windows режима поиска ККМ АТОЛ";
        qCritical() << "Установка порта" << name;
        if (driver->setIntSetting(u"Port", number) < 0)
            return false;
        // The newer protocol first; the first answer ends the search.
        for (const auto &[protocol, logLine] : {std::pair(kProtocol30, "Применение настроек ККМ 3.0"),
                                                std::pair(kProtocol20, "Применение настроек ККМ 2.0")}) {
            qCritical() << logLine;
            driver->setIntSetting(u"Protocol", protocol);
            // A failed apply ends the whole search with false, and the later ports are not tried.
            if (driver->applySettings() < 0)
                return false;
            qCritical() << "Активация ККМ";
            // A port counts as found only when enabling and a status request both succeed. The
            // search stops with this port and protocol applied, so finishSetUp works with them.
            if (driver->setEnabled(1) == 0 && driver->requestStatus() == 0) {
                qCritical() << "..... касса найдена на" << name;
                return true;
            }
            qCritical() << "..... касса не найдена на" << name;
        }
    }
    // With no answer on any port the search still returns true, and the status request at the
    // start of finishSetUp then decides.
    return true;
}

bool KkmPluginDevice::finishSetUp(bool full)
{
    // This first status request is the real test of the link chosen above.
    if (driver->requestStatus() != 0) {
        qCritical() << "КАССА АТОЛ НЕ ОБНАРУЖЕНА!";
        return false;
    }
    qCritical() << "Активируем дККМ";
    if (driver->setEnabled(1) < 0) {
        qCritical() << setUpError;
        return false;
    }
    qCritical() << "Запрос внутреннего статуса";
    if (driver->requestStatus() < 0) {
        qCritical() << setUpError;
        return false;
    }
    // A receipt left open by an earlier run is cancelled at every set-up.
    try {
        guardedCall([&] { return driver->cancelCheck(); });
    } catch (const Exception &error) {
        qCritical() << setUpError << error.message();
        return false;
    }
    // A quick reconnect stops after the receipt is cancelled. Only the full set-up reads status,
    // sounds the test beep and corrects the model.
    if (!full)
        return true;

    qCritical() << "Запрос статуса ККМ";
    // getDeviceStatus goes through checkLink. Its quick reconnect returns at once because the
    // register has just answered, and when it does run a set-up, finishSetUp(false) stops before
    // this point, so the call goes no deeper.
    getDeviceStatus();
    qCritical() << "Тестовый гудок";
    beep();
    int modelCode = 0;
    driver->getModelCode(modelCode);
    qCritical() << "Прочитан код модели ккм АТОЛ" << modelCode;
    // The model code the register reports replaces a configured model that is missing or
    // different.
    if (!connectionElement.hasAttribute(QStringLiteral("model"))) {
        qCritical() << "Установлен код модели АТОЛ" << modelCode;
        driver->setIntSetting(u"Model", modelCode);
    } else {
        const int configured = connectionElement.attribute(QStringLiteral("model")).toInt();
        if (configured != modelCode) {
            qCritical() << "Обнаружен неправильный код модели в настройках (" << configured
                        << " производится переустановка кода кассы на" << modelCode;
            driver->setIntSetting(u"Model", modelCode);
        }
    }
    return true;
}

int KkmPluginDevice::checkLink()
{
    if (!driver) {
        qCritical() << "Поиск ККМ не удался.";
        return 1;
    }
    // Only whether the driver ends up enabled counts here. The exchange time is stamped even when
    // the check fails.
    connectDevice(false);
    int enabled = 0;
    driver->getEnabled(enabled);
    lastExchange = now();
    if (enabled != 0)
        return 0;
    qCritical() << "Поиск ККМ не удался.";
    return 1;
}

void KkmPluginDevice::checkPortState()
{
    if (!driver)
        return;
    const QDateTime current = now();
    // Example: last exchange at 10:00:00 and now 10:00:06 gives 6 seconds, past the 5-second
    // limit, so the port is released; at 10:00:05 it is exactly 5 and the port is kept. Before any
    // exchange the idle time counts as 0.
    const qint64 idle = lastExchange.isNull() ? 0 : lastExchange.secsTo(current);
    if (idle <= kIdleReleaseSeconds)
        return;
    int enabled = 0;
    driver->getEnabled(enabled);
    if (enabled != 0) {
        driver->setEnabled(0);
        qCritical() << "Освобождаю порт для другой программы";
    }
    // The time is reset even when nothing was released, so the next check waits a full idle period
    // again.
    lastExchange = current;
}

QDomDocument KkmPluginDevice::getDeviceStatus()
{
    const QString command = QStringLiteral("getDeviceStatus");
    qCritical() << "Команда <ПОЛУЧИТЬ СТАТУС>";
    if (checkLink() != 0) {
        // Offline first: the attributes then show the register as unreachable.
        state.isOnline = false;
        return noLinkAnswer(command, statusAttributes());
    }
    // Status mode is entered before reading, with the mode password from the configuration.
    enterMode(kModeStatus);
    const Result status = readDeviceState();
    lastExchange = now();
    // statusCode is the result code that readDeviceState stored; the answer carries it as its code
    // and the driver's description as its text.
    return QControlProtocol::answer(QString::number(statusCode), status.text, command, statusAttributes());
}

KkmPluginDevice::Result KkmPluginDevice::readDeviceState()
{
    // The INN comes from register 27; its text is trimmed, and a value that is not a number gives
    // 0.
    driver->setRegisterNumber(kRegisterInn);
    driver->readRegister();
    QAtolTextBuffer innText;
    driver->getInn(innText.data(), QAtolTextBuffer::Size);
    state.inn = innText.text().trimmed().toULongLong();

    driver->requestStatus();
    const Result status = lastResult();
    statusCode = status.code;
    // Any non-negative result code counts as online, and that flag decides whether
    // statusAttributes adds more than isOnline.
    state.isOnline = statusCode >= 0;

    QAtolTextBuffer serialText;
    driver->getSerialNumber(serialText.data(), QAtolTextBuffer::Size);
    state.serialNumber = static_cast<quint32>(serialText.text().trimmed().toInt());

    int docNumber = 0;
    driver->getCheckNumber(docNumber);
    state.currentDocNumber = static_cast<quint16>(docNumber);

    const QDateTime deviceNow = readDateTime();
    state.dateFR = deviceNow.date();
    state.timeFR = deviceNow.time();

    int flag = 0;
    driver->getCoverOpened(flag);
    state.isCapOpen = flag != 0;
    flag = 0;
    driver->getDrawerOpened(flag);
    state.isMoneyBoxOpen = flag != 0;

    sessionOpen = 0;
    driver->getSessionOpened(sessionOpen);
    // A closed session is mode 4; an open one is 2 or 3, depending on its end time.
    state.modeFR = sessionOpen != 0 ? openSessionMode(deviceNow) : kModeSessionClosed;

    int paperOut = 0;
    driver->getPaperOut(paperOut);
    // Both paper flags come from the single paper-out reading.
    state.isRollCheckTapePresent = paperOut == 0;
    state.isOpticalSensorCheckTape = paperOut == 0;
    return status;
}

QDateTime KkmPluginDevice::readDateTime()
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    driver->getDate(day, month, year);
    driver->getTime(hour, minute, second);
    // A component out of range gives an invalid date or time, and then an invalid QDateTime.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}

quint8 KkmPluginDevice::openSessionMode(const QDateTime &deviceNow)
{
    // Register 18 holds the moment the open session runs out of its 24 hours.
    driver->setRegisterNumber(kRegisterSessionEnd);
    driver->readRegister();
    const QDateTime sessionEnd = readDateTime();
    // Example: session end 09:00:00 and register clock 09:00:01 is one second past, so the session
    // has expired; equal times still count as open.
    if (sessionEnd.secsTo(deviceNow) > 0) {
        qCritical() << "Обратите внимание: СМЕНА ИСТЕКЛА!";
        return kModeSessionExpired;
    }
    return kModeSessionOpen;
}

KkmPluginDevice::Attributes KkmPluginDevice::statusAttributes() const
{
    const auto flagText = [](bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); };
    Attributes attributes {{QStringLiteral("isOnline"), flagText(state.isOnline)}};
    // An offline register reports only isOnline; every other attribute needs a successful status
    // read.
    if (!state.isOnline)
        return attributes;
    attributes.insert(QStringLiteral("deviceErrorCode"), QString::number(statusCode));
    attributes.insert(QStringLiteral("serialNumber"), QString::number(state.serialNumber));
    attributes.insert(QStringLiteral("inn"), QString::number(state.inn));
    attributes.insert(QStringLiteral("currentDocNumber"), QString::number(state.currentDocNumber));
    attributes.insert(QStringLiteral("dateFR"), state.dateFR.toString(QStringLiteral("yyyy.MM.dd")));
    attributes.insert(QStringLiteral("timeFR"), state.timeFR.toString(QStringLiteral("hh:mm:ss")));
    attributes.insert(QStringLiteral("isCapOpen"), flagText(state.isCapOpen));
    attributes.insert(QStringLiteral("isMoneyBoxOpen"), flagText(state.isMoneyBoxOpen));
    // isSessionOpen carries the driver's raw flag as a number, not the 0/1 text of the other
    // flags.
    attributes.insert(QStringLiteral("isSessionOpen"), QString::number(sessionOpen));
    attributes.insert(QStringLiteral("isRollCheckTapePresent"), flagText(state.isRollCheckTapePresent));
    attributes.insert(QStringLiteral("isOpticalSensorCheckTape"), flagText(state.isOpticalSensorCheckTape));
    attributes.insert(QStringLiteral("modeFR"), QString::number(state.modeFR));
    attributes.insert(QStringLiteral("statusMessageHTML"),
                      QString::fromLatin1(state.generateStatusMessageHTML().toUtf8().toBase64()));
    return attributes;
}

void KkmPluginDevice::setPassword(int)
{
}

QString KkmPluginDevice::versionOf(const QString &buildDate)
{
    return QBuildVersion::fromBuildDate(buildDate, QStringLiteral("windows-atol"));
}

QString KkmPluginDevice::version()
{
    return versionOf(QStringLiteral(__DATE__));
}

QString KkmPluginDevice::name()
{
    return QStringLiteral("Nordel.CORE.ATOL");
}

void KkmPluginDevice::setMode(const QString &mode)
{
    m_mode = mode;
}

QString KkmPluginDevice::mode()
{
    return m_mode;
}
