<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
<!-- The texts of the large and mini players, the equaliser and the timers, by key. -->
<context>
    <name>Pellarin</name>
    <message id="Acoustic">
        <source>Acoustic</source>
        <translation>Акустика</translation>
    </message>
    <message id="Bass Booster">
        <source>Bass Booster</source>
        <translation>Усиление басов</translation>
    </message>
    <message id="Bass Reducer">
        <source>Bass Reducer</source>
        <translation>Ослабление басов</translation>
    </message>
    <message id="Classical">
        <source>Classical</source>
        <translation>Классика</translation>
    </message>
    <message id="Dance">
        <source>Dance</source>
        <translation>Танцевальная</translation>
    </message>
    <message id="Deep">
        <source>Deep</source>
        <translation>Глубокий</translation>
    </message>
    <message id="Default">
        <source>Default</source>
        <translation>По умолчанию</translation>
    </message>
    <message id="Electronic">
        <source>Electronic</source>
        <translation>Электронная</translation>
    </message>
    <message id="Hip-Hop">
        <source>Hip-Hop</source>
        <translation>Хип-хоп</translation>
    </message>
    <message id="Jazz">
        <source>Jazz</source>
        <translation>Джаз</translation>
    </message>
    <message id="Latin">
        <source>Latin</source>
        <translation>Латино</translation>
    </message>
    <message id="Loudness">
        <source>Loudness</source>
        <translation>Тонкомпенс.</translation>
    </message>
    <message id="Lounge">
        <source>Lounge</source>
        <translation>Лаунж</translation>
    </message>
    <message id="Piano">
        <source>Piano</source>
        <translation>Фортепиано</translation>
    </message>
    <message id="Pop">
        <source>Pop</source>
        <translation>Поп</translation>
    </message>
    <message id="R&amp;B">
        <source>R&amp;B</source>
        <translation>R&amp;B</translation>
    </message>
    <message id="Rock">
        <source>Rock</source>
        <translation>Рок</translation>
    </message>
    <message id="Small Speakers">
        <source>Small Speakers</source>
        <translation>Маленькие динамики</translation>
    </message>
    <message id="Spoken Word">
        <source>Spoken Word</source>
        <translation>Речь</translation>
    </message>
    <message id="Treble Booster">
        <source>Treble Booster</source>
        <translation>Усиление высоких</translation>
    </message>
    <message id="Treble Reducer">
        <source>Treble Reducer</source>
        <translation>Ослабление высоких</translation>
    </message>
    <message id="Vocal Booster">
        <source>Vocal Booster</source>
        <translation>Усиление вокала</translation>
    </message>
    <message id="Copy Artist">
        <source>Copy Artist</source>
        <translation>Копировать исполнителя</translation>
    </message>
    <message id="Copy Track">
        <source>Copy Track</source>
        <translation>Копировать трек</translation>
    </message>
    <message id="Copy Artist + Track">
        <source>Copy Artist + Track</source>
        <translation>Копировать исполнителя и трек</translation>
    </message>
    <message id="stream">
        <source>stream</source>
        <translation>поток</translation>
    </message>
    <message id="AppleMusicListen">
        <source>AppleMusicListen</source>
        <translation>apple-music-listen-ru</translation>
    </message>
    <message id="Scrobble to Last.fm">
        <source>Scrobble to Last.fm</source>
        <translation>Отправить в Last.fm</translation>
    </message>
    <message id="Listen in Apple Music">
        <source>Listen in Apple Music</source>
        <translation>Слушать в Apple Music</translation>
    </message>
    <message id="Artwork">
        <source>Artwork</source>
        <translation>Обложка</translation>
    </message>
    <message id="Volume">
        <source>Volume</source>
        <translation>Громкость</translation>
    </message>
</context>
</TS>
