<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ru">
<context>
    <name>BoardTable</name>
    <message>
        <source>Станок</source>
        <translation>Machine</translation>
    </message>
    <message>
        <source>Состояние</source>
        <translation>State</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>T (задано)</source>
        <translation>T (set)</translation>
    </message>
    <message>
        <source>T1 (задано)</source>
        <translation>T1 (set)</translation>
    </message>
    <message>
        <source>Концевики</source>
        <translation>End-stops</translation>
    </message>
    <message>
        <source>Отчёт</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>Последнее событие</source>
        <translation>Last event</translation>
    </message>
    <message>
        <source>нет брокера</source>
        <translation>no broker</translation>
    </message>
    <message>
        <source>консоль вышла</source>
        <translation>console gone</translation>
    </message>
    <message>
        <source>консоль не слышна</source>
        <translation>console not heard</translation>
    </message>
    <message>
        <source>на связи</source>
        <translation>online</translation>
    </message>
    <message>
        <source>нет отчётов</source>
        <translation>no reports</translation>
    </message>
    <message>
        <source>порт закрыт</source>
        <translation>port closed</translation>
    </message>
    <message>
        <source>последний раз слышна %1</source>
        <translation>last heard %1</translation>
    </message>
    <message>
        <source>с запуска доски не слышна</source>
        <translation>not heard since the board started</translation>
    </message>
    <message>
        <source>Нет связи с брокером: значения как были</source>
        <translation>No connection to the broker: the values as they were</translation>
    </message>
    <message>
        <source>Консоль станка вышла или пропала</source>
        <translation>The machine&apos;s console quit or went away</translation>
    </message>
    <message>
        <source>Консоль станка не сказала, на связи ли она</source>
        <translation>The machine&apos;s console has not said whether it is online</translation>
    </message>
    <message>
        <source>Порт станка закрыт или не присылает отчётов</source>
        <translation>The machine&apos;s port is closed or sends no reports</translation>
    </message>
    <message>
        <source>%1 с</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 мин</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 ч</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>%1 дн</source>
        <translation>%1 d</translation>
    </message>
    <message>
        <source>не сообщался</source>
        <translation>never reported</translation>
    </message>
    <message>
        <source>сработал</source>
        <translation>tripped</translation>
    </message>
    <message>
        <source>свободен</source>
        <translation>clear</translation>
    </message>
    <message>
        <source>%1 закрыт</source>
        <translation>%1 closed</translation>
    </message>
</context>
<context>
    <name>BoardWindow</name>
    <message>
        <source>Доска цеха — %1</source>
        <translation>Workshop board — %1</translation>
    </message>
    <message>
        <source>Отбор: часть имени, порта или события</source>
        <translation>Filter: part of a name, a port or an event</translation>
    </message>
    <message>
        <source>Подключение к %1…</source>
        <translation>Connecting to %1…</translation>
    </message>
    <message>
        <source>Брокер %1 на связи</source>
        <translation>Broker %1 connected</translation>
    </message>
    <message>
        <source>клиент не запускается (%1)</source>
        <translation>the client does not start (%1)</translation>
    </message>
    <message>
        <source>%1 отказал во входе (%2)</source>
        <translation>%1 refused the login (%2)</translation>
    </message>
    <message>
        <source>ошибка TLS с %1 (%2), проверьте --mqtt-cafile</source>
        <translation>TLS error with %1 (%2), check --mqtt-cafile</translation>
    </message>
    <message>
        <source>%1 прислал пакет, которого доска не ждёт; связь разорвана</source>
        <translation>%1 sent a packet the board did not ask for; connection cut</translation>
    </message>
    <message>
        <source>нет связи с %1 (%2)</source>
        <translation>cannot reach %1 (%2)</translation>
    </message>
    <message>
        <source>Нет брокера: %1; повтор через %2 с; все строки приглушены</source>
        <translation>No broker: %1; retrying in %2 s; every row muted</translation>
    </message>
    <message>
        <source>Нет брокера: %1; все строки приглушены</source>
        <translation>No broker: %1; every row muted</translation>
    </message>
    <message>
        <source>станков: %1</source>
        <translation>machines: %1</translation>
    </message>
    <message>
        <source>отброшено сообщений: %1 (больше 16 КиБ: %2, чужих тем: %3, непонятных: %4, сверх %5 станков: %6, не успела прочесть: %7)</source>
        <translation>messages dropped: %1 (over 16 KiB: %2, foreign topics: %3, not understood: %4, past %5 machines: %6, not read in time: %7)</translation>
    </message>
</context>
<context>
    <name>Capture</name>
    <message>
        <source>устройство принадлежит другому пользователю (uid %1)</source>
        <translation>the device belongs to another user (uid %1)</translation>
    </message>
    <message>
        <source>это не обычный файл, не канал и не символьное устройство</source>
        <translation>it is not a regular file, a FIFO or a character device</translation>
    </message>
    <message>
        <source>файл принадлежит другому пользователю (uid %1); запись ведётся только в свой файл</source>
        <translation>the file belongs to another user (uid %1); the record is written only to your own file</translation>
    </message>
    <message>
        <source>его может изменять любой пользователь (права %1); закройте его: chmod o-w %2</source>
        <translation>any user may change it (mode %1); close it: chmod o-w %2</translation>
    </message>
    <message>
        <source>у файла есть другие имена (жёстких ссылок: %1)</source>
        <translation>the file has other names (%1 hard links)</translation>
    </message>
    <message>
        <source>это символическая ссылка; запись ведётся только в файл, названный прямо</source>
        <translation>it is a symbolic link; the record is written only to a file named directly</translation>
    </message>
    <message>
        <source>это канал, который никто не читает</source>
        <translation>it is a FIFO nobody reads</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>показать эту справку и выйти</source>
        <translation>show this help and exit</translation>
    </message>
    <message>
        <source>показать версию и выйти</source>
        <translation>show the version and exit</translation>
    </message>
    <message>
        <source>показать, к какому устройству ведёт каждое имя порта, и выйти</source>
        <translation>show which device each port name leads to, and exit</translation>
    </message>
    <message>
        <source>язык</source>
        <translation>language</translation>
    </message>
    <message>
        <source>язык окна: ru (русский, по умолчанию) или en (английский)</source>
        <translation>language of the windows: ru (Russian, the default) or en (English)</translation>
    </message>
    <message>
        <source>адрес</source>
        <translation>address</translation>
    </message>
    <message>
        <source>сервер наблюдателей слушает только этот числовой адрес (например 127.0.0.1), а не все сетевые интерфейсы</source>
        <translation>the watchers&apos; server listens on this numeric address only (for example 127.0.0.1), not on every network interface</translation>
    </message>
    <message>
        <source>%1: не числовой адрес: «%2»
