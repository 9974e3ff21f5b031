<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- The texts of the equaliser screen, by key (the preset titles are in player_*.ts). -->
<context>
    <name>Pellarin</name>
    <message id="Cancel">
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
    <message id="Enter new name">
        <source>Enter new name</source>
        <translation>Введите новое название</translation>
    </message>
    <message id="Remove">
        <source>Remove</source>
        <translation>Удалить</translation>
    </message>
    <message id="Rename">
        <source>Rename</source>
        <translation>Переименовать</translation>
    </message>
    <message id="Save">
        <source>Save</source>
        <translation>Сохранить</translation>
    </message>
    <message id="custom">
        <source>custom</source>
        <translation>(свой)</translation>
    </message>
    <message id="equalizer_band">
        <source>equalizer_band</source>
        <translation>Полоса %1</translation>
    </message>
    <message id="equalizer_presets">
        <source>equalizer_presets</source>
        <translation>Пресеты</translation>
    </message>
    <message id="equalizer_not_available_description">
        <source>equalizer_not_available_description</source>
        <translation>У выбранного движка воспроизведения нет эквалайзера. Чтобы настроить звук, выберите другой движок в настройках.</translation>
    </message>
    <message id="equalizer_not_available_station_description">
        <source>equalizer_not_available_station_description</source>
        <translation>Эта станция играет через свой движок воспроизведения, а у него нет эквалайзера. Чтобы настроить звук, щёлкните станцию правой кнопкой в поиске или в избранном и выберите другой движок или «Как для всех станций».</translation>
    </message>
    <message id="equalizer_not_available_title">
        <source>equalizer_not_available_title</source>
        <translation>Эквалайзер недоступен</translation>
    </message>
    <message id="equalizer_preset_not_saved">
        <source>equalizer_preset_not_saved</source>
        <translation>Не удалось сохранить пресет: диск заполнен или недоступен для записи. Пресеты остались прежними.</translation>
    </message>
    <message id="equalizer_preset_not_saved_in_use">
        <source>equalizer_preset_not_saved_in_use</source>
        <translation>Не удалось сохранить пресет: файл, где хранятся пресеты, занят другой программой. Пресеты остались прежними; попробуйте снова, когда программа освободит файл.</translation>
    </message>
</context>
</TS>
