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
        <translation>Поток не создан</translation>
    </message>
    <message id="sort_radio_stations">
        <source>sort_radio_stations</source>
        <translation>Сортируйте станции</translation>
    </message>
    <message id="drag_and_drop_hint">
        <source>drag_and_drop_hint</source>
        <translation>Перетащите станцию вверх или вниз, чтобы изменить порядок.</translation>
    </message>
    <message id="tip_import_favorites_title">
        <source>tip_import_favorites_title</source>
        <translation>Перенесите избранное</translation>
    </message>
    <message id="tip_import_favorites_description">
        <source>tip_import_favorites_description</source>
        <translation>Перенесите избранные станции из прежней версии приложения.</translation>
    </message>
    <message id="tip_import_favorites_button">
        <source>tip_import_favorites_button</source>
        <translation>Перенести</translation>
    </message>
    <message id="copy_track_tip_title">
        <source>copy_track_tip_title</source>
        <translation>Скопируйте трек</translation>
    </message>
    <message id="copy_track_tip_hint">
        <source>copy_track_tip_hint</source>
        <translation>Щёлкните правой кнопкой по исполнителю и названию, чтобы скопировать их.</translation>
    </message>
    <message id="automatic_scrobbling_in_lastfm">
        <source>automatic_scrobbling_in_lastfm</source>
        <translation>Автоматический скробблинг</translation>
    </message>
    <message id="automatic_scrobbling_message">
        <source>automatic_scrobbling_message</source>
        <translation>Pellarin будет сам отправлять в Last.fm каждый прослушанный трек.</translation>
    </message>
    <message id="automatic_scrobbling_button">
        <source>automatic_scrobbling_button</source>
        <translation>Включить</translation>
    </message>
    <message id="tip_alternative_streams_title">
        <source>tip_alternative_streams_title</source>
        <translation>Другие потоки</translation>
    </message>
    <message id="tip_alternative_streams_description">
        <source>tip_alternative_streams_description</source>
        <translation>У этой станции несколько потоков. Нажмите на её название, чтобы выбрать другое качество.</translation>
    </message>
    <message id="Unknown error">
        <source>Unknown error</source>
        <translation>Неизвестная ошибка</translation>
    </message>
    <message id="No token">
        <source>No token</source>
        <translation>Нет токена</translation>
    </message>
    <!-- The status item's menu and the quit control. -->
    <message id="tray_menu_open">
        <source>tray_menu_open</source>
        <translation>Открыть Pellarin</translation>
    </message>
    <message id="tray_menu_play">
        <source>tray_menu_play</source>
        <translation>Воспроизвести</translation>
    </message>
    <message id="tray_menu_pause">
        <source>tray_menu_pause</source>
        <translation>Пауза</translation>
    </message>
    <message id="quit_pellarin">
        <source>quit_pellarin</source>
        <translation>Выйти из Pellarin</translation>
    </message>
    <!-- Failures of requests to the backend and Last.fm, by kind. -->
    <message id="error_no_connection">
        <source>error_no_connection</source>
        <translation>Нет связи с сервисом.</translation>
    </message>
    <message id="error_service_failed">
        <source>error_service_failed</source>
        <translation>Сервис не смог выполнить запрос.</translation>
    </message>
    <message id="error_unreadable_answer">
        <source>error_unreadable_answer</source>
        <translation>Не удалось прочитать ответ сервиса.</translation>
    </message>
    <message id="store_notice_title">
        <source>store_notice_title</source>
        <translation>Pellarin не смог использовать сохранённые данные</translation>
    </message>
    <message id="store_set_aside_notice">
        <source>store_set_aside_notice</source>
        <translation>Файл с избранным, своими станциями, пресетами и историей был повреждён. Он сохранён отдельно, Pellarin начал с нового.</translation>
    </message>
    <message id="store_salvaged_notice">
        <source>store_salvaged_notice</source>
        <translation>Файл с избранным, своими станциями, пресетами и историей был повреждён. Часть данных прочитать не удалось; всё, что удалось, перенесено в новый файл. Повреждённый файл сохранён отдельно.</translation>
    </message>
    <message id="store_damaged_in_memory_notice">
        <source>store_damaged_in_memory_notice</source>
        <translation>Файл с избранным, своими станциями, пресетами и историей был повреждён, а папка данных недоступна для записи (диск заполнен или только для чтения). Показано всё, что удалось прочитать; когда запись станет возможна, это вместе с вашими изменениями попадёт в новый файл, а повреждённый файл будет сохранён отдельно.</translation>
    </message>
    <message id="store_missing_parts">
        <source>store_missing_parts</source>
        <translation>Может не хватать: %1.</translation>
    </message>
    <message id="store_part_favorites">
        <source>store_part_favorites</source>
        <translation>избранного</translation>
    </message>
    <message id="store_part_own_stations">
        <source>store_part_own_stations</source>
        <translation>своих станций</translation>
    </message>
    <message id="store_part_presets">
        <source>store_part_presets</source>
        <translation>пресетов эквалайзера</translation>
    </message>
    <message id="store_part_history">
        <source>store_part_history</source>
        <translation>истории</translation>
    </message>
    <message id="store_part_station_choices">
        <source>store_part_station_choices</source>
        <translation>выбранных для станций плеера и потока</translation>
    </message>
    <message id="store_in_memory_notice">
        <source>store_in_memory_notice</source>
        <translation>Папка данных недоступна для записи (диск заполнен или только для чтения). Изменения не сохранятся, пока запись снова не станет возможна.</translation>
    </message>
    <message id="store_unavailable_notice">
        <source>store_unavailable_notice</source>
        <translation>Файл с избранным, своими станциями, пресетами и историей занят другой программой или сейчас не читается. Изменения, сделанные сейчас, не сохранятся; файл будет открыт снова при следующем запуске.</translation>
    </message>
    <message id="size_unit_bytes">
        <source>size_unit_bytes</source>
        <translation>Б</translation>
    </message>
    <message id="size_unit_kib">
        <source>size_unit_kib</source>
        <translation>КиБ</translation>
    </message>
    <message id="size_unit_mib">
        <source>size_unit_mib</source>
        <translation>МиБ</translation>
    </message>
    <message id="size_unit_gib">
        <source>size_unit_gib</source>
        <translation>ГиБ</translation>
    </message>
    <message id="size_unit_tib">
        <source>size_unit_tib</source>
        <translation>ТиБ</translation>
    </message>
</context>
</TS>
