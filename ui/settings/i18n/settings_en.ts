<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<!-- The texts of the settings, account and Last.fm screens, by key. -->
<context>
    <name>Pellarin</name>
</context>
</TS>
