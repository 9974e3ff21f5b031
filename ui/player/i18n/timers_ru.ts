<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- The texts of the sleep and wake timers, by key. -->
<context>
    <name>Pellarin</name>
    <message id="turn_off_at"><source>turn_off_at</source><translation>Выключить в</translation></message>
    <message id="turn_on_at"><source>turn_on_at</source><translation>Включить в</translation></message>
    <message id="not_set"><source>not_set</source><translation>Не задано</translation></message>
    <message id="set"><source>set</source><translation>Установить</translation></message>
    <message id="wake_up_needs_station"><source>wake_up_needs_station</source><translation>Пока нечего включить: будильник запускает последнюю станцию, которую вы слушали. Сначала включите станцию.</translation></message>
    <message id="wake_up_station_deleted"><source>wake_up_station_deleted</source><translation>Будильник включает последнюю станцию, которую вы слушали, а станция «%1» удалена. Сначала включите другую станцию.</translation></message>
    <message id="wake_up_wont_start_deleted"><source>wake_up_wont_start_deleted</source><translation>Станция удалена: ничего не включится</translation></message>
    <message id="wake_up_wont_start"><source>wake_up_wont_start</source><translation>Нет станции: ничего не включится</translation></message>
    <message id="wake_up_missed_deleted_line"><source>wake_up_missed_deleted_line</source><translation>Станция удалена: ничего не включилось</translation></message>
    <message id="wake_up_missed_line"><source>wake_up_missed_line</source><translation>Нет станции: ничего не включилось</translation></message>
    <message id="wake_up_missed_deleted"><source>wake_up_missed_deleted</source><translation>В %1 ничего не включилось: станция «%2», которую вы слушали последней, удалена.</translation></message>
    <message id="wake_up_missed"><source>wake_up_missed</source><translation>В %1 ничего не включилось: не было станции, которую можно включить.</translation></message>
    <message id="wake_up_missed_failed_line"><source>wake_up_missed_failed_line</source><translation>Не удалось включить «%1»</translation></message>
    <message id="wake_up_missed_failed"><source>wake_up_missed_failed</source><translation>В %1 ничего не заиграло: станцию «%2» не удалось включить.</translation></message>
    <message id="wake_up_notice_title"><source>wake_up_notice_title</source><translation>Будильник</translation></message>
    <message id="Clear"><source>Clear</source><translation>Очистить</translation></message>
    <message id="Hours"><source>Hours</source><translation>Часы</translation></message>
    <message id="Minutes"><source>Minutes</source><translation>Минуты</translation></message>
</context>
</TS>
