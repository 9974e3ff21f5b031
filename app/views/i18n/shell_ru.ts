<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- The texts of the main view, the shell, the services and the tips, by key. -->
<context>
    <name>Pellarin</name>
    <message id="All">
        <source>All</source>
        <translation>Все</translation>
    </message>
    <message id="Close">
        <source>Close</source>
        <translation>Закрыть</translation>
    </message>
    <message id="Equalizer">
        <source>Equalizer</source>
        <translation>Эквалайзер</translation>
    </message>
    <message id="Favorites">
        <source>Favorites</source>
        <translation>Избранное</translation>
    </message>
    <message id="Last.fm is not set up in this build">
        <source>Last.fm is not set up in this build</source>
        <translation>Last.fm не настроен в этой сборке</translation>
    </message>
    <message id="My stations">
        <source>My stations</source>
        <translation>Мои станции</translation>
    </message>
    <message id="Pellarin">
        <source>Pellarin</source>
        <translation>Pellarin</translation>
    </message>
    <message id="Play">
        <source>Play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message id="Player">
        <source>Player</source>
        <translation>Плеер</translation>
    </message>
    <message id="Quit">
        <source>Quit</source>
        <translation>Выйти</translation>
    </message>
    <message id="Screens">
        <source>Screens</source>
        <translation>Экраны</translation>
    </message>
    <message id="Search">
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message id="Settings">
        <source>Settings</source>
        <translation>Настройки</translation>
    </message>
    <message id="Stop">
        <source>Stop</source>
        <translation>Остановить</translation>
    </message>
    <message id="alert_connection_failed">
        <source>alert_connection_failed</source>
        <translation>Не удалось подключиться к серверу</translation>
    </message>
    <message id="no radio station">
        <source>no radio station</source>
        <translation>Радиостанция не выбрана</translation>
    </message>
    <message id="today">
        <source>today</source>
        <translation>сегодня</translation>
    </message>
    <message id="tomorrow">
        <source>tomorrow</source>
        <translation>завтра</translation>
    </message>
    <message id="Stream не создан">
        <source>Stream не создан</source>
        <translation>Stream не создан</translation>
    </message>
</context>
</TS>
