<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the station search, favourites, own stations and history, by key. -->
<context>
    <name>Pellarin</name>
    <message id="Add to favorites">
        <source>Add to favorites</source>
        <translation>Add to favorites</translation>
    </message>
    <message id="An Error Occurred">
        <source>An Error Occurred</source>
        <translation>An error occurred</translation>
    </message>
    <message id="Apple Music">
        <source>Apple Music</source>
        <translation>Apple Music</translation>
    </message>
    <message id="Back">
        <source>Back</source>
        <translation>Back</translation>
    </message>
    <message id="Copy Artist">
        <source>Copy Artist</source>
        <translation>Copy artist</translation>
    </message>
    <message id="Copy Artist + Track">
        <source>Copy Artist + Track</source>
        <translation>Copy artist and track</translation>
    </message>
    <message id="Copy Track">
        <source>Copy Track</source>
        <translation>Copy track</translation>
    </message>
    <message id="Country">
        <source>Country</source>
        <translation>Country</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message id="Favorites">
        <source>Favorites</source>
        <translation>Favorites</translation>
    </message>
    <message id="Images">
        <source>Images</source>
        <translation>Images</translation>
    </message>
    <message id="LOADING">
        <source>LOADING</source>
        <translation>Loading</translation>
    </message>
    <message id="My stations">
        <source>My stations</source>
        <translation>My stations</translation>
    </message>
    <message id="No Results Found">
        <source>No Results Found</source>
        <translation>No results found</translation>
    </message>
    <message id="Recent searches">
        <source>Recent searches</source>
        <translation>Recent searches</translation>
    </message>
    <message id="Remove from favorites">
        <source>Remove from favorites</source>
        <translation>Remove from favorites</translation>
    </message>
    <message id="Repeat">
        <source>Repeat</source>
        <translation>Repeat</translation>
    </message>
    <message id="Search">
        <source>Search</source>
        <translation>Search</translation>
    </message>
    <message id="Search Country">
        <source>Search Country</source>
        <translation>Search country</translation>
    </message>
    <message id="Search Radio Station">
        <source>Search Radio Station</source>
        <translation>Search radio stations</translation>
    </message>
    <message id="The list is empty">
        <source>The list is empty</source>
        <translation>The list is empty</translation>
    </message>
    <message id="add_radio_station">
        <source>add_radio_station</source>
        <translation>Add station</translation>
    </message>
    <message id="btn_save_radio">
        <source>btn_save_radio</source>
        <translation>Save</translation>
    </message>
    <message id="button_delete">
        <source>button_delete</source>
        <translation>Delete</translation>
    </message>
    <message id="button_edit">
        <source>button_edit</source>
        <translation>Edit</translation>
    </message>
    <message id="drag_drop_image_here">
        <source>drag_drop_image_here</source>
        <translation>Drop a logo here or click to choose one</translation>
    </message>
    <message id="https://">
        <source>https://</source>
        <translation>https://</translation>
    </message>
    <message id="image_aspect_ratio_15x8">
        <source>image_aspect_ratio_15x8</source>
        <translation>Best with a picture of 32:17, such as 160 × 85</translation>
    </message>
    <message id="input_label_station_name">
        <source>input_label_station_name</source>
        <translation>Station name</translation>
    </message>
    <message id="input_label_stream_url">
        <source>input_label_stream_url</source>
        <translation>Stream address</translation>
    </message>
    <message id="input_placeholder_station_name">
        <source>input_placeholder_station_name</source>
        <translation>My radio</translation>
    </message>
    <message id="logo_file_too_large">
        <source>logo_file_too_large</source>
        <translation>This picture is too large. Choose a file under 16 MB and 8192 pixels a side.</translation>
    </message>
    <message id="logo_file_unreadable">
        <source>logo_file_unreadable</source>
        <translation>This file could not be read as a picture.</translation>
    </message>
    <message id="player_alternate">
        <source>player_alternate</source>
        <translation>Alternate player</translation>
    </message>
    <message id="player_default">
        <source>player_default</source>
        <translation>Default player</translation>
    </message>
    <message id="player_system">
        <source>player_system</source>
        <translation>System player</translation>
    </message>
    <message id="reset_type_player">
        <source>reset_type_player</source>
        <translation>Use the engine for all stations</translation>
    </message>
    <message id="screen_title_add_radio">
        <source>screen_title_add_radio</source>
        <translation>New station</translation>
    </message>
    <message id="screen_title_edit_radio">
        <source>screen_title_edit_radio</source>
        <translation>Edit station</translation>
    </message>
    <message id="section_playback_mode">
        <source>section_playback_mode</source>
        <translation>Playback engine</translation>
    </message>
    <message id="title_history_track">
        <source>title_history_track</source>
        <translation>Track history</translation>
    </message>
    <message id="validation_stream_url">
        <source>validation_stream_url</source>
        <translation>The address of an audio stream (MP3, AAC, HLS), for example https://example.com/stream.mp3</translation>
    </message>
    <message id="favorites_not_saved">
        <source>favorites_not_saved</source>
        <translation>The change to your favorites could not be saved: the disk is full or cannot be written. Your favorites are as they were.</translation>
    </message>
    <message id="favorites_not_saved_in_use">
        <source>favorites_not_saved_in_use</source>
        <translation>The change to your favorites could not be saved: the file that keeps them is in use by another program. Your favorites are as they were; try again once that program has let go of it.</translation>
    </message>
    <message id="favorites_limit">
        <source>favorites_limit</source>
        <translation>You can keep up to 20,000 favorite stations: no more can be added.</translation>
    </message>
    <message id="own_stations_not_saved">
        <source>own_stations_not_saved</source>
        <translation>The change could not be saved: the disk is full or cannot be written. Your stations are as they were.</translation>
    </message>
    <message id="own_stations_not_saved_in_use">
        <source>own_stations_not_saved_in_use</source>
        <translation>The change could not be saved: the file that keeps your stations is in use by another program. Your stations are as they were; try again once that program has let go of it.</translation>
    </message>
    <message id="own_station_not_saved">
        <source>own_station_not_saved</source>
        <translation>The station could not be saved: the disk is full or cannot be written. Nothing was changed.</translation>
    </message>
    <message id="own_station_not_saved_in_use">
        <source>own_station_not_saved_in_use</source>
        <translation>The station could not be saved: the file that keeps your stations is in use by another program. Nothing was changed; try again once that program has let go of it.</translation>
    </message>
    <message id="logo_picker_title">
        <source>logo_picker_title</source>
        <translation>Choose a logo</translation>
    </message>
    <message id="qt_file_dialog_filter">
        <source>qt_file_dialog_filter</source>
        <translation>Filter</translation>
    </message>
    <message id="qt_file_dialog_file_name">
        <source>qt_file_dialog_file_name</source>
        <translation>File name</translation>
    </message>
</context>
</TS>
