<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the settings, account and Last.fm screens, by key. -->
<context>
    <name>Pellarin</name>
    <message id="Track playback history"><source>Track playback history</source><translation>Track history</translation></message>
    <message id="Display Images in Station List"><source>Display Images in Station List</source><translation>Show station logos in lists</translation></message>
    <message id="Show EQ presets as a row"><source>Show EQ presets as a row</source><translation>Show equalizer presets in a row</translation></message>
    <message id="Use the options key to switch playback by clicking on the icon"><source>Use the options key to switch playback by clicking on the icon</source><translation>Left click on the panel icon plays and stops</translation></message>
    <message id="Automatically start playing the last radio station when launching the app."><source>Automatically start playing the last radio station when launching the app.</source><translation>Play the last station when Pellarin starts</translation></message>
    <message id="Remember the equalizer settings for each radio station."><source>Remember the equalizer settings for each radio station.</source><translation>Remember the equalizer for each station</translation></message>
    <message id="Show artist in Status Bar"><source>Show artist in Status Bar</source><translation>Show the playing track in the panel</translation></message>
    <message id="animated_track_art"><source>animated_track_art</source><translation>Animated artwork</translation></message>
    <message id="Player window size"><source>Player window size</source><translation>Player window size</translation></message>
    <message id="small_size"><source>small_size</source><translation>Small</translation></message>
    <message id="large_size"><source>large_size</source><translation>Large</translation></message>
    <message id="Interface Style"><source>Interface Style</source><translation>Interface style</translation></message>
    <message id="style_dark"><source>style_dark</source><translation>Dark</translation></message>
    <message id="style_light"><source>style_light</source><translation>Light</translation></message>
    <message id="style_system"><source>style_system</source><translation>As the system</translation></message>
    <message id="album_cover_quality"><source>album_cover_quality</source><translation>Artwork quality</translation></message>
    <message id="quality_low"><source>quality_low</source><translation>Low</translation></message>
    <message id="quality_medium"><source>quality_medium</source><translation>Medium</translation></message>
    <message id="quality_high"><source>quality_high</source><translation>High</translation></message>
    <message id="only_alter_player"><source>only_alter_player</source><translation>Playback engine</translation></message>
    <message id="only_alter_player_description"><source>only_alter_player_description</source><translation>For every station without an engine of its own</translation></message>
    <message id="menu_player_alternate"><source>menu_player_alternate</source><translation>Alternate</translation></message>
    <message id="menu_default_player"><source>menu_default_player</source><translation>Default</translation></message>
    <message id="menu_player_system"><source>menu_player_system</source><translation>System</translation></message>
    <message id="An app update is available."><source>An app update is available.</source><translation>A new version of Pellarin is available.</translation></message>
    <message id="Update"><source>Update</source><translation>Update</translation></message>
    <message id="menu_profile"><source>menu_profile</source><translation>Account</translation></message>
    <message id="Sign in to sync favorite radio stations across apps."><source>Sign in to sync favorite radio stations across apps.</source><translation>Log in to sync your favorite stations between devices.</translation></message>
    <message id="Login"><source>Login</source><translation>User name</translation></message>
    <message id="Password"><source>Password</source><translation>Password</translation></message>
    <message id="Log in"><source>Log in</source><translation>Log in</translation></message>
    <message id="Sign up"><source>Sign up</source><translation>Sign up</translation></message>
    <message id="Logout"><source>Logout</source><translation>Log out</translation></message>
    <message id="An error has occurred"><source>An error has occurred</source><translation>An error has occurred</translation></message>
    <message id="account_session_only"><source>account_session_only</source><translation>No keyring answered, so your sign-in is kept in memory only: after Pellarin quits you will have to sign in again.</translation></message>
    <message id="keychain_remove_failed"><source>keychain_remove_failed</source><translation>The stored sign-in could not be removed from the keyring (it may be locked). Pellarin will not use it and will try to remove it again at its next start.</translation></message>
    <message id="Log in to Last.fm"><source>Log in to Last.fm</source><translation>Log in to Last.fm</translation></message>
    <message id="automatic_scrobbling_in_lastfm"><source>automatic_scrobbling_in_lastfm</source><translation>Automatic scrobbling</translation></message>
    <message id="automatic_autoscrobble_info"><source>automatic_autoscrobble_info</source><translation>Scrobbling automatically</translation></message>
    <message id="automatic_scrobbling_message"><source>automatic_scrobbling_message</source><translation>Let Pellarin send every track you play to Last.fm.</translation></message>
    <message id="automatic_scrobbling_button"><source>automatic_scrobbling_button</source><translation>Turn on</translation></message>
    <message id="app_name_version_build"><source>app_name_version_build</source><translation>Pellarin %1 (%2)</translation></message>
    <message id="Loading"><source>Loading</source><translation>Loading</translation></message>
    <!-- The backend's reasons for a failed sign-in or sign-up, which it sends as text keys. -->
    <message id="Invalid username or password"><source>Invalid username or password</source><translation>Invalid username or password</translation></message>
    <message id="Username is already taken"><source>Username is already taken</source><translation>Username is already taken</translation></message>
    <message id="Username and password are required"><source>Username and password are required</source><translation>Username and password are required</translation></message>
    <message id="Username must not contain a colon"><source>Username must not contain a colon</source><translation>Username must not contain a colon</translation></message>
</context>
</TS>
