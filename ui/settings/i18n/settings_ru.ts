<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- The texts of the settings, account and Last.fm screens, by key. -->
<context>
    <name>Pellarin</name>
    <message id="Track playback history"><source>Track playback history</source><translation>История треков</translation></message>
    <message id="Display Images in Station List"><source>Display Images in Station List</source><translation>Показывать логотипы станций в списках</translation></message>
    <message id="Show EQ presets as a row"><source>Show EQ presets as a row</source><translation>Показывать пресеты эквалайзера в ряд</translation></message>
    <message id="Use the options key to switch playback by clicking on the icon"><source>Use the options key to switch playback by clicking on the icon</source><translation>Левый щелчок по значку на панели включает и останавливает звук</translation></message>
    <message id="Automatically start playing the last radio station when launching the app."><source>Automatically start playing the last radio station when launching the app.</source><translation>Включать последнюю станцию при запуске Pellarin</translation></message>
    <message id="Remember the equalizer settings for each radio station."><source>Remember the equalizer settings for each radio station.</source><translation>Запоминать эквалайзер для каждой станции</translation></message>
    <message id="Show artist in Status Bar"><source>Show artist in Status Bar</source><translation>Показывать текущий трек на панели</translation></message>
    <message id="animated_track_art"><source>animated_track_art</source><translation>Анимированные обложки</translation></message>
    <message id="Player window size"><source>Player window size</source><translation>Размер окна плеера</translation></message>
    <message id="small_size"><source>small_size</source><translation>Маленький</translation></message>
    <message id="large_size"><source>large_size</source><translation>Большой</translation></message>
    <message id="Interface Style"><source>Interface Style</source><translation>Оформление</translation></message>
    <message id="style_dark"><source>style_dark</source><translation>Тёмное</translation></message>
    <message id="style_light"><source>style_light</source><translation>Светлое</translation></message>
    <message id="style_system"><source>style_system</source><translation>Как в системе</translation></message>
    <message id="album_cover_quality"><source>album_cover_quality</source><translation>Качество обложек</translation></message>
    <message id="quality_low"><source>quality_low</source><translation>Низкое</translation></message>
    <message id="quality_medium"><source>quality_medium</source><translation>Среднее</translation></message>
    <message id="quality_high"><source>quality_high</source><translation>Высокое</translation></message>
    <message id="only_alter_player"><source>only_alter_player</source><translation>Движок воспроизведения</translation></message>
    <message id="only_alter_player_description"><source>only_alter_player_description</source><translation>Для всех станций без собственного выбора</translation></message>
    <message id="menu_player_alternate"><source>menu_player_alternate</source><translation>Альтернативный</translation></message>
    <message id="menu_default_player"><source>menu_default_player</source><translation>По умолчанию</translation></message>
    <message id="menu_player_system"><source>menu_player_system</source><translation>Системный</translation></message>
    <message id="An app update is available."><source>An app update is available.</source><translation>Доступна новая версия Pellarin.</translation></message>
    <message id="Update"><source>Update</source><translation>Обновить</translation></message>
    <message id="menu_profile"><source>menu_profile</source><translation>Учётная запись</translation></message>
    <message id="Sign in to sync favorite radio stations across apps."><source>Sign in to sync favorite radio stations across apps.</source><translation>Войдите, чтобы синхронизировать избранные станции между устройствами.</translation></message>
    <message id="Login"><source>Login</source><translation>Имя пользователя</translation></message>
    <message id="Password"><source>Password</source><translation>Пароль</translation></message>
    <message id="Log in"><source>Log in</source><translation>Войти</translation></message>
    <message id="Sign up"><source>Sign up</source><translation>Зарегистрироваться</translation></message>
    <message id="Logout"><source>Logout</source><translation>Выйти</translation></message>
    <message id="An error has occurred"><source>An error has occurred</source><translation>Произошла ошибка</translation></message>
    <message id="account_session_only"><source>account_session_only</source><translation>Связка ключей недоступна, поэтому вход хранится только в памяти: после выхода из Pellarin придётся войти снова.</translation></message>
    <message id="keychain_remove_failed"><source>keychain_remove_failed</source><translation>Не удалось удалить сохранённый вход из связки ключей (возможно, она заблокирована). Pellarin не будет его использовать и попробует удалить снова при следующем запуске.</translation></message>
    <message id="Log in to Last.fm"><source>Log in to Last.fm</source><translation>Войти в Last.fm</translation></message>
    <message id="automatic_scrobbling_in_lastfm"><source>automatic_scrobbling_in_lastfm</source><translation>Автоматический скробблинг</translation></message>
    <message id="automatic_autoscrobble_info"><source>automatic_autoscrobble_info</source><translation>Скробблинг включён</translation></message>
    <message id="automatic_scrobbling_message"><source>automatic_scrobbling_message</source><translation>Pellarin будет сам отправлять в Last.fm каждый прослушанный трек.</translation></message>
    <message id="automatic_scrobbling_button"><source>automatic_scrobbling_button</source><translation>Включить</translation></message>
    <message id="app_name_version_build"><source>app_name_version_build</source><translation>Pellarin %1 (%2)</translation></message>
    <message id="Loading"><source>Loading</source><translation>Загрузка</translation></message>
    <!-- The backend's reasons for a failed sign-in or sign-up, which it sends as text keys. -->
    <message id="Invalid username or password"><source>Invalid username or password</source><translation>Неверное имя пользователя или пароль</translation></message>
    <message id="Username is already taken"><source>Username is already taken</source><translation>Это имя пользователя уже занято</translation></message>
    <message id="Username and password are required"><source>Username and password are required</source><translation>Введите имя пользователя и пароль</translation></message>
    <message id="Username must not contain a colon"><source>Username must not contain a colon</source><translation>Имя пользователя не может содержать двоеточие</translation></message>
</context>
</TS>