</source>
        <translation>%1: not a numeric address: &apos;%2&apos;
</translation>
    </message>
    <message>
        <source>Использование: %1 [параметр...]
Пульт оператора станка с ЧПУ. Без параметров открывает главное окно.

Параметры:
</source>
        <translation>Usage: %1 [option...]
Operator console for a CNC machine. Without options it opens the main window.

Options:
</translation>
    </message>
    <message>
        <source>Лицензия GPL-3.0-or-later: GNU GPL версии 3 или более поздней &lt;https://www.gnu.org/licenses/gpl-3.0.html&gt;.
Это свободная программа: её можно изменять и распространять.
Никаких гарантий в пределах, допускаемых законом.
</source>
        <translation>License GPL-3.0-or-later: GNU GPL version 3 or later &lt;https://www.gnu.org/licenses/gpl-3.0.html&gt;.
This is free software: you are free to change and redistribute it.
There is NO WARRANTY, to the extent permitted by law.
</translation>
    </message>
    <message>
        <source>Справка: %1 --help
</source>
        <translation>Try &apos;%1 --help&apos; for more information.
</translation>
    </message>
    <message>
        <source>неизвестный параметр «%1»</source>
        <translation>unknown option &apos;%1&apos;</translation>
    </message>
    <message>
        <source>лишний аргумент «%1»</source>
        <translation>unexpected argument &apos;%1&apos;</translation>
    </message>
    <message>
        <source>неизвестный язык «%1»; можно: %2</source>
        <translation>unknown language &apos;%1&apos;; choose one of: %2</translation>
    </message>
    <message>
        <source>публиковать отчёты на брокере MQTT по адресу mqtt://[пользователь@]узел[:порт] (mqtts:// для TLS)</source>
        <translation>publish the reports to the MQTT broker at mqtt://[user@]host[:port] (mqtts:// for TLS)</translation>
    </message>
    <message>
        <source>имя</source>
        <translation>name</translation>
    </message>
    <message>
        <source>имя станка в темах cnc/имя/... (по умолчанию имя узла)</source>
        <translation>name of the machine in the topics cnc/name/... (the host name by default)</translation>
    </message>
    <message>
        <source>файл</source>
        <translation>file</translation>
    </message>
    <message>
        <source>пароль брокера из первой строки файла, который может читать только его владелец</source>
        <translation>the broker&apos;s password, from the first line of a file that only its owner can read</translation>
    </message>
    <message>
        <source>доверять центру сертификации из файла для mqtts:// (по умолчанию системным)</source>
        <translation>trust the certificate authority in the file for mqtts:// (the system&apos;s by default)</translation>
    </message>
    <message>
        <source>Параметры Qt (-platform, -style, -display и другие) передаются Qt.</source>
        <translation>Qt&apos;s options (-platform, -style, -display and others) are passed on to Qt.</translation>
    </message>
    <message>
        <source>дописывать в файл (UTF-8) каждую строку, переданную в порт и принятую из него, с датой, временем и направлением</source>
        <translation>append every line sent to and received from the port to the file (UTF-8), with its date, time and direction</translation>
    </message>
    <message>
        <source>%1: не удаётся открыть файл записи обмена «%2»: %3
</source>
        <translation>%1: cannot open the traffic record &apos;%2&apos;: %3
</translation>
    </message>
    <message>
        <source>публиковать для Home Assistant описания датчиков станка (MQTT discovery)</source>
        <translation>publish the machine&apos;s sensor descriptions for Home Assistant (MQTT discovery)</translation>
    </message>
    <message>
        <source>префикс</source>
        <translation>prefix</translation>
    </message>
    <message>
        <source>начало тем описаний для Home Assistant (по умолчанию homeassistant)</source>
        <translation>topic prefix of the Home Assistant descriptions (default: homeassistant)</translation>
    </message>
    <message>
        <source>убрать с брокера описания датчиков станка для Home Assistant</source>
        <translation>remove the machine&apos;s Home Assistant descriptions from the broker</translation>
    </message>
    <message>
        <source>публиковать каждую строку отчёта отдельным сообщением в cnc/имя/report, а не строки кадра одним сообщением в cnc/имя/reports</source>
        <translation>publish every report line as a message of its own on cnc/name/report, not a frame&apos;s lines in one message on cnc/name/reports</translation>
    </message>
    <message>
        <source>%1: --stale-after ждёт число секунд от 0.1 до 86400: «%2»
</source>
        <translation>%1: --stale-after takes a number of seconds from 0.1 to 86400: “%2”
</translation>
    </message>
    <message>
        <source>секунд</source>
        <translation>seconds</translation>
    </message>
    <message>
        <source>считать значения устаревшими, когда открытый порт столько секунд не присылает ни одной строки отчёта (по умолчанию не считать)</source>
        <translation>take the values for stale when the open port sends no report line for that many seconds (by default never)</translation>
    </message>
    <message>
        <source>%1: профиль «%2», строка %3: %4
</source>
        <translation>%1: profile &quot;%2&quot;, line %3: %4
</translation>
    </message>
    <message>
        <source>%1: профиль «%2»: %3
</source>
        <translation>%1: profile &quot;%2&quot;: %3
