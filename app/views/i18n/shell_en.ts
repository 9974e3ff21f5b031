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
    <message id="sort_radio_stations">
        <source>sort_radio_stations</source>
        <translation>Sort your stations</translation>
    </message>
    <message id="drag_and_drop_hint">
        <source>drag_and_drop_hint</source>
        <translation>Drag a station up or down to change the order.</translation>
    </message>
    <message id="tip_import_favorites_title">
        <source>tip_import_favorites_title</source>
        <translation>Import your favorites</translation>
    </message>
    <message id="tip_import_favorites_description">
        <source>tip_import_favorites_description</source>
        <translation>Bring over the favorite stations you kept in the earlier version of the app.</translation>
    </message>
    <message id="tip_import_favorites_button">
        <source>tip_import_favorites_button</source>
        <translation>Import</translation>
    </message>
    <message id="copy_track_tip_title">
        <source>copy_track_tip_title</source>
        <translation>Copy the track</translation>
    </message>
    <message id="copy_track_tip_hint">
        <source>copy_track_tip_hint</source>
        <translation>Right-click the artist and title to copy them.</translation>
    </message>
    <message id="automatic_scrobbling_in_lastfm">
        <source>automatic_scrobbling_in_lastfm</source>
        <translation>Automatic scrobbling</translation>
    </message>
    <message id="automatic_scrobbling_message">
        <source>automatic_scrobbling_message</source>
        <translation>Let Pellarin send every track you play to Last.fm.</translation>
    </message>
    <message id="automatic_scrobbling_button">
        <source>automatic_scrobbling_button</source>
        <translation>Turn on</translation>
    </message>
    <message id="tip_alternative_streams_title">
        <source>tip_alternative_streams_title</source>
        <translation>Other streams</translation>
    </message>
    <message id="tip_alternative_streams_description">
        <source>tip_alternative_streams_description</source>
        <translation>This station has several streams. Click its name to pick another quality.</translation>
    </message>
    <message id="Unknown error">
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message id="No token">
        <source>No token</source>
        <translation>No token</translation>
    </message>
    <!-- The status item's menu and the quit control. -->
    <message id="tray_menu_open">
        <source>tray_menu_open</source>
        <translation>Open Pellarin</translation>
    </message>
    <message id="tray_menu_play">
        <source>tray_menu_play</source>
        <translation>Play</translation>
    </message>
    <message id="tray_menu_pause">
        <source>tray_menu_pause</source>
        <translation>Pause</translation>
    </message>
    <message id="quit_pellarin">
        <source>quit_pellarin</source>
        <translation>Quit Pellarin</translation>
    </message>
    <!-- Failures of requests to the backend and Last.fm, by kind. -->
    <message id="error_no_connection">
        <source>error_no_connection</source>
        <translation>No connection to the service.</translation>
    </message>
    <message id="error_service_failed">
        <source>error_service_failed</source>
        <translation>The service could not complete the request.</translation>
    </message>
    <message id="error_unreadable_answer">
        <source>error_unreadable_answer</source>
        <translation>The service’s answer could not be read.</translation>
    </message>
    <message id="store_notice_title">
        <source>store_notice_title</source>
        <translation>Pellarin could not use its saved data</translation>
    </message>
    <message id="store_set_aside_notice">
        <source>store_set_aside_notice</source>
        <translation>The file with your favorites, own stations, presets and history was damaged. It was kept aside and Pellarin started with a fresh one.</translation>
    </message>
    <message id="store_salvaged_notice">
        <source>store_salvaged_notice</source>
        <translation>The file with your favorites, own stations, presets and history was damaged. Some data could not be read; everything that could was copied into a fresh file. The damaged file was kept aside.</translation>
    </message>
    <message id="store_damaged_in_memory_notice">
        <source>store_damaged_in_memory_notice</source>
        <translation>The file with your favorites, own stations, presets and history was damaged, and the data folder cannot be written (the disk is full or read-only). Everything that could be read is shown; once the folder can be written, it goes to a fresh file with your changes and the damaged file is kept aside.</translation>
    </message>
    <message id="store_missing_parts">
        <source>store_missing_parts</source>
        <translation>What may be missing: %1.</translation>
    </message>
    <message id="store_part_favorites">
        <source>store_part_favorites</source>
        <translation>favorites</translation>
    </message>
    <message id="store_part_own_stations">
        <source>store_part_own_stations</source>
        <translation>own stations</translation>
    </message>
    <message id="store_part_presets">
        <source>store_part_presets</source>
        <translation>equalizer presets</translation>
    </message>
    <message id="store_part_history">
        <source>store_part_history</source>
        <translation>history</translation>
    </message>
    <message id="store_part_station_choices">
        <source>store_part_station_choices</source>
        <translation>the player and stream chosen for stations</translation>
    </message>
    <message id="store_in_memory_notice">
        <source>store_in_memory_notice</source>
        <translation>The data folder cannot be written (the disk is full or read-only). Nothing you change will be kept until it can be written again.</translation>
    </message>
    <message id="store_unavailable_notice">
        <source>store_unavailable_notice</source>
        <translation>The file with your favorites, own stations, presets and history is in use by another program or could not be read just now. What you change now will not be kept; the file is opened again at the next start.</translation>
    </message>
    <message id="size_unit_bytes">
        <source>size_unit_bytes</source>
        <translation>B</translation>
    </message>
    <message id="size_unit_kib">
        <source>size_unit_kib</source>
        <translation>KiB</translation>
    </message>
    <message id="size_unit_mib">
        <source>size_unit_mib</source>
        <translation>MiB</translation>
    </message>
    <message id="size_unit_gib">
        <source>size_unit_gib</source>
        <translation>GiB</translation>
    </message>
    <message id="size_unit_tib">
        <source>size_unit_tib</source>
        <translation>TiB</translation>
    </message>
</context>
</TS>
