<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the equaliser screen, by key (the preset titles are in player_*.ts). -->
<context>
    <name>Pellarin</name>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message id="Enter new name">
        <source>Enter new name</source>
        <translation>Enter a new name</translation>
    </message>
    <message id="Remove">
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message id="Rename">
        <source>Rename</source>
        <translation>Rename</translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message id="custom">
        <source>custom</source>
        <translation>custom</translation>
    </message>
    <message id="equalizer_band">
        <source>equalizer_band</source>
        <translation>Band %1</translation>
    </message>
    <message id="equalizer_presets">
        <source>equalizer_presets</source>
        <translation>Presets</translation>
    </message>
    <message id="equalizer_not_available_description">
        <source>equalizer_not_available_description</source>
        <translation>The selected player engine has no equalizer. Choose another engine in the settings to shape the sound.</translation>
    </message>
    <message id="equalizer_not_available_station_description">
        <source>equalizer_not_available_station_description</source>
        <translation>This station plays through an engine of its own choosing, and that engine has no equalizer. To shape the sound, right-click the station in the search or the favorites and choose another playback engine or “Use the engine for all stations”.</translation>
    </message>
    <message id="equalizer_not_available_title">
        <source>equalizer_not_available_title</source>
        <translation>Equalizer unavailable</translation>
    </message>
    <message id="equalizer_preset_not_saved">
        <source>equalizer_preset_not_saved</source>
        <translation>The preset could not be saved: the disk is full or cannot be written. Your presets are as they were.</translation>
    </message>
    <message id="equalizer_preset_not_saved_in_use">
        <source>equalizer_preset_not_saved_in_use</source>
        <translation>The preset could not be saved: the file that keeps your presets is in use by another program. Your presets are as they were; try again once that program has let go of it.</translation>
    </message>
</context>
</TS>
