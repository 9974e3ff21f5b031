<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the sleep and wake timers, by key. -->
<context>
    <name>Pellarin</name>
    <message id="turn_off_at"><source>turn_off_at</source><translation>Sleep at</translation></message>
    <message id="turn_on_at"><source>turn_on_at</source><translation>Wake up at</translation></message>
    <message id="not_set"><source>not_set</source><translation>Not set</translation></message>
    <message id="set"><source>set</source><translation>Set</translation></message>
    <message id="wake_up_needs_station"><source>wake_up_needs_station</source><translation>No station to wake up to yet: the timer starts the last station played. Play one first.</translation></message>
    <message id="wake_up_station_deleted"><source>wake_up_station_deleted</source><translation>The timer starts the last station played, and that one, “%1”, was deleted. Play another station first.</translation></message>
    <message id="wake_up_wont_start_deleted"><source>wake_up_wont_start_deleted</source><translation>Station deleted: nothing will start</translation></message>
    <message id="wake_up_wont_start"><source>wake_up_wont_start</source><translation>No station: nothing will start</translation></message>
    <message id="wake_up_missed_deleted_line"><source>wake_up_missed_deleted_line</source><translation>Station deleted: nothing started</translation></message>
    <message id="wake_up_missed_line"><source>wake_up_missed_line</source><translation>No station: nothing started</translation></message>
    <message id="wake_up_missed_deleted"><source>wake_up_missed_deleted</source><translation>Nothing started at %1: “%2”, the last station played, was deleted.</translation></message>
    <message id="wake_up_missed"><source>wake_up_missed</source><translation>Nothing started at %1: there was no station to start.</translation></message>
    <message id="wake_up_missed_failed_line"><source>wake_up_missed_failed_line</source><translation>“%1” could not be played</translation></message>
    <message id="wake_up_missed_failed"><source>wake_up_missed_failed</source><translation>Nothing played at %1: the station “%2” could not be played.</translation></message>
    <message id="wake_up_notice_title"><source>wake_up_notice_title</source><translation>Wake-up timer</translation></message>
    <message id="Clear"><source>Clear</source><translation>Clear</translation></message>
    <message id="Hours"><source>Hours</source><translation>Hours</translation></message>
    <message id="Minutes"><source>Minutes</source><translation>Minutes</translation></message>
</context>
</TS>