</translation>
    </message>
    <message>
        <source>взять настройку окна (порт, скорость, DTR/RTS, порты сервера и клиента, ползунки, поля) из файла при запуске и записать её туда при выходе</source>
        <translation>take the window&apos;s set-up (port, speed, DTR/RTS, the server&apos;s and the client&apos;s ports, the sliders, the boxes) from the file at start and write it back there at the end</translation>
    </message>
    <message>
        <source>%1: --heater-limit ждёт температуру в °C от 0 до 2000: «%2»
</source>
        <translation>%1: --heater-limit takes a temperature in °C above 0 and at most 2000: &apos;%2&apos;
</translation>
    </message>
    <message>
        <source>°C</source>
        <translation>°C</translation>
    </message>
    <message>
        <source>сообщать, когда нагреватель сообщает температуру выше этой (по умолчанию не сообщать)</source>
        <translation>tell when a heater reports a temperature above this one (by default never)</translation>
    </message>
    <message>
        <source>не показывать события уведомлениями рабочего стола</source>
        <translation>do not show the events as desktop notifications</translation>
    </message>
    <message>
        <source>открыть окно графиков с записью обмена (--capture): последний час её отчётов и уставок</source>
        <translation>open the graph window with a traffic record (--capture): the last hour of its reports and set-points</translation>
    </message>
    <message>
        <source>открыть доску цеха без порта: все станки брокера MQTT по адресу mqtt://[пользователь@]узел[:порт] (mqtts:// для TLS), только чтение</source>
        <translation>open the workshop board, without a port: every machine on the MQTT broker at mqtt://[user@]host[:port] (mqtts:// for TLS), read-only</translation>
    </message>
</context>
<context>
    <name>Commands</name>
    <message>
        <source>Команда содержит перевод строки</source>
        <translation>Line break in the command</translation>
    </message>
    <message>
        <source>Символа «%1» нет в Windows-1251</source>
        <translation>“%1” is not in Windows-1251</translation>
    </message>
    <message>
        <source>Команда длиннее %1 байт</source>
        <translation>Command over %1 bytes</translation>
    </message>
    <message>
        <source>Команда содержит управляющий символ %1</source>
        <translation>Control character %1 in the command</translation>
    </message>
</context>
<context>
    <name>ControlNames</name>
    <message>
        <source>%1: к значению с минусом</source>
        <translation>%1: to the value, negative</translation>
    </message>
    <message>
        <source>%1: к значению</source>
        <translation>%1: to the value</translation>
    </message>
    <message>
        <source>%1: шаг назад</source>
        <translation>%1: step back</translation>
    </message>
    <message>
        <source>%1: шаг вперёд</source>
        <translation>%1: step forward</translation>
    </message>
    <message>
        <source>Перемещение к значению из поля %1 группы «Go» (команда G).</source>
        <translation>Moves to the value in the %1 box of the &quot;Go&quot; group (command G).</translation>
    </message>
    <message>
        <source>Сдвиг на значение из поля %1 группы «Go» (команда g).</source>
        <translation>Moves by the value in the %1 box of the &quot;Go&quot; group (command g).</translation>
    </message>
    <message>
        <source>С Shift — в окно «Просмотр».</source>
        <translation>With Shift: to the &quot;Preview&quot; window.</translation>
    </message>
    <message>
        <source>Картинка показывает концевик %1.</source>
        <translation>The picture shows the %1 end-stop.</translation>
    </message>
    <message>
        <source>%1: температура</source>
        <translation>%1: temperature</translation>
    </message>
    <message>
        <source>%1: заданное положение</source>
        <translation>%1: set position</translation>
    </message>
    <message>
        <source>%1: положение</source>
        <translation>%1: position</translation>
    </message>
    <message>
        <source>Из отчёта контроллера: %1</source>
        <translation>From the controller&apos;s report: %1</translation>
    </message>
    <message>
        <source>График: Ctrl+G или правая кнопка мыши</source>
        <translation>Graph: Ctrl+G or the right mouse button</translation>
    </message>
    <message>
        <source>Клавиша, когда клавиши перемещения включены (Ctrl+J): %1, на цифровой клавиатуре %2.</source>
        <translation>Key while the jog keys are armed (Ctrl+J): %1, on the numeric keypad %2.</translation>
    </message>
    <message>
        <source>%1: концевик</source>
        <translation>%1: end-stop</translation>
    </message>
</context>
<context>
    <name>EventLog</name>
    <message>
        <source>Не удалось открыть или создать файл</source>
        <translation>Could not open or create the file</translation>
    </message>
    <message>
        <source>Ошибка закрытия файла</source>
        <translation>Error closing the file</translation>
    </message>
    <message>
        <source>
Ошибок журнала: %1</source>
        <translation>
Log errors: %1</translation>
    </message>
</context>
<context>
    <name>Events</name>
    <message>
        <source>%1 (повторов: %2 за %3 с)</source>
        <translation>%1 (repeated %2 times in %3 s)</translation>
    </message>
    <message>
        <source>Сработал концевик %1</source>
        <translation>End-stop %1 tripped</translation>
    </message>
    <message>
        <source>Концевик %1 отпущен</source>
        <translation>End-stop %1 cleared</translation>
    </message>
    <message>
        <source>Нагреватель %1: %2 °C, выше предела %3 °C</source>
        <translation>Heater %1 at %2 °C, above its limit of %3 °C</translation>
    </message>
    <message>
        <source>Нагреватель %1 остывает: %2 °C при заданной %3 °C</source>
        <translation>Heater %1 is falling: %2 °C with its set-point at %3 °C</translation>
    </message>
    <message>
        <source>Контроллер молчит дольше %1 с</source>
        <translation>The controller has been silent for more than %1 s</translation>
    </message>
    <message>
        <source>Порт %1 потерян</source>
        <translation>Port %1 lost</translation>
    </message>
    <message>
        <source>Команда прервана при закрытии порта: контроллер получил «%1» из «%2»</source>
        <translation>A command was cut at the port&apos;s close: the controller got “%1” of “%2”</translation>
    </message>
    <message>
        <source>При закрытии порта не передано команд: %1</source>
        <translation>Commands left unsent at the port&apos;s close: %1</translation>
    </message>
