<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the large and mini players, the equaliser and the timers, by key. -->
<context>
    <name>Pellarin</name>
    <message id="Acoustic">
        <source>Acoustic</source>
        <translation>Acoustic</translation>
    </message>
    <message id="Bass Booster">
        <source>Bass Booster</source>
        <translation>Bass booster</translation>
    </message>
    <message id="Bass Reducer">
        <source>Bass Reducer</source>
        <translation>Bass reducer</translation>
    </message>
    <message id="Classical">
        <source>Classical</source>
        <translation>Classical</translation>
    </message>
    <message id="Dance">
        <source>Dance</source>
        <translation>Dance</translation>
    </message>
    <message id="Deep">
        <source>Deep</source>
        <translation>Deep</translation>
    </message>
    <message id="Default">
        <source>Default</source>
        <translation>Default</translation>
    </message>
    <message id="Electronic">
        <source>Electronic</source>
        <translation>Electronic</translation>
    </message>
    <message id="Hip-Hop">
        <source>Hip-Hop</source>
        <translation>Hip-hop</translation>
    </message>
    <message id="Jazz">
        <source>Jazz</source>
        <translation>Jazz</translation>
    </message>
    <message id="Latin">
        <source>Latin</source>
        <translation>Latin</translation>
    </message>
    <message id="Loudness">
        <source>Loudness</source>
        <translation>Loudness</translation>
    </message>
    <message id="Lounge">
        <source>Lounge</source>
        <translation>Lounge</translation>
    </message>
    <message id="Piano">
        <source>Piano</source>
        <translation>Piano</translation>
    </message>
    <message id="Pop">
        <source>Pop</source>
        <translation>Pop</translation>
    </message>
    <message id="R&amp;B">
        <source>R&amp;B</source>
        <translation>R&amp;B</translation>
    </message>
    <message id="Rock">
        <source>Rock</source>
        <translation>Rock</translation>
    </message>
    <message id="Small Speakers">
        <source>Small Speakers</source>
        <translation>Small speakers</translation>
    </message>
    <message id="Spoken Word">
        <source>Spoken Word</source>
        <translation>Spoken word</translation>
    </message>
    <message id="Treble Booster">
        <source>Treble Booster</source>
        <translation>Treble booster</translation>
    </message>
    <message id="Treble Reducer">
        <source>Treble Reducer</source>
        <translation>Treble reducer</translation>
    </message>
    <message id="Vocal Booster">
        <source>Vocal Booster</source>
        <translation>Vocal booster</translation>
    </message>
    <message id="Copy Artist">
        <source>Copy Artist</source>
        <translation>Copy artist</translation>
    </message>
    <message id="Copy Track">
        <source>Copy Track</source>
        <translation>Copy track</translation>
    </message>
    <message id="Copy Artist + Track">
        <source>Copy Artist + Track</source>
        <translation>Copy artist and track</translation>
    </message>
    <message id="stream">
        <source>stream</source>
        <translation>stream</translation>
    </message>
    <message id="AppleMusicListen">
        <source>AppleMusicListen</source>
        <translation>apple-music-listen-en</translation>
    </message>
    <message id="Scrobble to Last.fm">
        <source>Scrobble to Last.fm</source>
        <translation>Scrobble to Last.fm</translation>
    </message>
    <message id="Listen in Apple Music">
        <source>Listen in Apple Music</source>
        <translation>Listen in Apple Music</translation>
    </message>
    <message id="Artwork">
        <source>Artwork</source>
        <translation>Artwork</translation>
    </message>
    <message id="Volume">
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
</context>
</TS>
