<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- The texts of the station search, favourites, own stations and history, by key. -->
<context>
    <name>Pellarin</name>
    <message id="Add to favorites">
        <source>Add to favorites</source>
        <translation>Добавить в избранное</translation>
    </message>
    <message id="An Error Occurred">
        <source>An Error Occurred</source>
        <translation>Произошла ошибка</translation>
    </message>
    <message id="Apple Music">
        <source>Apple Music</source>
        <translation>Apple Music</translation>
    </message>
    <message id="Back">
        <source>Back</source>
        <translation>Назад</translation>
    </message>
    <message id="Copy Artist">
        <source>Copy Artist</source>
        <translation>Копировать исполнителя</translation>
    </message>
    <message id="Copy Artist + Track">
        <source>Copy Artist + Track</source>
        <translation>Копировать исполнителя и трек</translation>
    </message>
    <message id="Copy Track">
        <source>Copy Track</source>
        <translation>Копировать трек</translation>
    </message>
    <message id="Country">
        <source>Country</source>
        <translation>Страна</translation>
    </message>
    <message id="Delete">
        <source>Delete</source>
        <translation>Удалить</translation>
    </message>
    <message id="Favorites">
        <source>Favorites</source>
        <translation>Избранное</translation>
    </message>
    <message id="Images">
        <source>Images</source>
        <translation>Изображения</translation>
    </message>
    <message id="LOADING">
        <source>LOADING</source>
        <translation>Загрузка</translation>
    </message>
    <message id="My stations">
        <source>My stations</source>
        <translation>Мои станции</translation>
    </message>
    <message id="No Results Found">
        <source>No Results Found</source>
        <translation>Ничего не найдено</translation>
    </message>
    <message id="Recent searches">
        <source>Recent searches</source>
        <translation>Недавние поиски</translation>
    </message>
    <message id="Remove from favorites">
        <source>Remove from favorites</source>
        <translation>Удалить из избранного</translation>
    </message>
    <message id="Repeat">
        <source>Repeat</source>
        <translation>Повторить</translation>
    </message>
    <message id="Search">
        <source>Search</source>
        <translation>Поиск</translation>
    </message>
    <message id="Search Country">
        <source>Search Country</source>
        <translation>Поиск страны</translation>
    </message>
    <message id="Search Radio Station">
        <source>Search Radio Station</source>
        <translation>Поиск радиостанции</translation>
    </message>
    <message id="The list is empty">
        <source>The list is empty</source>
        <translation>Список пуст</translation>
    </message>
    <message id="add_radio_station">
        <source>add_radio_station</source>
        <translation>Добавить станцию</translation>
    </message>
    <message id="btn_save_radio">
        <source>btn_save_radio</source>
        <translation>Сохранить</translation>
    </message>
    <message id="button_delete">
        <source>button_delete</source>
        <translation>Удалить</translation>
    </message>
    <message id="button_edit">
        <source>button_edit</source>
        <translation>Изменить</translation>
    </message>
    <message id="drag_drop_image_here">
        <source>drag_drop_image_here</source>
        <translation>Перетащите логотип сюда или нажмите, чтобы выбрать</translation>
    </message>
    <message id="https://">
        <source>https://</source>
        <translation>https://</translation>
    </message>
    <message id="image_aspect_ratio_15x8">
        <source>image_aspect_ratio_15x8</source>
        <translation>Лучше всего картинка 32:17, например 160 × 85</translation>
    </message>
    <message id="input_label_station_name">
        <source>input_label_station_name</source>
        <translation>Название станции</translation>
    </message>
    <message id="input_label_stream_url">
        <source>input_label_stream_url</source>
        <translation>Адрес потока</translation>
    </message>
    <message id="input_placeholder_station_name">
        <source>input_placeholder_station_name</source>
        <translation>Моё радио</translation>
    </message>
    <message id="logo_file_too_large">
        <source>logo_file_too_large</source>
        <translation>Картинка слишком большая. Выберите файл меньше 16 МБ и 8192 пикселей по стороне.</translation>
    </message>
    <message id="logo_file_unreadable">
        <source>logo_file_unreadable</source>
        <translation>Этот файл не удалось прочитать как картинку.</translation>
    </message>
    <message id="player_alternate">
        <source>player_alternate</source>
        <translation>Альтернативный плеер</translation>
    </message>
    <message id="player_default">
        <source>player_default</source>
        <translation>Плеер по умолчанию</translation>
    </message>
    <message id="player_system">
        <source>player_system</source>
        <translation>Системный плеер</translation>
    </message>
    <message id="reset_type_player">
        <source>reset_type_player</source>
        <translation>Как для всех станций</translation>
    </message>
    <message id="screen_title_add_radio">
        <source>screen_title_add_radio</source>
        <translation>Новая станция</translation>
    </message>
    <message id="screen_title_edit_radio">
        <source>screen_title_edit_radio</source>
        <translation>Изменить станцию</translation>
    </message>
    <message id="section_playback_mode">
        <source>section_playback_mode</source>
        <translation>Движок воспроизведения</translation>
    </message>
    <message id="title_history_track">
        <source>title_history_track</source>
        <translation>История треков</translation>
    </message>
    <message id="validation_stream_url">
        <source>validation_stream_url</source>
        <translation>Адрес аудиопотока (MP3, AAC, HLS), например https://example.com/stream.mp3</translation>
    </message>
    <message id="favorites_not_saved">
        <source>favorites_not_saved</source>
        <translation>Не удалось сохранить изменение избранного: диск заполнен или недоступен для записи. Избранное осталось прежним.</translation>
    </message>
    <message id="favorites_not_saved_in_use">
        <source>favorites_not_saved_in_use</source>
        <translation>Не удалось сохранить изменение избранного: файл, где оно хранится, занят другой программой. Избранное осталось прежним; попробуйте снова, когда программа освободит файл.</translation>
    </message>
    <message id="favorites_limit">
        <source>favorites_limit</source>
        <translation>В избранном можно хранить до 20 000 станций: больше добавить нельзя.</translation>
    </message>
    <message id="own_stations_not_saved">
        <source>own_stations_not_saved</source>
        <translation>Не удалось сохранить изменение: диск заполнен или недоступен для записи. Станции остались прежними.</translation>
    </message>
    <message id="own_stations_not_saved_in_use">
        <source>own_stations_not_saved_in_use</source>
        <translation>Не удалось сохранить изменение: файл, где хранятся станции, занят другой программой. Станции остались прежними; попробуйте снова, когда программа освободит файл.</translation>
    </message>
    <message id="own_station_not_saved">
        <source>own_station_not_saved</source>
        <translation>Не удалось сохранить станцию: диск заполнен или недоступен для записи. Ничего не изменено.</translation>
    </message>
    <message id="own_station_not_saved_in_use">
        <source>own_station_not_saved_in_use</source>
        <translation>Не удалось сохранить станцию: файл, где хранятся станции, занят другой программой. Ничего не изменено; попробуйте снова, когда программа освободит файл.</translation>
    </message>
    <message id="logo_picker_title">
        <source>logo_picker_title</source>
        <translation>Выбор логотипа</translation>
    </message>
    <message id="qt_file_dialog_filter">
        <source>qt_file_dialog_filter</source>
        <translation>Фильтр</translation>
    </message>
    <message id="qt_file_dialog_file_name">
        <source>qt_file_dialog_file_name</source>
        <translation>Имя файла</translation>
    </message>
</context>
</TS>
