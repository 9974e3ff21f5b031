<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the main view, the shell, the services and the tips, by key. -->
<context>
    <name>Pellarin</name>
    <message id="All">
        <source>All</source>
        <translation>All</translation>
    </message>
    <message id="Close">
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message id="Equalizer">
        <source>Equalizer</source>
        <translation>Equalizer</translation>
    </message>
    <message id="Favorites">
        <source>Favorites</source>
        <translation>Favorites</translation>
    </message>
    <message id="Last.fm is not set up in this build">
        <source>Last.fm is not set up in this build</source>
        <translation>Last.fm is not set up in this build</translation>
    </message>
    <message id="My stations">
        <source>My stations</source>
        <translation>My stations</translation>
    </message>
    <message id="Pellarin">
        <source>Pellarin</source>
        <translation>Pellarin</translation>
    </message>
    <message id="Play">
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message id="Player">
        <source>Player</source>
        <translation>Player</translation>
    </message>
    <message id="Quit">
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message id="Screens">
        <source>Screens</source>
        <translation>Screens</translation>
    </message>
    <message id="Search">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="Settings">
        <source>Settings</source>
        <translation>Settings</translation>
    </message>
    <message id="Stop">
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message id="alert_connection_failed">
        <source>alert_connection_failed</source>
        <translation>Could not connect to the server</translation>
    </message>
    <message id="no radio station">
        <source>no radio station</source>
        <translation>No radio station</translation>
    </message>
    <message id="today">
        <source>today</source>
        <translation>today</translation>
    </message>
    <message id="tomorrow">
        <source>tomorrow</source>
        <translation>tomorrow</translation>
    </message>
    <message id="Stream не создан">
        <source>Stream не создан</source>
        <translation>Stream not created</translation>
    </message>
</context>
</TS>
