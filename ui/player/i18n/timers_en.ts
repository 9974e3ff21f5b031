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
    <message id="Clear"><source>Clear</source><translation>Clear</translation></message>
    <message id="Hours"><source>Hours</source><translation>Hours</translation></message>
    <message id="Minutes"><source>Minutes</source><translation>Minutes</translation></message>
</context>
</TS>
