<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<context>
    <name>MainConsole</name>
    <message>
        <source>QBrenmor.Supervisor</source>
        <translation>Кассовый сервер</translation>
    </message>
    <message>
        <source>Кассовый сервер</source>
        <translation>Кассовый сервер</translation>
    </message>
    <message>
        <source>Управление QBrenmor</source>
        <translation>Управление</translation>
    </message>
</context>
<context>
    <name>XAbout</name>
    <message>
        <source>О программе</source>
        <translation>О программе</translation>
    </message>
</context>
<context>
    <name>XSettings</name>
    <message>
        <source>QBrenmor</source>
        <translation>Сервер-ядро</translation>
    </message>
    <message>
        <source>QBrenmor порт</source>
        <translation>Порт сервера-ядра</translation>
    </message>
    <message>
        <source>Адрес QBrenmor</source>
        <translation>Адрес сервера-ядра</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;В этой папке будет VudadUzide искать новые задания на печать чеком в соответствии с FileAPI.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;В этой папке будут искаться новые задания на печать чеков в соответствии с FileAPI.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;VudadUzide будет отслеживать запуск своей второй копии и не давать ей запуститься.&lt;/p&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;p&gt;Для контроля используются механизмы ОС.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Кассовый сервер Quorvia будет отслеживать запуск своей второй копии и не давать ей запуститься.&lt;/p&gt;&lt;p&gt;&lt;br/&gt;&lt;/p&gt;&lt;p&gt;Для контроля используются механизмы ОС.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Если рядом с ККМ нет обслуживающео кассира, то VudadUzide может сам контролировать открытие-закрытие смен по статусу ККМ. очень востребовано в киосках приема платежей и интернет-магазинах.&lt;/p&gt;&lt;p&gt;Как только ФР переходит в статус &amp;quot;24 часа истекли&amp;quot;, СВ автоматически закрывает смену (делает отчет с гашением) и потом открывает новую смену.&lt;/p&gt;&lt;p&gt;Если за ФР следит кассир, то опцию можно отключить.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Если рядом с ККМ нет обслуживающео кассира, то Кассовый сервер может сам контролировать открытие-закрытие смен по статусу ККМ. очень востребовано в киосках приема платежей и интернет-магазинах.&lt;/p&gt;&lt;p&gt;Как только ФР переходит в статус &amp;quot;24 часа истекли&amp;quot;, Кассовый сервер автоматически закрывает смену (делает отчет с гашением) и потом открывает новую смену.&lt;/p&gt;&lt;p&gt;Если за ФР следит кассир, то опцию можно отключить.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Внимание!&lt;br/&gt;Настройка будет применена только в том случае, если Сервер-ядро расположен на этом же ПК.&lt;/p&gt;&lt;p&gt;В противном случае Вы можете скопировать текст подготовленной настройки и поместить его в в файл конфигурации сервера-ядра на том ПК, к которому физически подключен фискальный регистратор.&lt;/p&gt;&lt;p&gt;В случае успешно сформированной настройки после нажатия кнопки &amp;quot;Применить настройки&amp;quot; произойдет перезапуск ядра. Спустя непродолжительное время фискальный регистратор должен издать звук (писк, гудок, трель - в зависимости от модели). Это говорит о том, что настройки корректны.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Внимание!&lt;br/&gt;Настройка будет применена только в том случае, если Сервер-ядро расположен на этом же ПК.&lt;/p&gt;&lt;p&gt;В противном случае Вы можете скопировать текст подготовленной настройки и поместить его в в файл конфигурации сервера-ядра на том ПК, к которому физически подключен фискальный регистратор.&lt;/p&gt;&lt;p&gt;В случае успешно сформированной настройки после нажатия кнопки &amp;quot;Применить настройки&amp;quot; произойдет перезапуск ядра. Спустя непродолжительное время фискальный регистратор должен издать звук (писк, гудок, трель - в зависимости от модели). Это говорит о том, что настройки корректны.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
</context>
</TS>