</context>
<context>
    <name>GraphWindow</name>
    <message>
        <source>График</source>
        <translation>Graph</translation>
    </message>
    <message>
        <source>Положение</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Нагреватели</source>
        <translation>Heaters</translation>
    </message>
    <message>
        <source>Положения</source>
        <translation>Positions</translation>
    </message>
    <message>
        <source>%1, задано</source>
        <translation>%1 set-point</translation>
    </message>
    <message>
        <source>Минут назад</source>
        <translation>Minutes ago</translation>
    </message>
    <message>
        <source>Окно:</source>
        <translation>Window:</translation>
    </message>
    <message numerus="yes">
        <source>%n мин</source>
        <translation>
            <numerusform>%n min</numerusform>
            <numerusform>%n min</numerusform>
        </translation>
    </message>
    <message>
        <source>Сколько минут показывает график</source>
        <translation>How many minutes the graph shows</translation>
    </message>
    <message>
        <source>Сбросить масштаб</source>
        <translation>Reset zoom</translation>
    </message>
    <message>
        <source>Снова всё окно времени (Esc). Масштаб меняют: рамка левой кнопкой мыши, колесо; сдвиг: средняя кнопка или Shift и левая</source>
        <translation>Back to the whole time window (Esc). Zoom: a rectangle with the left mouse button, or the wheel; pan: the middle button, or Shift and the left</translation>
    </message>
    <message>
        <source>масштаб изменён: график стоит</source>
        <translation>zoomed: the graph holds still</translation>
    </message>
    <message>
        <source>Сохранить PNG…</source>
        <translation>Save PNG…</translation>
    </message>
    <message>
        <source>Сохранить видимый график как картинку</source>
        <translation>Save the graph as shown as a picture</translation>
    </message>
    <message>
        <source>Сохранить CSV…</source>
        <translation>Save CSV…</translation>
    </message>
    <message>
        <source>Сохранить точки видимых кривых: время, кривая, значение</source>
        <translation>Save the points of the visible traces: time, trace, value</translation>
    </message>
    <message>
        <source>Температура, °C</source>
        <translation>Temperature, °C</translation>
    </message>
    <message>
        <source>Не удалось записать файл «%1»</source>
        <translation>Could not write the file &apos;%1&apos;</translation>
    </message>
    <message>
        <source>Не удалось записать файл «%1»: %2</source>
        <translation>Could not write the file &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>Картинки PNG (*.png)</source>
        <translation>PNG pictures (*.png)</translation>
    </message>
    <message>
        <source>Таблицы CSV (*.csv)</source>
        <translation>CSV tables (*.csv)</translation>
    </message>
    <message>
        <source>ru_RU</source>
        <comment>the locale of the graphs&apos; numbers</comment>
        <translation>en_GB</translation>
    </message>
    <message>
        <source>Открыть запись…</source>
        <translation>Open record…</translation>
    </message>
    <message>
        <source>Показать графики записи обмена (--capture) вместо порта: последний час записи</source>
        <translation>Show the graphs of a traffic record (--capture) instead of the port&apos;s: the record&apos;s last hour</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Прекратить чтение записи</source>
        <translation>Stop reading the record</translation>
    </message>
    <message>
        <source>К порту</source>
        <translation>Back to the port</translation>
    </message>
    <message>
        <source>Снова показывать то, что приходит из порта</source>
        <translation>Show what comes from the port again</translation>
    </message>
    <message>
        <source>Записи обмена (*.txt *.log);;Все файлы (*)</source>
        <translation>Traffic records (*.txt *.log);;All files (*)</translation>
    </message>
    <message>
        <source>Не удалось открыть запись «%1»: %2</source>
        <translation>Could not open the record “%1”: %2</translation>
    </message>
    <message>
        <source>Чтение записи %1…</source>
        <translation>Reading the record %1…</translation>
    </message>
    <message>
        <source>Чтение записи %1 отменено</source>
        <translation>Reading the record %1 cancelled</translation>
    </message>
    <message>
        <source>Запись %1: отчётов нет</source>
        <translation>Record %1: no reports</translation>
    </message>
    <message>
        <source>Запись %1: %2 — %3, отчётов: %4</source>
        <translation>Record %1: %2 — %3, reports: %4</translation>
    </message>
    <message>
        <source>; показан последний час</source>
        <translation>; its last hour shown</translation>
    </message>
    <message>
        <source>; непонятных строк: %1 (первая — строка %2), пропущены</source>
        <translation>; lines not understood: %1 (the first: line %2), skipped</translation>
    </message>
    <message>
        <source>; чтение прервано: %1</source>
        <translation>; reading stopped: %1</translation>
    </message>
    <message>
        <source>Время записи</source>
        <translation>Time in the record</translation>
    </message>
</context>
<context>
    <name>JogKeyboard</name>
    <message>
        <source>Клавиши перемещения: сначала откройте порт</source>
        <translation>Jog keys: open the port first</translation>
    </message>
    <message>
        <source>КЛАВИШИ ПЕРЕМЕЩЕНИЯ ВКЛЮЧЕНЫ · Esc — выключить</source>
        <translation>JOG KEYS ARMED · Esc disarms</translation>
    </message>
    <message>
        <source>Каждое нажатие — один шаг оси на значение из её поля в «Go»:
x ← →, y ↑ ↓, z PgUp PgDn, c Home End, e Insert Delete;
на цифровой клавиатуре x 4 6, y 8 2, z 9 3, c 7 1, e + -.
С Shift — в окно «Просмотр».
Выключаются: Esc, Ctrl+J, закрытие порта, уход фокуса из окна, фокус в поле ввода или списке.</source>
        <translation>Each press is one step of an axis by the value in its box in &quot;Go&quot;:
x ← →, y ↑ ↓, z PgUp PgDn, c Home End, e Insert Delete;
on the numeric keypad x 4 6, y 8 2, z 9 3, c 7 1, e + -.
With Shift: to the &quot;Preview&quot; window.
Disarmed by: Esc, Ctrl+J, the port closing, the window losing the focus, the focus in a text box or a list.</translation>
    </message>
</context>
<context>
    <name>LogView</name>
    <message>
        <source>Копировать</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Выделить всё</source>
        <translation>Select All</translation>
    </message>
</context>
<context>
    <name>MqttOptions</name>
    <message>
        <source>--mqtt: это не адрес; ожидается mqtt://[пользователь@]узел[:порт] или mqtts://[пользователь@]узел[:порт]</source>
        <translation>--mqtt: not an address; expected mqtt://[user@]host[:port] or mqtts://[user@]host[:port]</translation>
    </message>
    <message>
        <source>--mqtt: адрес должен начинаться с mqtt:// или mqtts://</source>
        <translation>--mqtt: the address must begin with mqtt:// or mqtts://</translation>
    </message>
    <message>
        <source>--mqtt: пароль не пишут в командной строке; запишите его в файл, который можете читать только вы, и назовите файл в --mqtt-password-file</source>
        <translation>--mqtt: a password does not belong on the command line; put it in a file only you can read and name it with --mqtt-password-file</translation>
    </message>
    <message>
        <source>--mqtt: в адресе нет узла</source>
        <translation>--mqtt: the address names no host</translation>
    </message>
    <message>
        <source>--mqtt: порт должен быть от 1 до 65535</source>
        <translation>--mqtt: the port must be 1 to 65535</translation>
    </message>
    <message>
        <source>--mqtt: у адреса не бывает пути, запроса или фрагмента</source>
        <translation>--mqtt: the address takes no path, query or fragment</translation>
    </message>
    <message>
        <source>--mqtt-name: пустое имя</source>
        <translation>--mqtt-name: the name is empty</translation>
    </message>
    <message>
        <source>--mqtt-name: «%1» содержит «/», «+» или «#», которые в темах MQTT зарезервированы</source>
        <translation>--mqtt-name: &quot;%1&quot; holds &apos;/&apos;, &apos;+&apos; or &apos;#&apos;, which MQTT topics reserve</translation>
    </message>
    <message>
        <source>--mqtt-name: в имени есть управляющий символ</source>
        <translation>--mqtt-name: the name holds a control character</translation>
    </message>
    <message>
        <source>--mqtt-password-file: не открывается %1: %2</source>
        <translation>--mqtt-password-file: cannot open %1: %2</translation>
    </message>
    <message>
        <source>--mqtt-password-file: не читается %1: %2</source>
        <translation>--mqtt-password-file: cannot read %1: %2</translation>
    </message>
    <message>
        <source>--mqtt-password-file: %1 не обычный файл</source>
        <translation>--mqtt-password-file: %1 is not a regular file</translation>
    </message>
    <message>
        <source>--mqtt-password-file: %1 может читать не только его владелец (права %2); файл не используется. Закройте его: chmod 600 %1</source>
        <translation>--mqtt-password-file: %1 can be read by others than its owner (mode %2); refusing to use it. Make it private: chmod 600 %1</translation>
    </message>
    <message>
        <source>--mqtt-password-file: пароль в %1 длиннее %2 байт</source>
        <translation>--mqtt-password-file: the password in %1 is longer than %2 bytes</translation>
    </message>
    <message>
        <source>--mqtt-password-file: в первой строке %1 нет пароля</source>
        <translation>--mqtt-password-file: %1 holds no password on its first line</translation>
    </message>
    <message>
        <source>--%1 действует только вместе с --mqtt</source>
        <translation>--%1 needs --mqtt</translation>
    </message>
    <message>
        <source>--mqtt: имя узла «%1» не годится для тем; задайте имя станка в --mqtt-name</source>
        <translation>--mqtt: the host name &quot;%1&quot; cannot name this machine in the topics; give one with --mqtt-name</translation>
    </message>
    <message>
        <source>--mqtt-cafile действует только с адресом mqtts://</source>
        <translation>--mqtt-cafile needs an mqtts:// address</translation>
    </message>
    <message>
        <source>--mqtt-cafile: не читается %1</source>
        <translation>--mqtt-cafile: cannot read %1</translation>
    </message>
    <message>
        <source>--mqtt-discovery и --mqtt-discovery-remove исключают друг друга</source>
        <translation>--mqtt-discovery and --mqtt-discovery-remove exclude each other</translation>
    </message>
    <message>
        <source>--mqtt-discovery-prefix действует только с --mqtt-discovery или --mqtt-discovery-remove</source>
        <translation>--mqtt-discovery-prefix needs --mqtt-discovery or --mqtt-discovery-remove</translation>
    </message>
    <message>
        <source>--mqtt-discovery-prefix: «%1» не годится в начало темы (пусто, «+», «#» или «/» с краю)</source>
        <translation>--mqtt-discovery-prefix: &quot;%1&quot; cannot begin a topic (empty, &apos;+&apos;, &apos;#&apos;, or &apos;/&apos; at an end)</translation>
    </message>
    <message>
        <source>--mqtt-password-file: к паролю нужно имя пользователя в адресе: mqtt://ПОЛЬЗОВАТЕЛЬ@узел</source>
        <translation>--mqtt-password-file: a password needs a user name in the address: mqtt://USER@host</translation>
    </message>
    <message>
        <source>--mqtt-password-file: %1 может изменять не только его владелец (права %2); файл не используется. Закройте его: chmod 600 %1</source>
        <translation>--mqtt-password-file: %1 can be written by others than its owner (mode %2); refusing to use it. Make it private: chmod 600 %1</translation>
    </message>
    <message>
        <source>--fleet открывает только доску станков: без --%1</source>
        <translation>--fleet opens the board alone: drop --%1</translation>
    </message>
    <message>
        <source>--mqtt-password-file: %1 — символическая ссылка; пароль читается только из файла, названного прямо</source>
        <translation>--mqtt-password-file: %1 is a symbolic link; the password is read only from a file named directly</translation>
    </message>
    <message>
        <source>--mqtt-password-file: %1 принадлежит другому пользователю (uid %2); пароль читается только из своего файла</source>
        <translation>--mqtt-password-file: %1 belongs to another user (uid %2); the password is read only from a file of your own</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>нет сеансовой шины D-Bus, уведомлений на рабочем столе не будет</source>
        <translation>no D-Bus session bus: there will be no desktop notifications</translation>
    </message>
    <message>
        <source>нет службы уведомлений рабочего стола (%1), уведомлений не будет</source>
        <translation>no desktop notification service (%1): there will be no notifications</translation>
    </message>
    <message>
        <source>Пульт ЧПУ</source>
        <translation>CNC Console</translation>
    </message>
</context>
<context>
    <name>OpenRefusal</name>
    <message>
        <source>другой программой</source>
        <translation>another program</translation>
    </message>
    <message>
        <source>процессом %1</source>
        <translation>process %1</translation>
    </message>
    <message>
        <source>процессом %1 (%2)</source>
        <translation>process %1 (%2)</translation>
    </message>
    <message>
        <source>Порт %1 не ведёт ни к какому устройству. Выберите другой порт или создайте ссылку в папке портов</source>
        <translation>Port %1 leads to no device. Choose another port or make a link in the port folder</translation>
    </message>
    <message>
        <source>Порт %1: устройства %2 нет. Подключите устройство или выберите другой порт</source>
        <translation>Port %1: device %2 does not exist. Plug the device in or choose another port</translation>
    </message>
    <message>
        <source>Порт %1: %2 не последовательный порт. Выберите другой порт</source>
        <translation>Port %1: %2 is not a serial port. Choose another port</translation>
    </message>
    <message>
        <source>Порт %1: нет прав на %2. Попросите администратора дать доступ к устройству</source>
        <translation>Port %1: no permission on %2. Ask the administrator for access to the device</translation>
    </message>
    <message>
        <source>Порт %1: нет прав на %2, он доступен группе «%3». Добавьте пользователя в группу: sudo usermod -aG %3 %4, затем войдите в систему заново</source>
        <translation>Port %1: no permission on %2, which the group “%3” may use. Add the user to the group: sudo usermod -aG %3 %4, then log in again</translation>
    </message>
    <message>
        <source>Порт %1: %2 уже открыт %3. Закройте эту программу и откройте порт снова</source>
        <translation>Port %1: %2 is already open in %3. Close that program and open the port again</translation>
    </message>
    <message>
        <source>Порт %1: %2 занят %3 (файл блокировки %4). Закройте эту программу и откройте порт снова</source>
        <translation>Port %1: %2 is in use by %3 (lock file %4). Close that program and open the port again</translation>
    </message>
    <message>
        <source>Порт %1: файл блокировки %2 нельзя создать безопасно: на его месте чужой файл, ссылка или канал. Порт не открыт; удалите %2 или попросите администратора</source>
        <translation>Port %1: the lock file %2 cannot be made safely: another user&apos;s file, a link or a pipe is in its place. The port was not opened; remove %2 or ask the administrator</translation>
    </message>
    <message>
        <source>Порт %1: драйвер %2 не принял скорость %3 бод. Выберите другую скорость</source>
        <translation>Port %1: the driver of %2 did not take %3 baud. Choose another speed</translation>
    </message>
    <message>
        <source>Порт %1: драйвер %2 не принял настройки линии: %3</source>
        <translation>Port %1: the driver of %2 did not take the line settings: %3</translation>
    </message>
    <message>
        <source>Порт %1: %2 не открывается: %3</source>
        <translation>Port %1: %2 cannot be opened: %3</translation>
    </message>
</context>
<context>
    <name>PortList</name>
    <message>
        <source>не ведёт ни к какому устройству</source>
        <translation>leads to no device</translation>
    </message>
    <message>
        <source>нет</source>
        <translation>missing</translation>
    </message>
    <message>
        <source>есть, но нет прав (группа dialout)</source>
        <translation>present, but no access (group dialout)</translation>
    </message>
    <message>
        <source>есть</source>
        <translation>present</translation>
    </message>
    <message>
        <source>Пустое имя: порт не откроется</source>
        <translation>Empty name: the port will not open</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source> (ссылка в папке портов)</source>
        <translation> (link in the port folder)</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <translation>%1: %2, %3</translation>
    </message>
    <message>
        <source>Имена портов (ссылки в %1):
</source>
        <translation>Port names (links in %1):
</translation>
    </message>
    <message>
        <source> (ссылка)</source>
        <translation> (link)</translation>
    </message>
    <message>
        <source>
В %1 нет последовательных устройств.
</source>
        <translation>
No serial devices in %1.
</translation>
    </message>
    <message>
        <source>
Последовательные устройства в %1:
</source>
        <translation>
Serial devices in %1:
</translation>
    </message>
    <message>
        <source>, связано как %1
</source>
        <translation>, linked as %1
</translation>
    </message>
    <message>
        <source>    (свободных имён портов нет)
</source>
        <translation>    (no free port names)
</translation>
    </message>
    <message>
        <source>    (в имени управляющие символы: команда не предлагается)
</source>
        <translation>    (the name holds control characters: no command is offered)
</translation>
    </message>
</context>
<context>
    <name>PortStatus</name>
    <message>
        <source>Файл открыт успешно</source>
        <translation>Port opened</translation>
    </message>
    <message>
        <source>Ошибка открытия</source>
        <translation>Open failed</translation>
    </message>
    <message>
        <source>Не удалось считать DCB</source>
        <translation>Could not read the line settings</translation>
    </message>
    <message>
        <source>Не удалось установить DCB</source>
        <translation>Could not set the line settings</translation>
    </message>
    <message>
        <source>Не удалось установить тайм-ауты</source>
        <translation>Could not set time-outs</translation>
    </message>
    <message>
        <source>Передача прошла успешно</source>
        <translation>Sent successfully</translation>
    </message>
    <message>
        <source>Ошибка передачи</source>
        <translation>Send failed</translation>
    </message>
    <message>
        <source>Связь потеряна</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Команда передана не полностью</source>
        <translation>Command sent in part</translation>
    </message>
    <message>
        <source>Не принято при закрытии байт: %1</source>
        <translation>Bytes not taken in at the close: %1</translation>
    </message>
    <message>
        <source>Не передано команд: %1</source>
        <translation>Commands not sent: %1</translation>
    </message>
    <message>
        <source>В очереди: %1</source>
        <translation>Queued: %1</translation>
    </message>
    <message>
        <source>Команда передана не полностью: %1 из %2 байт: %3</source>
        <translation>Command sent in part: %1 of %2 bytes: %3</translation>
    </message>
</context>
<context>
    <name>Profile</name>
    <message>
        <source>«%1» не из списка: %2</source>
        <translation>&quot;%1&quot; is not in the list: %2</translation>
    </message>
    <message>
        <source>«%1» не целое число от %2 до %3</source>
        <translation>&quot;%1&quot; is not a whole number from %2 to %3</translation>
    </message>
    <message>
        <source>«%1»: нужно true или false</source>
        <translation>&quot;%1&quot;: true or false expected</translation>
    </message>
    <message>
        <source>значение длиннее %1 символов</source>
        <translation>the value is longer than %1 characters</translation>
    </message>
    <message>
        <source>значение содержит управляющий символ</source>
        <translation>the value holds a control character</translation>
    </message>
    <message>
        <source>файл больше %1 байт</source>
        <translation>the file is larger than %1 bytes</translation>
    </message>
    <message>
        <source>файл не в кодировке UTF-8</source>
        <translation>the file is not in UTF-8</translation>
    </message>
    <message>
        <source>раздел без закрывающей скобки</source>
        <translation>a section without its closing bracket</translation>
    </message>
    <message>
        <source>неизвестный раздел [%1]</source>
        <translation>unknown section [%1]</translation>
    </message>
    <message>
        <source>строка не вида ключ=значение</source>
        <translation>the line is not key=value</translation>
    </message>
    <message>
        <source>неизвестный ключ «%1» вне раздела</source>
        <translation>unknown key &quot;%1&quot; outside a section</translation>
    </message>
    <message>
        <source>неизвестный ключ «%1» в разделе [%2]</source>
        <translation>unknown key &quot;%1&quot; in section [%2]</translation>
    </message>
    <message>
        <source>ключ «%1» указан второй раз</source>
        <translation>key &quot;%1&quot; given a second time</translation>
    </message>
    <message>
        <source>нет папки %1</source>
        <translation>no folder %1</translation>
    </message>
    <message>
        <source>это символическая ссылка</source>
        <translation>it is a symbolic link</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>файл принадлежит другому пользователю</source>
        <translation>the file belongs to another user</translation>
    </message>
    <message>
        <source>файл могут менять другие пользователи (chmod go-w)</source>
        <translation>other users may change the file (chmod go-w)</translation>
    </message>
    <message>
        <source># Настройка пульта cnc-console (--profile). Ключи и значения: docs/operator.md.
</source>
        <translation># cnc-console set-up (--profile). Keys and values: docs/operator.md.
</translation>
    </message>
    <message>
        <source>значение в кавычках не закрыто или за ним есть текст</source>
        <translation>a quoted value is not closed, or text follows it</translation>
    </message>
</context>
<context>
    <name>Reader</name>
    <message>
        <source>Путь заполнен</source>
        <translation>Path full</translation>
    </message>
</context>
<context>
    <name>Readouts</name>
    <message>
        <source>Последний отчёт: %1</source>
        <translation>Last reported: %1</translation>
    </message>
    <message>
        <source>нет данных</source>
        <translation>no data</translation>
    </message>
    <message>
        <source>порт закрыт в %1</source>
        <translation>port closed at %1</translation>
    </message>
    <message>
        <source>связь потеряна в %1</source>
        <translation>connection lost at %1</translation>
    </message>
    <message>
        <source>связь с другим пультом прервана в %1</source>
        <translation>link to the other console dropped at %1</translation>
    </message>
    <message>
        <source>контроллер молчит с %1</source>
        <translation>controller silent since %1</translation>
    </message>
    <message>
        <source>Не обновляется: %1</source>
        <translation>Not live: %1</translation>
    </message>
</context>
<context>
    <name>Record</name>
    <message>
        <source>это символическая ссылка; запись читается только из файла, названного прямо</source>
        <translation>it is a symbolic link; a record is read only from a file named directly</translation>
    </message>
    <message>
        <source>это не обычный файл</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>файл принадлежит другому пользователю (uid %1); читается только свой файл</source>
        <translation>the file belongs to another user (uid %1); only a file of your own is read</translation>
    </message>
    <message>
        <source>его может изменять любой пользователь (права %1); закройте его: chmod o-w %2</source>
        <translation>any user may change it (mode %1); close it: chmod o-w %2</translation>
    </message>
</context>
<context>
    <name>RelayStatus</name>
    <message>
        <source>Подключен</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Подключен: %1</source>
        <translation>Connected: %1</translation>
    </message>
    <message>
        <source>Отключен</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Подключен к: %1</source>
        <translation>Connected to: %1</translation>
    </message>
    <message>
        <source>Порты ниже 1024 (здесь %1) Linux открывает только программе с правом cap_net_bind_service. Дайте его один раз:
sudo setcap cap_net_bind_service=+ep %2
или понизьте первый непривилегированный порт:
sudo sysctl net.ipv4.ip_unprivileged_port_start=%1</source>
        <translation>Linux opens ports below 1024 (here %1) only to a program with the cap_net_bind_service capability. Grant it once:
sudo setcap cap_net_bind_service=+ep %2
or lower the first unprivileged port:
sudo sysctl net.ipv4.ip_unprivileged_port_start=%1</translation>
    </message>
</context>
<context>
    <name>TForm1</name>
    <message>
        <source>График</source>
        <translation>Graph</translation>
    </message>
    <message>
        <source>Порт</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>UDP сервер</source>
        <translation>UDP server</translation>
    </message>
    <message>
        <source>UDP клиент</source>
        <translation>UDP client</translation>
    </message>
    <message>
        <source>Передача данных</source>
        <translation>Data transfer</translation>
    </message>
    <message>
        <source>Принятые данные:</source>
        <translation>Received data:</translation>
    </message>
    <message>
        <source>Очистка</source>
        <translation>Clear log</translation>
    </message>
    <message>
        <source>Отправить</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Выполнить</source>
        <translation>Execute</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close port</translation>
    </message>
    <message>
        <source>Просмотр</source>
        <comment>SpeedButton15</comment>
        <translation>Preview</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open port</translation>
    </message>
    <message>
        <source>Активировать</source>
        <translation>Activate</translation>
    </message>
    <message>
        <source>Подключить</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Просмотр</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>Ошибка записи обмена: %1</source>
        <translation>Traffic record failed: %1</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <comment>Button4</comment>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Контроллер молчит с %1</source>
        <translation>Controller silent since %1</translation>
    </message>
    <message>
        <source>Контроллер молчит</source>
        <translation>Controller silent</translation>
    </message>
    <message>
        <source>При закрытии порта команда была прервана: контроллер уже получил её начало «%1».
Следующая команда «%2» будет приклеена к нему: «%3».

Отправить её?</source>
        <translation>A close of the port cut a command: the controller already holds its start “%1”.
The next command “%2” would be glued to it: “%3”.

Send it?</translation>
    </message>
    <message>
        <source>Прерванная команда</source>
        <translation>Cut command</translation>
    </message>
    <message>
        <source>Не отправлено: контроллер держит начало прерванной команды «%1»</source>
        <translation>Not sent: the controller holds the start of a cut command “%1”</translation>
    </message>
    <message>
        <source>Не отправлено: команда была бы приклеена</source>
        <translation>Not sent: the command would be glued on</translation>
    </message>
</context>
<context>
    <name>TForm2</name>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Очистить</source>
        <translation>Clear log</translation>
    </message>
    <message>
        <source>Обновить</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Перерисуй</source>
        <translation>Redraw</translation>
    </message>
    <message>
        <source>Очистка</source>
        <translation>Clear path</translation>
    </message>
    <message>
        <source>Ввод заполнен</source>
        <translation>Input full</translation>
    </message>
</context>
<context>
    <name>mqtt::Publisher</name>
    <message>
        <source>версия протокола не поддерживается</source>
        <translation>protocol version not supported</translation>
    </message>
    <message>
        <source>идентификатор клиента отклонён</source>
        <translation>client identifier rejected</translation>
    </message>
    <message>
        <source>брокер недоступен</source>
        <translation>broker unavailable</translation>
    </message>
    <message>
        <source>неверное имя или пароль</source>
        <translation>wrong user name or password</translation>
    </message>
    <message>
        <source>нет права входа, проверьте имя и пароль</source>
        <translation>not authorised, check the user name and password</translation>
    </message>
    <message>
        <source>MQTT: подключение к %1</source>
        <translation>MQTT: connecting to %1</translation>
    </message>
    <message>
        <source>MQTT: очередь заполнена (%1 строк), самые старые строки отбрасываются</source>
        <translation>MQTT: queue full (%1 lines), the oldest lines are dropped</translation>
    </message>
    <message>
        <source>MQTT: подключено к %1</source>
        <translation>MQTT: connected to %1</translation>
    </message>
    <message>
        <source>; без связи потеряно строк: %1</source>
        <translation>; lines lost while disconnected: %1</translation>
    </message>
    <message>
        <source>MQTT: клиент не запускается (%1)</source>
        <translation>MQTT: the client does not start (%1)</translation>
    </message>
    <message>
        <source>нет связи с %1 (%2)</source>
        <translation>cannot reach %1 (%2)</translation>
    </message>
    <message>
        <source>имя %1 не найдено (%2)</source>
        <translation>name %1 not found (%2)</translation>
    </message>
    <message>
        <source>%1 отказал во входе: %2</source>
        <translation>%1 refused the login: %2</translation>
    </message>
    <message>
        <source>ошибка TLS с %1 (%2), проверьте --mqtt-cafile</source>
        <translation>TLS error with %1 (%2), check --mqtt-cafile</translation>
    </message>
    <message>
        <source>%1 не отвечает</source>
        <translation>%1 does not answer</translation>
    </message>
    <message>
        <source>связь с %1 потеряна (%2)</source>
        <translation>connection to %1 lost (%2)</translation>
    </message>
    <message>
        <source>MQTT: %1; повтор через %2 с</source>
        <translation>MQTT: %1; retrying in %2 s</translation>
    </message>
    <message>
        <source>
в очереди строк: %1</source>
        <translation>
lines queued: %1</translation>
    </message>
    <message>
        <source>
потеряно строк: %1</source>
        <translation>
lines lost: %1</translation>
    </message>
    <message>
        <source>%1 отклоняет соединение: порт никто не слушает</source>
        <translation>%1 refuses the connection (connection refused): nothing listens at that port</translation>
    </message>
    <message>
        <source>%1 прислал пакет в %2 байт, больше допустимого; связь разорвана</source>
        <translation>%1 sent a packet of %2 bytes, more than allowed; connection dropped</translation>
    </message>
    <message>
        <source>%1 прислал пакет, которого консоль не ждёт; связь разорвана</source>
        <translation>%1 sent a packet the console never asked for; connection dropped</translation>
    </message>
</context>
</TS>
